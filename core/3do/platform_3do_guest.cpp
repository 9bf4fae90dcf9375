// 3DO guest operating-system introspection: the kernel base found at the
// first entry to user mode, the idle task found when the guest creates it,
// the folio function tables, and lookups of items, tasks and names.
//
// Everything here reads guest structures that the guest may have left in any
// state: every address is checked before use, chains are walked a bounded
// number of steps, and a failed check gives 0, false, "" or "<UndefTask>".
#include <string>

#include "platform_3do.h"

namespace {

// KernelBase is set from R7/R9 at the first switch to user mode, and each later user-mode entry
// fills in any folio nodes still missing. SWIs also trigger folio scans, find the idle task from
// the tag list of an SWI 0x10000 call, and forward two I/O calls to onIORequest. Lookups start
// from the kernel block: the item table pointer is at +0xAC, the item count at +0xB0 and the
// current task at +0x98. Within a node, the name pointer is at +0x10, the item number at +0x18 and
// a task's parent at +0x24. All guest words go through guestWord and guestByte, which read only
// RAM.
enum : uint32_t { RamBytes = 0x300000 };

constexpr int MaxTagPairs = 4096;
constexpr int MaxAncestors = 256;

// A node is any nonzero RAM address.
bool isNode(uint32_t a) { return a >= 1 && a <= 0x2FFFFF; }
// A task must leave room for its fields up to offset 0xDC inside RAM.
bool isTask(uint32_t t) { return t > 0 && uint64_t(t) + 0xDC < RamBytes; }

}  // namespace

uint32_t platform3DO::guestWord(uint32_t a) const
{
    // After rounding down, any RAM address reads its word (0x2FFFFE reads the word at 0x2FFFFC),
    // and anything at or above 0x300000 reads 0.
    a &= ~3u;
    return a < 0x2FFFFD ? ramWords[a >> 2] : 0;
}

uint8_t platform3DO::guestByte(uint32_t a) const
{
    // Byte order within each word is reversed, as on the bus.
    return a < RamBytes ? reinterpret_cast<const uint8_t *>(ramWords.get())[a ^ 3] : 0;
}

bool platform3DO::kernelUsable() const
{
    // KernelBase is 0 before the first entry to user mode and -1 after a rejected candidate. Only
    // a positive value whose 0x118-byte block fits in RAM is used.
    return KernelBase > 0 && uint64_t(uint32_t(KernelBase)) + 0x118 < RamBytes;
}

void platform3DO::onModeChange(uint32_t cpsr)
{
    // Only switches into user mode (mode bits 0x10) count, and a rejected kernel base stops all
    // further work here.
    if (KernelBase < 0 || (cpsr & 0x1F) != 0x10)
        return;
    if (KernelBase > 0) {
        scanFolios();
        return;
    }
    // The first entry to user mode: the kernel hands its data in R7 and R9.
    const uint32_t r7 = cpu.gpr[7];
    const uint32_t r9 = cpu.gpr[9];
    // R7 and R9 must agree and name a 0x118-byte block inside RAM. Any other pair sets KernelBase
    // to -1, which this method does not retry.
    if (r7 != r9 || r7 > 0x2FFFFF || r7 == 0 || r7 + 0x118 > 0x2FFFFF)
        KernelBase = -1;
    else
        KernelBase = int32_t(r7);
}

bool platform3DO::onSoftwareInterrupt(uint32_t swi)
{
    // The folio number is the upper half of the SWI number; a call into a folio not yet found
    // triggers a rescan.
    const uint32_t folio = swi >> 16;
    if (folio >= 1 && folio <= 5 && folioNodes[folio - 1] == 0)
        scanFolios();
    // The idle-task search runs on SWI 0x10000 only while IdleTask is -1. SWIs 0x10018 and 0x10025
    // pass R0 and R1 to onIORequest as an item and an address.
    if (IdleTask == -1 && swi == 0x10000)
        detectIdleTask();
    else if (swi == 0x10018 || swi == 0x10025)
        onIORequest(cpu.gpr[0], cpu.gpr[1]);
    // Returns false in every case.
    return false;
}

