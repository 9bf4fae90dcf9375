// libFuzzer target: replaying a damaged recording on a small fake machine:
// the head checks, the key-frame index, seeks that rebuild and restore key
// frames, and the seeds and input after them.  A crash, a sanitizer report or
// a hang is a bug; a refusal is the expected answer to most inputs.
#include <cstddef>
#include <cstdint>

#include "../savestate_rig.h"
#include "player.h"

namespace {

class FuzzBox : public FakeBox
{
public:
    FuzzBox() : FakeBox(64) {}
    uint16_t formatVersion() override { return 7; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    const uint8_t positions = data[0];
    recordingMemorySource source(data + 1, int64_t(size - 1));
    FuzzBox box;
    PlatformInfo info;
    OptionInfo o;
    o.name = "region";
    o.flags = OptionInfo::Recorded;
    info.options.append(o);
    recordingHeadInfo head;
    recordingHeadFault fault;
    if (!readRecordingHead(source, &box, info, head, fault)) {
        // Names straight from the file go into both wordings.
        recordingHeadFaultLine(fault);
        recordingHeadFaultText(fault, info);
        return 0;
    }
    // Seeds and input as the machine would ask for them.
    recordingChunk chunk;
    for (int i = 0; i < 64 && readRecordingChunk(source, chunk, head.keyFrameLength) == recordingChunkRead; ++i) {
        ATArray<feInputData> inputs;
        uint32_t tick = 0;
        if (chunk.head.tag == kTagInpt)
            decodeRecordingInput(chunk.payload, inputs, tick);
    }
    source.seekTo(0);
    uint32_t seconds = 0;
    const ATArray<recFrameInfo> frames = indexRecording(source, 100, seconds);
    for (int k = 0; k < 4; ++k) {
        const int chosen = chooseKeyFrame(frames, uint32_t((positions >> (2 * k)) & 3) * seconds / 3);
        AData buffer;
        int deltas = 0;
        if (chosen >= 0 && rebuildKeyFrame(source, frames, chosen, head.keyFrameLength, buffer, deltas))
            restoreKeyFrame(&box, head.recDevices, buffer);
    }
    return 0;
}
