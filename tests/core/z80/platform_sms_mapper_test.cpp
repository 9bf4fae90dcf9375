// The Sega machine's mappers, page masks, per-game table and what each group
// of the table does, on synthetic images whose 16 KB pages start with their
// own number (byte 0) and whose 8 KB banks carry theirs at byte 1.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "machine_rig.h"
#include "platform_sms.h"

namespace {

using z80test::Bytes;

// Fills a filler pattern, then stamps each 8 KB bank p with p at byte 1 and each 16 KB page with
// its number at byte 0; e.g. 0x4000 holds 1 (page 1) and 0x4001 holds 2 (bank 2).
Bytes numbered(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 31 + (i >> 13) * 7 + 3);
    for (size_t p = 0; p * 0x2000 < size; ++p) {
        if (p % 2 == 0)
            b[p * 0x2000] = uint8_t(p / 2);
        // Guards images too short to have byte 1, such as a 1-byte image.
        if (p * 0x2000 + 1 < size)
            b[p * 0x2000 + 1] = uint8_t(p);
    }
    return b;
}

// A text of the group (the first one that stands in no other group when
// alone is asked for).
std::string textOf(int group, bool alone = true)
{
    // Returns the first qualifying text, or an empty string when none does, which make() then
    // passes on as no digest.
    const smsGameGroup &g = smsGameGroups[group];
    for (int i = 0; i < g.count; ++i) {
        int in = 0;
        // Counts the groups that hold this text; alone asks for exactly one.
        for (int o = 0; o < kGameGroupCount; ++o)
            in += smsGameGroupHas(o, AString(g.texts[i])) ? 1 : 0;
        if (!alone || in == 1)
            return g.texts[i];
    }
    return std::string();
}

// setMedium comes before construction because the machine reads the medium and its digest while
// being built.
struct Host
{
    FakeFrontend fe;
    std::unique_ptr<platformSMS> make(const Bytes &rom, const std::string &digest = std::string())
    {
        fe.setMedium(0, rom);
        // An empty digest matches no table entry, so the kind is chosen by size alone.
        fe.media[0].digest = digest;
        return std::make_unique<platformSMS>();
    }
};

// rd and wr go through the mapper's bound handlers, not the processor's direct pages that readByte
// and writeByte use.
int rd(platformSMS &m, uint16_t a)
{
    return m.cpu.read8Binding(a);
}
void wr(platformSMS &m, uint16_t a, uint8_t v)
{
    m.cpu.write8Binding(a, v);
}

// ---- kinds and their edge cases --------------------------------------------------

