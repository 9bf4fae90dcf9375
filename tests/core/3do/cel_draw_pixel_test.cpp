// The CEL pixel processor: mode choice, result bits 15 and 0, operands with
// their LSB modes, the multiplier selects, the second source and the three
// ways of combining; and when a cel can be processed once at decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx_cel_engine.h"

using E = gfxCELEngine;

namespace {

// Pixel mode fields: source 1, multiplier select, constant multiplier (1-8),
// divider field, source 2, constant (bits 1-5), halve.
constexpr uint32_t mode(uint32_t s1, uint32_t msel, uint32_t mul, uint32_t div, uint32_t s2, uint32_t k = 0,
                        uint32_t halve = 0)
{
    // Packs the fields into one 16-bit pixel mode: source 1 at bit 15, select at 13-14, multiplier
    // minus 1 at 10-12, divider at 8-9, source 2 at 6-7, constant from bit 1 and halve at bit 0.
    // For example, Ident is mode(0,0,2,1,0) = 1 << 10 | 1 << 8 = 0x0500.
    return s1 << 15 | msel << 13 | (mul - 1) << 10 | div << 8 | s2 << 6 | k << 1 | halve;
}
// The cel pixel unchanged: x2 >> 1.
constexpr uint32_t Ident = mode(0, 0, 2, 1, 0);
// Five bits a channel, red highest; there is no masking, so a value above 31 spills into the next
// field. For example, rgb(1, 2, 3) = 0x0443.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 10 | g << 5 | b; }

// One table case: the inputs of the processor and the 16-bit word it must return.
struct Row
{
    const char *name;
    uint32_t modes;     // mode 0 | mode 1 << 16
    // CCB flag bits such as NOBLK, PXOR, USEAV and the POVER field under mask 0x180.
    uint32_t flags;
    // Cel-control word: bits 22-23 give the frame-buffer LSB mode, bit 24 the frame-buffer source
    // of the result bits, 28-29 the bit 0 choice and 30-31 the bit 15 choice.
    uint32_t control;
    int lsb;
    // c is the cel pixel and may carry pixel multipliers from bit 16; f is the frame-buffer pixel.
    uint32_t c, f;
    uint32_t expect;
};

// Fills a fresh celState with just the fields the processor reads, so each call is independent of
// the others. pSource and the position are used only by the result-bit cases.
uint32_t run(const Row &r, int pSource = 0, int32_t posX = 0, int32_t posY = 0)
{
    celState s;
    s.pixelModes = r.modes;
    s.flags = r.flags;
    s.control = r.control;
    s.lsbMode = r.lsb;
    s.pSource = pSource;
    s.posX = posX;
    s.posY = posY;
    return E::processPixel(s, r.c, r.f);
}

constexpr uint32_t NB = E::NOBLK;
constexpr uint32_t Keep0 = 2u << 28;         // result bit 0 = computed colour's bit 0
constexpr uint32_t FbLsb1 = 1u << 22;        // frame-buffer bit 0 as it is

} // namespace

