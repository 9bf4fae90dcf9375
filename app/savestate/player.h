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

#include <QString>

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

// Why a head does not fit, as plain data: a code and what it names, all
// copied out of the file or the machine, so that any thread may hand it on.
struct recordingHeadFault
{
    enum Code {
        None,
        NoKeyFrame,         // the file ends before the first "SAVE"
        Broken,             // a chunk of the head, or the first key frame, does not read
        Format,             // another recording format
        NoMachineVersion,   // "PVER" without a machine format version
        MachineVersion,     // name: the recorded version; expected: the machine's
        ShortOption,        // name: the option as recorded
        ShortDeviceVersion, // device
        MissingDevice,      // device
        DeviceVersion,      // device; recorded and expected versions
        BlockWithoutDevice, // name: the block
        ShortBlock,         // device and name
        MissingBlock,       // device and name
        BlockOutOfPlace,    // device and name
        KeyFrameTooLarge,
        KeyFrameMismatch,   // the first key frame is a delta or of another length
        MissingOption,      // name: the machine's recorded option
    };
    Code code = None;
    AString device; // its path; the machine's own blocks go by the machine's name
    AString name;
    int recorded = 0;
    int expected = 0;
};

// Reads the head from the source's position up to and including the first
// "SAVE".  False with the fault when it does not fit the machine; the
// machine is not touched.  Touches no translation and no string the machine
// description shares (names are copied byte by byte).
// packBuffer: the caller's scratch for the chunk bodies (may be null).
bool readRecordingHead(recordingSource &source, Platform *machine, const PlatformInfo &info,
                       recordingHeadInfo &head, recordingHeadFault &fault,
                       AData *packBuffer = nullptr);

// The fault for the log, in the program's log words ("missing device
// cpu/clock"); empty for None.  Any thread.
AString recordingHeadFaultLine(const recordingHeadFault &fault);

// The fault in the player's words, translated, with the device path, the
// block name and the option's title (from info, the name when it has
// none); empty for None.  GUI thread only (the translation table).
QString recordingHeadFaultText(const recordingHeadFault &fault, const PlatformInfo &info);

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
