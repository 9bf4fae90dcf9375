// Recognition of known DSP programs (synthetic tables) and native binding.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dsp_asm.h"

using namespace dspasm;

namespace {

// A DSP whose natives log their calls and end the program the way a
// generated native does.
class LoggingDsp : public dsp3DO
{
public:
    using dsp3DO::dsp3DO;

    struct Call { std::string which; uint16_t pc; uint32_t location; };
    std::vector<Call> calls;

    int nativeAdd(uint32_t location) { return finish("add", location, 4); }
    int nativeSub(uint32_t location) { return finish("sub", location, 2); }

private:
    int finish(const char *which, uint32_t location, uint32_t size)
    {
        calls.push_back({which, PC, location});
        IRam[0x50] = uint16_t(IRam[0x50] + 1);
        DSPPCNT = int16_t(DSPPCNT - 7);
        nrc = NMem[location + size];
        PC = uint16_t(location + size + 1);
        return 0;
    }
};

std::string text(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

// ---- table A: order of trying -------------------------------------------------
const uint32_t patLong[] = {0x1100, 0xFFFF, 0x2200, 0xFFFF, 0x3300, 0xFFFF, 0x4400, 0xFFFF};
const uint32_t patAlpha[] = {0x5000, 0xFFFF, 0x6000, 0xFC00, 0x7000, 0xFFFF, 0x7100, 0xFFFF};
const uint32_t patGamma[] = {0x5000, 0xFFFF, 0x6123, 0xFFFF, 0x7000, 0xFFFF, 0x7100, 0xFFFF};
const uint32_t patMon[] = {0x1100, 0xFFFF, 0x2200, 0xFFFF};
const dsp_3do_static_table recordsA[] = {
    {patLong, "long_6_L", 0, 4},
    {patAlpha, "alpha_6_A", 0, 4},
    {patAlpha, "beta_6_B", 0, 4},     // identical to alpha
    {patGamma, "gamma_6_C", 0, 4},    // a narrower form of alpha
    {patMon, "mon_4_M", 0, 2},        // its key path already exists (long)
    {patMon, "thru_4_T", 0, 2},       // identical to mon
};
const dspInstrumentSet tableA = {recordsA, nullptr, 6};

// ---- table B: relocations ------------------------------------------------------
const uint32_t patRel[] = {0x1000, 0xFFFF, 0x8005, 0x1FC00, 0x2000, 0xFFFF};
const uint32_t patChain[] = {0x3000, 0xFFFF, 0x4003, 0x2FC00, 0x5000, 0xFFFF,
                             0x4005, 0xFC00, 0x6000, 0xFFFF, 0x4000, 0xFC00};
const uint32_t patBadChain[] = {0x7000, 0xFFFF, 0x4001, 0x2FC00, 0x7100, 0xFFFF};   // links to itself
const dsp_3do_static_table recordsB[] = {
    {patRel, "rel_5_R", 0, 3},
    {patChain, "chain_8_K", 0, 6},
    {patBadChain, "bad_5_B", 0, 3},
};
const dspInstrumentSet tableB = {recordsB, nullptr, 3};

// ---- table C: natives and entries ----------------------------------------------
const uint32_t patAdd[] = {0x1000, 0xFFFF, 0x2000, 0xFC00, 0x3000, 0xFFFF, 0x4000, 0xFFFF};
const uint32_t patSub[] = {0x8000, 0xFFFF, 0x1234, 0xFFFF};
const uint32_t entriesAdd[] = {0, 2, 0};
const uint32_t entriesSub[] = {0};
const dsp_3do_static_table recordsC[] = {
    {patAdd, "add_6_X", 6, 4},
    {patSub, "sub_4_Y", 4, 2},
};
const dspInstrumentNative nativesC[] = {
    {static_cast<dspNativeFn>(&LoggingDsp::nativeAdd), entriesAdd, 3},
    {static_cast<dspNativeFn>(&LoggingDsp::nativeSub), entriesSub, 1},
};
const dspInstrumentSet tableC = {recordsC, nativesC, 2};

class DspRecognition : public ::testing::Test
{
protected:
    FakeFrontend host;
    std::unique_ptr<LoggingDsp> dsp;

    void make(const dspInstrumentSet &table)
    {
        dsp.reset(new LoggingDsp("DSP", nullptr, table));
        dsp->reset();
    }
    void put(uint32_t at, const std::vector<uint16_t> &words)
    {
        for (uint16_t w : words)
            dsp->NMem[at++] = w;
    }
    const char *matchName(uint32_t s, const dspInstrumentSet &t)
    {
        const int p = dsp->matchProgram(s);
        return p < 0 ? "" : t.records[p].name;
    }
};

}  // namespace

TEST_F(DspRecognition, OrderOfTryingFollowsTheTrie)
{
    make(tableA);
    struct Row { std::vector<uint16_t> code; const char *name; };
    const Row rows[] = {
        {{0x1100, 0x2200, 0x3300, 0x4400, 0x0000, 0x8000}, "long_6_L"},
        {{0x5000, 0x6155, 0x7000, 0x7100, 0x0000, 0x8000}, "alpha_6_A"},   // beta is identical
        {{0x5000, 0x6123, 0x7000, 0x7100, 0x1234, 0x8000}, "alpha_6_A"},   // gamma's code
        {{0x1100, 0x2200, 0x0000, 0x8000}, "thru_4_T"},                     // same node: last first
        {{0x5000, 0x6555, 0x7000, 0x7100, 0x0000, 0x8001}, ""},             // no terminator
        {{0x5000, 0x6555, 0x7001, 0x7100, 0x0000, 0x8000}, ""},
    };
    for (const Row &r : rows) {
        for (uint32_t s : {0u, 0x123u}) {
            put(s, r.code);
            EXPECT_STREQ(matchName(s, tableA), r.name) << "row " << (&r - rows) << " at " << s;
        }
    }
}

TEST_F(DspRecognition, TerminatorAndEndOfMemory)
{
    make(tableA);
    const std::vector<uint16_t> code = {0x1100, 0x2200, 0x3300, 0x4400};
    // Whatever the word after the pattern holds, only s + n + 1 is checked.
    for (uint16_t after : {0x0000, 0x8000, 0xFFFF}) {
        put(0x40, code);
        put(0x44, {after, 0x8000});
        EXPECT_STREQ(matchName(0x40, tableA), "long_6_L");
        put(0x44, {0x8000, after == 0x8000 ? uint16_t(0) : after});
        EXPECT_STREQ(matchName(0x40, tableA), "");
    }
    // A program of size n fits at 1024 - n, not above.
    put(1020, code);
    put(1024, {0, 0x8000});
    EXPECT_STREQ(matchName(1020, tableA), "long_6_L");
    put(1021, code);
    put(1025, {0, 0x8000});
    EXPECT_STREQ(matchName(1021, tableA), "");
    EXPECT_EQ(dsp->matchProgram(1024), -1);
}

TEST_F(DspRecognition, RelocatedAddressesAndOperandChains)
{
    make(tableB);
    struct Row { uint32_t s; std::vector<uint16_t> code; const char *name; };
    const Row rows[] = {
        {0x10, {0x1000, 0x8015, 0x2000, 0, 0x8000}, "rel_5_R"},      // 5 + 0x10
        {0x10, {0x1000, 0x8005, 0x2000, 0, 0x8000}, ""},             // not relocated
        {0x00, {0x1000, 0x8005, 0x2000, 0, 0x8000}, "rel_5_R"},
        {0x3FA, {0x1000, 0x83FF, 0x2000, 0, 0x8000}, "rel_5_R"},     // 5 + 0x3FA fits
        {0x3FB, {0x1000, 0x8000, 0x2000, 0, 0x8000}, ""},            // 0x400 would wrap to 0
        {0x3FB, {0x1000, 0x83FF, 0x2000, 0, 0x8000}, ""},
        {0x20, {0x3000, 0x4123, 0x5000, 0x4123, 0x6000, 0x4123, 0, 0x8000}, "chain_8_K"},
        {0x20, {0x3000, 0x4000, 0x5000, 0x4000, 0x6000, 0x4000, 0, 0x8000}, "chain_8_K"},
        {0x20, {0x3000, 0x4123, 0x5000, 0x4123, 0x6000, 0x4124, 0, 0x8000}, ""},
        {0x20, {0x3000, 0x4123, 0x5000, 0x4122, 0x6000, 0x4123, 0, 0x8000}, ""},
        {0x20, {0x7000, 0x4001, 0x7100, 0, 0x8000}, ""},              // broken chain: no match, no hang
    };
    for (const Row &r : rows) {
        for (uint32_t i = 0; i < 12; ++i)
            dsp->NMem[r.s + i] = 0;
        put(r.s, r.code);
        EXPECT_STREQ(matchName(r.s, tableB), r.name) << "row " << (&r - rows);
    }
}

TEST_F(DspRecognition, BindingListsAndDispatchesNatives)
{
    make(tableC);
    put(0, {jump(0x12), NOP});
    put(0x10, {0x1000, 0x2155, 0x3000, 0x4000, SLEEP, 0x8000});
    // sub at 0x15 would overlap add's terminator: never a start. A copy at 0x30 binds.
    put(0x16, {0x1234, 0, 0x8000});
    put(0x30, {0x8000, 0x1234, 0, 0x8000});
    dsp->RunControl = 1;
    dsp->restartNoWait(true);
    dsp->pullSample();
    EXPECT_EQ(text(dsp->instrumentsText()),
              "DSP Instruments:\n\tadd_6_X\t => 0x10 ... 0x15\n\tsub_4_Y\t => 0x30 ... 0x33\n");
    ASSERT_EQ(dsp->calls.size(), 1u);
    EXPECT_EQ(dsp->calls[0].which, "add");
    EXPECT_EQ(dsp->calls[0].pc, 0x12);               // entered at its entry offset
    EXPECT_EQ(dsp->calls[0].location, 0x10u);        // with the program's start
    EXPECT_FALSE(dsp->Work);                         // the word after the program: Sleep
    EXPECT_EQ(dsp->PC, 0x15);
    // jump 1, refill 1, native 7, Sleep 1
    EXPECT_EQ(dsp->batchStart - dsp->CountDown, 10);
    EXPECT_EQ(dsp->ComputeWait, 0);

    // Binding records: start, entry, free bits, the word after, the terminator.
    EXPECT_TRUE(dsp->nativeSlots[0x10].native);
    EXPECT_TRUE(dsp->nativeSlots[0x12].native);
    EXPECT_FALSE(dsp->nativeSlots[0x11].native);
    EXPECT_EQ(dsp->nativeSlots[0x12].location, 0x10);
    EXPECT_EQ(dsp->nativeSlots[0x10].freeBits, 0);
    EXPECT_EQ(dsp->nativeSlots[0x11].freeBits, 0x3FF);
    EXPECT_EQ(dsp->nativeSlots[0x14].freeBits, 0xFFFF);
    EXPECT_EQ(dsp->nativeSlots[0x15].freeBits, 0);

    // Entering at the start: a jump lands in the slot, the refill fetches word
    // 0x10, and the native takes over before it runs.
    dsp->calls.clear();
    put(0, {jump(0x10)});
    dsp->restartNoWait(true);
    dsp->pullSample();
    ASSERT_EQ(dsp->calls.size(), 1u);
    EXPECT_EQ(dsp->calls[0].pc, 0x10);

    // Right after a taken branch the refill comes first: a jump to 0x11 has
    // PC - 1 = 0x10 bound but runs the interpreter from 0x11.
    dsp->calls.clear();
    put(0, {jump(0x11)});
    dsp->restartNoWait(true);
    dsp->pullSample();
    EXPECT_TRUE(dsp->calls.empty());
    EXPECT_FALSE(dsp->Work);               // the interpreter ran into a Sleep
}

TEST_F(DspRecognition, ProgramAtZeroAndEmptyDefaultTable)
{
    make(tableC);
    put(0, {0x1000, 0x2000, 0x3000, 0x4000, SLEEP, 0x8000});
    dsp->RunControl = 1;
    dsp->pullSample();
    EXPECT_EQ(text(dsp->instrumentsText()), "DSP Instruments:\n\tadd_6_X\t => 0x0 ... 0x5\n");
    EXPECT_EQ(dsp->calls.size(), 1u);

}

TEST_F(DspRecognition, ListedAddressesInUpperCaseHex)
{
    make(tableC);
    put(0x3AA, {0x1000, 0x2000, 0x3000, 0x4000, SLEEP, 0x8000});
    put(0x3FA, {0x8000, 0x1234, 0, 0x8000});
    dsp->codeChanged = true;
    dsp->bindPrograms();
    EXPECT_EQ(text(dsp->instrumentsText()),
              "DSP Instruments:\n\tadd_6_X\t => 0x3AA ... 0x3AF\n\tsub_4_Y\t => 0x3FA ... 0x3FD\n");
}

TEST(DspRecognitionDefault, UnknownCodeBindsNothing)
{
    FakeFrontend host;
    dsp3DO dsp("DSP", nullptr);
    dsp.reset();
    dsp.NMem[0] = 0x1000;
    dsp.RunControl = 1;
    dsp.pullSample();
    EXPECT_EQ(text(dsp.instrumentsText()), "DSP Instruments:\n");
    EXPECT_EQ(dsp.instruments.count(), dspBuiltinInstruments().count);
    EXPECT_EQ(dsp.matchProgram(0), -1);
}

TEST_F(DspRecognition, KeepOrDropOnProgramStores)
{
    make(tableC);
    put(0x10, {0x1000, 0x2155, 0x3000, 0x4000, SLEEP, 0x8000});
    dsp->RunControl = 1;
    dsp->pullSample();
    ASSERT_FALSE(dsp->codeChanged);

    struct Row { uint16_t word; uint16_t value; bool drops; };
    const Row rows[] = {
        {0x11, 0x23FF, false},   // operand bits of a 0xFC00 word
        {0x11, 0x2400, true},    // its top six bits
        {0x10, 0x1000, true},    // a fixed word, even unchanged
        {0x14, 0xABCD, false},   // the word after the program
        {0x15, 0x8000, true},    // the terminator, even unchanged
        {0x40, SLEEP, true},     // outside every program
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.word);
        dsp->codeChanged = false;
        dsp->writeProgramWord(r.word, r.value);
        EXPECT_EQ(dsp->NMem[r.word], r.value);
        EXPECT_EQ(dsp->codeChanged, r.drops);
        put(0x10, {0x1000, 0x2155, 0x3000, 0x4000, SLEEP, 0x8000});
    }
}