TEST(CelPixel, EdgeCases)
{
    const uint32_t sub = mode(0, 0, 2, 1, 2, 0x5);       // USEAV: bit 1 subtract, bit 3 no clamp
    // Worked case: "x8>>1 of 3" has 0x0C63 = rgb(3,3,3), and 3 x 8 >> 1 = 12 gives rgb(12,12,12) =
    // 0x318C. Under "POVER off", c = 0x7FFF has P clear, so mode 0 (x1 >> 4) is used: 31 >> 4 = 1
    // per channel gives 0x0421, and control 0 clears bit 0, which leaves 0x0420. "USEAV subtract
    // no clamp" takes 3 - 5 = -2, kept to five bits as 30.
    const std::vector<Row> rows = {
        {"x8>>1 of 3", 0x1D00, NB, 0, 1, 0x0C63, 0, 0x318C},
        {"x8>>1 clamps, bit 0 cleared", 0x1D00, NB, 0, 1, 0x7FFF, 0, 0x7FFE},
        {"x8>>4 halves", mode(0, 0, 8, 0, 0), NB, 0, 1, rgb(20, 20, 20), 0, rgb(10, 10, 10)},
        {"divider 1", mode(0, 0, 1, 1, 0), NB, Keep0, 1, rgb(16, 16, 16), 0, rgb(8, 8, 8)},
        {"divider 2", mode(0, 0, 1, 2, 0), NB, Keep0, 1, rgb(16, 16, 16), 0, rgb(4, 4, 4)},
        {"divider 3", mode(0, 0, 1, 3, 0), NB, Keep0, 1, rgb(16, 16, 16), 0, rgb(2, 2, 2)},
        {"divider 0", mode(0, 0, 1, 0, 0), NB, Keep0, 1, rgb(16, 16, 16), 0, rgb(1, 1, 1)},
        {"PXOR with frame buffer", mode(0, 0, 2, 1, 2), NB | E::PXOR, Keep0 | FbLsb1, 1, rgb(1, 2, 3), rgb(3, 3, 3),
         rgb(2, 1, 0)},
        {"USEAV subtract no clamp", sub, NB | E::USEAV, FbLsb1, 1, rgb(3, 3, 3), rgb(5, 5, 5), rgb(30, 30, 30)},
        {"black with NOBLK clear", Ident, 0, 0, 1, 0, 0, 0x0400},
        {"black, bit 15 forced", Ident, 0, 1u << 30, 1, 0, 0, 0x8400},
        {"POVER 3 forces mode 1", mode(0, 0, 1, 0, 0) | Ident << 16, NB | 0x180, 0, 1, 0x7FFF, 0, 0x7FFE},
        {"POVER off: P clear uses mode 0", mode(0, 0, 1, 0, 0) | Ident << 16, NB, 0, 1, 0x7FFF, 0, 0x0420},
        {"POVER 2 forces mode 0", mode(0, 0, 1, 0, 0) | Ident << 16, NB | 0x100, 0, 1, 0xFFFF, 0, 0x0420},
        {"control 30-31 = 1 sets bit 15", Ident, NB, 1u << 30, 1, rgb(1, 1, 2), 0, 0x8000 | rgb(1, 1, 2)},
    };
    for (const Row &r : rows)
        EXPECT_EQ(run(r), r.expect) << r.name;
}

