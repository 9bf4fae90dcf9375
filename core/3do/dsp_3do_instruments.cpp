// 3DO audio DSP: recognition of known programs and binding of their natives.
//
// The table of known programs is turned once into a mask per word position
// (commonMask: the AND of every program's mask there) and a trie keyed by
// code words under that mask. Matching at a start word walks the one path of
// the trie that the code takes, gathers the programs recorded along it and
// verifies them word by word, deepest first.
#include "dsp_3do.h"

#include <cstring>

#include "frontend.h"

// ---------------------------------------------------------------------------
// Trie.

dspTrieNode::dspTrieNode() = default;

dspTrieNode::~dspTrieNode()
{
    const ATHash<unsigned int, dspTrieNode *> &b = branches;
    for (int32_t i = 0; i < b.count(); ++i)
        delete b.valueAt(i);
}

dspTrieNode *dspTrieNode::child(uint32_t key) const
{
    const int32_t i = branches.indexOf(key);
    return i < 0 ? nullptr : branches.valueAt(i);
}

dspTrieNode *dspTrieNode::insert(uint32_t key, int program)
{
    const int32_t i = static_cast<const ATHash<unsigned int, dspTrieNode *> &>(branches).indexOf(key);
    if (i >= 0) {
        if (program >= 0)
            programs.append(program);
        return static_cast<const ATHash<unsigned int, dspTrieNode *> &>(branches).valueAt(i);
    }
    dspTrieNode *node = new dspTrieNode;
    if (program >= 0)
        node->programs.append(program);
    branches.insert(key, node);
    return node;
}

// ---------------------------------------------------------------------------
// Table.

void dsp3DO::buildInstrumentTable()
{
    const dspInstrumentSet &t = *table;
    for (uint16_t &m : commonMask)
        m = 0xFFFF;
    for (int32_t p = 0; p < t.count; ++p) {
        const dsp_3do_static_table &rec = t.records[p];
        for (uint32_t k = 0; k < rec.size && k < 1024; ++k)
            commonMask[k] &= uint16_t(rec.pattern[2 * k + 1]);
    }
    for (int32_t p = 0; p < t.count; ++p) {
        const dsp_3do_static_table &rec = t.records[p];
        if (rec.size == 0)
            continue;
        dspTrieNode *node = &patternTrie;
        for (uint32_t k = 0; k < rec.size && k < 1024; ++k) {
            const uint32_t key = commonMask[k] & rec.pattern[2 * k];
            if (k == rec.size - 1) {
                node->insert(key, p);
                break;
            }
            node = node->insert(key, -1);
        }
    }
    std::memset(static_cast<void *>(nativeSlots), 0, sizeof nativeSlots);
    for (int32_t p = 0; p < t.count; ++p) {
        const AString name(t.records[p].name);
        const dspInstrumentNative *nat = t.natives ? &t.natives[p] : nullptr;
        instruments.insert(name, nat ? nat->native : nullptr);
        if (nat && nat->entries)
            for (uint32_t e = 1; e < nat->entryCount; ++e)
                instruments_entries.insertMulty(name, nat->entries[e]);
    }
}

bool dsp3DO::checkProgram(int program, uint32_t s) const
{
    const dsp_3do_static_table &rec = table->records[program];
    const uint32_t n = rec.size;
    if (n > 1024 - s)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = NMem[s + i];
        const uint32_t w = rec.pattern[2 * i];
        const uint32_t m = rec.pattern[2 * i + 1];
        const uint32_t m16 = m & 0xFFFF;
        const uint32_t free = ~m & 0xFFFF;
        if ((c & m16) != (w & m16))
            return false;
        const uint32_t kind = m >> 16;
        if (kind == 1) {
            // No wrap: a relocated address beyond the free bits never matches.
            if ((w & free) + s != (c & free))
                return false;
        } else if (kind == 2) {
            // Every link points to a later word of the program; a table that
            // breaks this never matches instead of looping.
            uint32_t j = i;
            for (;;) {
                const uint32_t next = rec.pattern[2 * j] & free;
                if (next == 0)
                    break;
                if (next <= j || next >= n)
                    return false;
                j = next;
                if ((NMem[s + j] & free) != (c & free))
                    return false;
            }
        }
    }
    return NMem[s + n + 1] == 0x8000;
}

int dsp3DO::matchProgram(uint32_t s) const
{
    if (s > 1023)
        return -1;
    ATArray<int> found;
    const dspTrieNode *node = &patternTrie;
    for (uint32_t k = 0; s + k <= 1023; ++k) {
        node = node->child(NMem[s + k] & commonMask[k]);
        if (!node)
            break;
        const ATArray<int> &p = node->programs;
        for (int32_t i = 0; i < p.length(); ++i)
            found.append(p.at(i));
    }
    const ATArray<int> &cand = found;
    for (int32_t i = cand.length() - 1; i >= 0; --i)
        if (checkProgram(cand.at(i), s))
            return cand.at(i);
    return -1;
}

// ---------------------------------------------------------------------------
// Binding.

void dsp3DO::bindPrograms()
{
    if (!codeChanged)
        return;
    codeChanged = false;
    // The list and the records are read by other threads under the lock.
    fe->lockMutex(mutexIndex);
    boundPrograms.clear();
    std::memset(static_cast<void *>(nativeSlots), 0, sizeof nativeSlots);
    int32_t bound = 0;
    uint32_t s = 0;
    while (s < 1024) {
        const int p = matchProgram(s);
        if (p < 0) {
            ++s;
            continue;
        }
        const dsp_3do_static_table &rec = table->records[p];
        const uint32_t n = rec.size;
        const AString name(rec.name);
        boundPrograms.append(name + "\t => 0x" + AString::number(s, 16, true) + " ... 0x" +
                             AString::number(s + n + 1, 16, true));
        const int32_t ni = instruments.indexOf(name);
        const dspNativeFn native = ni >= 0 ? instruments.valueAt(ni) : nullptr;
        nativeSlots[s].native = native;
        nativeSlots[s].location = uint16_t(s);
        const ATArray<unsigned int> entries = instruments_entries.values(name);
        for (int32_t i = 0; i < entries.length(); ++i) {
            const uint32_t at = s + entries.at(i);
            if (at < 2048) {
                nativeSlots[at].native = native;
                nativeSlots[at].location = uint16_t(s);
            }
        }
        for (uint32_t i = 0; i < n; ++i)
            nativeSlots[s + i].freeBits = uint16_t(~rec.pattern[2 * i + 1]);
        nativeSlots[s + n].freeBits = 0xFFFF;
        ++bound;
        s += n + 2;
    }
    boundCount = bound;
    fe->unlockMutex(mutexIndex);
}

AString dsp3DO::instrumentsText()
{
    // Built from fresh blocks under the lock: nothing is shared with the
    // list the DSP thread rebuilds.
    fe->lockMutex(mutexIndex);
    AString text("DSP Instruments:\n");
    const ATArray<AString> &list = boundPrograms;
    for (int32_t i = 0; i < list.length(); ++i) {
        text += "\t";
        text += list.at(i).constData();
        text += "\n";
    }
    fe->unlockMutex(mutexIndex);
    return text;
}
