/*
 * Reads and writes recording chunks. Byte sources hide file or memory behind read, remaining and
 * skip. readHead checks a head against the bytes the source reports left. readRecordingChunk then
 * reads the body in bounded pieces and splits it into name and payload or decompresses it under a
 * cap. The writers build plain or packed chunks with the same 16-byte head, and INPT payloads get
 * a matching encoder and a bounds-checked decoder.
 */
#include "recording_format.h"

#include <algorithm>
#include <cstring>

#include "acodec.h"

recordingSource::~recordingSource() = default;

// -1 means no size is known, so readHead skips its check against the end.
int64_t recordingSource::remaining()
{
    return -1;
}

// Reads and drops up to 4096 bytes at a time; a short piece means the data ended first, and a
// count of 0 or less succeeds at once.
bool recordingSource::skip(int64_t count)
{
    uint8_t buffer[4096];
    while (count > 0) {
        const int32_t want = int32_t(std::min<int64_t>(count, sizeof buffer));
        const int32_t got = read(buffer, want);
        if (got != want)
            return false;
        count -= got;
    }
    return true;
}

// One file read may return fewer bytes than asked, so it loops. A 0 ends early with a short count,
// and an error drops what was read.
int32_t recordingFileSource::read(void *buffer, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        const int32_t got = m_file->read(static_cast<uint8_t *>(buffer) + done, count - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

int64_t recordingFileSource::remaining()
{
    const int64_t size = m_file->size();
    const int64_t pos = m_file->pos();
    if (size < 0 || pos < 0)
        return -1;
    return std::max<int64_t>(size - pos, 0);
}

// Fails before seeking past a known end; when the size is unknown, the seek alone decides.
bool recordingFileSource::skip(int64_t count)
{
    const int64_t left = remaining();
    if (left >= 0 && count > left)
        return false;
    const int64_t pos = m_file->pos();
    if (pos < 0)
        return false;
    return m_file->seek(pos + count);
}

int32_t recordingBufferSource::read(void *buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    const int64_t n = std::min<int64_t>(count, m_length - m_pos);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_data + m_pos, size_t(n));
    m_pos += n;
    return int32_t(n);
}

// Negative counts or counts past the end fail without moving, which keeps the position within
// 0..length.
bool recordingBufferSource::skip(int64_t count)
{
    if (count < 0 || count > m_length - m_pos)
        return false;
    m_pos += count;
    return true;
}

namespace {

// The head, checked on its own: a total below 16 is broken.
recordingReadResult readHead(recordingSource &source, saveStateChunk &head, bool *headWhole = nullptr)
{
    // Only 0 bytes at a chunk start is a clean end; 1 to 15 bytes are a cut-off head.
    uint8_t bytes[saveStateChunk::kSize];
    const int32_t got = source.read(bytes, sizeof bytes);
    if (got < 0)
        return recordingError;
    if (got == 0)
        return recordingEnd;
    if (got < int32_t(sizeof bytes))
        return recordingBroken;
    head = saveStateChunk::load(bytes);
    if (head.totalLength < uint32_t(saveStateChunk::kSize))
        return recordingBroken;
    // Set once the head is sound, so the failures below are blamed on the body.
    if (headWhole)
        *headWhole = true;
    const int64_t body = int64_t(head.totalLength) - saveStateChunk::kSize;
    const int64_t left = source.remaining();
    // With 100 bytes left, a head claiming 16 + 200 fails here before any body is read.
    if (left >= 0 && body > left)
        return recordingBroken;
    // In a packed chunk the third word is a tick, so it is not compared with the body.
    if (!(head.flags & kRecordingPacked) && head.nameLength > body)
        return recordingBroken;
    return recordingChunkRead;
}

} // namespace

recordingReadResult readRecordingChunk(recordingSource &source, recordingChunk &chunk,
                                       int keyFrameLength, const char **failLine, AData *packBuffer)
{
    saveStateChunk head;
    bool headWhole = false;
    const recordingReadResult r = readHead(source, head, &headWhole);
    // Which part of the chunk could not be read, in the player's log words.
    auto failed = [&](recordingReadResult result, bool body) {
        if (failLine)
            *failLine = !body ? "Chunk read fail!"
                              : (head.flags & kRecordingPacked) ? "Packed Data read fail!" : "Data read fail!";
        return result;
    };
    if (r == recordingEnd)
        return r;
    if (r != recordingChunkRead)
        return failed(r, headWhole);
    const int64_t body = int64_t(head.totalLength) - saveStateChunk::kSize;
    // A body that no byte array holds cannot be a chunk this program wrote.
    if (body > INT32_MAX - 64)
        return failed(recordingBroken, true);
    AData ownBuffer;
    AData &bytes = packBuffer ? *packBuffer : ownBuffer;
    // Emptied so that a reused scratch buffer carries nothing from the previous chunk.
    bytes.resize(0);
    if (body > 0) {
        // Read in pieces so that a stream that claims more than it holds
        // stops early instead of making the whole buffer first.
        int64_t done = 0;
        while (done < body) {
            // A 2.5 MiB body is read in pieces of 1, 1 and 0.5 MiB, so a source that runs dry
            // stops after the piece that fell short.
            const int32_t piece = int32_t(std::min<int64_t>(body - done, 1 << 20));
            bytes.resize(int32_t(done + piece));
            const int32_t got = source.read(bytes.data() + done, piece);
            if (got < 0)
                return failed(recordingError, true);
            if (got != piece)
                return failed(recordingBroken, true);
            done += got;
        }
    }
    recordingChunk out;
    out.head = head;
    if (head.flags & kRecordingPacked) {
        if (!bytes.isEmpty()) {
            // A key frame of known length must decode to exactly that length. Every other packed
            // body, SAVE included when keyFrameLength is 0, is capped at kRecordingPackedCap.
            const bool key = head.tag == kTagSave && keyFrameLength > 0;
            lzDecompress(out.payload, bytes.constData(), bytes.length(),
                         key ? keyFrameLength : kRecordingPackedCap);
            if (out.payload.isEmpty())
                return failed(recordingBroken, true);
            if (key && out.payload.length() != keyFrameLength)
                return failed(recordingBroken, true);
        } else if (head.tag == kTagSave && keyFrameLength > 0) {
            return failed(recordingBroken, true);
        }
    } else {
        // readHead has already checked that nameLength fits the body; the rest is the payload,
        // possibly empty.
        const int32_t n = int32_t(head.nameLength);
        out.name = AString(reinterpret_cast<const char *>(bytes.constData()), n);
        if (bytes.length() > n)
            out.payload = AData(bytes.constData() + n, bytes.length() - n);
    }
    // chunk is assigned only here, so on failure it keeps its old contents.
    chunk = out;
    return recordingChunkRead;
}

// Uses the same head checks as readRecordingChunk and then skips the body. head is set only on
// success, and any skip failure is reported as broken.
recordingReadResult skipRecordingChunk(recordingSource &source, saveStateChunk &head)
{
    saveStateChunk h;
    const recordingReadResult r = readHead(source, h);
    if (r != recordingChunkRead)
        return r;
    const int64_t body = int64_t(h.totalLength) - saveStateChunk::kSize;
    if (body > 0 && !source.skip(body))
        return recordingBroken;
    head = h;
    return recordingChunkRead;
}

AData plainRecordingChunk(uint32_t tag, const AString &name, const AData &payload)
{
    saveStateChunk head;
    head.tag = tag;
    head.nameLength = uint32_t(name.length());
    head.totalLength = uint32_t(saveStateChunk::kSize + int64_t(name.length()) + payload.length());
    AData out;
    uint8_t h[saveStateChunk::kSize];
    head.store(h);
    out.append(h, sizeof h);
    out.append(name.constData(), name.length());
    out.append(payload.constData(), payload.length());
    return out;
}

saveStateChunk packRecordingChunk(AData &packBuffer, uint32_t tag, uint32_t flags, uint32_t tick,
                                  const void *payload, int length, int window)
{
    // An empty payload gives an empty body, so the chunk is only its 16-byte head.
    if (length > 0)
        lzCompress(packBuffer, static_cast<const uint8_t *>(payload), length, window);
    else
        packBuffer.resize(0);
    saveStateChunk head;
    head.tag = tag;
    head.flags = flags | kRecordingTick | kRecordingPacked;
    head.nameLength = tick;
    head.totalLength = uint32_t(saveStateChunk::kSize + int64_t(packBuffer.length()));
    return head;
}

AData packedRecordingChunk(uint32_t tag, uint32_t flags, uint32_t tick, const AData &payload,
                           int window)
{
    AData body;
    const saveStateChunk head =
        packRecordingChunk(body, tag, flags, tick, payload.constData(), payload.length(), window);
    AData out;
    uint8_t h[saveStateChunk::kSize];
    head.store(h);
    out.append(h, sizeof h);
    out.append(body.constData(), body.length());
    return out;
}

// Every field is 32 bits, so one record with two elements makes 4 + 8 + 2 * 12 + 4 = 40 bytes.
AData encodeRecordingInput(const ATArray<feInputData> &inputs, uint32_t machineTick)
{
    AData out;
    appendU32(out, uint32_t(inputs.length()));
    for (const feInputData &record : inputs) {
        appendU32(out, uint32_t(record.type));
        const int32_t n = record.values.count();
        appendU32(out, uint32_t(n));
        for (int32_t i = 0; i < n; ++i) {
            appendU32(out, uint32_t(record.values.keyAt(i)));
            const feInputValue &v = record.values.valueAt(i);
            appendU32(out, uint32_t(v.momentary));
            appendU32(out, uint32_t(v.state));
        }
    }
    appendU32(out, machineTick);
    return out;
}

bool decodeRecordingInput(const AData &payload, ATArray<feInputData> &inputs,
                          uint32_t &machineTick)
{
    const uint8_t *p = payload.constData();
    const int64_t length = payload.length();
    int64_t pos = 0;
    auto left = [&]() { return length - pos; };
    // The smallest payload is a zero count plus the tick: 8 bytes.
    if (left() < 8)
        return false;
    const uint32_t count = getU32(p);
    pos = 4;
    // Every record takes at least 8 bytes, and the tick follows them all.
    if (int64_t(count) * 8 > left() - 4)
        return false;
    ATArray<feInputData> out;
    for (uint32_t r = 0; r < count; ++r) {
        // 12 bytes are needed: this record's type and element count, plus the tick that must
        // follow.
        if (left() < 12)
            return false;
        feInputData record;
        record.type = int32_t(getU32(p + pos));
        const uint32_t elements = getU32(p + pos + 4);
        pos += 8;
        // The element count is checked before the loop, so a huge count never iterates. In the
        // 40-byte example, 24 is not more than 28 - 4, so it passes.
        if (int64_t(elements) * 12 > left() - 4)
            return false;
        for (uint32_t e = 0; e < elements; ++e) {
            feInputValue v;
            const int key = int32_t(getU32(p + pos));
            v.momentary = int32_t(getU32(p + pos + 4));
            v.state = int32_t(getU32(p + pos + 8));
            pos += 12;
            record.values.insert(key, v);
        }
        out.append(record);
    }
    // Exactly the tick must remain; any extra byte is rejected.
    if (left() != 4)
        return false;
    machineTick = getU32(p + pos);
    inputs = out;
    return true;
}
