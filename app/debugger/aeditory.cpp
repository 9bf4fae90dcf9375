/*
 * Gives AEditory defaults that describe an empty model, and keeps logEditory's lines in a ring
 * where one slot stays free, so equal indexes mean empty. append writes at writeIndex and pushes
 * readIndex on when the ring would fill. line maps n to slot (readIndex + n) % size and rebuilds
 * the shared record current as one text cell.
 */
#include "aeditory.h"

#include <algorithm>

AEditory::~AEditory() = default;

int64_t AEditory::columnCount()
{
    return -1;
}

int64_t AEditory::lineCount()
{
    return 0;
}

uint32_t AEditory::background()
{
    return 0;
}

uint32_t AEditory::textColor()
{
    return 0;
}

const editoryLine *AEditory::line(int64_t)
{
    return nullptr;
}

const ATArray<interactiveLine> *AEditory::markers(int64_t, int64_t)
{
    return nullptr;
}

logEditory::logEditory(int32_t capacity)
    : size(std::max(capacity, 0) + 1), writeIndex(0), readIndex(0)
{
    entries = new logEntry[size_t(size)];
}

logEditory::~logEditory()
{
    current.cells.clear();
    delete[] entries;
}

namespace {

inline int64_t ringCount(int32_t w, int32_t r, int32_t size)
{
    // With size 4, w 1 and r 3 the count wraps to 1 + 4 - 3 = 2.
    return w < r ? int64_t(w) + size - r : int64_t(w) - r;
}

} // namespace

int64_t logEditory::lineCount()
{
    const int32_t w = writeIndex;
    const int32_t r = readIndex;
    return ringCount(w, r, size);
}

const editoryLine *logEditory::line(int64_t n)
{
    // One snapshot of both indexes: the count and the slot agree.
    const int32_t w = writeIndex;
    const int32_t r = readIndex;
    if (uint64_t(n) >= uint64_t(ringCount(w, r, size)))
        return nullptr;
    current.first = n;
    current.rows = 1;
    current.cells.clear(false);
    const logEntry &e = entries[(int64_t(r) + n) % size];
    current.fill = e.color;
    interactiveCell cell;
    cell.content = AVariant(e.text);
    current.cells.append(cell);
    return &current;
}

void logEditory::append(const AString &text, uint32_t color)
{
    const int32_t w = writeIndex;
    entries[w].text = text;
    entries[w].color = color;
    const int32_t next = (w + 1) % size;
    if (next == readIndex)
        readIndex = (readIndex + 1) % size;
    writeIndex = next;
}