void platform3DO::detectIdleTask()
{
    const uint32_t list = cpu.gpr[1];
    // R0 must be 0x105, and R1 must point to a tag list starting inside RAM.
    if (cpu.gpr[0] != 0x105 || list < 1 || list > 0x2FFFF8)
        return;
    bool haveName = false, haveStart = false;
    uint32_t name = 0, start = 0;
    uint32_t p = list;
    // A list whose link points back into itself would never end.
    for (int i = 0; i < MaxTagPairs; ++i) {
        const uint32_t tag = guestWord(p);
        const uint32_t value = guestWord(p + 4);
        if (tag == 0)
            break;
        if (tag == 1) {
            name = value;
            haveName = true;
        } else if (tag == 10) {
            start = value;
            haveStart = true;
        }
        // Tag/value pairs are 8 bytes long. Tag 0xFE links to the next pair at its value, tag 1
        // gives the name, tag 10 the start value, and tag 0 ends the list.
        p = tag == 0xFE ? value : p + 8;
        if (p > 0x2FFFF8)
            break;
    }
    if (!haveName || name > 0x2FFFF7)
        return;
    // Compared as two guest words: the name must start on a word boundary.
    if (guestWord(name) != 0x49646C65 || guestWord(name + 4) != 0x5461736B)   // "Idle" "Task"
        return;
    // Without a start tag, IdleTask stays -1 and the next SWI 0x10000 searches again.
    if (haveStart)
        IdleTask = int32_t(start);
}

uint32_t platform3DO::lookupItem(uint32_t n)
{
    if (!kernelUsable())
        return 0;
    const uint32_t kb = uint32_t(KernelBase);
    // The low 12 bits index blocks of 128 eight-byte entries. Item 0x2085 reads block 1, entry 5
    // (block + 0x28), and is accepted only if the node's word at +0x18 equals 0x2085. A slot now
    // holding an item with other upper bits therefore fails.
    const uint32_t index = n & 0xFFF;
    if (index >= guestWord(kb + 0xB0))
        return 0;
    const uint32_t table = guestWord(kb + 0xAC);
    const uint32_t block = guestWord(table + (index >> 7) * 4);
    const uint32_t node = guestWord(block + (n & 0x7F) * 8);
    if (!isNode(node) || guestWord(node + 0x18) != n)
        return 0;
    return node;
}

AString platform3DO::readGuestString(uint32_t a)
{
    const uint8_t *bytes;
    uint32_t offset, end;
    // ROM addresses read from the half romHalf selects. A string runs to its zero byte or to the
    // end of its region, whichever comes first.
    if (a >= 0x03000000 && a <= 0x030FFFFF) {
        bytes = reinterpret_cast<const uint8_t *>(romWords.get()) + 4 * romHalf();
        offset = a - 0x03000000;
        end = 0x100000;
    } else if (a < RamBytes) {
        bytes = reinterpret_cast<const uint8_t *>(ramWords.get());
        offset = a;
        end = RamBytes;
    } else {
        return AString();
    }
    uint32_t n = 0;
    while (offset + n < end && bytes[(offset + n) ^ 3])
        ++n;
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; ++i)
        s[i] = char(bytes[(offset + i) ^ 3]);
    return AString(s.data(), int32_t(n));
}

