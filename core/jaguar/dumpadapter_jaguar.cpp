#include "dumpadapter_jaguar.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>


#include "afile.h"
#include "asavefile.h"

namespace jaguarImage {

namespace {

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putBE32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

} // namespace

const uint8_t *headerBlock()
{
    static const std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(kHeaderBlock, 0xFF);
        putBE32(&b[kConfigAt], kRomConfig);
        putBE32(&b[kEntryAt], kConvertedEntry);
        putBE32(&b[kFlagsAt], 0);
        return b;
    }();
    return block.data();
}

bool hasMarks(const uint8_t *bytes, int64_t n, int64_t at)
{
    if (at < 0 || n < at + kFlagsAt)
        return false;
    const uint32_t entry = be32(bytes + at + kEntryAt);
    return be32(bytes + at + kConfigAt) == kRomConfig && !(entry & 1) && entry >= kWindowStart &&
           entry < kWindowEnd;
}

} // namespace jaguarImage

using namespace jaguarImage;

dumpAdapterJaguarROM::dumpAdapterJaguarROM(AFileProto *f, bool offerConversion) : dumpAdapter(f)
{
    const char *why = nullptr;
    if (recognise(why))
        return;
    m_size = 0;
    start = 0;
    if (offerConversion && file->openMode())
        convert();
    if (file->openMode())
        refuse(why ? why : "не картридж, файл JAGR или COFF для Jaguar");
}

dumpAdapterJaguarROM::~dumpAdapterJaguarROM() = default;

bool dumpAdapterJaguarROM::recognise(const char *&why)
{
    start = m_size = m_pos = 0;
    if (!file->openMode())
        return false;
    const int64_t L = dumpAdapter::size();
    if (L <= 0 || !dumpAdapter::seek(0)) {
        why = L == 0 ? dumpRefusal::Empty : dumpRefusal::Unreadable;
        return false;
    }
    // Bytes past a short file read as 0.
    std::vector<uint8_t> head(kHeaderBlock, 0);
    int64_t got = 0;
    while (got < kHeaderBlock) {
        const int r = dumpAdapter::read(head.data() + got, int(kHeaderBlock - got));
        if (r <= 0)
            break;
        got += r;
    }

    int64_t shown = -1;
    if (hasMarks(head.data(), got, 0)) {
        shown = L;
    } else if (hasMarks(head.data(), got, kCopierHeader)) {
        start = kCopierHeader;
        shown = L - kCopierHeader;
    } else if (std::memcmp(&head[kJagrAt], "JAGR", 4) == 0) {
        // Whatever its length: a file of its header alone loads nothing.
        shown = L;
    } else if ((head[0] << 8 | head[1]) == kCoffMagic) {
        const int n = head[2] << 8 | head[3];
        if (n >= 1 && n <= kCoffMaxSections) {
            const int64_t e = 88 + 40 * int64_t(n - 1);
            uint64_t total = 0;
            bool inside = true;
            for (int k = 0; k < n; ++k) {
                const uint8_t *s = &head[48 + 40 * k];
                if (std::memcmp(s + 1, "bss", 3) == 0)
                    continue;
                const uint64_t sz = be32(s + 16);
                total += sz;
                if (sz && uint64_t(be32(s + 20)) + sz > uint64_t(L))
                    inside = false;
            }
            if (L > e && total != 0 && uint64_t(L) >= uint64_t(e) + total && inside)
                shown = L;
            else if (total == 0)
                why = "файл COFF без загружаемых разделов";
            else
                why = "файл COFF обрезан: таблица разделов или их данные выходят за конец файла";
        } else {
            why = "файл COFF с неверным числом разделов";
        }
    }
    // Larger images are accepted (the machine loads their first 16 MB); the
    // presented size must fit its 32-bit field.
    if (shown > INT32_MAX)
        why = "файл слишком велик для образа Jaguar";
    if (shown <= 0 || shown > INT32_MAX) {
        start = 0;
        return false;
    }
    m_size = int32_t(shown);
    dumpAdapter::seek(start);
    return true;
}

void dumpAdapterJaguarROM::convert()
{
    if (!gDumpSaveNameHook)
        return;
    // Nothing to put behind the header, or more than a converted image can
    // present (its length must fit 32 bits): refused before asking.
    const int64_t total = dumpAdapter::size();
    if (total <= 0 || total > INT32_MAX - kHeaderBlock) {
        m_convertFailure = total == 0 ? dumpRefusal::Empty
                           : total < 0 ? dumpRefusal::Unreadable
                                       : "файл слишком велик для образа Jaguar";
        return;
    }
    AString suggested;
    if (auto *disk = dynamic_cast<AFile *>(file))
        suggested = disk->path();
    suggested += ".j64";
    const AString target = gDumpSaveNameHook(AString("Укажите файл в который будет сконвертирован образ"),
                                             suggested, AString("Дамп картрижда Atari Jaguar (*.j64)"));
    if (target.isEmpty())
        return;
    m_convertTarget = target;
    // Never write over the image being read (it would be cut before it is
    // copied), whatever the spelling of its path.
    if (auto *disk = dynamic_cast<AFile *>(file)) {
        if (disk->path() == target || dumpSameFile(disk->path(), target)) {
            m_convertFailure = "файл для сконвертированного образа совпадает с исходным; ничего не записано";
            return;
        }
    }

    // A temporary file beside the target, renamed over it only when whole:
    // a failed copy leaves an existing target as it was.
    ASaveFile out(target);
    auto unwritable = [&] {
        m_convertFailure = AString("не удалось записать ") + target + AString(": ") + fileErrorText(out.error(), target);
    };
    if (!out.open() || !out.write(headerBlock(), kHeaderBlock)) {
        unwritable();
        return;
    }
    if (!dumpAdapter::seek(0)) {
        m_convertFailure = dumpRefusal::Unreadable;
        return;
    }
    std::vector<uint8_t> block(65536);
    for (int64_t done = 0; done < total;) {
        const int want = int(total - done < int64_t(block.size()) ? total - done : int64_t(block.size()));
        const int r = dumpAdapter::read(block.data(), want);
        if (r != want) {
            m_convertFailure = AString("файл не читается до конца: прочитано ") +
                               AString::number(done + (r > 0 ? r : 0)) + AString(" байт из ") +
                               AString::number(total);
            return;
        }
        if (!out.write(block.data(), r)) {
            unwritable();
            return;
        }
        done += r;
    }
    if (!out.commit())
        unwritable();
}

int64_t dumpAdapterJaguarROM::size()
{
    return m_size;
}

bool dumpAdapterJaguarROM::seek(int64_t p)
{
    if (p < 0 || p > m_size)
        return false;
    m_pos = int32_t(p);
    return true;
}

int64_t dumpAdapterJaguarROM::pos()
{
    return m_pos;
}

int dumpAdapterJaguarROM::read(void *buffer, int n)
{
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    if (!dumpAdapter::seek(int64_t(start) + m_pos))
        return -1;
    const int k = n < m_size - m_pos ? n : m_size - m_pos;
    if (k <= 0)
        return 0;
    // A file cut or failing after it was recognised gives what it gave: a
    // signature must never be taken over bytes the file did not deliver.
    const int r = dumpAdapter::read(buffer, k);
    if (r < 0)
        return -1;
    m_pos += r;
    return r;
}
