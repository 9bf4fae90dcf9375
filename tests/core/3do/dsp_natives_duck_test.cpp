// The stereo ADPCM players with their own decoder: the decoder against the
// IMA model's tables and rules (its difference is step x (2m + 1) / 16, half
// the subroutine's, and does not wrap),
// a model-encoded stream played through the run loop native and interpreted,
// the commands, the marker and its header, the toggle, the half-rate
// player's odd periods and its calls, and the wait loops under the budget.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp_adpcm_model.h"
#include "dsp_adpcm_player_rig.h"
#include "dsp_native_diff.h"
#include "dsp_native_programs.h"

using dsprebuild::Rebuild;

namespace {

constexpr uint16_t stepTableAt = 0x190;
constexpr uint16_t indexTableAt = 0x1F0;
constexpr const char *p158 = "adpcmduck22s_158_25S866D";
constexpr const char *p242 = "adpcmduck22s_242_2RSQ8JT";
constexpr const char *p250 = "adpcmduck22s_250_3LCEDT6";

const Rebuild &duckProgram(const std::string &name)
{
    static const std::vector<Rebuild> all = [] {
        std::vector<Rebuild> v = {dsprebuild::duck::halfPlayer()};
        // The rigs run all three at RBASE 0x20: the players' own RBASE 0
        // would lay R4-R7 over the buses.
        for (Rebuild r : dsprebuild::duckPrograms()) {
            r.words[0] = 0x8108;
            v.push_back(r);
        }
        return v;
    }();
    for (const Rebuild &r : all)
        if (name == r.fullName)
            return r;
    ADD_FAILURE() << "no rebuild " << name;
    return all.front();
}

// The input FIFO 0: status (0x0D0) nonzero while a word is unread, the data
// port (0x0F0) holding the next word.
struct Stream : ADelegateAllow
{
    std::vector<uint16_t> queue;
    size_t head = 0;
    int available = 0;
    dsp3DO *dsp = nullptr;

    uint16_t inStatus(int) { return available > 0 ? 1 : 0; }
    uint16_t outStatus(int) { return 0; }
    uint16_t pop(int)
    {
        --available;
        return head < queue.size() ? queue[head++] : 0;
    }
    void write(int, uint16_t) {}
    void notify(uint16_t, uint16_t) {}
    void bind(dsp3DO &d)
    {
        dsp = &d;
        d.fifoInStatus.bind<&Stream::inStatus>(this);
        d.fifoOutStatus.bind<&Stream::outStatus>(this);
        d.fifoPop.bind<&Stream::pop>(this);
        d.fifoWrite.bind<&Stream::write>(this);
        d.mailboxNotify.bind<&Stream::notify>(this);
    }
    void feed(const std::vector<uint16_t> &words)
    {
        for (uint16_t w : words) {
            if (available == 0)
                dsp->EIRam[0x70] = w;
            else
                queue.push_back(w);
            ++available;
        }
    }
};

// Offset of the 242 layout's word k in a program (the toggled one moves it by 8).
uint32_t shiftOf(const std::string &name) { return name == p250 ? 8 : 0; }

// One player loaded at L (its RBASE 0x20) under RMAP 7 (R8-R10 at I 0x120-0x122,
// R4-R7 at 0x124-0x127); data chains at I 0x140 + i, the stream on FIFO 0,
// the step table at 0x190 (89 IMA steps) and the index table at 0x1F0.
class Duck
{
public:
    FakeFrontend host;
    std::unique_ptr<dsp3DO> dsp;
    Stream stream;
    const Rebuild &r;
    const uint32_t L;
    const uint32_t o;