TEST(CelPixel, ModeFields)
{
    // Multiplier fields of the cel pixel, stored as multiplier minus 1. With select 1 and divider
    // 1, rgb(4,4,4) becomes red 4 x 8 >> 1 = 16, green 8 and blue 4.
    const uint32_t mulBits = 1u << 16 | 3u << 19 | 7u << 22;      // blue x2, green x4, red x8
    // The source 2 constant adds k to each channel: rgb(1,2,3) + 5 = rgb(6,7,8).
    const std::vector<Row> rows = {
        // Multiplier selects.
        {"select 1: pixel multipliers", mode(0, 1, 1, 1, 0), NB, Keep0, 1, rgb(4, 4, 4) | mulBits, 0,
         rgb(16, 8, 4)},
        {"select 2: multiplier and divider from colour", mode(0, 2, 1, 0, 0), NB, Keep0, 1, rgb(9, 6, 4), 0,
         rgb(13, 3, 0)},
        {"select 3: multiplier from colour", mode(0, 3, 1, 2, 0), NB, Keep0, 1, rgb(9, 6, 4), 0, rgb(6, 3, 2)},
        // Second source.
        {"source 2 constant", mode(0, 0, 2, 1, 1, 5), NB, Keep0, 1, rgb(1, 2, 3), 0, rgb(6, 7, 8)},
        {"source 2 cel pixel", mode(0, 0, 2, 1, 3), NB, Keep0, 1, rgb(1, 2, 3), 0, rgb(2, 4, 6)},
        {"source 2 cel pixel, halved", mode(0, 0, 2, 1, 3, 0, 1), NB, Keep0, 1, rgb(1, 2, 3), 0, rgb(1, 2, 3)},
        {"sum clamps at 31", mode(0, 0, 2, 1, 2), NB, Keep0, 1, rgb(20, 31, 1), rgb(20, 1, 1), rgb(31, 31, 1)},
        {"source 1 frame buffer", mode(1, 0, 2, 1, 0), NB, Keep0 | FbLsb1, 1, rgb(1, 1, 1), rgb(7, 8, 9),
         rgb(7, 8, 9)},
        // USEAV.
        {"USEAV per-channel shift", mode(0, 0, 2, 1, 2, 0x18), NB | E::USEAV, Keep0, 1, rgb(1, 2, 3),
         rgb(16, 16, 16), rgb(9, 6, 5)},
        {"USEAV sign extension", mode(0, 0, 2, 1, 2, 0x2), NB | E::USEAV, Keep0, 1, rgb(5, 1, 5), rgb(30, 30, 2),
         rgb(3, 0, 7)},
        {"USEAV XOR", mode(0, 0, 2, 1, 2, 0x1), NB | E::USEAV | E::PXOR, Keep0 | FbLsb1, 1, rgb(5, 5, 5), rgb(3, 3, 3),
         rgb(6, 6, 6)},
        {"USEAV subtract, halved, clamped at 0", mode(0, 0, 2, 1, 2, 0x1, 1), NB | E::USEAV, FbLsb1, 1,
         rgb(1, 1, 1), rgb(5, 5, 5), 0},
        {"USEAV subtract, halved arithmetically, no clamp", mode(0, 0, 2, 1, 2, 0x5, 1), NB | E::USEAV, FbLsb1, 1,
         rgb(1, 1, 1), rgb(5, 5, 5), rgb(30, 30, 30)},
        {"no source 2, USEAV no clamp packs low bits", mode(0, 0, 8, 1, 0, 0x4), NB | E::USEAV, 0, 1, 0x7FFF, 0,
         rgb(28, 28, 28)},
        {"no source 2, clamps without USEAV", mode(0, 0, 8, 1, 0, 0x4), NB, 0, 1, 0x7FFF, 0, 0x7FFE},
        // LSB modes: frame buffer (control 22-23) and source.
        {"frame-buffer LSB 0", mode(1, 0, 2, 1, 0), NB, Keep0, 1, 0, 0x0011, 0x0010},
        {"frame-buffer LSB 1", mode(1, 0, 2, 1, 0), NB, Keep0 | 1u << 22, 1, 0, 0x0011, 0x0011},
        {"frame-buffer LSB 2", mode(1, 0, 2, 1, 0), NB, Keep0 | 2u << 22, 1, 0, 0x0010, 0x0011},
        {"frame-buffer LSB 3", mode(1, 0, 2, 1, 0), NB, Keep0 | 3u << 22, 1, 0, 0x0010, 0x0010},
        {"source LSB 0", Ident, NB, Keep0, 0, 0x0021, 0, 0x0020},
        {"source LSB 1", Ident, NB, Keep0, 1, 0x0021, 0, 0x0021},
        {"source LSB 2", Ident, NB, Keep0, 2, 0x0020, 0, 0x0020},
        {"source LSB 3", Ident, NB, Keep0, 3, 0x0020, 0, 0x0021},
    };
    for (const Row &r : rows)
        EXPECT_EQ(run(r), r.expect) << r.name;
}

