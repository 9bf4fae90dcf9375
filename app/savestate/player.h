// The GUI-free half of replaying a recording: checking its head against the
// machine, indexing its key frames, rebuilding the machine state at a key
// frame and handing recorded seeds and input back.  The view drives these
// over its file thread; tests and the fuzzer drive them over memory.
//
// A recording is outside input.  Every check happens before the machine is
// touched: a head that does not fit (format, machine format version, device,
// version, block, offsets that do not tile the key-frame buffer, a missing
// recorded option, no key frame, a broken chunk) is refused with a reason; a
// rebuild reads and checks the full key frame and every delta first; a
// restore that still fails puts back the state from before it.
#pragma once

#include <cstdint>

#include "adata.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "platform.h"
#include "recorder.h"
#include "recording_format.h"

// A recording source that can also jump.
class recordingSeekSource : public recordingSource
{
public:
    virtual bool seekTo(int64_t position) = 0;
};

// A whole recording in memory.
class recordingMemorySource : public recordingSeekSource
{
public:
    recordingMemorySource(const uint8_t *data, int64_t length) : m_data(data), m_length(length) {}
    int32_t read(void *buffer, int32_t count) override;
    int64_t remaining() override { return m_length - m_pos; }
    bool skip(int64_t count) override;
    bool seekTo(int64_t position) override;
    int64_t position() const { return m_pos; }

private:
    const uint8_t *m_data;
    int64_t m_length;
    int64_t m_pos = 0;
};

struct recFrameInfo
{
    int64_t filePos = 0;
    uint32_t tag = 0;
    uint32_t flags = 0;
    uint32_t tick = 0;
    uint32_t total = 0;
    uint32_t seconds = 0;
};

// What a head gave.
struct recordingHeadInfo
{
    ATArray<recDeviceItem> recDevices;
    int keyFrameLength = 0;
    ATHash<AString, int32_t> options;
};

// Reads the head from the source's position up to and including the first
// "SAVE".  False with a reason when it does not fit the machine; the
// machine is not touched.
// packBuffer: the caller's scratch for the chunk bodies (may be null).
bool readRecordingHead(recordingSource &source, Platform *machine, const PlatformInfo &info,
                       recordingHeadInfo &head, AString &reason, AData *packBuffer = nullptr);

// The key frames of a whole recording from position 0 (chunk heads only); a
// broken chunk ends the index there.  seconds: the length in seconds.
// An empty index for a sample rate of 0.
ATArray<recFrameInfo> indexRecording(recordingSource &source, uint32_t sampleRate,
                                     uint32_t &seconds);

// The entry a play-bar position (seconds) picks: the last one not later,
// else the first; -1 for an empty index.
int chooseKeyFrame(const ATArray<recFrameInfo> &frames, uint32_t seconds);

// The key-frame buffer at entry `chosen`: its full key frame and the deltas
// up to it, every one read and checked.  False (out untouched) on any fault.
// packBuffer: the caller's scratch for the packed bodies (may be null).
bool rebuildKeyFrame(recordingSeekSource &source, const ATArray<recFrameInfo> &frames, int chosen,
                     int keyFrameLength, AData &out, int &deltas, AData *packBuffer = nullptr);

// Puts the buffer into the machine.  False when a device is missing or a
// restore fails; then the machine gets back its state from before.
// mismatches: "path/block" of blocks that read back differently.
bool restoreKeyFrame(Platform *machine, const ATArray<recDeviceItem> &devices,
                     const AData &buffer, ATArray<AString> *mismatches = nullptr);
