// The Jaguar machine's 68000 slices against its instruction-by-instruction
// loop: our programs run on two machines, one with slices, one with a slice
// limit of 1 clock; after every frame every state block of the machine and
// its chips, the picture and the audio samples are the same. irq_cpu keeps
// the RISC processors stopped, so its slices are long and its interrupts
// fall inside them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fake_frontend.h"
#include "jaguar_images.h"
#include "platform_jaguar.h"

namespace {

using jagimg::Bytes;

Bytes program(const std::string &name)
{
    std::ifstream f(std::string(MARLITH_JAGUAR_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void appendBlocks(Device &d, std::vector<uint8_t> &out)
{
    const ATHash<AString, deviceBlock> &blocks = d.blocks();
    for (int i = 0; i < blocks.count(); ++i) {
        const deviceBlock &b = blocks.valueAt(i);
        out.insert(out.end(), b.data, b.data + b.size);
    }
}

std::vector<uint8_t> state(platformJaguar &m)
{
    std::vector<uint8_t> s;
    appendBlocks(m, s);
    for (int i = 0; i < m.childCount(); ++i)
        appendBlocks(*m.child(i), s);
    const uint8_t *frame = reinterpret_cast<const uint8_t *>(m.Tom.Frame);
    s.insert(s.end(), frame, frame + sizeof m.Tom.Frame);
    return s;
}

struct SliceMachine
{
    FakeFrontend fe;
    std::unique_ptr<platformJaguar> m;
    SliceMachine(const Bytes &cart, int32_t sliceLimit)
    {
        fe.setMedium(0, cart);
        m = std::make_unique<platformJaguar>();
        m->m68kSliceLimit = sliceLimit;
        m->blitStepsPerFrame = 20000;
    }
};

class JaguarSlices : public testing::TestWithParam<const char *>
{
};

TEST_P(JaguarSlices, FramesMatchTheStepLoop)
{
    const Bytes image = program(GetParam());
    ASSERT_FALSE(image.empty());
    const Bytes cart = jagimg::cartridge(image);
    SliceMachine stepped(cart, 1), sliced(cart, 0x7FFFFFFF);
    for (int frame = 0; frame < 3; ++frame) {
        gFrontend = &stepped.fe;
        stepped.m->runFrame();
        gFrontend = &sliced.fe;
        sliced.m->runFrame();
        ASSERT_TRUE(state(*stepped.m) == state(*sliced.m)) << GetParam() << ", frame " << frame;
        ASSERT_EQ(stepped.m->tickCounter, sliced.m->tickCounter) << GetParam() << ", frame " << frame;
        ASSERT_TRUE(stepped.fe.audioFrames == sliced.fe.audioFrames) << GetParam() << ", frame " << frame;
        ASSERT_EQ(stepped.fe.frames.size(), sliced.fe.frames.size()) << GetParam() << ", frame " << frame;
    }
    EXPECT_FALSE(sliced.fe.audioFrames.empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, JaguarSlices,
                         testing::Values("irq_cpu", "pads", "irq", "video", "audio", "eeprom", "video_audio",
                                         "blit_endless"));

// irq_cpu takes its interrupts inside long slices: every timer came, and
// the 68000 ran on between them.
TEST(JaguarSlicesProgram, TimersInterruptTheSlices)
{
    SliceMachine r(jagimg::cartridge(program("irq_cpu")), 0x7FFFFFFF);
    for (int frame = 0; frame < 3; ++frame)
        r.m->runFrame();
    EXPECT_EQ(r.m->read32(0x1000), 0x49525143u);
    EXPECT_GT(r.m->read32(0x1204), 100u);   // Tom's timer
    EXPECT_GT(r.m->read32(0x120C), 3u);     // Jerry's timer 1
    EXPECT_GT(r.m->read32(0x1210), 3u);     // Jerry's timer 2
    EXPECT_GT(r.m->read32(0x100C), 5000u);  // loop passes
}

}  // namespace