TEST_F(DspRecognition, RescanOnlyAfterACodeChange)
{
    make(tableC);
    put(0x10, {0x1000, 0x2155, 0x3000, 0x4000, SLEEP, 0x8000});
    dsp->RunControl = 1;
    dsp->pullSample();
    const std::string bound = text(dsp->instrumentsText());

    // Changed behind the binding's back: no rescan, the binding stays.
    dsp->NMem[0x10] = 0x1001;
    for (int i = 0; i < 3; ++i)
        dsp->pullSample();
    EXPECT_EQ(text(dsp->instrumentsText()), bound);
    EXPECT_TRUE(dsp->nativeSlots[0x10].native);

    // A store that drops the bindings rescans at the next batch.
    dsp->writeProgramWord(0x10, 0x1001);
    dsp->pullSample();
    EXPECT_EQ(text(dsp->instrumentsText()), "DSP Instruments:\n");
    EXPECT_FALSE(dsp->nativeSlots[0x10].native);
    EXPECT_EQ(dsp->nativeSlots[0x11].freeBits, 0);

    // Reset and restore rebind whatever the memory holds.
    put(0x10, {0x1000, 0x2155, 0x3000, 0x4000, SLEEP, 0x8000});
    ATHash<AString, AData> saved;
    saved.insert("NMem", AData(dsp->NMem, sizeof dsp->NMem));
    EXPECT_TRUE(dsp->restoreState(saved, 0));
    dsp->pullSample();
    EXPECT_EQ(text(dsp->instrumentsText()), bound);
}

