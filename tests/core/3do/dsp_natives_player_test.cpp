// The fixed-rate and half-rate sample players: bytes widened to 16 bits, the
// two forms of the status test, the byte swap, the FIFO words each path takes
// and the half-rate output sequence.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dsp_native_call.h"

using dspcall::Call;
using dspcall::times;

namespace {

// Each member with its FIFO status word (-1: none), FIFO data word, the
// amplitude words and the output words (left first).
struct Member
{
    const char *name;
    int status, data;
    std::vector<int> amps, outs;
};

const Member members[] = {
    {"fixedmonosample_6_2ME4N59", -1, 1, {2}, {3}},
    {"fixedmonosample_10_1SCIIMD", 1, 5, {6}, {7}},
    {"fixedmono8_21_28K5IAH", 1, 12, {17}, {18}},
    {"fixedstereo8_15_OMUJ57", -1, 1, {6}, {7, 12}},
    {"fixedstereo8_19_1248GJ1", 1, 5, {10}, {11, 16}},
    {"fixedstereosample_16_1ICCNED", 1, 7, {8}, {9, 13}},
    {"fixedstereosample_16_270QAK5", 1, 7, {8}, {9, 13}},
    {"fixedstereo16swap_38_2DI09O6", 1, 7, {18}, {19, 34}},
    {"fixedstereo16swap_38_4BFHV8", 1, 7, {18}, {19, 34}},
    {"fixedstereo16swap_42_25V3502", 1, 7, {18}, {19, 34}},
    {"halfmono8_49_G43MRU", 1, 15, {44}, {45}},
    {"halfstereo8_45_273KTN0", 1, 23, {13}, {14, 20}},
    {"halfmonosample_23_1N12K6M", -1, 10, {6}, {7}},
    {"halfmonosample_28_11135QQ", 1, 14, {10}, {11}},
};

// The call places the FIFO words: status 0x0D0, data 0x0F0.
Call make(const Member &m)
{
    std::map<int, uint16_t> placed = {{m.data, 0x0F0}};
    if (m.status >= 0)
        placed[m.status] = 0x0D0;
    return Call(m.name, placed);
}

bool addForm(const std::string &name)
{
    return name == "fixedstereosample_16_1ICCNED" || name == "fixedstereo16swap_38_2DI09O6" ||
           name == "fixedstereo16swap_42_25V3502";
}

}  // namespace

// The status test: zero skips every member that has one (nothing written, no
// FIFO word); the stereo 16-bit members skip by their form: the mask form
// when the low four bits are 0 or 1, the addition form for 0x7FF1-0xFFF2.
TEST(DspNativePlayer, StatusForms)
{
    for (const Member &m : members) {
        if (m.status < 0)
            continue;
        SCOPED_TRACE(m.name);
        const std::string name = m.name;
        const bool stereo16 = name.find("stereosample") != std::string::npos ||
                              name.find("16swap") != std::string::npos;
        struct Row { uint16_t status; bool mask, add; };     // skips by form
        const Row rows[] = {{0x0000, true, false}, {0x0011, true, false}, {0x7FF0, true, false},
                            {0x7FF1, true, true},  {0xFFF2, false, true}, {0xFFF3, false, false},
                            {0x0003, false, false}};
        for (const Row &row : rows) {
            if (!stereo16 && row.status != 0 && row.status != 3)
                continue;
            SCOPED_TRACE(row.status);
            Call c = make(m);
            for (int o : m.outs)
                c.set(o, 0x5A5A);
            c.fifo.status = row.status;
            c.feed(0x1234);
            c.fifo.words = {0x5678};
            const bool skip = stereo16 ? (addForm(name) ? row.add : row.mask) : row.status == 0;
            const std::vector<uint16_t> before(c.dsp->IRam, c.dsp->IRam + 256);
            const int clocks = c.call();
            if (skip) {
                EXPECT_EQ(c.fifo.pops, 0);
                // Every data word as it was: counters and phases included.
                EXPECT_EQ(std::vector<uint16_t>(c.dsp->IRam, c.dsp->IRam + 256), before);
                for (int o : m.outs)
                    EXPECT_EQ(c.mem(o), 0x5A5A);
                EXPECT_TRUE(c.left());
                // The test and its branch: 3 + 2 (+ 2 for the subtraction) + 1, the jump out 1.
                EXPECT_EQ(clocks, stereo16 ? 3 + 2 + 2 + 1 + 1 : 3 + 2 + 1 + 1);
                if (name == "fixedstereo16swap_42_25V3502") {
                    EXPECT_EQ(c.dsp->EORam[0x08], 0);
                    EXPECT_EQ(c.dsp->EORam[0x09], 0);
                }
            } else {
                EXPECT_FALSE(c.left());
                EXPECT_NE(c.mem(m.outs[0]), 0x5A5A);
            }
        }
    }
}