    explicit Duck(const std::string &name, const dspInstrumentSet &table = empty(), uint32_t at = 0x100)
        : r(duckProgram(name)), L(at), o(shiftOf(name))
    {
        dsp.reset(new dsp3DO("DSP", nullptr, table));
        dsp->reset();
        stream.bind(*dsp);
        std::map<int, uint16_t> placed;
        if (name == p158) {
            placed = {{21, 0x0F0}, {109, stepTableAt}, {136, indexTableAt}};
        } else {
            placed = {{int(o + 60), 0x0D0}, {int(o + 64), 0x0F0}, {int(o + 107), stepTableAt},
                      {int(o + 134), indexTableAt}};
            for (int i = 0; i < 8; ++i)
                placed[int(o) + 22 + 2 * i] = uint16_t(indexTableAt + i);
        }
        std::vector<uint16_t> addresses;
        size_t i = 0;
        for (const dsprebuild::Patch &p : r.patches) {
            if (p.kind != dsprebuild::Field::Data)
                continue;
            uint16_t a = uint16_t(0x140 + i++);
            for (int k : dsprebuild::chainOf(r.words, p.word))
                if (placed.count(k))
                    a = placed[k];
            addresses.push_back(a);
        }
        std::vector<uint16_t> code(1024, 0x8000);
        code[0] = 0x8187;                                 // RMAP 7
        code[1] = uint16_t(0x8400 | L);                   // jump to the player
        const std::vector<uint16_t> w = dsprebuild::loaded(r, L, addresses);
        for (size_t k = 0; k < w.size(); ++k)
            code[L + k] = w[k];
        for (size_t k = 0; k < code.size(); ++k)
            dsp->writeProgramWord(uint16_t(k), code[k]);
        dsp->RMAP = 7;
        for (size_t k = 0; k < 89; ++k)
            dsp->IRam[(stepTableAt + k) & 0xFF] = adpcmmodel::stepTable()[k];
        for (size_t k = 0; k < 8; ++k)
            dsp->IRam[(indexTableAt + k) & 0xFF] = uint16_t(adpcmmodel::indexTable()[k]);
    }
    static const dspInstrumentSet &empty()
    {
        static const dspInstrumentSet none = {nullptr, nullptr, 0};
        return none;
    }

    // The data word of code word k; `at` takes k in the 242 player's layout
    // (moved by 8 in the toggled one); registers and buses.
    uint16_t &word(int k)
    {
        const uint16_t a = dsp->NMem[L + uint32_t(k)] & 0x3FF;
        return a >= 0x100 ? dsp->IRam[a & 0xFF] : dsp->EIRam[a & 0x7F];
    }
    uint16_t &at(int k) { return word(int(o) + k); }
    uint16_t &reg(unsigned n) { return dsp->IRam[dsp->RegAddress(uint16_t(n)) & 0xFF]; }
    uint16_t &bus(unsigned n) { return dsp->IRam[n & 0xFF]; }
    // One call entered at offset e with `spent` clocks of the run gone; the
    // clocks it charged.
    int call(uint32_t e = 0, int spent = 0)
    {
        dsp->CountDown = 10000;
        dsp->tmp_clock = int16_t(10000 + spent);
        dsp->PC = uint16_t(L + e);
        dsp->JustBrunch = 0;
        EXPECT_EQ(((*dsp).*(r.native))(L), 0);
        return 10000 - dsp->CountDown;
    }
    // One sample period through the run loop: the head's counter and cleared
    // buses, then the frame until it sleeps.
    void period(uint16_t counter)
    {
        bus(0x105) = counter;
        bus(0x106) = 0;
        bus(0x107) = 0;
        dsp->pullSample();
    }
};

// One decode as this decoder makes it, by the model's tables and rules: the
// predictor moves by half the model's difference, the index as the model
// moves it; the step left in R4 is the entry at the index before the update.
struct Decoded
{
    int16_t predictor, index, step;
};

Decoded modelDecode(int16_t index, int16_t predictor, unsigned code)
{
    const int16_t step = int16_t(adpcmmodel::stepTable()[size_t(index)]);
    int32_t d = (int32_t(step) * int32_t(2 * (code & 7) + 1)) >> 4;
    if (code & 8)
        d = -d;
    adpcmmodel::State s{step, index, predictor};
    adpcmmodel::decode(s, code);
    return {adpcmmodel::saturate(int32_t(predictor) + d), s.index, step};
}

}  // namespace

