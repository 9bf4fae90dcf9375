// The host-services interface: the one way a machine reaches the host.
//
// There is one live instance, reached through gFrontend; the host view derives
// from Frontend and points gFrontend at itself before any machine exists.
// Every operation has a harmless default, so a machine runs headless (no
// picture, sound, input or media) against a plain Frontend; gFrontend starts
// out pointing at such a built-in plain instance.
//
// Besides the virtual operations the base class keeps host tables that every
// host shares: the live input, the light-gun crosshairs to draw, the memory
// spaces with their breakpoints, and the worker threads and locks that
// machines address by small indices. New tables (and new per-space fields)
// are added as plain members.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"

class AThread;
class AMutex;
struct feRenderList;

// A screen's picture format.
struct feScreenMode
{
    int32_t width = 0;
    int32_t height = 0;
    // One hexadecimal digit of bits per channel: 0x565, 0x888, 0x8888.
    int32_t format = 0;
    // Signed fraction of the picture with 16 fraction bits (65536 = 1.0).
    int32_t overscan = 0;
};

// A machine's sample format.
struct feAudioFormat
{
    bool isSigned = true;
    int32_t rate = 0;      // Hz
    int32_t bits = 0;      // per sample
    int32_t channels = 0;
};

// One control element's input.
struct feInputValue
{
    int32_t momentary = 0;  // non-zero: the reader clears state after reading it
    int32_t state = 0;      // 0 released, else pressed (or the mapped analogue value)
};

// One controller port's input for a frame.
struct feInputData
{
    // Index of the configured controller in the machine's controller list
    // (-1 when the configured type is not in it).
    int32_t type = -1;
    // Element position in that controller's element list -> value.
    ATHash<int, feInputValue> values;

    // The state of an element as a machine reads it: an element never set
    // reads 0; a momentary value reads once and is then released.
    int32_t read(int element)
    {
        feInputValue &v = values[element];
        const int32_t s = v.state;
        if (v.momentary)
            v.state = 0;
        return s;
    }
};

// One light-gun mark drawn over the picture, in picture pixels. The machine
// empties and refills the host's list on every controller transfer.
struct feCrosshair
{
    int32_t kind = 0;   // always 0
    int32_t x = 0;
    int32_t y = 0;
};

// An address range with an access mask; first..last inclusive.
struct BreakRangeInfo
{
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t mask = 0;
};

// A registered guest memory space with its breakpoints.
struct MemorySpaceInfo
{
    AString owner;                 // full path of the registering device ("" for the machine)
    AString name;
    bool flag = false;             // as given at registration
    bool enabled = false;          // the host checks only enabled spaces
    // The stepping flag: with the host's stepping switch on, any access to the
    // space stops the machine.
    bool breakOnAccess = false;
    ATHash<uint32_t, int> breakpoints;   // address -> access mask
    ATArray<BreakRangeInfo> ranges;      // in the order they were added
};

// The job of a worker thread: int(void* data) with a default result.
using feThreadJob = ADelegate<int, void *>;

class Frontend
{
public:
    Frontend();
    virtual ~Frontend();

    Frontend(const Frontend &) = delete;
    Frontend &operator=(const Frontend &) = delete;

    // Screens.
    virtual void xSetScreenMode(int screen, const feScreenMode *mode);
    virtual void xSetBackColor(int screen, int red, int green, int blue);
    // A rectangle not inside the screen clears the setting.
    virtual void xSetVisibleRect(int screen, int x, int y, int width, int height);
    // pixels points at the whole picture; rows first..first+count-1 are taken.
    virtual void xUpdateLines(int screen, int first, int count, const void *pixels);
    // Ends the frame; with pixels the whole picture is uploaded first.
    virtual void xShowFrame(int screen, const void *pixels);

    // Frame-buffer objects and textures (-1: failure).
    virtual int xCreateFBO(int32_t width, int32_t height);
    virtual void xDeleteFBO(int fbo);
    virtual int xGetFBOScale(int fbo);
    virtual void xReadFBO(int fbo, int x, int y, int width, int height, void *pixels, bool flag);
    virtual void xWriteFBO(int fbo, int x, int y, int width, int height, const void *pixels,
                           int mode, bool flag);
    virtual int xCreateTexture(int width, int height, const uint32_t *pixels);
    virtual void xDeleteTexture(int texture);