TEST_F(DspRecognition, TableStructures)
{
    make(tableC);
    // The mask common to every program at each position.
    EXPECT_EQ(dsp->commonMask[0], 0xFFFF);
    EXPECT_EQ(dsp->commonMask[1], 0xFC00);
    EXPECT_EQ(dsp->commonMask[2], 0xFFFF);
    EXPECT_EQ(dsp->commonMask[1023], 0xFFFF);
    EXPECT_EQ(dsp->instruments.count(), 2);
    // Entries after the placeholder, in list order (0 included).
    ATArray<unsigned int> e = dsp->instruments_entries.values("add_6_X");
    ASSERT_EQ(e.length(), 2);
    EXPECT_EQ(e.at(0), 2u);
    EXPECT_EQ(e.at(1), 0u);
    EXPECT_EQ(dsp->instruments_entries.values("sub_4_Y").length(), 0);

    // Recording rule: a new node takes the program, an existing child leaves
    // it in the node the key leaves from.
    dspTrieNode root;
    dspTrieNode *a = root.insert(1, 7);
    EXPECT_EQ(a->programs.length(), 1);
    EXPECT_EQ(root.insert(1, 8), a);
    EXPECT_EQ(root.programs.length(), 1);
    EXPECT_EQ(root.programs.at(0), 8);
    EXPECT_EQ(root.insert(2, -1)->programs.length(), 0);
    EXPECT_EQ(root.child(3), nullptr);
    EXPECT_EQ(root.child(1), a);
}