void platform3DO::scanFolios()
{
    bool missing = false;
    for (int32_t n : folioNodes)
        missing |= n == 0;
    // Nothing is done once all five folio nodes are known.
    if (!missing || !kernelUsable())
        return;
    const uint32_t table = guestWord(uint32_t(KernelBase) + 0xAC);
    const uint32_t block0 = guestWord(table);
    for (int folio = 1; folio <= 5; ++folio) {
        if (folioNodes[folio - 1] != 0)
            continue;
        // Folio n is entry n of the first item block, and its node must leave 0x70 bytes inside
        // RAM.
        const uint32_t node = guestWord(block0 + uint32_t(folio) * 8);
        if (node == 0 || uint64_t(node) + 0x70 >= RamBytes)
            continue;
        folioNodes[folio - 1] = int32_t(node);
        // The bytes at +0x29 and +0x2A count two function tables stored as words just below the
        // node, walked downward. With counts 2 and 3, node-4 and node-8 get indices -1 and -2, and
        // node-12 to node-20 get 0, 1 and 2. Each entry is keyed by its pointer with the low two
        // bits cleared.
        const int first = guestByte(node + 0x29);
        const int second = guestByte(node + 0x2A);
        for (int i = 0; i < first + second; ++i) {
            const int64_t at = int64_t(node) - 4 * int64_t(i + 1);
            // Reaching below address 0 ends the whole scan, any later folios included.
            if (at < 0)
                return;
            const uint32_t v = guestWord(uint32_t(at));
            if (!isNode(v))
                continue;
            p3doTableEntry e;
            e.folio = folio;
            e.index = i < first ? -(i + 1) : i - first;
            folioEntries.insert(v & ~3u, e);
        }
    }
}

AString platform3DO::nodeName(uint32_t node)
{
    return readGuestString(guestWord(node + 0x10));
}

AString platform3DO::currentTaskName()
{
    if (!kernelUsable())
        return AString();
    const uint32_t t = guestWord(uint32_t(KernelBase) + 0x98);
    return isTask(t) ? nodeName(t) : AString();
}

AString platform3DO::taskPath(uint32_t item)
{
    AString path("<UndefTask>");
    if (!kernelUsable())
        return path;
    // Item 0 stands for the current task.
    uint32_t t = item == 0 ? guestWord(uint32_t(KernelBase) + 0x98) : lookupItem(item);
    if (!isTask(t))
        return path;
    path = nodeName(t);
    // A parent chain that loops is cut after MaxAncestors names.
    for (int i = 0; i < MaxAncestors; ++i) {
        // Each parent, at +0x24, is prefixed with ':', so the path reads from the oldest ancestor
        // down to the task.
        t = guestWord(t + 0x24);
        if (!isTask(t))
            break;
        path = nodeName(t) + AString(":") + path;
    }
    return path;
}

uint32_t platform3DO::rootTask()
{
    if (!kernelUsable())
        return 0;
    uint32_t t = guestWord(uint32_t(KernelBase) + 0x98);
    // Follows parents until one is 0. A link that fails isTask, or a chain longer than
    // MaxAncestors + 1 steps, gives 0.
    for (int i = 0; i <= MaxAncestors; ++i) {
        if (!isTask(t))
            return 0;
        const uint32_t parent = guestWord(t + 0x24);
        if (parent == 0)
            return t;
        t = parent;
    }
    return 0;
}

bool platform3DO::isTopLevelTask()
{
    if (!kernelUsable())
        return false;
    const uint32_t t = guestWord(uint32_t(KernelBase) + 0x98);
    return isTask(t) && guestWord(t + 0x24) == 0;
}

ATArray<int> platform3DO::listItems()
{
    ATArray<int> items;
    if (!kernelUsable())
        return items;
    const uint32_t table = guestWord(uint32_t(KernelBase) + 0xAC);
    // All 32 blocks of 128 entries are read, whatever the count at +0xB0. Each accepted node
    // reports its item number from +0x18.
    for (uint32_t b = 0; b < 32; ++b) {
        const uint32_t block = guestWord(table + 4 * b);
        if (!isNode(block))
            continue;
        for (uint32_t e = 0; e < 128; ++e) {
            const uint32_t node = guestWord(block + 8 * e);
            if (isNode(node) && node + 0x24 < RamBytes)
                items.append(int(guestWord(node + 0x18)));
        }
    }
    return items;
}

uint32_t platform3DO::guestOffset(const void *hostPointer) const
{
    // Gives the byte offset from the start of guest RAM; it is meaningful only for pointers into
    // ramWords.
    return uint32_t(static_cast<const uint8_t *>(hostPointer) - reinterpret_cast<const uint8_t *>(ramWords.get()));
}
