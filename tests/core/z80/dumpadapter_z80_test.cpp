// The cartridge and BIOS adapters of the Z80 consoles on real files, and the
// ColecoVision run from images served through them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter_frontend.h"
#include "dumpadapter_z80.h"
#include "machine_rig.h"
#include "platform_cv.h"

namespace {

using z80test::Bytes;

// Tests the ColecoVision and SMS ROM adapters on images built in memory, then runs the
// ColecoVision machine through them. Each adapter either accepts a file or refuses it with a text,
// and it decides by size and leading bytes. An accepted adapter shows its bytes from position 0
// and gives their MD5. A refused one reads nothing and has no digest. The machine tests check two
// things: adapters must give the same RAM, picture and cycle count as raw media, and a refused
// BIOS must run like a missing one.
Bytes image(size_t size, std::initializer_list<uint8_t> head)
{
    // The fill i*13 + (i >> 9) shifts by one every 512 bytes, so a view that is off by a 512-byte
    // header differs. For example b[0] is 0 but b[512] is 1.
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 13 + (i >> 9));
    // Head bytes overwrite the start but are cut to the size, so image(1, {0xAA}) holds only 0xAA.
    size_t i = 0;
    for (uint8_t h : head)
        if (i < size)
            b[i++] = h;
    return b;
}

// Everything an adapter shows, read from position 0.
Bytes shown(dumpAdapter &a)
{
    // A failed seek or a size of zero or less gives an empty result.
    Bytes out;
    if (!a.seek(0))
        return out;
    const int64_t n = a.size();
    if (n <= 0)
        return out;
    out.resize(size_t(n));
    const int got = a.read(out.data(), int(n));
    // A short or failed read shrinks the result, so a comparison fails rather than matching zero
    // padding.
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
}

TEST(CvRomAdapter, AcceptsAndRefuses)
{
    // A refused image says why (a part of its refusal text).
    struct Case { const char *what; int slot; Bytes bytes; bool accepted; const char *why = ""; };
    // Slot 1 (cartridge) accepts 1 to 32768 bytes that start AA 55 or 55 AA. Slot 0 (BIOS) needs
    // exactly 8192 bytes that start 31 B9.
    const std::vector<Case> cases = {
        {"cartridge 16 KB AA 55", 1, image(16384, {0xAA, 0x55}), true},
        {"cartridge 16 KB 55 AA", 1, image(16384, {0x55, 0xAA}), true},
        {"cartridge 32 KB", 1, image(32768, {0x55, 0xAA}), true},
        {"cartridge of 2 bytes", 1, image(2, {0xAA, 0x55}), true},
        {"cartridge 40 KB", 1, image(40960, {0xAA, 0x55}), false, "слишком велик"},
        {"cartridge 32 KB + 1", 1, image(32769, {0xAA, 0x55}), false, "слишком велик"},
        {"cartridge empty", 1, Bytes(), false, "файл пуст"},
        {"cartridge 16 KB 55 55", 1, image(16384, {0x55, 0x55}), false, "нет метки 55 AA"},
        {"cartridge of 1 byte AA", 1, image(1, {0xAA}), false, "нет метки 55 AA"},
        {"BIOS 8 KB 31 B9", 0, image(8192, {0x31, 0xB9}), true},
        {"BIOS 8 KB + 1", 0, image(8193, {0x31, 0xB9}), false, "ровно 8192"},
        {"BIOS 8 KB 31 00", 0, image(8192, {0x31, 0x00}), false, "нет байтов 31 B9"},
        {"BIOS given a cartridge", 0, image(8192, {0xAA, 0x55}), false, "нет байтов 31 B9"},
        {"cartridge given a BIOS", 1, image(8192, {0x31, 0xB9}), false, "нет метки 55 AA"},
    };
    for (const Case &c : cases) {
        AdapterFrontend fe;
        dumpAdapterCVrom a(fe.imageFile("image.col", c.bytes), c.slot);
        EXPECT_EQ(a.isOpen(), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(a.size(), int64_t(c.bytes.size())) << c.what;
            EXPECT_TRUE(shown(a) == c.bytes) << c.what;
            // The digest must equal the MD5 of the whole accepted image.
            EXPECT_EQ(AdapterFrontend::hex(a.fastMd5()), FakeFrontend::md5Hex(c.bytes)) << c.what;
            EXPECT_TRUE(a.refusal().isEmpty()) << c.what;
        } else {
            // A refused adapter must return less than one byte and an empty digest.
            uint8_t b[4];
            EXPECT_LT(a.read(b, 4), 1) << c.what;
            EXPECT_EQ(a.fastMd5().length(), 0) << c.what;
            EXPECT_NE(std::string(a.refusal().constData()).find(c.why), std::string::npos)
                << c.what << ": " << a.refusal().constData();
        }
    }
}