TEST(SmsMapper, Kind1)
{
    Host h;
    const Bytes rom = numbered(256 * 1024);
    auto m = h.make(rom);
    ASSERT_EQ(m->mapperKind, 1);
    // 256 KB is 16 pages, so the mask is 15.
    EXPECT_EQ(m->pageMask, 15);
    // power-on pages 0, 1, 2
    EXPECT_EQ(rd(*m, 0x0000), 0);
    EXPECT_EQ(rd(*m, 0x4000), 1);
    EXPECT_EQ(rd(*m, 0x8000), 2);
    EXPECT_EQ(rd(*m, 0x8123), rom[0x8123]);

    // the first 1 KB never pages
    wr(*m, 0xFFFD, 3);
    EXPECT_EQ(rd(*m, 0x0000), rom[0]);
    EXPECT_EQ(rd(*m, 0x03FF), rom[0x3FF]);
    // Page 3 starts at 0xC000, so 0x0400 reads rom[0xC400] while 0x0000–0x03FF stay on page 0.
    EXPECT_EQ(rd(*m, 0x0400), rom[3 * 0x4000 + 0x400]);
    EXPECT_EQ(rd(*m, 0x3FFF), rom[3 * 0x4000 + 0x3FFF]);

    // 0xFFFF = 5: page 5 at 0x8000; the value reads back at 0xFFFF and 0xDFFF
    wr(*m, 0xFFFF, 5);
    EXPECT_EQ(rd(*m, 0x8000), 5);
    EXPECT_EQ(rd(*m, 0xFFFF), 5);
    EXPECT_EQ(rd(*m, 0xDFFF), 5);
    EXPECT_EQ(m->regs[3], 5);

    // page numbers wrap with the mask: 17 is 1 on 256 KB
    wr(*m, 0xFFFE, 17);
    // 17 & 15 = 1.
    EXPECT_EQ(rd(*m, 0x4000), 1);

    // cartridge RAM at 0x8000: 0x08 the first 16 KB, 0x0C the second
    wr(*m, 0xFFFC, 0x08);
    wr(*m, 0x8000, 0xAB);
    wr(*m, 0xBFFF, 0xCD);
    EXPECT_EQ(m->cartRam[0], 0xAB);
    EXPECT_EQ(m->cartRam[0x3FFF], 0xCD);
    EXPECT_EQ(rd(*m, 0x8000), 0xAB);
    wr(*m, 0xFFFC, 0x0C);
    wr(*m, 0x8001, 0xEF);
    EXPECT_EQ(m->cartRam[0x4001], 0xEF);
    // Bank 0x0C maps cartRam from 0x4000; only 0x4001 was written, so 0x8000 reads 0.
    EXPECT_EQ(rd(*m, 0x8000), 0);
    wr(*m, 0xFFFC, 0x00);
    // 0x00 removes the RAM and ROM page 5 shows again.
    EXPECT_EQ(rd(*m, 0x8000), 5);
    wr(*m, 0x8000, 0x11);       // ROM: ignored
    EXPECT_EQ(m->cartRam[0], 0xAB);
    EXPECT_EQ(rd(*m, 0x8000), 5);

    // work RAM mirrored twice
    wr(*m, 0xC010, 0x42);
    // 0xE000–0xFFFF mirror 0xC000–0xDFFF; the work RAM index is the address & 0x1FFF.
    EXPECT_EQ(rd(*m, 0xE010), 0x42);
    EXPECT_EQ(m->ram[0x10], 0x42);
}

TEST(SmsMapper, Kind0AndPageMasking)
{
    Host h;
    // 48 KB: kind 0, mask 3, page 3 is beyond the image and reads zeros
    const Bytes rom48 = numbered(49152);
    auto m = h.make(rom48);
    ASSERT_EQ(m->mapperKind, 0);
    // 48 KB is 3 pages; the mask rounds up to 3.
    EXPECT_EQ(m->pageMask, 3);
    EXPECT_EQ(rd(*m, 0x0000), 0);
    EXPECT_EQ(rd(*m, 0x4000), 1);
    EXPECT_EQ(rd(*m, 0x8000), 2);
    EXPECT_EQ(rd(*m, 0xBFFF), rom48[0xBFFF]);
    wr(*m, 0xFFFF, 1);          // no Sega registers on kind 0: RAM only
    EXPECT_EQ(rd(*m, 0x8000), 2);
    EXPECT_EQ(rd(*m, 0xFFFF), 1);
    wr(*m, 0x8000, 0x77);       // ROM here: ignored
    EXPECT_EQ(rd(*m, 0x8000), 2);
    // Setting the register directly selects page 3, past the 48 KB image, which reads zeros.
    m->regs[3] = 3;
    EXPECT_EQ(rd(*m, 0x8000), 0);
    EXPECT_EQ(rd(*m, 0x9234), 0);

    // 16 KB repeats in every window; up to 32 KB the cartridge RAM is at 0x8000
    Host h16;
    const Bytes rom16 = numbered(16384);
    auto s = h16.make(rom16);
    ASSERT_EQ(s->mapperKind, 0);
    // Mask 0 puts page 0 in every window, so 0x4123 reads rom[0x123].
    EXPECT_EQ(s->pageMask, 0);
    EXPECT_EQ(rd(*s, 0x4123), rom16[0x0123]);
    wr(*s, 0x8005, 0x99);
    EXPECT_EQ(s->cartRam[5], 0x99);
    EXPECT_EQ(rd(*s, 0x8005), 0x99);
    // 0xC005 is work RAM, separate from the cartridge RAM written at 0x8005.
    EXPECT_EQ(rd(*s, 0xC005), 0);
}

