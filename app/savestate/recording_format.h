// Chunks of a recording (".recplay"): a plain run of chunks from offset 0,
// each with the 16-byte head of savestate_format.h.
//
// Flags: bit 0 a delta key frame ("SAVE" only), bit 1 the third head word is
// a sample tick, bit 2 the body is packed.  A plain chunk's body is its name
// (third word = name length) and then its payload; a packed chunk (flags OR
// 6) has no name and its body is the payload as LZ tokens without a method
// byte.  The writer packs "SAVE" with an LZ window of 4 and "INPT" with 16.
//
// One reader serves the library's head scans, the player's file thread and
// the fuzzer: it reads one chunk from any byte source and tells "end of data"
// (no byte left) from a broken chunk (a short head, a total below 16, a name
// longer than the body, an end past the data, a packed body that does not
// decode within its cap) and from a read error.  It never seeks by 0 and
// never allocates more than the chunk's own body and its decode cap.
#pragma once

#include <cstdint>

#include "adata.h"
#include "afileproto.h"
#include "astring.h"
#include "atarray.h"
#include "frontend.h"
#include "savestate_format.h"

constexpr uint32_t kRecordingDelta = 1;
constexpr uint32_t kRecordingTick = 2;
constexpr uint32_t kRecordingPacked = 4;
// The format version, the name of "RECR".
constexpr const char *kRecordingVersion = "2.1";
// LZ windows of the writer.
constexpr int kRecordingSaveWindow = 4;
constexpr int kRecordingInputWindow = 16;
// Decode cap of a packed chunk other than a key frame of known length.
constexpr int kRecordingPackedCap = 1 << 20;

// A source of recording bytes.
class recordingSource
{
public:
    virtual ~recordingSource();
    // Up to count bytes; the count read (0 at the end of the data, short only
    // at the end), -1 on a read error.
    virtual int32_t read(void *buffer, int32_t count) = 0;
    // Bytes left, -1 when the source cannot tell.
    virtual int64_t remaining();
    // Skips count bytes (count > 0); false when fewer were left or on an error.
    virtual bool skip(int64_t count);
};

// An open file from its current position.
class recordingFileSource : public recordingSource
{
public:
    explicit recordingFileSource(AFileProto *file) : m_file(file) {}
    int32_t read(void *buffer, int32_t count) override;
    int64_t remaining() override;
    bool skip(int64_t count) override;

private:
    AFileProto *m_file;
};

// Bytes in memory (not copied: they outlive the source).
class recordingBufferSource : public recordingSource
{
public:
    recordingBufferSource(const uint8_t *data, int64_t length) : m_data(data), m_length(length) {}
    int32_t read(void *buffer, int32_t count) override;
    int64_t remaining() override { return m_length - m_pos; }
    bool skip(int64_t count) override;
    int64_t position() const { return m_pos; }

private:
    const uint8_t *m_data;
    int64_t m_length;
    int64_t m_pos = 0;
};

// One chunk read back.
struct recordingChunk
{
    saveStateChunk head;
    AString name;      // plain chunks
    AData payload;     // decoded for packed chunks
    bool packed() const { return head.flags & kRecordingPacked; }
    // The sample tick of a packed chunk.
    uint32_t tick() const { return head.nameLength; }
};

enum recordingReadResult {
    recordingChunkRead = 1,
    recordingEnd = 0,        // no byte left
    recordingError = -1,     // the source failed
    recordingBroken = -2,    // a damaged chunk; nothing after it can be trusted
};

// Reads the next chunk.  keyFrameLength > 0 is the length a "SAVE" payload
// must decode to (another length is broken); without it "SAVE" is capped like
// every other packed chunk.  failLine (may be null) gets, for a chunk that
// cannot be read, the player's log line of the part that failed: "Chunk
// read fail!" (the head), "Packed Data read fail!" or "Data read fail!".
// packBuffer (may be null) is a scratch buffer the caller keeps between
// chunks: the body is read into it, so that reading allocates only what the
// chunk hands back.
recordingReadResult readRecordingChunk(recordingSource &source, recordingChunk &chunk,
                                       int keyFrameLength = 0, const char **failLine = nullptr,
                                       AData *packBuffer = nullptr);
// Reads only the next head and skips the body.
recordingReadResult skipRecordingChunk(recordingSource &source, saveStateChunk &head);

// The bytes of a plain chunk: head, name, payload.
AData plainRecordingChunk(uint32_t tag, const AString &name, const AData &payload);
// The head of a packed chunk (flags | 6, the tick as third word) whose body,
// the payload as LZ tokens of the window, is left in packBuffer.
saveStateChunk packRecordingChunk(AData &packBuffer, uint32_t tag, uint32_t flags, uint32_t tick,
                                  const void *payload, int length, int window);
// The bytes of a packed chunk, head and body.
AData packedRecordingChunk(uint32_t tag, uint32_t flags, uint32_t tick, const AData &payload,
                           int window);

// The "INPT" payload: the record count, per record its int, its element count
// and per element the key and the 8-byte value (hash order), then the tick.
AData encodeRecordingInput(const ATArray<feInputData> &inputs, uint32_t machineTick);
// False (outputs untouched) for a payload shorter than its counts claim or
// with bytes left over.
bool decodeRecordingInput(const AData &payload, ATArray<feInputData> &inputs,
                          uint32_t &machineTick);