TEST(CelPixel, ResultBits)
{
    // Both modes unchanged, POVER forcing mode 0; source LSB 0 so the computed
    // colour's bit 0 is 0 and only the candidate can set it.
    const uint32_t modes = Ident | Ident << 16;
    struct Src { uint32_t c; int32_t posX, posY; };
    // Source a sets the P bit and bit 15 of posX, and source b sets bit 0 and bit 15 of posY, so
    // each P-bit source 0-3 picks a different one of them.
    const Src a = {0x8000 | rgb(1, 0, 0), 0x8000, 0};           // P 1, bit 0 0, posX 1, posY 0
    const Src b = {0x0001 | rgb(1, 0, 0), 0, 0x8000};           // P 0, bit 0 1, posX 0, posY 1
    // Expected bit 15 (control 30-31 = 2 or 3) and bit-0 candidate (28-29 = 3)
    // for P-bit sources 0-3.
    const int bit15a[4] = {0, 1, 1, 0}, bit15b[4] = {1, 0, 0, 1};
    // The tables show the bit 0 candidate as the inverse of the bit 15 candidate for every source.
    const int bit0a[4] = {1, 0, 0, 1}, bit0b[4] = {0, 1, 1, 0};
    for (int ps = 0; ps < 4; ++ps) {
        for (const Src *s : {&a, &b}) {
            const bool isA = s == &a;
            for (uint32_t hi = 0; hi < 4; ++hi) {
                // POVER 0x100 forces mode 0, so a's P bit never changes the mode. Source LSB 0
                // leaves the computed bit 0 at 0.
                const Row r = {"", modes, NB | 0x100, hi << 30 | 3u << 28, 0, s->c, 0, 0};
                const uint32_t out = run(r, ps, s->posX, s->posY);
                // Choices 0 and 1 of control 30-31 write that bit as it is; choices 2 and 3 take
                // the candidate.
                const int want15 = hi < 2 ? int(hi) : (isA ? bit15a[ps] : bit15b[ps]);
                EXPECT_EQ(int(out >> 15), want15) << "ps " << ps << " hi " << hi << " a " << isA;
            }
            for (uint32_t lo = 0; lo < 4; ++lo) {
                const Row r = {"", modes, NB | 0x100, lo << 28, 0, s->c, 0, 0};
                const uint32_t out = run(r, ps, s->posX, s->posY);
                // Choice 1 sets bit 0; choices 0 and 2 give 0 here, since the computed bit 0 is 0;
                // choice 3 takes the candidate.
                const int want0 = lo == 1 ? 1 : lo == 3 ? (isA ? bit0a[ps] : bit0b[ps]) : 0;
                EXPECT_EQ(int(out & 1), want0) << "ps " << ps << " lo " << lo << " a " << isA;
            }
        }
    }
    // Control bit 24: from the frame-buffer pixel only when the mode reads it.
    const uint32_t fbMode = mode(0, 0, 2, 1, 2);
    // This mode reads the frame buffer as source 2, and f = 0x8001 carries both result bits for
    // control bit 24 to pick up.
    const Row withFb = {"", fbMode | fbMode << 16, NB | 0x100, 1u << 24 | 2u << 30 | 3u << 28, 0, rgb(1, 0, 0),
                        0x8001, 0};
    // With P-bit source 1 and bit 24 set, both bits come from the frame-buffer pixel.
    EXPECT_EQ(run(withFb, 1) & 0x8001, 0x8001u);
    const Row noFb = {"", modes, NB | 0x100, 1u << 24 | 2u << 30 | 3u << 28, 0, rgb(1, 0, 0), 0x8001, 0};
    EXPECT_EQ(run(noFb, 1) & 0x8001, 0u);        // P-bit source 1: the cel pixel's bits (both 0)
}

TEST(CelPixel, CanPreProcess)
{
    struct P { uint32_t m0, m1, flags; bool expect; };
    // konst and self take source 2 from the constant and from the cel pixel, so neither reads the
    // frame buffer.
    const uint32_t pure = Ident, konst = mode(0, 0, 2, 1, 1, 3), self = mode(0, 0, 2, 1, 3);
    const uint32_t readS1 = mode(1, 0, 2, 1, 0), readS2 = mode(0, 0, 2, 1, 2);
    // A cel is processed once only when every mode that can be chosen reads no frame buffer. POVER
    // 0x100 leaves only mode 0 and 0x180 only mode 1, so the other mode's source no longer counts.
    const P rows[] = {
        {pure, konst, 0, true},          {self, pure, 0, true},
        {pure, readS2, 0, false},        {readS1, pure, 0, false},
        {pure, readS2, 0x100, true},     // POVER forces mode 0
        {pure, readS2, 0x180, false},    // POVER forces mode 1
        {readS1, pure, 0x180, true},     {readS1, pure, 0x100, false},
    };
    for (const P &p : rows) {
        celState s;
        // Mode 0 goes in the low half and mode 1 in the high half, as in Row::modes.
        s.pixelModes = p.m0 | p.m1 << 16;
        s.flags = p.flags;
        EXPECT_EQ(E::canPreProcess(s), p.expect) << std::hex << p.m0 << " " << p.m1 << " " << p.flags;
    }
}