TEST(SmsMapper, Kind2)
{
    Host h;
    const Bytes rom = numbered(256 * 1024);
    auto m = h.make(rom, textOf(kGroupK2));
    // Power-on pages are 0, 1 and 0; only 0x0000, 0x4000 and 0x8000 are registers.
    ASSERT_EQ(m->mapperKind, 2);
    EXPECT_EQ(rd(*m, 0x0000), 0);
    EXPECT_EQ(rd(*m, 0x4000), 1);
    EXPECT_EQ(rd(*m, 0x8000), 0);
    const std::vector<uint8_t> before(m->regs, m->regs + 16);
    wr(*m, 0x0001, 7);
    wr(*m, 0x4001, 7);
    EXPECT_EQ(std::vector<uint8_t>(m->regs, m->regs + 16), before);
    wr(*m, 0x0000, 4);
    wr(*m, 0x8000, 6);
    EXPECT_EQ(rd(*m, 0x0000), 4);
    EXPECT_EQ(rd(*m, 0x8000), 6);
    // 0xA000 reads the second half of page 6: rom[0x1A000].
    EXPECT_EQ(rd(*m, 0xA000), rom[6 * 0x4000 + 0x2000]);
    // 0x81: RAM bank 1 at 0xA000, the 0x4000 page stays
    wr(*m, 0x4000, 0x81);
    EXPECT_EQ(rd(*m, 0x4000), 1);
    wr(*m, 0xA000, 0x5C);
    EXPECT_EQ(m->cartRam[0x2000], 0x5C);
    EXPECT_EQ(rd(*m, 0xA000), 0x5C);
    EXPECT_EQ(rd(*m, 0x8000), 6);
    wr(*m, 0x4000, 0x03);
    EXPECT_EQ(rd(*m, 0x4000), 3);
    // Without bit 7 the 0xA000 window returns to ROM page 6.
    EXPECT_EQ(rd(*m, 0xA000), rom[6 * 0x4000 + 0x2000]);
}