// Bytes: 0x80 gives -32768 x amplitude, 0x7F 32512 x amplitude; 8-bit
// members take the high byte of a fresh word first.
TEST(DspNativePlayer, ByteTable)
{
    struct Row { uint8_t byte; int16_t sample; };
    const Row rows[] = {{0x80, -32768}, {0x7F, 32512}, {0x01, 256}, {0x00, 0}, {0xFF, -256}};
    for (const char *name : {"fixedmono8_21_28K5IAH", "fixedstereo8_15_OMUJ57",
                             "fixedstereo8_19_1248GJ1", "halfstereo8_45_273KTN0",
                             "halfmono8_49_G43MRU"}) {
        SCOPED_TRACE(name);
        const Member *m = nullptr;
        for (const Member &x : members)
            if (std::string(x.name) == name)
                m = &x;
        for (const Row &row : rows) {
            SCOPED_TRACE(int(row.byte));
            for (int16_t amp : {int16_t(0x7FFF), int16_t(0x3000)}) {
                Call c = make(*m);
                for (int a : m->amps)
                    c.set(a, amp);
                const std::string n = name;
                if (n == "halfstereo8_45_273KTN0") {
                    // The second call of a pair outputs the bytes themselves.
                    c.set(5, 0x8000);
                    c.set(9, (row.byte << 8) | row.byte);
                } else if (n == "halfmono8_49_G43MRU") {
                    c.set(5, 0);           // the count becomes 1: previous = high byte
                    c.set(16, row.byte << 8);
                } else {
                    if (n == "fixedmono8_21_28K5IAH")
                        c.set(5, 0);       // the byte phase: a fresh word
                    c.feed(uint16_t((row.byte << 8) | row.byte));
                }
                c.call();
                for (int o : m->outs)
                    EXPECT_EQ(c.value(o), times(amp, row.sample));
            }
        }
    }
}

// fixedstereo16swap exchanges the bytes of each word: 0x3412 gives
// amplitude x 0x1234; the 42-word member copies both outputs to EO 0x308
// and 0x309; two FIFO words per call.
TEST(DspNativePlayer, SwapAndFifoWords)
{
    for (const char *name : {"fixedstereo16swap_38_2DI09O6", "fixedstereo16swap_38_4BFHV8",
                             "fixedstereo16swap_42_25V3502"}) {
        SCOPED_TRACE(name);
        Call d(name, {{1, 0x0D0}, {7, 0x0F0}});
        d.set(18, 0x7FFF);
        d.fifo.status = 0x0F;
        d.feed(0x3412);
        d.fifo.words = {0x80FF, 0};
        d.call();
        EXPECT_EQ(d.fifo.pops, 2);
        EXPECT_EQ(d.value(19), times(0x7FFF, 0x1234));
        EXPECT_EQ(d.value(34), times(0x7FFF, int16_t(0xFF80)));
        if (std::string(name) == "fixedstereo16swap_42_25V3502") {
            EXPECT_EQ(d.dsp->EORam[0x08], d.mem(19));
            EXPECT_EQ(d.dsp->EORam[0x09], d.mem(34));
        }
    }
    // FIFO words per call of the other players.
    struct Row { const char *name; int pops; };
    for (const Row &row : {Row{"fixedmonosample_6_2ME4N59", 1}, Row{"fixedmonosample_10_1SCIIMD", 1},
                           Row{"fixedstereo8_15_OMUJ57", 1}, Row{"fixedstereo8_19_1248GJ1", 1},
                           Row{"fixedstereosample_16_1ICCNED", 2},
                           Row{"fixedstereosample_16_270QAK5", 2}}) {
        SCOPED_TRACE(row.name);
        for (const Member &m : members) {
            if (std::string(m.name) != row.name)
                continue;
            Call c = make(m);
            c.fifo.status = 0x0F;
            c.call();
            EXPECT_EQ(c.fifo.pops, row.pops);
        }
    }
}

