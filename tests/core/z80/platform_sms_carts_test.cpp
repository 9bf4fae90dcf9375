// The Sega machine running the three test cartridges of carts/: the 128 KB
// Master System one (sms_test_cart), the headerless SG-1000-style one
// (sg_test_cart) and the Game Gear one (gg_test_cart).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter_frontend.h"
#include "dumpadapter_z80.h"
#include "fake_frontend.h"
#include "golden.h"
#include "machine_rig.h"
#include "platform_sms.h"

namespace {

using z80test::Bytes;
using z80test::input;

// Button indices used as the second member of each {pad, button} pair given to input(); the first
// member picks pad 0 or pad 1.
enum { Up = 0, Down = 1, Left = 2, Right = 3, L = 4, R = 5, Start = 6 };

// RAM of sms_test_cart.
enum {
    // Offsets into the machine's work RAM where the cartridge keeps its counters and copies;
    // Frames and Lines are 16-bit and are read with ram16.
    Frames = 0x00, Lines = 0x02, LinesLast = 0x04, PadA = 0x06, PadB = 0x07, Pauses = 0x08,
    ScrollX = 0x09, SprX = 0x0B, SprY = 0x0C, Pages = 0x10, CartCheck = 0x18
};

// Reads the whole file at MARLITH_SMS_CART; a missing file yields an empty buffer, which SetUp's
// size assertion then rejects.
Bytes smsCart()
{
    std::ifstream f(MARLITH_SMS_CART, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Little-endian 16-bit read: ram[at] = 0x34 and ram[at + 1] = 0x12 give 0x1234.
int ram16(const platformSMS &m, int at)
{
    return m.ram[at] | m.ram[at + 1] << 8;
}

// The Game Gear shows a 160x144 window; otherwise the width is 256 and the height comes from the
// chip's current screen mode.
QImage picture(const platformSMS &m)
{
    const int w = m.vdp.gameGear ? 160 : 256;
    const int h = m.vdp.gameGear ? 144 : m.vdp.screenMode.height;
    return z80test::rgb565Image(m.vdp.frame, w, h);
}

// Hashes the whole frame buffer, not just the visible rows, so any change anywhere in it counts.
std::string frameHash(const platformSMS &m)
{
    const auto *p = reinterpret_cast<const uint8_t *>(m.vdp.frame);
    return FakeFrontend::md5Hex(Bytes(p, p + sizeof m.vdp.frame));
}

class SmsCart : public ::testing::Test
{
protected:
    // Each test builds its machine after SetUp, and the machine takes its image from the
    // frontend's medium 0, so the medium must be set here first.
    void SetUp() override
    {
        cart = smsCart();
        ASSERT_EQ(cart.size(), 131072u);
        fe.setMedium(0, cart);
    }
    Bytes cart;
    FakeFrontend fe;
};

TEST_F(SmsCart, PagesCartridgeRamAndInterrupts)
{
    auto m = std::make_unique<platformSMS>();
    // No table entry and more than 48 KB selects kind 1; 128 KB is 8 pages of 16 KB, so the mask
    // is 7.
    EXPECT_EQ(m->mapperKind, 1);
    EXPECT_EQ(m->pageMask, 7);
    EXPECT_EQ(m->region(), 4);
    EXPECT_FALSE(m->gameGear);
    for (int f = 0; f < 5; ++f)
        m->runFrame();
    // After five frames the cartridge has visited all 8 pages and stored each page's number in its
    // own slot.
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(m->ram[Pages + p], p) << p;
    EXPECT_EQ(m->ram[CartCheck], 0x11);
    EXPECT_EQ(m->cartRam[0], 0x11);
    EXPECT_EQ(m->cartRam[1], 0x22);
    EXPECT_EQ(m->cartRam[2], 0x33);
    EXPECT_EQ(m->cartRam[3], 0x44);
    EXPECT_EQ(m->cartRam[0x3FFF], 0x55);
    EXPECT_EQ(m->regs[0], 0);           // cartridge RAM switched off again
    EXPECT_EQ(m->regs[3], 2);

    // Baselines taken after the warm-up, so only the next 60 frames are compared.
    const int frames0 = ram16(*m, Frames), lines0 = ram16(*m, Lines), chip0 = m->vdp.frameCount;
    size_t samples = fe.audioFrames.size();
    for (int f = 0; f < 60; ++f) {
        m->runFrame();
        const size_t made = fe.audioFrames.size() - samples;
        // Either count per runFrame is accepted.
        EXPECT_TRUE(made == 736 || made == 737) << f << ": " << made;
        samples = fe.audioFrames.size();
        EXPECT_EQ(m->ram[LinesLast], 2) << f;
    }
    const int frames = ram16(*m, Frames) - frames0;
    EXPECT_EQ(frames, m->vdp.frameCount - chip0);
    EXPECT_EQ(ram16(*m, Lines) - lines0, 2 * frames);
    // 3572100 / 44100 = 81, so one stereo audio frame is expected per 81 ticks, within one.
    EXPECT_NEAR(double(fe.audioFrames.size()), double(m->tickCounter / 81), 1.0);
}

TEST_F(SmsCart, Tone)
{
    auto m = std::make_unique<platformSMS>();
    for (int f = 0; f < 5; ++f)
        m->runFrame();
    const size_t from = fe.audioFrames.size();
    for (int f = 0; f < 60; ++f)
        m->runFrame();
    // The cartridge's tone divider 200 gives 3572100 / 32 / 200 ≈ 558.14 Hz, measured on the left
    // channel from the samples after warm-up.
    EXPECT_NEAR(z80test::squareFrequency(z80test::leftSamples(fe, from), 44100.0), 3572100.0 / 32 / 200, 1.0);
}

TEST_F(SmsCart, PadsReachTheCartridgeAndThePicture)
{
    auto m = std::make_unique<platformSMS>();
    for (int f = 0; f < 5; ++f)
        m->runFrame();
    // 0xFF means no button is down.
    EXPECT_EQ(m->ram[PadA], 0xFF);
    const std::string still = frameHash(*m);
    // right and down for 10 frames, button 1 for 8, a pad-2 button throughout;
    // the cartridge moves once per chip frame, so count those
    const int frames0 = ram16(*m, Frames);
    // Frames counted while button 1 (L) was still held, i.e. after the first 8 loop passes.
    int frames8 = 0;
    for (int f = 0; f < 10; ++f) {
        if (f < 8)
            fe.inputScript.push_back(input(2, {{0, Right}, {0, Down}, {0, L}, {1, R}}));
        else
            fe.inputScript.push_back(input(2, {{0, Right}, {0, Down}, {1, R}}));
        m->runFrame();
        if (f == 7)
            frames8 = ram16(*m, Frames) - frames0;
    }
    const int frames10 = ram16(*m, Frames) - frames0;
    // Chip frames and runFrame calls do not line up exactly, so one either way is allowed.
    EXPECT_NEAR(frames10, 10, 1);
    EXPECT_EQ(m->ram[PadB] & 0x0F, 0x07);
    // The sprite starts at (120, 90) and steps one dot right and down per chip frame.
    EXPECT_EQ(m->ram[SprX], 120 + frames10);
    EXPECT_EQ(m->ram[SprY], 90 + frames10);
    // The scroll advances only while L is held, so it matches the count after 8 passes, not 10.
    EXPECT_EQ(m->ram[ScrollX], frames8);
    // An empty entry releases every button.
    fe.inputScript.push_back(input(2, {}));
    m->runFrame();
    m->runFrame();
    EXPECT_EQ(m->ram[PadA], 0xFF);
    EXPECT_NE(frameHash(*m), still);
    // the sprite moved, the top rows scrolled by 8, the rows below line 97 by 24
    EXPECT_TRUE(golden::matches(picture(*m), "sms_test_cart_moved", 0xdee332b259493982ull));
}

TEST_F(SmsCart, GoldenFrame)
{
    auto m = std::make_unique<platformSMS>();
    for (int f = 0; f < 30; ++f)
        m->runFrame();
    ASSERT_FALSE(fe.frames.empty());
    // The picture handed to the host is byte for byte the chip's frame buffer: 256 x 192 pixels of
    // two bytes each.
    EXPECT_EQ(std::memcmp(fe.frames.back().pixels.data(), m->vdp.frame, 256 * 192 * 2), 0);
    // tiles in 32-dot blocks, the rows below line 97 shifted 16 dots, three balls
    EXPECT_TRUE(golden::matches(picture(*m), "sms_test_cart", 0x28dad404350c1b28ull));
}

TEST_F(SmsCart, PauseIsCounted)
{
    auto m = std::make_unique<platformSMS>();
    m->runFrame();
    for (int f = 0; f < 10; ++f) {
        // Pad 2's Start is held for ten frames in a row.
        fe.inputScript.push_back(input(2, {{1, Start}}));
        m->runFrame();
    }
    fe.inputScript.push_back(input(2, {}));
    m->runFrame();
    fe.inputScript.push_back(input(2, {{0, Start}}));
    m->runFrame();
    // Ten held frames count as one pause and pad 1's single press as another, so a held button is
    // counted once.
    EXPECT_EQ(m->ram[Pauses], 2);
}

TEST_F(SmsCart, HalfRateOutput)
{
    // The sprite moves every frame, so every chip frame has a new picture.
    int shown[2] = {}, chip[2] = {};
    // Each pass uses its own host; the second gives the medium a group H digest, which turns on
    // half-rate output.
    for (int half : {0, 1}) {
        FakeFrontend host;
        host.setMedium(0, cart);
        if (half)
            host.media[0].digest = smsGameGroups[kGroupH].texts[0];
        auto m = std::make_unique<platformSMS>();
        EXPECT_EQ(m->vdp.halfRateOutput, half);
        for (int f = 0; f < 5; ++f)
            m->runFrame();
        const size_t before = host.frames.size();
        const int chip0 = m->vdp.frameCount;
        for (int f = 0; f < 40; ++f) {
            // f stays below 40, so the first 20 frames move right and the last 20 left, keeping
            // the picture changing every frame.
            host.inputScript.push_back(input(1, {{0, f % 40 < 20 ? Right : Left}}));
            m->runFrame();
        }
        shown[half] = int(host.frames.size() - before);
        chip[half] = m->vdp.frameCount - chip0;
    }
    EXPECT_NEAR(shown[0], chip[0], 1);
    // With half rate only about every second chip frame reaches the host.
    EXPECT_NEAR(shown[1], chip[1] / 2.0, 1);
}

TEST_F(SmsCart, StateRoundTrip)
{
    auto m = std::make_unique<platformSMS>();
    // Inputs depend only on the frame index, so both replays after the snapshot see the same
    // sequence, including Start at frame 130.
    auto script = [](int f) {
        return input(2, {{0, (f / 9) % 2 ? Up : Left}, {0, f % 5 ? L : R}, {1, Down}, {0, f == 130 ? Start : Up}});
    };
    for (int f = 0; f < 100; ++f) {
        fe.inputScript.push_back(script(f));
        m->runFrame();
    }
    // Snapshot taken after 100 frames; both runs below start from here.
    const z80test::TreeState saved = z80test::capture(m.get());
    const uint8_t start = m->startButton;

    auto run = [&](std::vector<std::string> &pictures, std::vector<Bytes> &sound) {
        const size_t from = fe.audioFrames.size();
        for (int f = 0; f < 60; ++f) {
            fe.inputScript.push_back(script(100 + f));
            m->runFrame();
            pictures.push_back(frameHash(*m));
        }
        // Only the audio produced during this run is kept; the offset is converted to long for
        // iterator arithmetic.
        sound.assign(fe.audioFrames.begin() + long(from), fe.audioFrames.end());
    };
    std::vector<std::string> pictures1, pictures2;
    std::vector<Bytes> sound1, sound2;
    run(pictures1, sound1);
    // The 8 KB of work RAM after the first run, compared with the replay's.
    const std::vector<uint8_t> ram1(m->ram, m->ram + 8192);
    const uint32_t ticks1 = m->tickCounter;

    ASSERT_TRUE(z80test::restore(saved));
    m->startButton = start;     // input state, not machine state
    run(pictures2, sound2);
    EXPECT_EQ(pictures1, pictures2);
    EXPECT_TRUE(sound1 == sound2);
    EXPECT_EQ(std::vector<uint8_t>(m->ram, m->ram + 8192), ram1);
    EXPECT_EQ(m->tickCounter, ticks1);
}

TEST_F(SmsCart, BehindACopierHeader)
{
    // The bare image's frames ...
    std::vector<std::string> expected;
    {
        auto m = std::make_unique<platformSMS>();
        for (int f = 0; f < 20; ++f) {
            m->runFrame();
            expected.push_back(FakeFrontend::md5Hex(Bytes(m->ram, m->ram + 8192)));
        }
        expected.push_back(frameHash(*m));
    }
    // ... and those of the same image behind 512 bytes of copier header.
    AdapterFrontend host;
    // 512 bytes of 0xE5 filler in front of the image.
    Bytes withHeader(512 + cart.size(), 0xE5);
    std::copy(cart.begin(), cart.end(), withHeader.begin() + 512);
    // The adapter gets the file with its header and has to hide those 512 bytes from the machine.
    host.attach(0, new dumpAdapterSMSrom(host.imageFile("game.sms", withHeader)));
    auto m = std::make_unique<platformSMS>();
    // The digest and size match the bare image, so the header was not counted as ROM.
    EXPECT_EQ(z80test::text(m->md5Text), FakeFrontend::md5Hex(cart));
    EXPECT_EQ(m->romSize, 131072);
    EXPECT_EQ(m->region(), 4);
    std::vector<std::string> got;
    for (int f = 0; f < 20; ++f) {
        m->runFrame();
        got.push_back(FakeFrontend::md5Hex(Bytes(m->ram, m->ram + 8192)));
    }
    got.push_back(frameHash(*m));
    // Per-frame RAM hashes and the final picture must equal the bare run's.
    EXPECT_EQ(got, expected);
}

// ---- the SG-1000-style and Game Gear cartridges ------------------------------------

TEST(SgCart, RunsWithKind0AndCartridgeRam)
{
    // A 16 KB image with no header.
    const Bytes cart = z80test::image("sg_test_cart");
    ASSERT_EQ(cart.size(), 16384u);
    FakeFrontend fe;
    fe.setMedium(0, cart);
    auto m = std::make_unique<platformSMS>();
    // Up to 48 KB selects kind 0; romHeader stays 0 because no header tag is found.
    EXPECT_EQ(m->mapperKind, 0);
    EXPECT_EQ(m->romHeader, 0u);
    EXPECT_FALSE(m->gameGear);
    for (int f = 0; f < 30; ++f)
        m->runFrame();
    // On kind 0 with an image of at most 32 KB the cartridge RAM sits at 0x8000, so the
    // cartridge's pattern lands there.
    EXPECT_EQ(m->cartRam[0], 0xA5);
    EXPECT_EQ(m->cartRam[1], 0x5A);
    EXPECT_EQ(m->cartRam[2], 0xC3);
    EXPECT_EQ(m->cartRam[3], 0x3C);
    EXPECT_EQ(m->ram[0x10], 0xA5);
    // The cartridge's 16-bit frame counter is near the 30 runFrame calls, one off allowed.
    EXPECT_NEAR(m->ram[0] | m->ram[1] << 8, 29, 1);
    EXPECT_EQ(m->ram[2], 0xFF);
    // "SG 1000" in white, yellow and cyan, a red and a green ball
    EXPECT_TRUE(golden::matches(picture(*m), "sg_test_cart", 0x1abeca6c3eaa2c9eull));
    const size_t from = fe.audioFrames.size();
    for (int f = 0; f < 60; ++f)
        m->runFrame();
    // Divider 300: 3572100 / 32 / 300 ≈ 372.09 Hz.
    EXPECT_NEAR(z80test::squareFrequency(z80test::leftSamples(fe, from), 44100.0), 3572100.0 / 32 / 300, 1.0);
}

TEST(GgCart, WindowAndStart)
{
    const Bytes cart = z80test::image("gg_test_cart");
    ASSERT_EQ(cart.size(), 32768u);
    FakeFrontend fe;
    fe.setMedium(0, cart);
    auto m = std::make_unique<platformSMS>();
    EXPECT_TRUE(m->gameGear);
    // Header region 6 makes it a Game Gear.
    EXPECT_EQ(m->region(), 6);
    ASSERT_FALSE(fe.screenModes.empty());
    // The 160x144 mode is reported to the host while the machine is being constructed, before any
    // frame runs.
    EXPECT_EQ(fe.screenModes.back().mode.width, 160);
    EXPECT_EQ(fe.screenModes.back().mode.height, 144);
    for (int f = 0; f < 20; ++f)
        m->runFrame();
    EXPECT_EQ(m->ram[2], 0xC0);                 // START released, export region
    // a red frame around a blue field, a white cross, a green diamond
    EXPECT_TRUE(golden::matches(picture(*m), "gg_test_cart", 0xc7970e83a03108e1ull));
    // A pixel at (30, 30), row stride 160, inside the blue field.
    const uint16_t blue = m->vdp.frame[30 * 160 + 30];

    for (int f = 0; f < 3; ++f) {
        // Start on the second input slot, held for three frames.
        fe.inputScript.push_back(input(2, {{1, Start}}));
        m->runFrame();
    }
    // 0xC0 becomes 0x40: only bit 7 changes while Start is held.
    EXPECT_EQ(m->ram[2], 0x40);
    EXPECT_NE(m->vdp.frame[30 * 160 + 30], blue);
    // The field's pixel now shows palette entry 0.
    EXPECT_EQ(m->vdp.frame[30 * 160 + 30], m->vdp.paletteColor(0));
    ASSERT_FALSE(fe.frames.empty());
    // Frames sent to the host are cropped to 160x144 at two bytes a pixel.
    EXPECT_EQ(fe.frames.back().pixels.size(), 160u * 144u * 2u);
}

}  // namespace