TEST(SmsMapper, Kinds3To7)
{
    {
        Host h;
        const Bytes rom = numbered(1024 * 1024);
        auto m = h.make(rom, textOf(kGroupK3));
        ASSERT_EQ(m->mapperKind, 3);
        // 1 MB is 64 pages, so the mask is 63.
        EXPECT_EQ(m->pageMask, 63);
        EXPECT_EQ(rd(*m, 0x4000), 0);
        // 0x3FFE supplies high bits and 0xBFFF low bits: 0x30 | 2 = 0x32, and the 0x0000 window
        // follows 0x3FFE's value.
        wr(*m, 0x3FFE, 0x30);
        wr(*m, 0xBFFF, 2);
        EXPECT_EQ(m->regs[3], 0x32);
        EXPECT_EQ(rd(*m, 0x8000), 0x32);
        EXPECT_EQ(rd(*m, 0x0000), 0x30);
        wr(*m, 0x7FFF, 9);
        EXPECT_EQ(rd(*m, 0x4000), 9);
        wr(*m, 0x3FFF, 1);          // not a register
        EXPECT_EQ(rd(*m, 0x0000), 0x30);
    }
    {
        Host h;
        const Bytes rom = numbered(256 * 1024);
        auto m = h.make(rom, textOf(kGroupK4));
        ASSERT_EQ(m->mapperKind, 4);
        // Kind 4 uses 8 KB banks, 2 to 5 at power-on from 0x4000 up; 0x0000–0x3FFF stay fixed.
        EXPECT_EQ(rd(*m, 0x0001), rom[1]);
        EXPECT_EQ(rd(*m, 0x4001), 2);
        EXPECT_EQ(rd(*m, 0x6001), 3);
        EXPECT_EQ(rd(*m, 0x8001), 4);
        EXPECT_EQ(rd(*m, 0xA001), 5);
        // Registers 0–3 drive 0x8000, 0xA000, 0x4000 and 0x6000 in that order, as the reads below
        // show.
        wr(*m, 0x0000, 7);
        wr(*m, 0x0001, 8);
        wr(*m, 0x0002, 9);
        wr(*m, 0x0003, 33);         // 31 banks: wraps to 1
        EXPECT_EQ(rd(*m, 0x8001), 7);
        EXPECT_EQ(rd(*m, 0xA001), 8);
        EXPECT_EQ(rd(*m, 0x4001), 9);
        EXPECT_EQ(rd(*m, 0x6001), 1);
        // Bank 9's last byte is rom[0x13FFF].
        EXPECT_EQ(rd(*m, 0x5FFF), rom[9 * 0x2000 + 0x1FFF]);
        EXPECT_EQ(rd(*m, 0x0000), 0);   // the first page never moves
    }
    {
        Host h;
        const Bytes rom = numbered(256 * 1024);
        auto m = h.make(rom, textOf(kGroupK5));
        ASSERT_EQ(m->mapperKind, 5);
        EXPECT_EQ(rd(*m, 0x8000), 2);
        // Only 0xA000 moves the 0x8000 window; 0xFFFF and 0x8000 writes leave it on 6.
        wr(*m, 0xA000, 6);
        EXPECT_EQ(rd(*m, 0x8000), 6);
        wr(*m, 0xFFFF, 3);
        wr(*m, 0x8000, 3);
        EXPECT_EQ(rd(*m, 0x8000), 6);
        EXPECT_EQ(rd(*m, 0x4000), 1);
    }
    {
        Host h;
        Bytes rom = numbered(256 * 1024);
        // Bytes 0x01 and 0x12 planted in bank 1 to show the reversal.
        rom[1 * 0x2000 + 2] = 0x01;
        rom[1 * 0x2000 + 3] = 0x12;
        auto m = h.make(rom, textOf(kGroupK6));
        ASSERT_EQ(m->mapperKind, 6);
        EXPECT_EQ(rd(*m, 0x4001), 2);
        EXPECT_EQ(rd(*m, 0xA001), 5);
        wr(*m, 0x4000, 0x01);
        EXPECT_EQ(rd(*m, 0x4002), 0x01);
        wr(*m, 0x4000, 0x81);       // bank 1, bits reversed
        // Bit 7 reverses each byte's bits: 0x01 reads 0x80 and 0x12 (00010010) reads 0x48
        // (01001000).
        EXPECT_EQ(rd(*m, 0x4002), 0x80);
        EXPECT_EQ(rd(*m, 0x4003), 0x48);
        wr(*m, 0x6000, 0x83);
        wr(*m, 0x8000, 0x04);
        wr(*m, 0xA000, 0x06);
        // Bank 3's byte 1 is 3 (00000011), reversed 0xC0.
        EXPECT_EQ(rd(*m, 0x6001), 0xC0);
        EXPECT_EQ(rd(*m, 0x8001), 4);
        EXPECT_EQ(rd(*m, 0xA001), 6);
    }
    {
        Host h;
        const Bytes rom = numbered(128 * 1024);
        auto m = h.make(rom, textOf(kGroupK7));
        ASSERT_EQ(m->mapperKind, 7);
        for (uint16_t a : {0x0000, 0x0001, 0x1234, 0x1FFF})
            EXPECT_EQ(rd(*m, a), rom[0x1E000 + a]) << a;
        EXPECT_EQ(rd(*m, 0x2000), rom[0x2000]);
        EXPECT_EQ(rd(*m, 0x3FFF), rom[0x3FFF]);
        EXPECT_EQ(rd(*m, 0x4001), 2);
        // Register 0x0002 drives the 0x4000 window, while 0x0000 stays on the last bank.
        wr(*m, 0x0002, 11);
        EXPECT_EQ(rd(*m, 0x4001), 11);
        EXPECT_EQ(rd(*m, 0x0000), rom[0x1E000]);
    }
}