TEST(SmsRomAdapter, HidesTheCopierHeader)
{
    struct Case { const char *what; size_t size; bool accepted; int header; const char *why = ""; };
    // In every case here, a header is found only where the size leaves 512 over a multiple of
    // 1024. The 4 MB limit applies to the whole file, so 4 MB + 512 is refused.
    const Case cases[] = {
        {"256 KB + 512", 262656, true, 512},
        {"256 KB", 262144, true, 0},
        {"48 KB", 49152, true, 0},
        {"odd size", 40000, true, 0},
        {"512 bytes", 512, true, 512},
        {"empty", 0, false, 0, "файл пуст"},
        {"4 MB", 4194304, true, 0},
        {"4 MB + 1", 4194305, false, 0, "больше 4 МБ"},
        {"4 MB + 512", 4194816, false, 512, "больше 4 МБ"},
    };
    for (const Case &c : cases) {
        AdapterFrontend fe;
        const Bytes bytes = image(c.size, {});
        dumpAdapterSMSrom a(fe.imageFile("image.sms", bytes));
        EXPECT_EQ(a.isOpen(), c.accepted) << c.what;
        EXPECT_EQ(a.headerSize, c.header) << c.what;
        if (!c.accepted) {
            uint8_t b[4];
            EXPECT_LT(a.read(b, 4), 1) << c.what;
            EXPECT_EQ(a.fastMd5().length(), 0) << c.what;
            EXPECT_NE(std::string(a.refusal().constData()).find(c.why), std::string::npos)
                << c.what << ": " << a.refusal().constData();
            continue;
        }
        // The adapter must show the file without its header.
        const Bytes bare(bytes.begin() + c.header, bytes.end());
        EXPECT_EQ(a.size(), int64_t(bare.size())) << c.what;
        ASSERT_TRUE(a.seek(0)) << c.what;
        EXPECT_EQ(a.pos(), 0) << c.what;
        // Position 0 of the adapter is the first byte after the header in the underlying file.
        EXPECT_EQ(a.imageFile()->pos(), c.header) << c.what;
        EXPECT_TRUE(shown(a) == bare) << c.what;
        EXPECT_EQ(AdapterFrontend::hex(a.fastMd5()), FakeFrontend::md5Hex(bare)) << c.what;
        // The 512-byte file shows nothing once its header is dropped, so the mid-image read is
        // skipped.
        if (bare.size() > 100) {
            ASSERT_TRUE(a.seek(100));
            EXPECT_EQ(a.pos(), 100);
            uint8_t b = 0;
            EXPECT_EQ(a.read(&b, 1), 1);
            EXPECT_EQ(b, bare[100]) << c.what;
            EXPECT_EQ(a.pos(), 101);
        }
    }
}

TEST(CvRomAdapter, MachineRunsFromAdapters)
{
    const Bytes bios = z80test::image("cv_bios_stub");
    const Bytes cart = z80test::image("cv_test_cart");
    // A missing assembled program reads as empty, so the sizes are checked before the run.
    ASSERT_EQ(bios.size(), 8192u);
    ASSERT_EQ(cart.size(), 16384u);

    // The same frames from bare byte arrays ...
    std::vector<std::string> expected;
    uint32_t ticks = 0;
    {
        // Reference run from raw media: it records a RAM hash each frame, then the tick count and
        // a hash of the final picture.
        FakeFrontend fe;
        fe.setMedium(0, bios);
        fe.setMedium(1, cart);
        platformCV m;
        for (int f = 0; f < 30; ++f) {
            m.runFrame();
            expected.push_back(FakeFrontend::md5Hex(Bytes(m.ram, m.ram + 1024)));
        }
        ticks = m.tickCounter;
        expected.push_back(FakeFrontend::md5Hex(
            Bytes(reinterpret_cast<const uint8_t *>(m.vdp.frame),
                  reinterpret_cast<const uint8_t *>(m.vdp.frame) + sizeof m.vdp.frame)));
    }
    // ... and through the adapters.
    AdapterFrontend fe;
    fe.attach(0, new dumpAdapterCVrom(fe.imageFile("bios.rom", bios), 0));
    fe.attach(1, new dumpAdapterCVrom(fe.imageFile("game.col", cart), 1));
    // The host's digest for slot 1 comes from the cartridge adapter.
    EXPECT_EQ(z80test::text(fe.xGetMediaDigest(1)), FakeFrontend::md5Hex(cart));
    platformCV m;
    // With a valid BIOS nothing is logged.
    EXPECT_TRUE(fe.logLines.empty());
    std::vector<std::string> got;
    for (int f = 0; f < 30; ++f) {
        m.runFrame();
        got.push_back(FakeFrontend::md5Hex(Bytes(m.ram, m.ram + 1024)));
    }
    got.push_back(FakeFrontend::md5Hex(
        Bytes(reinterpret_cast<const uint8_t *>(m.vdp.frame),
              reinterpret_cast<const uint8_t *>(m.vdp.frame) + sizeof m.vdp.frame)));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m.tickCounter, ticks);
}

TEST(CvRomAdapter, RefusedBiosRunsAsMissing)
{
    AdapterFrontend fe;
    // 8193 bytes is one too many for a BIOS, so this adapter refuses it.
    fe.attach(0, new dumpAdapterCVrom(fe.imageFile("bios.rom", image(8193, {0x31, 0xB9})), 0));
    fe.attach(1, new dumpAdapterCVrom(fe.imageFile("game.col", image(16384, {0xAA, 0x55})), 1));
    platformCV m;
    ASSERT_EQ(fe.logLines.size(), 1u);
    EXPECT_EQ(fe.logLines[0], "Warning::> ColecoVision - no BIOS image");
    // The refused BIOS reads as 0xFF, while the accepted cartridge still loads.
    EXPECT_EQ(m.bios[0], 0xFF);
    EXPECT_EQ(m.cartridge[0], 0xAA);
    // A few frames run without a BIOS only to show that the machine keeps going.
    for (int f = 0; f < 3; ++f)
        m.runFrame();
}

}  // namespace