// Every code at a spread of indexes and predictors (the rails included),
// through the left decoder (R10 from the test) and the right one (bits 11-8
// of the held word), entered at the left channel (offset 97).
TEST(DspDuckDecoder, EveryCodeAtASpreadOfIndexes)
{
    for (const char *name : {p242, p250}) {
        Duck d(name);
        const uint32_t o = d.o;
        const int16_t indexes[] = {0, 1, 9, 30, 51, 70, 80, 87, 88};
        const int16_t predictors[] = {-32768, -32000, -1, 0, 1, 20000, 32767};
        for (unsigned code = 0; code < 16; ++code)
            for (int16_t index : indexes)
                for (int16_t p : predictors) {
                    SCOPED_TRACE(::testing::Message() << name << " code " << code << " index "
                                                      << index << " predictor " << p);
                    const unsigned other = 15 - code;
                    d.reg(10) = uint16_t(code << 12 | 0x0ABC);
                    d.at(98) = 0x5555;                          // the step is looked up again
                    d.at(100) = uint16_t(index);
                    d.at(102) = uint16_t(p);
                    d.at(53) = uint16_t(other << 8 | 0xF0FF);  // held word: right code
                    d.at(44) = 0;                               // phase 0: bits 11-8
                    d.at(173) = 0x5555;
                    d.at(175) = uint16_t(88 - index);
                    d.at(177) = uint16_t(-p);
                    d.call(o + 97);
                    const Decoded l = modelDecode(index, p, code);
                    const Decoded r = modelDecode(int16_t(88 - index), int16_t(-p), other);
                    ASSERT_EQ(int16_t(d.at(102)), l.predictor);
                    ASSERT_EQ(int16_t(d.at(100)), l.index);
                    ASSERT_EQ(int16_t(d.at(98)), l.step);
                    ASSERT_EQ(int16_t(d.at(177)), r.predictor);
                    ASSERT_EQ(int16_t(d.at(175)), r.index);
                    ASSERT_EQ(int16_t(d.at(173)), r.step);
                    ASSERT_EQ(d.dsp->PC, d.L + o + 241);
                    ASSERT_FALSE(d.dsp->JustBrunch);
                }
    }
}

// The rows that matter: the clips, the index clamps and the sign.
TEST(DspDuckDecoder, EdgeRows)
{
    struct Row
    {
        const char *what;
        unsigned code;
        int16_t index, predictor;
        int16_t wantPredictor, wantIndex;
    };
    const Row rows[] = {
        {"clip at 0x7FFF", 0x7, 88, 30000, 32767, 88},
        {"clip at 0x8000", 0xF, 88, -30000, -32768, 88},
        {"index 87 + 8 is 88 (89 clamps)", 0x7, 87, 0, 27931, 88},
        {"index 88 + 2 stays 88", 0x4, 88, 0, 18431, 88},
        {"index 0 - 1 is 0", 0x1, 0, 0, 1, 0},
        {"index 1 - 1: an exact 0 stays 0", 0x3, 1, 0, 3, 0},
        {"0x8 subtracts step / 16", 0x8, 25, 100, 95, 24},
        {"0x0 adds step / 16", 0x0, 25, 100, 105, 24},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Duck d(p242);
        d.reg(10) = uint16_t(row.code << 12);
        d.at(100) = uint16_t(row.index);
        d.at(102) = uint16_t(row.predictor);
        d.call(97);
        EXPECT_EQ(int16_t(d.at(102)), row.wantPredictor);
        EXPECT_EQ(int16_t(d.at(100)), row.wantIndex);
        const Decoded m = modelDecode(row.index, row.predictor, row.code);
        EXPECT_EQ(m.predictor, row.wantPredictor);
        EXPECT_EQ(m.index, row.wantIndex);
    }
}