TEST(SmsMapper, KindBySizeAndTable)
{
    struct Case { size_t size; int group; int kind; };
    // Without a group, up to 49152 bytes is kind 0 and anything larger kind 1; a group overrides
    // size, e.g. K5 at 32 KB.
    const Case cases[] = {
        {16384, -1, 0}, {32768, -1, 0}, {49152, -1, 0}, {49153, -1, 1}, {131072, -1, 1},
        {49152, kGroupK2, 2}, {49153, kGroupK2, 2}, {32768, kGroupK5, 5}, {49153, kGroupK7, 7},
    };
    for (const Case &c : cases) {
        Host h;
        auto m = h.make(numbered(c.size), c.group < 0 ? std::string() : textOf(c.group));
        EXPECT_EQ(m->mapperKind, c.kind) << c.size << " " << c.group;
    }
}

// The processor's direct pages against the kind's handlers: after each
// register write (made through the processor, as a program makes it) every
// address reads the same both ways, and a write through the processor lands
// where the handler puts it.
TEST(SmsMapper, DirectPagesFollowTheRegisters)
{
    struct Write { uint16_t a; uint8_t v; };
    struct Case { int group; size_t size; int kind; std::vector<Write> writes; };
    const Case cases[] = {
        {-1, 32768, 0, {{0x8000, 0x11}, {0xBFFF, 0x22}, {0xC123, 0x33}}},
        {-1, 49152, 0, {{0x8000, 0x11}, {0xE000, 0x44}}},
        {-1, 262144, 1, {{0xFFFD, 5}, {0xFFFE, 17}, {0xFFFF, 9}, {0xFFFC, 0x08}, {0x8001, 0x5A},
                         {0xFFFC, 0x0C}, {0xBFFF, 0xA5}, {0xFFFC, 0}, {0xFFFB, 0x77}}},
        {kGroupK2, 262144, 2, {{0x0000, 3}, {0x4000, 6}, {0x8000, 9}, {0x4000, 0x81}, {0xA001, 0x66},
                               {0x4001, 2}, {0x4000, 0x05}}},
        {kGroupK3, 262144, 3, {{0x3FFE, 0x31}, {0x7FFF, 4}, {0xBFFF, 2}}},
        {kGroupK4, 262144, 4, {{0x0000, 9}, {0x0001, 10}, {0x0002, 11}, {0x0003, 30}}},
        {kGroupK5, 262144, 5, {{0xA000, 7}, {0xA001, 3}}},
        {kGroupK6, 262144, 6, {{0x4000, 0x83}, {0x6000, 4}, {0x8000, 0x85}, {0xA000, 6}}},
        {kGroupK7, 131072, 7, {{0x0000, 3}, {0x0002, 4}, {0x0003, 0x85}}},
    };
    for (const Case &c : cases) {
        Host h;
        auto m = h.make(numbered(c.size), c.group < 0 ? std::string() : textOf(c.group));
        ASSERT_EQ(m->mapperKind, c.kind);
        auto same = [&](const char *when) {
            int differ = 0;
            // Scans all 65536 addresses but stops after three mismatches to keep the output short.
            for (int a = 0; a < 0x10000 && differ < 3; ++a) {
                if (m->cpu.readByte(uint16_t(a)) != rd(*m, uint16_t(a))) {
                    ADD_FAILURE() << "kind " << c.kind << " " << when << ": address " << std::hex << a;
                    ++differ;
                }
            }
        };
        same("after reset");
        for (const Write &w : c.writes) {
            m->cpu.writeByte(w.a, w.v);
            same("after a write");
        }
        // The cartridge and work RAM the processor wrote hold the bytes.
        for (const Write &w : c.writes) {
            // The top four addresses are skipped since on kind 1 they are mapper registers.
            if (w.a >= 0xC000 && w.a < 0xFFFC) {
                EXPECT_EQ(m->ram[w.a & 0x1FFF], w.v) << "kind " << c.kind;
            }
        }
    }
    // Kind 1's cartridge RAM written through the processor is the handler's.
    Host h;
    auto m = h.make(numbered(262144));
    // 0x0C selects the second 16 KB of cartridge RAM, so 0x8005 is cartRam[0x4005].
    m->cpu.writeByte(0xFFFC, 0x0C);
    m->cpu.writeByte(0x8005, 0x42);
    EXPECT_EQ(m->cartRam[0x4005], 0x42);
    // A state restored between frames is mapped at the next frame.
    m->regs[0] = 0;
    m->regs[2] = 7;
    m->runFrame();
    EXPECT_EQ(m->cpu.readByte(0x4000), 7);
    EXPECT_EQ(m->cpu.readByte(0x8005), rd(*m, 0x8005));
}

