// libFuzzer target: the recording chunk reader (with and without a key-frame
// length) and the "INPT" decoder over damaged recordings.  A crash, a
// sanitizer report, a hang, a broken chunk without its log line, a single
// allocation beyond the decode cap plus a bound derived from the input's
// size (no length or count in a head decides one), or another chunk when the
// bodies go through one scratch buffer kept between chunks is a bug.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "adata.h"
#include "alloc_count.h"
#include "alloc_count_operators.inc"
#include "recording_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const int keyFrame = (data[0] & 0x80) ? int(data[0] & 0x7F) * 32 : 0;
    recordingBufferSource source(data + 1, int64_t(size - 1));
    recordingBufferSource scratchSource(data + 1, int64_t(size - 1));
    AData scratch;
    testsupport::resetLargestAllocation();
    for (;;) {
        recordingChunk chunk;
        const char *failLine = nullptr;
        const recordingReadResult r = readRecordingChunk(source, chunk, keyFrame, &failLine);
        if (r == recordingBroken && !failLine)
            std::abort();
        recordingChunk same;
        const char *sameLine = nullptr;
        if (readRecordingChunk(scratchSource, same, keyFrame, &sameLine, &scratch) != r || sameLine != failLine)
            std::abort();
        if (r != recordingChunkRead)
            break;
        if (same.name != chunk.name || same.payload != chunk.payload)
            std::abort();
        if (chunk.packed() && chunk.payload.length() > kRecordingPackedCap &&
            !(chunk.head.tag == kTagSave && keyFrame > 0))
            std::abort();
        if (chunk.head.tag == kTagInpt) {
            ATArray<feInputData> inputs;
            uint32_t tick = 0;
            decodeRecordingInput(chunk.payload, inputs, tick);
        }
    }
    recordingBufferSource again(data + 1, int64_t(size - 1));
    saveStateChunk head;
    while (skipRecordingChunk(again, head) == recordingChunkRead) {
    }
    // A few bytes of runs legitimately decode to the whole cap, and the byte
    // array holding them allocates its block half again as large.
    const long long cap = kRecordingPackedCap > keyFrame ? kRecordingPackedCap : keyFrame;
    if (testsupport::largestAllocation() >
        AData::grownCapacity(cap + 4096) + 16 * static_cast<long long>(size))
        std::abort();
    return 0;
}