namespace {

// A stream the model's encoder made, behind a marker and a header (both
// indexes 0), and the codes it carries.
std::vector<uint16_t> codedStream(size_t words)
{
    std::vector<uint16_t> s = {0xF77F, 0x0000};
    const std::vector<uint16_t> body = adpcmmodel::stream(words, 7);
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The run loop over `periods` periods with the player bound to its native or
// interpreted: the bus words after each period. The 242 and 250 players load
// their step table first (89 periods of load commands), then play.
std::vector<std::pair<uint16_t, uint16_t>> playThroughRunLoop(const std::string &name, bool native,
                                                              int periods)
{
    const Rebuild &r = duckProgram(name);
    adpcmrig::TestTable table(native ? std::vector<const Rebuild *>{&r} : std::vector<const Rebuild *>{});
    Duck d(name, table.set());
    const bool half = name == p158;
    d.stream.feed(codedStream(half ? 1100 : 2200));
    if (half) {
        d.word(6) = 1;          // play
        d.word(12) = 0x8000;    // the first even period reads the marker ahead
        d.word(81) = 0x7FFF;    // gain
        for (int k : {16, 18, 28, 24, 52, 67, 78, 88})
            d.word(k) = 0;
    } else {
        d.at(233) = 0x7FFF;
        d.at(44) = 1;               // the first play period reads a new word
        d.at(53) = 0;
        for (int i = 0; i < 89; ++i)
            d.dsp->IRam[(stepTableAt + i) & 0xFF] = 0xDEAD;
        if (name == p250)
            d.word(2) = 1;
    }
    std::vector<std::pair<uint16_t, uint16_t>> out;
    uint16_t counter = 0;
    d.dsp->RunControl = 1;
    d.dsp->restartNoWait(true);
    if (!half) {
        for (int i = 0; i < 89; ++i) {
            d.at(2) = uint16_t(0x8000 | i);
            d.at(15) = adpcmmodel::stepTable()[size_t(i)];
            d.period(counter++);
            if (name == p250)
                d.period(counter++);
        }
        for (int i = 0; i < 89; ++i)
            EXPECT_EQ(d.dsp->IRam[(stepTableAt + i) & 0xFF], adpcmmodel::stepTable()[size_t(i)]);
        d.at(2) = 1;
    }
    for (int i = 0; i < periods; ++i) {
        d.period(counter++);
        out.push_back({d.bus(0x106), d.bus(0x107)});
    }
    EXPECT_EQ(d.dsp->boundCount, native ? 1 : 0);
    return out;
}

// The bus words of a player that decodes `codes` two channels at a time
// (left then right, from the index 0 and the predictor 0) at full gain.
std::vector<int16_t> modelChannel(const std::vector<unsigned> &codes)
{
    int16_t index = 0, predictor = 0;
    std::vector<int16_t> v;
    for (unsigned c : codes) {
        const Decoded m = modelDecode(index, predictor, c);
        index = m.index;
        predictor = m.predictor;
        v.push_back(dspcall::times(predictor, 0x7FFF));
    }
    return v;
}

}  // namespace

// 2,000 periods of a model-encoded stream: the native and the interpreter
// give the same bus words; the 242 player's words are the model's frames.
TEST(DspDuckStream, RunLoopNativeAsInterpreted)
{
    for (const char *name : {p242, p250, p158}) {
        SCOPED_TRACE(name);
        const auto interpreted = playThroughRunLoop(name, false, 2000);
        const auto native = playThroughRunLoop(name, true, 2000);
        ASSERT_EQ(native.size(), interpreted.size());
        for (size_t i = 0; i < native.size(); ++i)
            ASSERT_EQ(native[i], interpreted[i]) << "period " << i;
        int moving = 0;
        for (size_t i = 1; i < native.size(); ++i)
            moving += native[i] != native[i - 1];
        EXPECT_GT(moving, 900);
        if (std::string(name) == p242) {
            // Frames: bits 15-12 left, 11-8 right, then 7-4 and 3-0.
            const std::vector<uint16_t> body = adpcmmodel::stream(1000, 7);
            std::vector<unsigned> left, right;
            for (uint16_t w : body) {
                left.push_back(w >> 12);
                right.push_back((w >> 8) & 15);
                left.push_back((w >> 4) & 15);
                right.push_back(w & 15);
            }
            const std::vector<int16_t> l = modelChannel(left), r = modelChannel(right);
            for (size_t i = 0; i < native.size(); ++i) {
                ASSERT_EQ(int16_t(native[i].first), l[i]) << "period " << i;
                ASSERT_EQ(int16_t(native[i].second), r[i]) << "period " << i;
            }
        }
    }
}

// Commands of the 242 and 250 players: 0 writes the phase and the two stop
// words only, and still adds gain x the held predictors; a load fills one
// step entry and resets the index table and the predictors. Every call
// copies the command to EO 0x309.
TEST(DspDuckCommands, StopAndLoad)
{
    struct Row
    {
        uint16_t command;
        int entry;              // step entry written, -1 for none
    };
    const Row rows[] = {{0x0000, -1}, {0x8000, 0}, {0x8005, 5}, {0x8058, 88}};
    for (const char *name : {p242, p250})
        for (const Row &row : rows) {
            SCOPED_TRACE(::testing::Message() << name << " command " << row.command);
            Duck d(name);
            std::mt19937 rng(row.command);
            for (int k = 0x40; k < 0x60; ++k)
                d.dsp->IRam[k] = uint16_t(rng());
            if (d.o)
                d.word(2) = 1;                                  // this call decodes
            for (int i = 0; i < 8; ++i)
                d.at(22 + 2 * i) = uint16_t(0x100 + i);
            d.at(2) = row.command;
            d.at(15) = 0x4321;
            d.at(233) = 0x4000;                                 // gain 0.5
            d.at(38) = 1000;
            d.at(40) = uint16_t(-3000);
            d.bus(0x106) = 7;
            d.bus(0x107) = 9;
            const std::vector<uint16_t> before(d.dsp->IRam, d.dsp->IRam + 256);
            d.call();
            std::map<uint16_t, uint16_t> want;                  // I word -> value
            if (row.entry < 0) {
                want[uint16_t(&d.at(44) - d.dsp->IRam)] = 1;
                want[uint16_t(&d.at(46) - d.dsp->IRam)] = 1;
                want[uint16_t(&d.at(48) - d.dsp->IRam)] = 0;
                want[0x06] = uint16_t(7 + 500);
                want[0x07] = uint16_t(9 - 1500);
            } else {
                want[uint16_t((stepTableAt + row.entry) & 0xFF)] = 0x4321;
                want[uint16_t(&d.at(19) - d.dsp->IRam)] = 0xFFFF;
                const int16_t table[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
                for (int i = 0; i < 8; ++i)
                    want[uint16_t((indexTableAt + i) & 0xFF)] = uint16_t(table[i]);
                want[uint16_t(&d.at(38) - d.dsp->IRam)] = 0;
                want[uint16_t(&d.at(40) - d.dsp->IRam)] = 0;
                want[0x06] = 7;
                want[0x07] = 9;
                want[0x20] = uint16_t(stepTableAt + row.entry);  // R8
            }
            if (d.o)
                want[uint16_t(&d.word(2) - d.dsp->IRam)] = 0;   // the toggle
            for (int k = 0; k < 256; ++k) {
                const auto it = want.find(uint16_t(k));
                EXPECT_EQ(d.dsp->IRam[k], it == want.end() ? before[size_t(k)] : it->second)
                    << "I word " << k;
            }
            EXPECT_EQ(d.dsp->EORam[0x09], row.command);
            EXPECT_EQ(d.dsp->PC, d.L + d.o + 241);
        }
}

// The toggled player decodes on every second call; between, it only adds
// the held predictors (and leaves EO 0x309 alone).
TEST(DspDuckCommands, ToggleSkipsEverySecondCall)
{
    Duck d(p250);
    d.word(2) = 0;
    d.at(2) = 0;                       // stop: a decoding call changes the phase
    d.at(233) = 0x7FFF;
    d.at(38) = 100;
    d.at(40) = 200;
    d.dsp->EORam[0x09] = 0xAAAA;
    d.at(44) = 0;
    d.bus(0x106) = 0;
    d.bus(0x107) = 0;
    const int skipClocks = d.call();
    EXPECT_EQ(d.word(2), 1);
    EXPECT_EQ(d.at(44), 0);
    EXPECT_EQ(d.dsp->EORam[0x09], 0xAAAA);
    EXPECT_EQ(d.bus(0x106), 99);
    EXPECT_EQ(d.bus(0x107), 199);
    EXPECT_EQ(skipClocks, 1 + 3 + 3 + 1 + 1 + 1 + 4 + 4);
    d.call();
    EXPECT_EQ(d.word(2), 0);
    EXPECT_EQ(d.at(44), 1);
    EXPECT_EQ(d.dsp->EORam[0x09], 0);
    EXPECT_EQ(d.bus(0x106), 198);
}

// The half-rate player: a command of 0 or less adds nothing on even periods
// and leaves by its end; odd periods add the held predictors whatever the
// command. A positive command on an even period calls the decoder.
TEST(DspDuckHalfRate, CommandAndParity)
{
    struct Row
    {
        int16_t command;
        uint16_t counter;
        bool adds, calls;
    };
    const Row rows[] = {
        {0, 0, false, false},      {-5, 2, false, false}, {-32768, 4, false, false},
        {0, 1, true, false},       {-5, 3, true, false},  {1, 7, true, false},
        {1, 0, false, true},       {0x7FFF, 6, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "command " << row.command << " counter " << row.counter);
        Duck d(p158);
        d.word(6) = uint16_t(row.command);
        d.word(81) = 0x4000;
        d.word(97) = 1000;          // predictor B
        d.word(101) = uint16_t(-2000);   // predictor A
        d.bus(0x105) = row.counter;
        d.bus(0x106) = 10;
        d.bus(0x107) = 20;
        d.call();
        EXPECT_EQ(d.bus(0x106), row.adds ? 510 : 10);
        EXPECT_EQ(d.bus(0x107), uint16_t(row.adds ? 20 - 1000 : 20));
        EXPECT_TRUE(d.dsp->JustBrunch);
        EXPECT_EQ(d.dsp->PC, row.calls ? d.L + 105 : d.L + 156);
        if (row.calls) {
            EXPECT_EQ(d.dsp->LR, d.L + 54);
        }
    }
}

// A full even period by its calls: out at the call to 105, in at 105, back
// at 54 by the return, the second call, in at 105, back at 69, out at the end;
// the same words as one interpreted run of the period.
TEST(DspDuckHalfRate, CallsReenterAtTheReturnPoints)
{
    const auto setUp = [](Duck &d) {
        d.word(6) = 1;
        d.word(12) = 0x8000;        // phase 0 after the toggle: a new held word
        d.word(16) = 0x5A3C;        // read ahead
        d.word(18) = 0;
        d.word(28) = 20;
        d.word(24) = 40;
        d.word(52) = 100;
        d.word(67) = uint16_t(-100);
        d.word(78) = 0;
        d.word(88) = 0;
        d.word(81) = 0x7FFF;
        d.bus(0x105) = 2;
        d.bus(0x106) = 0;
        d.bus(0x107) = 0;
    };
    Duck d(p158);
    setUp(d);
    const uint32_t path[][2] = {{0, 105}, {105, 54}, {54, 105}, {105, 69}, {69, 156}};
    for (const auto &step : path) {
        d.call(step[0]);
        EXPECT_EQ(d.dsp->PC, d.L + step[1]) << "entered at " << step[0];
        EXPECT_TRUE(d.dsp->JustBrunch);
    }
    EXPECT_EQ(d.dsp->Prefetch, d.dsp->NMem[d.L + 96]);
    // Held word 0x5A3C: A decodes 0xA, B 0x5.
    const Decoded a = modelDecode(20, 100, 0xA), b = modelDecode(40, -100, 0x5);
    EXPECT_EQ(int16_t(d.word(52)), a.predictor);
    EXPECT_EQ(int16_t(d.word(28)), a.index);
    EXPECT_EQ(int16_t(d.word(67)), b.predictor);
    EXPECT_EQ(int16_t(d.word(24)), b.index);
    EXPECT_EQ(d.word(15), 0x5A3C);
    // Right bus: (new A / 2 + previous A / 2) x gain; previous A = new A.
    EXPECT_EQ(int16_t(d.bus(0x107)), dspcall::times(int16_t(a.predictor >> 1), 0x7FFF));
    EXPECT_EQ(int16_t(d.word(78)), a.predictor);

    Duck i(p158);
    setUp(i);
    i.dsp->RBASE = 0;
    i.dsp->PC = uint16_t(i.L + 1);
    i.dsp->Prefetch = i.dsp->NMem[i.L];
    i.dsp->JustBrunch = 0;
    i.dsp->Work = 1;
    i.dsp->RunControl = 1;
    i.dsp->CountDown = 10000;
    const auto at = [&] { return uint32_t(i.dsp->JustBrunch ? i.dsp->PC : i.dsp->PC - 1); };
    for (int n = 0; n < 2000 && at() != i.L + 156; ++n)
        i.dsp->step();
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(d.dsp->IRam[k], i.dsp->IRam[k]) << "I word " << k;
}

// The marker is never decoded; the header's high byte is the left (B) index,
// shifted arithmetically by the 242 and 250 players and logically by the
// half-rate one, its low byte the right (A) index.
TEST(DspDuckMarker, HeaderIndexes)
{
    for (const char *name : {p242, p250}) {
        SCOPED_TRACE(name);
        Duck d(name);
        if (d.o)
            d.word(2) = 1;
        d.at(2) = 1;
        d.at(44) = 1;               // toggles to 0: a new word is due
        d.at(38) = 1234;
        d.at(40) = 4321;
        d.at(53) = 0x7777;
        d.stream.feed({0xF77F, 0x9A05});
        d.call();                   // the marker, the header, then the wait at 59
        EXPECT_EQ(d.at(81), 0xFF9A);
        EXPECT_EQ(d.at(85), 0x0005);
        EXPECT_EQ(d.at(38), 1234);
        EXPECT_EQ(d.at(40), 4321);
        EXPECT_EQ(d.at(53), 0x7777);    // nothing held
        EXPECT_EQ(d.dsp->PC, d.L + d.o + 59);
    }
    // Half rate: the marker read ahead sets the flag; the next even period
    // takes the header and the word after it, and decodes that word with
    // index B = 0x9A (clamped to 88 by the update) and index A = 5.
    Duck h(p158);
    h.word(6) = 1;
    h.word(12) = 0;              // to 0x8000: read ahead
    h.word(18) = 0;
    h.word(81) = 0x7FFF;
    h.stream.feed({0xF77F, 0x9A05, 0x2100});
    h.call();
    EXPECT_EQ(h.word(16), 0xF77F);
    EXPECT_EQ(h.word(18), 1);
    EXPECT_EQ(h.dsp->PC, h.L + 105);
    h.bus(0x105) = 2;
    h.call();                    // phase 0: the header
    EXPECT_EQ(h.bus(0x102), 0x9A05);
    EXPECT_EQ(h.word(24), 0x009A);
    EXPECT_EQ(h.word(28), 0x0005);
    EXPECT_EQ(h.word(15), 0x2100);
    EXPECT_EQ(h.word(18), 0);
    h.word(45) = 0x5555;
    h.call(105);                 // A: code 1 at index 5
    h.call(54);
    h.call(105);                 // B: code 2 at index 0x9A
    h.call(69);
    EXPECT_EQ(int16_t(h.word(28)), modelDecode(5, 0, 1).index);
    EXPECT_EQ(h.word(24), 88);
}

// A starved stream: the wait loop returns at the first turn past 568 clocks
// with PC at the loop, JustBrunch set and the word after its branch
// prefetched; fed and entered there, it ends as an uninterrupted call does.
TEST(DspDuckStream, StarvedWaitStopsAndResumes)
{
    struct Row
    {
        const char *name;
        std::vector<uint16_t> first, rest;
        uint32_t loop;              // the 242 layout's loop offset
    };
    const Row rows[] = {
        {p242, {}, {0x1234}, 59},
        {p242, {0xF77F}, {0x2010, 0xC3A5}, 71},
        {p242, {0xF77F, 0x2010}, {0xC3A5}, 59},
        {p250, {}, {0x1234}, 59},
        {p250, {0xF77F}, {0x2010, 0xC3A5}, 71},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.name << " loop " << row.loop);
        const auto setUp = [](Duck &d) {
            if (d.o)
                d.word(2) = 1;
            d.at(2) = 1;
            d.at(44) = 1;
            d.at(233) = 0x7FFF;
            d.at(81) = 10;
            d.at(85) = 20;
            d.bus(0x106) = 0;
            d.bus(0x107) = 0;
        };
        Duck whole(row.name);
        setUp(whole);
        std::vector<uint16_t> all = row.first;
        all.insert(all.end(), row.rest.begin(), row.rest.end());
        whole.stream.feed(all);
        whole.call();
        ASSERT_FALSE(whole.dsp->JustBrunch);

        Duck d(row.name);
        setUp(d);
        d.stream.feed(row.first);
        const int clocks = d.call(0, 100);
        const uint32_t loop = d.o + row.loop;
        EXPECT_EQ(d.dsp->PC, d.L + loop);
        EXPECT_TRUE(d.dsp->JustBrunch);
        EXPECT_EQ(d.dsp->Prefetch, d.dsp->NMem[d.L + loop + 4]);
        // Spent at the test (the refetch charged after it): past 568, and
        // not one turn (5 clocks) earlier.
        const int spent = 100 + clocks - 1;
        EXPECT_GT(spent, 568);
        EXPECT_LE(spent - 5, 568);
        // A second run still waits.
        d.call(loop);
        EXPECT_EQ(d.dsp->PC, d.L + loop);
        d.stream.feed(row.rest);
        d.call(loop);
        EXPECT_FALSE(d.dsp->JustBrunch);
        EXPECT_EQ(d.dsp->PC, d.L + d.o + 241);
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(d.dsp->IRam[k], whole.dsp->IRam[k]) << "I word " << k;
        EXPECT_EQ(d.dsp->Y, whole.dsp->Y);
    }
}

// The half-rate player at every entry against the interpreter, 10,000 random
// states each (memories, registers, flags, FIFO words, data addresses).
TEST(DspDuckHalfRate, AsInterpretedAtEveryEntry)
{
    const Rebuild &r = duckProgram(p158);
    dspdiff::Rig<> rig;
    std::mt19937 rng(158);
    const uint32_t n = uint32_t(r.words.size());
    std::vector<uint32_t> entries = {0};
    entries.insert(entries.end(), r.entries.begin(), r.entries.end());
    for (uint32_t e : entries)
        for (int i = 0; i < 10000; ++i) {
            const uint32_t L = rng() % (1024 - n + 1);
            std::vector<uint16_t> addresses;
            for (size_t k = 0; k < dsprebuild::dataCount(r); ++k)
                addresses.push_back(uint16_t(rng()));
            rig.run(r.native, dsprebuild::loaded(r, L, addresses), L, e, n - 2, rng, 31,
                    "entry " + std::to_string(e) + " at " + std::to_string(L), [&](dsp3DO &d) {
                        if (i % 2)
                            d.IRam[0x05] &= 0xFFFE;     // even periods half of the time
                    });
            if (::testing::Test::HasFailure())
                return;
        }
}

// No record binds the half-rate player and its rebuild does not carry its
// name; the two others are bound on their proven words.
TEST(DspDuckNames, RebuildsAreDormant)
{
    const dspInstrumentSet &t = dspBuiltinInstruments();
    const std::vector<Rebuild> players = dsprebuild::duckPrograms();
    ASSERT_EQ(players.size(), 2u);
    for (const Rebuild &r : players) {
        EXPECT_EQ(dsprebuild::fullNameOf(r.program, r.words), r.fullName);
        int32_t bound = 0;
        for (int32_t i = 0; i < t.count; ++i)
            bound += std::string(t.records[i].name) == r.fullName;
        EXPECT_EQ(bound, 1) << r.fullName;
    }
    for (const char *name : {p158}) {
        const Rebuild &r = duckProgram(name);
        EXPECT_NE(dsprebuild::fullNameOf(r.program, r.words), r.fullName);
        EXPECT_EQ(r.words.size(), std::stoul(std::string(name).substr(13, 3)));
        for (int32_t i = 0; i < t.count; ++i)
            EXPECT_NE(std::string(t.records[i].name), name);
    }
}