TEST(SmsMapper, PageMasks)
{
    struct Case { int64_t size; int mask; };
    // The mask is the next power of two of the page count minus one: 262145 bytes is 17 pages,
    // giving 31; 4 MB is 256 pages, giving 255; 0 bytes gives 0.
    const Case cases[] = {{0, 0}, {1, 0}, {16384, 0}, {16385, 1}, {32768, 1}, {49152, 3},
                          {262144, 15}, {262145, 31}, {1048576, 63}, {4194304, 255}};
    for (const Case &c : cases)
        EXPECT_EQ(platformSMS::pageMaskFor(c.size), c.mask) << c.size;

    // a 512-byte file whose header the adapter hides delivers 0 bytes
    Host h;
    // An empty image must still run frames without faulting.
    auto m = h.make(Bytes());
    EXPECT_EQ(m->romSize, 0);
    EXPECT_EQ(m->pageMask, 0);
    EXPECT_EQ(m->mapperKind, 0);
    for (int f = 0; f < 3; ++f)
        m->runFrame();
}

TEST(SmsMapper, RegistersAfterReset)
{
    struct Case { int group; size_t size; int kind; uint8_t r[6]; };
    const Case cases[] = {
        {-1, 32768, 0, {0, 0, 1, 2, 0, 0}},
        {-1, 65536, 1, {0, 0, 1, 2, 0, 0}},
        {kGroupK2, 65536, 2, {0, 0, 1, 0, 0, 0}},
        {kGroupK3, 65536, 3, {0, 0, 0, 0, 0, 0}},
        {kGroupK4, 65536, 4, {0, 0, 2, 3, 4, 5}},
        {kGroupK5, 65536, 5, {0, 0, 1, 2, 0, 0}},
        {kGroupK6, 65536, 6, {0, 0, 2, 3, 4, 5}},
        {kGroupK7, 65536, 7, {0, 0, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        Host h;
        auto m = h.make(numbered(c.size), c.group < 0 ? std::string() : textOf(c.group));
        ASSERT_EQ(m->mapperKind, c.kind);
        // 0x5A first, so each register must be rewritten by reset to pass.
        std::fill(m->regs, m->regs + 16, 0x5A);
        m->reset();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(m->regs[i], c.r[i]) << "kind " << c.kind << " R" << i;
        for (int i = 6; i < 16; ++i)
            EXPECT_EQ(m->regs[i], i == 13 ? 0x7F : 0) << "kind " << c.kind << " reg " << i;
    }
}

// ---- the per-game table ----------------------------------------------------------

TEST(SmsGameTable, Transcription)
{
    const char *names[kGameGroupCount] = {"A", "P", "M", "K2", "K3", "K4", "K5", "K6", "K7", "H", "N", "G"};
    const int counts[kGameGroupCount] = {2, 10, 2, 15, 1, 8, 3, 1, 1, 14, 24, 28};
    std::string lines;
    std::set<std::string> distinct;
    std::map<std::string, std::set<int>> groupsOf;
    int total = 0;
    for (int g = 0; g < kGameGroupCount; ++g) {
        EXPECT_EQ(std::string(smsGameGroups[g].name), names[g]);
        EXPECT_EQ(smsGameGroups[g].count, counts[g]) << names[g];
        for (int i = 0; i < smsGameGroups[g].count; ++i) {
            const std::string t = smsGameGroups[g].texts[i];
            // Each text is 32 lowercase hex characters.
            EXPECT_EQ(t.size(), 32u) << t;
            EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char ch) {
                return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
            })) << t;
            lines += std::string(names[g]) + " " + t + "\n";
            distinct.insert(t);
            groupsOf[t].insert(g);
            EXPECT_TRUE(smsGameGroupHas(g, AString(t.c_str()))) << t;
            ++total;
        }
    }
    // 109 entries but 102 distinct texts: 7 appear in two groups, matching 4 + 1 + 2 below.
    EXPECT_EQ(total, 109);
    EXPECT_EQ(distinct.size(), 102u);
    // Hashing "name text" lines pins the table's order and content as well as the counts.
    EXPECT_EQ(FakeFrontend::md5Hex(Bytes(lines.begin(), lines.end())), "3d17a1013a6c509fe7b8c8348aa3111e");

    int pK2 = 0, k2N = 0, hN = 0;
    for (const auto &e : groupsOf) {
        int mappers = 0;
        for (int g = kGroupK2; g <= kGroupK7; ++g)
            mappers += e.second.count(g) ? 1 : 0;
        // No text may select two mappers.
        EXPECT_LE(mappers, 1) << e.first;
        pK2 += e.second.count(kGroupP) && e.second.count(kGroupK2);
        k2N += e.second.count(kGroupK2) && e.second.count(kGroupN);
        hN += e.second.count(kGroupH) && e.second.count(kGroupN);
    }
    EXPECT_EQ(pK2, 4);
    EXPECT_EQ(k2N, 1);
    EXPECT_EQ(hN, 2);

    // look-ups want the whole text
    EXPECT_FALSE(smsGameGroupHas(kGroupA, AString("752ed6cc6a06185a443fb1f84acf8b6")));
    EXPECT_FALSE(smsGameGroupHas(kGroupA, AString("752ED6CC6A06185A443FB1F84ACF8B6A")));
    EXPECT_FALSE(smsGameGroupHas(kGroupA, AString()));
    EXPECT_FALSE(smsGameGroupHas(kGameGroupCount, AString(smsGameGroups[0].texts[0])));
}