    // Shader programs and render lists.
    virtual int xCreateProgramm(const char *name, int units);
    virtual void xDeleteProgramm(int program);
    virtual int xGetUniform(int program, const char *name);
    virtual void xRenderBatch(feRenderList *list, int mode = 0);

    // Texture scaling: the factor (1: off) and the scaler (-1: nothing done).
    virtual int xGetTextureScale();
    virtual int xScaleTexture(uint32_t *destination, const uint32_t *source, int width,
                              int height, int scale);

    // Audio.
    virtual void xOpenAudio(const feAudioFormat *format);
    virtual void xPushAudioSample(const void *frame, int bytes);
    virtual void xSyncAudio(int unused = 0);

    // Input for the frame about to run.
    virtual ATArray<feInputData> *xGetInputData();

    // Guest debug output and log.
    virtual void xPrintfNativeDebug(char c);
    virtual void xLog(const AString &line);

    // Profiling counters.
    virtual void xStartCounter(int counter);
    virtual void xStopCounter(int counter);
    virtual void xAddCounterEvent(int counter, int amount);
    virtual int xAddCounter(const AString &name, bool flag);

    // Dumps; mode 1 writes each 32-bit word with its bytes reversed.
    virtual void xSaveData(const AString &name, const void *data, int size, int mode);
    virtual void xSaveImage(const AString &name, int width, int height, const void *pixels);

    // Memory spaces and breakpoints (add, enable and the flag look-up are
    // answered by this class from its own table).
    virtual int xAddMemorySpace(const AString &owner, const AString &name, bool flag);
    virtual void xEnableMemorySpace(int space);
    virtual void xCheckBreakPoint(int space, uint32_t address, int access);
    virtual void xCheckBreakRange(int space, uint32_t first, uint32_t last, int access);
    // The breakpoint's mask at the address, else the first range holding it, else 0.
    virtual int xGetBreakFlags(int space, uint32_t address);

    // Media slots, numbered by the machine's media list.
    virtual AString xGetMediaDigest(int slot);
    virtual bool xSeekMediaSector(int slot, int sector);
    virtual int xReadMediaSector(int slot, uint8_t *buffer);
    virtual int xGetMediaSectorCount(int slot);
    // Bytes read from the image's start, -1 when the slot is empty.
    virtual int xLoadMedia(int slot, void *buffer, int size);
    // Writes the buffer over the image from its start; true when all of it
    // was written.  A host may refuse an image it could not read.
    virtual bool xStoreMedia(int slot, const void *buffer, int size);
    virtual uint32_t xGetRandomSeed();

    // Reference forms of the record-taking operations (a host that overrides
    // the pointer forms brings these into view with using-declarations).
    void xSetScreenMode(int screen, const feScreenMode &mode) { xSetScreenMode(screen, &mode); }
    void xOpenAudio(const feAudioFormat &format) { xOpenAudio(&format); }

    // Worker threads and locks by index; removed indices are reused lowest
    // first. An index that names no live entry does nothing (run: false;
    // idle and wait: true).
    static void usleep(int microseconds);
    int addThread(const feThreadJob &job);
    // One run of the job with data, after the previous run has ended; false
    // when the worker is stopped.
    bool runThread(int index, void *data = nullptr);
    bool isThreadIdle(int index);
    bool waitThread(int index);
    void removeThread(int index);
    int addMutex();
    void lockMutex(int index);
    void unlockMutex(int index);
    void removeMutex(int index);

    // Host tables.
    ATArray<feInputData> inputs;
    ATArray<feCrosshair> crosshairs;     // drawn by the host over the picture
    ATArray<MemorySpaceInfo> memorySpaces;
    ATArray<AThread *> threads;
    ATArray<AMutex *> mutexes;
};

// The process-wide host; never null (a plain Frontend until a host is set).
extern Frontend *gFrontend;
