/*
 * Gives every host operation a harmless default, so a machine can run against a bare Frontend. The
 * few answers that need state come from the base's own tables: memory spaces are registered,
 * enabled and searched for break flags here. Worker threads and mutexes live in index tables where
 * a removed slot becomes null and is handed out again by the next add. gFrontend starts at a
 * file-local instance, so it is usable before any host installs itself.
 */
#include "frontend.h"

#include "athread.h"

namespace {
Frontend plainFrontend;
}

Frontend *gFrontend = &plainFrontend;

Frontend::Frontend() = default;

// The threads and locks still listed belong to their owners, who remove them.
Frontend::~Frontend() = default;

void Frontend::xSetScreenMode(int, const feScreenMode *) {}
void Frontend::xSetBackColor(int, int, int, int) {}
void Frontend::xSetVisibleRect(int, int, int, int, int) {}
void Frontend::xUpdateLines(int, int, int, const void *) {}
void Frontend::xShowFrame(int, const void *) {}

// Every create call here answers -1, the interface's failure value, and the scale queries answer
// 1, so a headless machine finds no FBOs, textures or programs and no scaling.
int Frontend::xCreateFBO(int32_t, int32_t) { return -1; }
void Frontend::xDeleteFBO(int) {}
int Frontend::xGetFBOScale(int) { return 1; }
void Frontend::xReadFBO(int, int, int, int, int, void *, bool) {}
void Frontend::xWriteFBO(int, int, int, int, int, const void *, int, bool) {}
int Frontend::xCreateTexture(int, int, const uint32_t *) { return -1; }
void Frontend::xDeleteTexture(int) {}

int Frontend::xCreateProgramm(const char *, int) { return -1; }
void Frontend::xDeleteProgramm(int) {}
int Frontend::xGetUniform(int, const char *) { return 0; }
void Frontend::xRenderBatch(feRenderList *, int) {}

int Frontend::xGetTextureScale() { return 1; }
int Frontend::xScaleTexture(uint32_t *, const uint32_t *, int, int, int) { return -1; }

void Frontend::xOpenAudio(const feAudioFormat *) {}
void Frontend::xPushAudioSample(const void *, int) {}
void Frontend::xSyncAudio(int) {}

// Returns the shared table itself, not a copy, so the machine reads exactly what was stored in
// inputs.
ATArray<feInputData> *Frontend::xGetInputData() { return &inputs; }

void Frontend::xPrintfNativeDebug(char) {}
void Frontend::xLog(const AString &) {}

void Frontend::xStartCounter(int) {}
void Frontend::xStopCounter(int) {}
void Frontend::xAddCounterEvent(int, int) {}
int Frontend::xAddCounter(const AString &, bool) { return 0; }

void Frontend::xSaveData(const AString &, const void *, int, int) {}
void Frontend::xSaveImage(const AString &, int, int, const void *) {}

int Frontend::xAddMemorySpace(const AString &owner, const AString &name, bool flag)
{
    MemorySpaceInfo s;
    s.owner = owner;
    s.name = name;
    s.flag = flag;
    // A new space is not checked until xEnableMemorySpace, while its stepping flag copies the
    // registration flag. The returned index is the space's position: the third registration
    // returns 2.
    s.enabled = false;
    s.breakOnAccess = flag;
    memorySpaces.append(s);
    return memorySpaces.length() - 1;
}

void Frontend::xEnableMemorySpace(int space)
{
    if (space >= 0 && space < memorySpaces.length())
        memorySpaces[space].enabled = true;
}

void Frontend::xCheckBreakPoint(int, uint32_t, int) {}
void Frontend::xCheckBreakRange(int, uint32_t, uint32_t, int) {}

int Frontend::xGetBreakFlags(int space, uint32_t address)
{
    if (space < 0 || space >= memorySpaces.length())
        return 0;
    const MemorySpaceInfo &s = static_cast<const ATArray<MemorySpaceInfo> &>(memorySpaces).at(space);
    // An exact breakpoint wins over any range. With a breakpoint at 0x100 of mask 2 and a range
    // 0x0..0x1FF of mask 4, address 0x100 gives 2 and 0x101 gives 4.
    const int32_t i = s.breakpoints.indexOf(address);
    if (i >= 0)
        return s.breakpoints.valueAt(i);
    // Ranges are searched in insertion order and the first one holding the address decides, so the
    // masks of overlapping ranges never combine.
    for (int32_t r = 0; r < s.ranges.length(); ++r) {
        const BreakRangeInfo &range = s.ranges.at(r);
        if (range.first <= address && address <= range.last)
            return static_cast<int>(range.mask);
    }
    return 0;
}

AString Frontend::xGetMediaDigest(int) { return AString(); }
bool Frontend::xSeekMediaSector(int, int) { return false; }
int Frontend::xReadMediaSector(int, uint8_t *) { return 0; }
int Frontend::xGetMediaSectorCount(int) { return 0; }
int Frontend::xLoadMedia(int, void *, int) { return -1; }
bool Frontend::xStoreMedia(int, const void *, int) { return false; }
uint32_t Frontend::xGetRandomSeed() { return 0x5A5A5A5A; }

// ---------------------------------------------------------------------------
// Threads and locks.

namespace {

// Stores p in the lowest null entry, else appends it; returns its index.
// The live entry at index, or null for an index no add returned.
template <typename T>
T *entry(const ATArray<T *> &table, int index)
{
    return index >= 0 && index < table.length() ? table.at(index) : nullptr;
}

template <typename T>
int storeLowest(ATArray<T *> &table, T *p)
{
    // The const view reaches the read-only at() for the scan, while the write goes through table.
    // With {A, null, C}, p lands at 1; with {A, B}, it is appended at 2.
    const ATArray<T *> &view = table;
    for (int32_t i = 0; i < view.length(); ++i) {
        if (!view.at(i)) {
            table[i] = p;
            return i;
        }
    }
    table.append(p);
    return table.length() - 1;
}

}  // namespace

void Frontend::usleep(int microseconds)
{
    sleepMicros(microseconds);
}

int Frontend::addThread(const feThreadJob &job)
{
    return storeLowest(threads, new AThread(job));
}

bool Frontend::runThread(int index, void *data)
{
    AThread *t = entry(threads, index);
    // An index with no live worker returns false and does nothing; otherwise the result is kick's.
    return t && t->kick(data, false);
}

bool Frontend::isThreadIdle(int index)
{
    AThread *t = entry(threads, index);
    // A missing worker counts as idle, so a caller polling a removed index does not wait on it
    // forever.
    return !t || t->isIdle();
}

bool Frontend::waitThread(int index)
{
    AThread *t = entry(threads, index);
    return !t || t->waitIdle(-1, 0);
}

void Frontend::removeThread(int index)
{
    AThread *t = entry(threads, index);
    if (!t)
        return;
    delete t;   // waits for the current job, stops and joins the worker
    // Nulling the slot instead of erasing it keeps the other indices stable and lets the next
    // addThread reuse this one: after removing 1 from {0, 1, 2}, addThread returns 1.
    threads[index] = nullptr;
}

int Frontend::addMutex()
{
    return storeLowest(mutexes, new AMutex);
}

void Frontend::lockMutex(int index)
{
    if (AMutex *m = entry(mutexes, index))
        m->lock();
}

void Frontend::unlockMutex(int index)
{
    if (AMutex *m = entry(mutexes, index))
        m->unlock();
}

void Frontend::removeMutex(int index)
{
    AMutex *m = entry(mutexes, index);
    if (!m)
        return;
    delete m;
    mutexes[index] = nullptr;
}