// The half-rate members over a stream: for every new sample the midpoint with
// the previous one, then the sample itself; one FIFO word per two samples
// (8-bit) or per sample (16-bit).
TEST(DspNativePlayer, HalfRateSequences)
{
    const std::vector<uint16_t> words = {0x4010, 0x80F0, 0x7F01, 0x2000, 0xC0C0};
    const auto mid = [](int16_t a, int16_t b) {
        // (a * 0.5 as the product) + b >> 1, as the DSP's steps round.
        const uint32_t y = (uint32_t(int32_t(uint32_t(uint16_t(b)) << 16) >> 1) & 0xFFFFF000u) +
                           ((uint32_t(int32_t(a) * 0x4000) << 1) & 0xFFFFF000u);
        return int16_t(y >> 16);
    };
    // 8-bit mono: samples are the bytes in order, high byte first.
    {
        Call c("halfmono8_49_G43MRU", {{1, 0x0D0}, {15, 0x0F0}});
        c.set(5, 0xFFFF);                    // the next count is 0
        c.set(21, 0);
        c.set(44, 0x7FFF);
        c.feed(words[0]);
        c.fifo.words.assign(words.begin() + 1, words.end());
        int16_t previous = 0;
        for (size_t i = 0; i < 2 * words.size(); ++i) {
            const uint16_t w = words[i / 2];
            const int16_t s = int16_t(((i % 2) ? (w & 0xFF) : (w >> 8)) << 8);
            c.call();
            EXPECT_EQ(c.value(45), times(0x7FFF, mid(previous, s))) << i;
            c.call();
            EXPECT_EQ(c.value(45), times(0x7FFF, s)) << i;
            EXPECT_EQ(c.value(21), s);       // previous set on the second call
            previous = s;
        }
        EXPECT_EQ(c.fifo.pops, int(words.size()));
    }
    // 16-bit mono, with and without the status test.
    for (const char *name : {"halfmonosample_23_1N12K6M", "halfmonosample_28_11135QQ"}) {
        SCOPED_TRACE(name);
        const int o = std::string(name) == "halfmonosample_28_11135QQ" ? 4 : 0;
        std::map<int, uint16_t> placed = {{o + 10, 0x0F0}};
        if (o)
            placed[1] = 0x0D0;
        Call c(name, placed);
        c.set(o + 1, 0);                     // the next toggle decodes
        c.set(o + 14, 0);
        c.set(o + 6, 0x7FFF);
        c.feed(words[0]);
        c.fifo.words.assign(words.begin() + 1, words.end());
        int16_t previous = 0;
        for (uint16_t w : words) {
            const int16_t s = int16_t(w);
            c.call();
            EXPECT_EQ(c.value(o + 7), times(0x7FFF, mid(previous, s)));
            EXPECT_EQ(c.value(o + 14), s);   // previous set on the first call
            c.call();
            EXPECT_EQ(c.value(o + 7), times(0x7FFF, s));
            previous = s;
        }
        EXPECT_EQ(c.fifo.pops, int(words.size()));
    }
    // 8-bit stereo: left the high bytes, right the low ones.
    {
        Call c("halfstereo8_45_273KTN0", {{1, 0x0D0}, {23, 0x0F0}});
        c.set(5, 0);
        c.set(11, 0);
        c.set(17, 0);
        c.set(13, 0x7FFF);
        c.feed(words[0]);
        c.fifo.words.assign(words.begin() + 1, words.end());
        int16_t pl = 0, pr = 0;
        for (uint16_t w : words) {
            const int16_t l = int16_t(w & 0xFF00), r = int16_t(w << 8);
            c.call();
            EXPECT_EQ(c.value(14), times(0x7FFF, mid(pl, l)));
            EXPECT_EQ(c.value(20), times(0x7FFF, mid(pr, r)));
            c.call();
            EXPECT_EQ(c.value(14), times(0x7FFF, l));
            EXPECT_EQ(c.value(20), times(0x7FFF, r));
            pl = l;
            pr = r;
        }
        EXPECT_EQ(c.fifo.pops, int(words.size()));
    }
}
