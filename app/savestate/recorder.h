// recordingWriter: the GUI-free half of recording a game.  It writes the
// chunks of a ".recplay" file (recording_format.h) to a byte sink: the head
// (version, machine, time, picture, media signatures, recorded options, the
// device tree with the layout of its state blocks, the sample rate and the
// first full key frame), then seeds, input and key frames as the view hands
// them over.  The view (QFrontend) owns one while a recording runs and feeds
// it from its Frontend calls and its frame tick.
//
// Key frames: every block of every recorded device is copied into one of two
// buffers of equal length (the blocks tile it in post-order); a key frame is
// the full buffer or its XOR against the previous key frame.  After each full
// key frame come (p + 60) / (p + 1) deltas for a period of p seconds (p < 0
// counts as 0).  Block pointers and sizes are taken fresh from
// Device::blocks at every key frame; a device that went missing or a block
// whose size changed ends the recording (keyFrame returns false) rather than
// write a key frame of another layout.
#pragma once

#include <cstdint>

#include "adata.h"
#include "astring.h"
#include "atarray.h"
#include "frontend.h"
#include "platform.h"

// Where the chunk bytes go (the file thread, or memory in tests).
class recordingSink
{
public:
    virtual ~recordingSink();
    virtual void write(const void *data, int length) = 0;
};

class recordingMemorySink : public recordingSink
{
public:
    void write(const void *data, int length) override { bytes.append(data, length); }
    AData bytes;
};

struct recBlockItem
{
    AString name;
    uint8_t *data = nullptr;
    int length = 0;
    int offset = 0;
};

struct recDeviceItem
{
    AString path;
    uint16_t version = 0;
    ATArray<recBlockItem> blocks;
};

// What the head needs besides the machine.
struct recordingHead
{
    AString machineName;            // the machine's device name
    uint16_t formatVersion = 0;
    AData timeText;                 // UTF-8, Qt::TextDate of the UTC start
    AData picture;                  // PNG, may be empty
    ATArray<AString> signatureSlots; // "SIGN" names ...
    ATArray<AData> signatures;       // ... and their packed signatures
    uint32_t sampleRate = 0;

private:
    AData ownPackBuffer;
};

class recordingWriter
{
public:
    static constexpr const char *kProgramVersion = "2.8.J";

    // packBuffer: the owner's scratch for packed bodies (the view keeps one
    // for writing and reading); null: the writer's own.
    explicit recordingWriter(recordingSink *sink, AData *packBuffer = nullptr)
        : sink(sink), packBuffer(packBuffer ? packBuffer : &ownPackBuffer)
    {
    }
    recordingWriter(const recordingWriter &) = delete;
    recordingWriter &operator=(const recordingWriter &) = delete;

    // Chunk writers.
    void recWriteChunk(uint32_t tag, uint32_t flags, const AString &name, const void *data, int length);
    void recWriteNamed(uint32_t tag, uint32_t flags, const AString &name, const AData &data)
    {
        recWriteChunk(tag, flags, name, data.constData(), data.length());
    }
    void recWritePacked(uint32_t tag, uint32_t flags, uint32_t tick, const void *data, int length,
                        int window);

    // The whole head, options and forced options included: "OPTN" for each
    // Recorded option (its value from values), setOption(i, 0) on the machine
    // for each ForcedOff one.  Resets the counters and the buffers.
    void writeHead(Platform *machine, const recordingHead &head, const PlatformInfo &info,
                   const ATArray<int> &values);
    // "DVER"/"ITEM" of a subtree, children first; builds the layout.
    void recWriteItems(Device *device);
    // The first full key frame of a head.
    void writeFirstKeyFrame();

    // Whether a key frame is due before the next frame (sampleTick: audio
    // frames queued since the start).
    bool keyFrameDue(uint32_t sampleTick, int period) const;
    // Copies the blocks and writes a full or delta "SAVE".  False (nothing
    // written) when a recorded device is gone or a block changed its size.
    bool keyFrame(Platform *machine, int period, uint32_t sampleTick);
    void writeSeed(uint32_t seed);
    void writeInput(const ATArray<feInputData> &inputs, uint32_t machineTick, uint32_t sampleTick);

    // Deltas after a full key frame for a period in seconds.
    static int deltaLimit(int period);

    recordingSink *sink;
    AData *packBuffer;
    ATArray<recDeviceItem> recDevices;
    AData recState[2];
    int recCurrent = 0;
    int recDeltaCount = 0;
    uint32_t lastKeyTick = 0;
    uint32_t sampleRate = 0;

private:
    AData ownPackBuffer;
};
