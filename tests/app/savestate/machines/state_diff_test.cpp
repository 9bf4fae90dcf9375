// Save states and recordings against uninterrupted runs, on every machine
// with our own programs: the Master System, Game Gear and SG-1000 test
// cartridges (START held across state and key-frame points, the Master
// System also with half-rate output), the ColecoVision cartridge on the BIOS
// stand-in, the Jaguar video-and-sound program and the 3DO boot programs
// (the display list and CEL engine; the timers and the controller port).
//
// Under the sanitizers a frame of the Jaguar costs some 60 ms and one of the
// 3DO some 10 ms, so their runs there are shorter (34 and 75 frames, key
// frames denser); every run still spans three states of both frame parities
// and at least three key frames.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jaguar_images.h"
#include "platform_3do.h"
#include "platform_cv.h"
#include "platform_jaguar.h"
#include "platform_sms.h"
#include "state_diff_rig.h"

namespace {

using statediff::Bytes;
using statediff::MachineCase;

// Sanitized builds run the Jaguar and the 3DO for fewer frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

Bytes file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(b.empty()) << path;
    return b;
}
Bytes z80Image(const std::string &name) { return file(std::string(MARLITH_Z80_CARTS) + "/" + name + ".bin"); }

// Two pads: a direction that turns every five frames, the first button in
// bursts, the second pad's second button now and then, and the start
// element (when there is one) as the rig asks.
ATArray<feInputData> pads(int n, bool start, int button1, int button2, int startElement)
{
    ATArray<feInputData> a;
    for (int p = 0; p < 2; ++p) {
        feInputData d;
        d.type = 0;
        if (p == 0) {
            d.values.insert(n / 5 % 4, feInputValue{0, 1});
            if (n % 7 < 3)
                d.values.insert(button1, feInputValue{0, 1});
            if (start && startElement >= 0)
                d.values.insert(startElement, feInputValue{0, 1});
        } else if (n % 11 == 0) {
            d.values.insert(button2, feInputValue{0, 1});
        }
        a.append(d);
    }
    return a;
}

MachineCase sega(const std::string &name, const Bytes &cart)
{
    MachineCase c;
    c.name = name;
    c.platformName = "SMS";
    c.info = platformInfoSMS();
    c.media = [cart](statediff::DiffHost &h) { h.setMedium(0, cart); };
    c.make = []() -> Platform * { return new platformSMS(); };
    c.input = [](int n, bool start) { return pads(n, start, 4, 5, 6); };
    c.startPort = 0;
    c.startElement = 6;
    return c;
}

TEST(StateDiff, MasterSystem)
{
    statediff::Rig rig(sega("Master System", file(MARLITH_SMS_TEST_CART)));
    rig.run();
}

TEST(StateDiff, MasterSystemHalfRate)
{
    MachineCase c = sega("Master System, half-rate output", file(MARLITH_SMS_TEST_CART));
    c.setup = [](Platform &m) { static_cast<platformSMS &>(m).vdp.halfRateOutput = 1; };
    statediff::Rig rig(c);
    rig.run();
}

TEST(StateDiff, GameGear)
{
    statediff::Rig rig(sega("Game Gear", z80Image("gg_test_cart")));
    rig.run();
}

TEST(StateDiff, Sg1000)
{
    statediff::Rig rig(sega("SG-1000", z80Image("sg_test_cart")));
    rig.run();
}

TEST(StateDiff, ColecoVision)
{
    MachineCase c;
    c.name = "ColecoVision";
    c.platformName = "ColecoVision";
    c.info = platformInfoColecoVision();
    const Bytes bios = z80Image("cv_bios_stub"), cart = z80Image("cv_test_cart");
    c.media = [bios, cart](statediff::DiffHost &h) {
        h.setMedium(0, bios);
        h.setMedium(1, cart);
    };
    c.make = []() -> Platform * { return new platformCV(); };
    // Fire buttons and a keypad key (element 6 + digit) in turn.
    c.input = [](int n, bool start) {
        ATArray<feInputData> a = pads(n, start, 4, 5, -1);
        if (n % 13 < 4)
            a[0].values.insert(6 + n / 13 % 10, feInputValue{0, 1});
        return a;
    };
    statediff::Rig rig(c);
    rig.run();
}

TEST(StateDiff, Jaguar)
{
    MachineCase c;
    c.name = "Jaguar";
    c.platformName = "Jaguar";
    c.info = platformInfoJaguar();
    const Bytes cart = jagimg::cartridge(file(std::string(MARLITH_JAGUAR_PROGRAMS) + "/video_audio.bin"));
    c.media = [cart](statediff::DiffHost &h) { h.setMedium(0, cart); };
    c.make = []() -> Platform * { return new platformJaguar(); };
    c.input = [](int n, bool start) { return pads(n, start, 4, 5, 7); };
    c.startPort = 0;
    c.startElement = 7;
    if (kSanitized) {
        // 735 sample frames a frame: a key frame every 10 frames.
        c.frames = 34;
        c.savePoints = {1, 17, 30};
        c.window = 5;
        c.keyFrameRate = 735 * 10;
    }
    statediff::Rig rig(c);
    rig.run();
}

#ifdef MARLITH_3DO_BOOT_PROGRAMS

MachineCase threeDo(const std::string &name, const std::string &program)
{
    MachineCase c;
    c.name = name;
    c.platformName = "3DO";
    c.info = platformInfo3DO();
    const Bytes bios = file(std::string(MARLITH_3DO_BOOT_PROGRAMS) + "/" + program + ".bin");
    c.media = [bios](statediff::DiffHost &h) { h.setMedium(1, bios); };
    c.make = []() -> Platform * { return new platform3DO(); };
    // The pad's "P" (element 8) as START.
    c.input = [](int n, bool start) { return pads(n, start, 4, 5, 8); };
    c.startPort = 0;
    c.startElement = 8;
    if (kSanitized) {
        // About 920 sample frames a frame: a key frame every 20 frames.
        c.frames = 75;
        c.savePoints = {1, 37, 70};
        c.window = 12;
        c.keyFrameRate = 918 * 20;
    }
    return c;
}

TEST(StateDiff, ThreeDoDisplayList)
{
    statediff::Rig rig(threeDo("3DO display list and CEL engine", "boot_cel"));
    rig.run();
}

TEST(StateDiff, ThreeDoControllerPort)
{
    statediff::Rig rig(threeDo("3DO timers and controller port", "boot_fiq"));
    rig.run();
}

#endif

} // namespace