// A 32 KB image with a header of the given region code.
Bytes withHeader(int regionCode, size_t size = 32768)
{
    // Tag at 0x7FF0, region code in the high nibble of 0x7FFF (6 becomes 0x60); the size must
    // reach 0x8000.
    Bytes b = numbered(size);
    const char tag[] = "TMR SEGA";
    std::copy(tag, tag + 8, b.begin() + 0x7FF0);
    b[0x7FFF] = uint8_t(regionCode << 4);
    return b;
}

TEST(SmsGameTable, GroupEffects)
{
    {   // A: both RAMs filled with 0xF0 at reset
        Host h;
        auto m = h.make(numbered(65536), textOf(kGroupA));
        EXPECT_TRUE(m->ramFillF0);
        EXPECT_TRUE(std::all_of(m->ram, m->ram + 8192, [](uint8_t b) { return b == 0xF0; }));
        EXPECT_TRUE(std::all_of(m->cartRam, m->cartRam + 65536, [](uint8_t b) { return b == 0xF0; }));
        // Without group A the work RAM starts zeroed.
        auto p = h.make(numbered(65536));
        EXPECT_TRUE(std::all_of(p->ram, p->ram + 8192, [](uint8_t b) { return b == 0; }));
    }
    {   // P, M; a text of P and K2 gets both
        // (one host at a time: the newest host is the process's host)
        Host h;
        auto p = h.make(numbered(65536), textOf(kGroupP));
        EXPECT_EQ(p->vdp.pal, 1);
        EXPECT_EQ(p->mapperKind, 1);
        // M sets the name table mask without PAL.
        auto mm = h.make(numbered(65536), textOf(kGroupM));
        EXPECT_EQ(mm->vdp.nameTableMask, 1);
        EXPECT_EQ(mm->vdp.pal, 0);
        const std::string both = "7debf96f69c896d8571a6ad6cfacf502";
        ASSERT_TRUE(smsGameGroupHas(kGroupP, AString(both.c_str())));
        // A text in both P and K2 gets PAL and kind 2.
        auto pk = h.make(numbered(65536), both);
        EXPECT_EQ(pk->vdp.pal, 1);
        EXPECT_EQ(pk->mapperKind, 2);
    }
    {   // H: only every second chip frame is presented
        Host h;
        auto m = h.make(numbered(65536), textOf(kGroupH));
        EXPECT_EQ(m->vdp.halfRateOutput, 1);
    }
    {   // region 6 is a Game Gear unless N says otherwise; G without a header
        Host h;
        auto gg = h.make(withHeader(6));
        EXPECT_TRUE(gg->gameGear);
        EXPECT_EQ(gg->region(), 6);
        // A found header gives 0x80000006, region in the low bits; without one romHeader is 0.
        EXPECT_EQ(gg->romHeader, 0x80000006u);
        EXPECT_EQ(gg->vdp.gameGear, 1);
        auto n = h.make(withHeader(6), textOf(kGroupN));
        EXPECT_FALSE(n->gameGear);
        EXPECT_EQ(n->vdp.gameGear, 0);
        auto ms = h.make(withHeader(4));
        EXPECT_FALSE(ms->gameGear);
        // Cleared so the check below sees only the mode the G machine reports.
        h.fe.screenModes.clear();
        auto g = h.make(numbered(65536), textOf(kGroupG));
        EXPECT_TRUE(g->gameGear);
        EXPECT_EQ(g->romHeader, 0u);
        ASSERT_FALSE(h.fe.screenModes.empty());
        EXPECT_EQ(h.fe.screenModes.back().mode.width, 160);
        EXPECT_EQ(h.fe.screenModes.back().mode.height, 144);
    }
    {   // header search order: 0x7FF0, then 0x3FF0, then 0x1FF0
        // Headers with region 5 at 0x1FF0 and 3 at 0x3FF0; region 3 wins, so 0x3FF0 is searched
        // before 0x1FF0.
        Bytes b = numbered(65536);
        const char tag[] = "TMR SEGA";
        std::copy(tag, tag + 8, b.begin() + 0x1FF0);
        b[0x1FFF] = 0x50;
        std::copy(tag, tag + 8, b.begin() + 0x3FF0);
        b[0x3FFF] = 0x30;
        Host h;
        auto m = h.make(b);
        EXPECT_EQ(m->region(), 3);
        EXPECT_FALSE(m->gameGear);
    }
}

TEST(SmsGameTable, NoCartridge)
{
    FakeFrontend fe;
    auto m = std::make_unique<platformSMS>();
    // With no medium the machine still picks kind 1, reads ROM as zeros and keeps the 0xFFFF
    // value.
    EXPECT_EQ(m->mapperKind, 1);
    EXPECT_EQ(m->romSize, 0);
    EXPECT_EQ(m->pageMask, 0);
    EXPECT_EQ(m->md5Text.length(), 0);
    EXPECT_FALSE(m->gameGear);
    EXPECT_EQ(rd(*m, 0x1234), 0);
    wr(*m, 0xFFFF, 9);
    EXPECT_EQ(rd(*m, 0xFFFF), 9);
    for (int f = 0; f < 120; ++f)
        m->runFrame();
    // Each frame runs at least 59659 ticks, and the host gets one audio sync per frame.
    EXPECT_GE(m->tickCounter, 120u * 59659u);
    EXPECT_EQ(fe.audioSyncs, 120);
}

}  // namespace
