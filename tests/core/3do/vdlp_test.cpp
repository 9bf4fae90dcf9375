// VDLP: display list fetch, line capture and change tracking, the software
// picture (colour rule, margins, runs, modes, the 2 x 2 rule) and the
// hardware path's render lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vdlp_rig.h"

using namespace chiprig;
using namespace vdlprig;

namespace {

// Same list and frame-buffer addresses as the golden tests.
constexpr uint32_t List = 0x2F0000;
constexpr uint32_t Fb = 0x240000;
// The second entry of simpleList starts 0x40 bytes after the first, past its 16 bytes.
constexpr uint32_t Entry = List + 0x40;

// Shader support is set before the VDLP is built because the constructor sets up the host's
// program and uniforms.
struct Rig
{
    explicit Rig(bool pal = false, bool shaders = true)
    {
        fe.shadersSupported = shaders;
        v = new vdlp3DO("VDLP", &root, mem.vram(), pal, 0);   // owned by root
    }
    int field() { return runField(*v, v->pal ? 312 : 262); }
    // Blank lines up to the first visible one, then one entry (at Entry) for
    // the rest of the field: frame buffer fb of the width of `modulo`, so
    // frame-buffer line y is record y.
    void simpleList(int modulo = 0, std::vector<uint32_t> words = {}, uint32_t flags = 0, uint32_t fb = Fb)
    {
        // The first entry has no flags, so it only counts the blank lines. The second takes frame
        // buffer fb with DMA, CurrOver and PrevOver plus `flags`, and loops back to List.
        mem.entry(List, dmaWord(v->firstVisibleLine(), 0, modulo, 0), 0, 0, Entry);
        mem.entry(Entry, dmaWord(300, int(words.size()), modulo,
                                 vdlp3DO::EnDMA | vdlp3DO::CurrOver | vdlp3DO::PrevOver | flags),
                  fb, fb, List, words);
        v->setHeadVDL(List);
    }
    // 0x00BBGGRR of the picture buffer at (x, y).
    uint32_t rgb(int x, int y) const
    {
        // Rows are twice as wide in the interpolated mode, and each pixel is three bytes: red,
        // green, blue.
        const int W = v->visibleWidth() * (v->isInterpolated() ? 2 : 1);
        const uint8_t *p = v->picture + (size_t(y) * size_t(W) + size_t(x)) * 3;
        // Bytes 0x10, 0x20, 0x30 give 0x302010.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }

    FakeFrontend fe;
    SurfaceRoot root;
    Memory mem;
    vdlp3DO *v = nullptr;
};

// Widens 5 bits to 8 by repeating the top bits: 31 gives 0xF8 | 0x07 = 0xFF, 2 gives 0x10.
uint8_t rampAt(int j) { return uint8_t((j << 3) | (j >> 2)); }

}  // namespace

// ---- device ----------------------------------------------------------------------------

TEST(VdlpDevice, BlocksInOrderWithTheirLayouts)
{
    Rig r;
    const char *names[] = {"CLUTDMA", "CLUTB", "CLUTG", "CLUTR", "BACKGROUND", "HEADVDL", "MODULO",
                           "CURRENTVDL", "CURRENTBMP", "PREVIOUSBMP", "OUTCONTROLL", "LineDelay", "Lines"};
    // Blocks are kept in insertion order, so keyAt(i) follows the list above.
    const ATHash<AString, deviceBlock> &b = r.v->blocks();
    ASSERT_EQ(b.count(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(text(b.keyAt(i)), names[i]);
    EXPECT_EQ(blockType(*r.v, "CLUTDMA"),
              "32:6@F,Modulo 3,1@F,EnDMA 1@F,1@F,VMode 1@F,Abs 1@F,PrevTick 1@F,CurrOver 1@F,PrevOver 1@F,"
              "Words 6,Lines 9");
    EXPECT_EQ(blockType(*r.v, "OUTCONTROLL"),
              "32:2@F,Back 1@F,FAMY 1@F,1=0 NTSC|1 PAL,S640 1@F,NoCLUT 1@F,1=0 CVBS|1 SlSt,FTr 1@F,BDet 1@F,"
              "SwapHVW 1@F,SW 2@b,SH 2@b,SB 2@b,VI 1@F,HI 1@F,RND 1@F,REP 1@F,SwapHV 1@F,VSP 2@b,HSP 2@b,"
              "LSB 2@b,NVI 1@F,NHI 1@F,CO 1@F,SLDis 1@F");
    EXPECT_EQ(blockType(*r.v, "CLUTB"), "B@32 8");
    EXPECT_EQ(blockType(*r.v, "CLUTG"), "G@32 8");
    EXPECT_EQ(blockType(*r.v, "CLUTR"), "R@32 8");
    EXPECT_EQ(blockType(*r.v, "HEADVDL"), "32@h");
    EXPECT_EQ(blockType(*r.v, "MODULO"), "32");
    EXPECT_EQ(blockType(*r.v, "LineDelay"), "32@u");
    // One record of 1652 bytes per line, for the 288 PAL lines.
    EXPECT_EQ(blockSize(*r.v, "Lines"), 288 * 1652);
    EXPECT_EQ(blockSize(*r.v, "CLUTR"), 32);
    EXPECT_EQ(r.v->headVDL, 0u);
    // Red and blue tables start as the ramp, and no list head is set.
    for (int j = 0; j < 32; ++j) {
        EXPECT_EQ(r.v->clutR[j], rampAt(j));
        EXPECT_EQ(r.v->clutB[j], rampAt(j));
    }
}

TEST(VdlpDevice, HostSetUpAtConstruction)
{
    Rig r;
    // Construction announces one 320 x 240 mode with format 0x888, loads the one program and looks
    // up its three uniforms.
    ASSERT_EQ(r.fe.screenModes.size(), 1u);
    const feScreenMode &m = r.fe.screenModes[0].mode;
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 240);
    EXPECT_EQ(m.format, 0x888);
    EXPECT_EQ(m.overscan, -3276);
    ASSERT_EQ(r.fe.programs.size(), 1u);
    EXPECT_EQ(r.fe.programs[0], "vdlp_3do");
    EXPECT_EQ(r.v->program, 0);
    EXPECT_EQ(r.v->uniformPal, r.fe.uniform(0, "xPal"));
    EXPECT_EQ(r.v->uniformBack, r.fe.uniform(0, "xBack"));
    EXPECT_EQ(r.v->uniformSel, r.fe.uniform(0, "xSel"));
    EXPECT_EQ(r.fe.uniformLocations.size(), 3u);

    Rig pal(true);
    EXPECT_EQ(pal.fe.screenModes.at(0).mode.width, 384);
    EXPECT_EQ(pal.fe.screenModes.at(0).mode.height, 288);
    EXPECT_EQ(pal.v->firstVisibleLine(), 17);
}

TEST(VdlpDevice, ResetKeepsRegistersAndRecords)
{
    Rig r;
    r.simpleList();
    r.mem.pixel(Fb, 320, 3, 0) = 0x1234;
    r.field();
    ATHash<AString, AData> first = snapshot(*r.v);
    const AData before = first["Lines"];
    // reset keeps the list head, the bitmap address and the line records of the last field.
    const uint32_t head = r.v->headVDL, cur = r.v->currentBMP;
    r.v->reset();
    EXPECT_EQ(r.v->headVDL, head);
    EXPECT_EQ(r.v->currentBMP, cur);
    ATHash<AString, AData> second = snapshot(*r.v);
    EXPECT_TRUE(second["Lines"] == before);
}

TEST(VdlpDevice, RestoredLinesRedrawWithForceAndRestoreDropsTheList)
{
    Rig r;
    // A surface over the whole frame buffer with FBO 3, registered so the hardware path finds it.
    vramSurface s;
    s.start = Fb;
    s.width = 320;
    s.height = 240;
    s.size = 320 * 240 * 2;
    s.fbo = 3;
    s.created = true;
    r.root.addSurface(&s);
    r.simpleList();
    r.v->setRenderMode(2);
    r.field();
    r.field();      // nothing changed: every record says so
    ASSERT_FALSE(r.v->renderList.batches.isEmpty());
    ASSERT_EQ(r.v->lines[0].first, -1);
    const size_t lists = r.fe.renderLists.size();
    const size_t frames = r.fe.frames.size();

    const ATHash<AString, AData> state = snapshot(*r.v);
    // Restoring drops the hardware list, so nothing stale is drawn from it.
    EXPECT_TRUE(r.v->restoreState(state, r.v->version()));
    EXPECT_TRUE(r.v->renderList.batches.isEmpty());
    // The whole picture is drawn, yet the records stay as restored: a save
    // right after the load gives the state loaded.
    ATHash<AString, AData> now = snapshot(*r.v), loaded = state;
    EXPECT_TRUE(now["Lines"] == loaded["Lines"]);
    // Device::restoreState tells each block: "Lines" is shown at once, in
    // software even in render mode 2.
    EXPECT_EQ(r.fe.renderLists.size(), lists);
    EXPECT_EQ(r.fe.frames.size(), frames + 1);
    ASSERT_FALSE(r.fe.lineUpdates.empty());
    EXPECT_EQ(r.fe.lineUpdates.back().first, 0);
    EXPECT_EQ(r.fe.lineUpdates.back().count, 240);
    EXPECT_TRUE(r.v->blockRestored("MODULO"));

    // Without a list a plain redraw only shows the frame.
    r.v->refresh(false);
    EXPECT_EQ(r.fe.renderLists.size(), lists);
    EXPECT_EQ(r.fe.frames.size(), frames + 2);
}

// ---- list fetch --------------------------------------------------------------------------

TEST(VdlpFetch, WordsZeroChangesOnlyTheDmaStateAndAddresses)
{
    Rig r;
    // Modulo 1 selects 384 pixels per line, and the 5 lines become the line delay. Words 0 leaves
    // background, control and CLUT untouched.
    r.mem.entry(List, dmaWord(5, 0, 1), 0x250000, 0x260000, 0x2F0100);
    r.v->currentVDL = List;
    r.v->loadVDL();
    EXPECT_EQ(r.v->clutDMA, dmaWord(5, 0, 1));
    EXPECT_EQ(r.v->currentBMP, 0x250000u);
    EXPECT_EQ(r.v->previousBMP, 0x260000u);
    EXPECT_EQ(r.v->currentVDL, 0x2F0100u);
    EXPECT_EQ(r.v->modulo, 384u);
    EXPECT_EQ(r.v->lineDelay, 5u);
    EXPECT_EQ(r.v->background, 0u);
    EXPECT_EQ(r.v->outControl, 0u);
    EXPECT_EQ(r.v->clutG[7], rampAt(7));

    // Without CurrOver and PrevOver the addresses stay; Abs makes next relative.
    r.mem.entry(0x2F0100, dmaWord(2, 0, 4, vdlp3DO::Abs), 0x111111, 0x222222, 0x40);
    r.v->loadVDL();
    EXPECT_EQ(r.v->currentBMP, 0x250000u);
    EXPECT_EQ(r.v->previousBMP, 0x260000u);
    EXPECT_EQ(r.v->currentVDL, 0x2F0100u + 16 + 0x40);
    EXPECT_EQ(r.v->modulo, 1024u);
}

TEST(VdlpFetch, ColourAndControlWords)
{
    Rig r;
    // Bits 30-31 pick which colours are written: 00 all three, 01 blue, 10 green, 11 red. The
    // index is in bits 24-28.
    r.mem.entry(List, dmaWord(1, 8), 0, 0, 0,
                {0x01102030,     // index 1, all three
                 0x62AA0000,     // 11: red of index 2
                 0x4300BB00,     // 10: green of index 3
                 0x240000CC,     // 01: blue of index 4
                 0xE0112233,     // background
                 0x80000000,     // ignored
                 0xC0000004,     // control, no CO
                 0x9F123456});   // ignored
    r.v->currentVDL = List;
    r.v->loadVDL();
    EXPECT_EQ(r.v->clutR[1], 0x10);
    EXPECT_EQ(r.v->clutG[1], 0x20);
    EXPECT_EQ(r.v->clutB[1], 0x30);
    EXPECT_EQ(r.v->clutR[2], 0xAA);
    EXPECT_EQ(r.v->clutG[2], rampAt(2));
    EXPECT_EQ(r.v->clutB[2], rampAt(2));
    EXPECT_EQ(r.v->clutG[3], 0xBB);
    EXPECT_EQ(r.v->clutR[3], rampAt(3));
    EXPECT_EQ(r.v->clutB[4], 0xCC);
    EXPECT_EQ(r.v->clutR[4], rampAt(4));
    // Background word 0xE0112233 gives red 0x11, green 0x22, blue 0x33, kept as 0x00BBGGRR.
    EXPECT_EQ(r.v->background, 0x00332211u);
    EXPECT_EQ(r.v->outControl, 0xC0000004u);

    // 0xFFFFFFFF puts the ramp back in all three tables.
    r.mem.entry(List, dmaWord(1, 1), 0, 0, 0, {0xFFFFFFFF});
    r.v->currentVDL = List;
    r.v->loadVDL();
    EXPECT_EQ(r.v->clutR[1], rampAt(1));
    EXPECT_EQ(r.v->clutB[4], rampAt(4));
}

TEST(VdlpFetch, ControlWordWithCoLocksTheRestOfTheEntry)
{
    Rig r;
    // After a control word with CO, the ramp, background and further control words of the same
    // entry are skipped; colour words still apply.
    r.mem.entry(List, dmaWord(1, 5), 0, 0, 0,
                {0xC2000002,     // control with CO (and NoCLUT)
                 0xFFFFFFFF,     // ramp: ignored
                 0xE0010203,     // background: ignored
                 0xC0000000,     // control: ignored
                 0x05FFEEDD});   // colour: applied
    // Red[1] is set beforehand so a ramp that wrongly applied would show.
    r.v->clutR[1] = 0x99;
    r.v->currentVDL = List;
    r.v->loadVDL();
    EXPECT_EQ(r.v->outControl, 0xC2000002u);
    EXPECT_EQ(r.v->background, 0u);
    EXPECT_EQ(r.v->clutR[1], 0x99);
    EXPECT_EQ(r.v->clutR[5], 0xFF);
    EXPECT_EQ(r.v->clutG[5], 0xEE);
    EXPECT_EQ(r.v->clutB[5], 0xDD);

    // The lock lasts one entry.
    r.mem.entry(List, dmaWord(1, 1), 0, 0, 0, {0xE0010203});
    r.v->currentVDL = List;
    r.v->loadVDL();
    EXPECT_EQ(r.v->background, 0x00030201u);
}

TEST(VdlpFetch, BadEntriesHoldTheStateFor511Lines)
{
    // An entry below 0x200000, at 0x300000 or above, or with control word 0 changes nothing except
    // a line delay of 511.
    struct Case { const char *name; uint32_t address; bool zeroWord; };
    const Case cases[] = {
        {"below video memory", 0x100000, false},
        {"above video memory", 0x300000, false},
        {"control word 0", List, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        // A valid word also lies at 0x100000, so that case is rejected by its address alone.
        r.mem.put(0x100000, dmaWord(3, 0));
        r.mem.put(List, c.zeroWord ? 0 : dmaWord(3, 0));
        r.v->currentVDL = c.address;
        r.v->currentBMP = 0x245678;
        r.v->clutDMA = 0x1234;
        r.v->modulo = 640;
        ATHash<AString, AData> before = snapshot(*r.v);
        r.v->loadVDL();
        EXPECT_EQ(r.v->lineDelay, 511u);
        ATHash<AString, AData> after = snapshot(*r.v);
        // Every block but LineDelay must equal its snapshot from before the fetch.
        for (int i = 0; i < before.count(); ++i) {
            if (text(before.keyAt(i)) != "LineDelay") {
                EXPECT_TRUE(before.valueAt(i) == after[before.keyAt(i)]) << text(before.keyAt(i));
            }
        }
    }
}

TEST(VdlpFetch, ListWordsPastVideoMemoryReadAsColourZero)
{
    Rig r;
    // Entry in the last 16 bytes: its two colour words lie at 0x300000 and up.
    r.mem.entry(0x2FFFF0, dmaWord(1, 2), 0x250000, 0, 0x2F0000);
    r.v->clutR[0] = 0x55;
    r.v->clutG[0] = 0x66;
    r.v->clutB[0] = 0x77;
    // Guest RAM ends at 0x300000: the sanitizer catches any read past it.
    r.v->currentVDL = 0x2FFFF0;
    r.v->loadVDL();
    EXPECT_EQ(r.v->clutR[0], 0);
    EXPECT_EQ(r.v->clutG[0], 0);
    EXPECT_EQ(r.v->clutB[0], 0);
    // The header words inside video memory still load.
    EXPECT_EQ(r.v->currentBMP, 0x250000u);
    EXPECT_EQ(r.v->currentVDL, 0x2F0000u);
}

// ---- per line ----------------------------------------------------------------------------

TEST(VdlpScan, HeadZeroKeepsTheRampCapturesNothingAndStillAsksForThePicture)
{
    for (bool pal : {false, true}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        Rig r(pal);
        // Video memory is filled with 0x7FFF so any captured pixel would show as non-zero.
        for (uint32_t a = 0x200000; a < 0x200000 + 0x20000; a += 4)
            r.mem.put(a, 0x7FFF7FFF);
        std::vector<int> asks;
        const int last = pal ? 312 : 262;
        for (int n = 0; n <= last; ++n)
            if (r.v->scanLine(uint32_t(n)))
                asks.push_back(n);
        // With head 0 the picture is still asked for once, right after the last visible line.
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_EQ(asks[0], r.v->firstVisibleLine() + r.v->visibleHeight());
        EXPECT_TRUE(r.v->scanLine(0x800u | uint32_t(asks[0])));   // parity ignored
        EXPECT_EQ(r.v->lineDelay, 511u - uint32_t(last) - 2);
        EXPECT_EQ(r.v->clutR[9], rampAt(9));
        for (int i = 0; i < 288; ++i)
            for (int j = 0; j < 768; ++j)
                ASSERT_EQ(r.v->lines[i].pixels[j], 0) << i << "," << j;
    }
}

TEST(VdlpScan, EntriesOfZeroLinesFetchTwiceAtLineZeroThenOncePerLine)
{
    Rig r;
    const uint32_t step = 0x10;
    for (uint32_t k = 0; k < 300; ++k)
        r.mem.entry(List + k * step, dmaWord(0, 0, 1, 0), 0, 0, List + (k + 1) * step);   // control word not 0
    r.v->setHeadVDL(List);
    r.v->scanLine(0);
    EXPECT_EQ(r.v->currentVDL, List + 2 * step);
    EXPECT_EQ(r.v->lineDelay, 0u);
    for (uint32_t n = 1; n < 20; ++n) {
        r.v->scanLine(n);
        EXPECT_EQ(r.v->currentVDL, List + (n + 2) * step);
        EXPECT_EQ(r.v->lineDelay, 0u);
    }
}

TEST(VdlpScan, ChangeTracking)
{
    struct Case
    {
        const char *name;
        int x;               // changed pixel, -1 none
        bool clut, back;     // change the entry's colour or background word
        int first, end;      // expected on line 10
    };
    const Case cases[] = {
        {"pixel 0", 0, false, false, 0, 1},
        {"pixel 5", 5, false, false, 4, 6},
        {"pixel 319", 319, false, false, 318, 320},
        {"CLUT", -1, true, false, 0, 320},
        {"background", -1, false, true, 0, 320},
        {"nothing", -1, false, false, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.simpleList(0, {0x01102030, 0xE0000000});
        r.field();
        if (c.x >= 0)
            r.mem.pixel(Fb, 320, c.x, 10) = 0x1234;
        // Entry + 16 is the entry's colour word and Entry + 20 its background word.
        if (c.clut)
            r.mem.put(Entry + 16, 0x01102031);
        if (c.back)
            r.mem.put(Entry + 20, 0xE0000001);
        r.field();
        EXPECT_EQ(r.v->lines[10].first, c.first);
        EXPECT_EQ(r.v->lines[10].end, c.end);
        const bool whole = c.clut || c.back;
        EXPECT_EQ(r.v->lines[11].first, whole ? 0 : -1);
        if (c.x >= 0) {
            // The test reads the captured current pixel at 320 + x in the record.
            EXPECT_EQ(r.v->lines[10].pixels[320 + c.x], 0x1234);
        }
    }
}

TEST(VdlpScan, WideLinesAreCentredAndWrapInsideVideoMemory)
{
    {
        SCOPED_TRACE("1024 on NTSC");
        Rig r;
        // Modulo 4 is 1024 wide; columns 352-671 are captured at record positions 320-639.
        r.simpleList(4);
        r.mem.pixel(Fb, 1024, 351, 0) = 1;
        r.mem.pixel(Fb, 1024, 352, 0) = 2;
        r.mem.pixel(Fb, 1024, 671, 0) = 3;
        r.mem.pixel(Fb, 1024, 672, 0) = 4;
        r.mem.pixel(Fb, 1024, 352, 16) = 5;
        r.field();
        const vdlpLine &l = r.v->lines[0];
        EXPECT_EQ(l.pixels[320], 2);
        EXPECT_EQ(l.pixels[320 + 319], 3);
        EXPECT_EQ(r.v->lines[16].pixels[320], 5);
    }
    {
        SCOPED_TRACE("wrapped at the end of video memory");
        Rig r;
        // Record 0 starts at 0x2FFA00 + 4 * 352 = 0x2FFF80: 32 pixels, then
        // the megabyte's start.
        r.simpleList(4, {}, 0, 0x2FFA00);
        r.mem.half(0x2FFF80) = 0x1111;
        r.mem.half(0x2FFFFC) = 0x3333;
        r.mem.half(0x200000) = 0x2222;
        r.v->setVideoMode(true);   // the previous buffer is read as well
        r.field();
        const vdlpLine &l = r.v->lines[0];
        EXPECT_EQ(l.pixels[320 + 0], 0x1111);
        EXPECT_EQ(l.pixels[320 + 31], 0x3333);
        // Pixel 32 comes from the start of video memory, not from past it.
        EXPECT_EQ(l.pixels[320 + 32], 0x2222);
    }
}

TEST(VdlpScan, PreviousBufferStepsWithPrevTickOrFollowsTheCurrent)
{
    for (bool tick : {false, true}) {
        SCOPED_TRACE(tick ? "PrevTick" : "no PrevTick");
        Rig r;
        r.mem.entry(List, dmaWord(300, 0, 0, vdlp3DO::EnDMA | vdlp3DO::CurrOver | vdlp3DO::PrevOver |
                                                 (tick ? uint32_t(vdlp3DO::PrevTick) : 0u)),
                    0x240000, 0x260000, List);
        r.v->setHeadVDL(List);
        r.v->scanLine(0);
        EXPECT_EQ(r.v->currentBMP, 0x240002u);
        EXPECT_EQ(r.v->previousBMP, tick ? 0x260002u : 0x240000u);
        r.v->scanLine(1);
        EXPECT_EQ(r.v->currentBMP, 0x240000u + 1280);
        EXPECT_EQ(r.v->previousBMP, tick ? 0x260000u + 1280 : 0x240002u);
    }
}

// ---- software picture -------------------------------------------------------------------

TEST(VdlpPicture, PixelColourRule)
{
    vdlpLine l{};
    l.background = 0x00332211;
    for (int j = 0; j < 32; ++j) {
        l.clutR[j] = uint8_t(j);
        l.clutG[j] = uint8_t(0x40 + j);
        l.clutB[j] = uint8_t(0x80 + j);
    }
    struct Case { uint16_t p; bool noClut; uint32_t expected; };
    // 0x8000 with NoCLUT is direct black, and without it the background, as is 0x0000. Direct
    // colour shifts 5 bits left by 3 (31 gives 0xF8). 0x7FFF uses the CLUT: index 31 gives 0x1F,
    // 0x5F, 0x9F. 0xFC21 without NoCLUT also uses the CLUT.
    const Case cases[] = {
        {0x8000, true, 0x000000},     // direct colour 0: black
        {0x8000, false, 0x332211},    // background
        {0x0000, true, 0x332211},     // no flag: background
        {0xFFFF, true, 0xF8F8F8},
        {0x7FFF, true, 0x9F5F1F},     // no flag: CLUT
        {0xFC00 | 0x21, false, 0x81411F},
        {0x8421, true, 0x080808},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vdlp3DO::pixelColor(c.p, l, c.noClut), c.expected) << std::hex << c.p << " " << c.noClut;
}

TEST(VdlpPicture, NoClutBandAndBackgroundOnlyLines)
{
    Rig r;
    // Lines 0-19 CLUT, 20-39 NoCLUT, 40 on without DMA (background).
    const uint32_t e1 = List, e2 = List + 0x40, e3 = List + 0x80;
    r.mem.entry(e1, dmaWord(36, 1), Fb, Fb, e2, {0xE0102030});
    r.mem.entry(e2, dmaWord(20, 1, 0, vdlp3DO::EnDMA), 0, 0, e3, {0xC2000000});
    r.mem.entry(e3, dmaWord(300, 1, 0, 0), 0, 0, e1, {0xC0000000});
    r.v->setHeadVDL(e1);
    // Column 7 is 0x8000 on every line: background where the CLUT is used, black where NoCLUT
    // holds.
    for (int y = 0; y < 240; ++y)
        r.mem.pixel(Fb, 320, 7, y) = 0x8000;
    r.field();
    EXPECT_EQ(r.rgb(7, 5), 0x302010u);     // background colour
    EXPECT_EQ(r.rgb(8, 5), 0x302010u);
    EXPECT_EQ(r.rgb(7, 25), 0x000000u);    // direct colour 0
    EXPECT_EQ(r.rgb(8, 25), 0x302010u);
    for (int x : {0, 7, 319})
        EXPECT_EQ(r.rgb(x, 45), 0x302010u);
    // The field is uploaded as one run of 240 lines, and the background colour is reported once.
    ASSERT_EQ(r.fe.lineUpdates.size(), 1u);
    EXPECT_EQ(r.fe.lineUpdates[0].count, 240);
    ASSERT_EQ(r.fe.backColors.size(), 1u);
    EXPECT_EQ(r.fe.backColors[0].red, 0x10);
    EXPECT_EQ(r.fe.backColors[0].blue, 0x30);
}

TEST(VdlpPicture, MarginsOfNarrowAndWideLines)
{
    {
        SCOPED_TRACE("PAL 320 wide");
        Rig r(true);
        // Colour word 0x1F00FF00 sets index 31 to pure green.
        r.simpleList(0, {0xE0405060, 0x1F00FF00});
        for (int y = 0; y < 288; ++y)
            r.mem.pixel(Fb, 320, 0, y) = 0x03E0;   // green 31
        r.field();
        // In the 384-wide picture a 320-wide line leaves (384 - 320) / 2 = 32 columns of
        // background on each side.
        EXPECT_EQ(r.rgb(31, 3), 0x605040u);
        EXPECT_EQ(r.rgb(32, 3), 0x00FF00u | uint32_t(rampAt(0)) | uint32_t(rampAt(0)) << 16);
        EXPECT_EQ(r.rgb(351, 3), 0x605040u);   // pixel 319: zero, the background
        EXPECT_EQ(r.rgb(352, 3), 0x605040u);
        EXPECT_EQ(r.rgb(383, 3), 0x605040u);

        // The interpolated mode is 768 wide, with 64-column margins.
        r.v->setVideoMode(true);
        EXPECT_EQ(r.fe.screenModes.back().mode.width, 768);
        EXPECT_EQ(r.rgb(63, 6), 0x605040u);
        EXPECT_EQ(r.rgb(64, 6), 0x00FF00u);
        EXPECT_EQ(r.rgb(704, 7), 0x605040u);
        EXPECT_EQ(r.rgb(767, 7), 0x605040u);
    }
    {
        SCOPED_TRACE("1024 on NTSC");
        Rig r;
        r.simpleList(4, {0x1F00FF00});
        r.mem.pixel(Fb, 1024, 352, 2) = 0x03E0;
        r.mem.pixel(Fb, 1024, 351, 2) = 0x03E0;
        r.field();
        // On a 1024-wide line, frame-buffer column 352 is picture column 0; column 351 shows
        // nowhere.
        EXPECT_EQ(r.rgb(0, 2) & 0xFF00, 0xFF00u);
        EXPECT_EQ(r.rgb(1, 2), 0u);
    }
}

TEST(VdlpPicture, RunsOfChangedRowsAndStillFields)
{
    Rig r;
    r.simpleList(0, {0x1F00FF00});
    r.field();
    ASSERT_EQ(r.fe.frames.size(), 1u);
    r.fe.lineUpdates.clear();

    r.mem.pixel(Fb, 320, 1, 10) = 0x0001;
    r.mem.pixel(Fb, 320, 1, 12) = 0x0001;
    r.mem.pixel(Fb, 320, 1, 13) = 0x0001;
    // Rows 10, 12 and 13 changed: two runs, (10, 1) and (12, 2). The frame carries no pixels of
    // its own.
    r.field();
    ASSERT_EQ(r.fe.lineUpdates.size(), 2u);
    EXPECT_EQ(r.fe.lineUpdates[0].first, 10);
    EXPECT_EQ(r.fe.lineUpdates[0].count, 1);
    EXPECT_EQ(r.fe.lineUpdates[1].first, 12);
    EXPECT_EQ(r.fe.lineUpdates[1].count, 2);
    EXPECT_EQ(r.fe.frames.size(), 2u);
    EXPECT_FALSE(r.fe.frames.back().hasPixels);

    // A still field uploads and shows nothing, unless crosshairs are drawn.
    r.field();
    EXPECT_EQ(r.fe.lineUpdates.size(), 2u);
    EXPECT_EQ(r.fe.frames.size(), 2u);
    EXPECT_EQ(r.fe.backColors.size(), 3u);
    // With a crosshair to draw, a still field shows a frame again.
    r.fe.crosshairs.append(feCrosshair());
    r.field();
    EXPECT_EQ(r.fe.lineUpdates.size(), 2u);
    EXPECT_EQ(r.fe.frames.size(), 3u);

    // A full refresh redraws all; a plain one only shows.
    r.v->refresh(true);
    EXPECT_EQ(r.fe.lineUpdates.back().count, 240);
    EXPECT_EQ(r.fe.frames.size(), 4u);
    r.v->refresh(false);
    EXPECT_EQ(r.fe.lineUpdates.size(), 3u);
    EXPECT_EQ(r.fe.frames.size(), 5u);
}

TEST(VdlpPicture, VideoModeAndStandardReannounceAndRedraw)
{
    Rig r;
    r.simpleList(0, {0x1F00FF00});
    r.mem.pixel(Fb, 320, 4, 0) = 0x03E0;
    r.field();
    const size_t updates = r.fe.lineUpdates.size();

    // The interpolated mode announces 640 x 480 and redraws 480 lines; each record's current
    // pixels are copied to its previous ones.
    r.v->setVideoMode(true);
    ASSERT_EQ(r.fe.screenModes.size(), 2u);
    EXPECT_EQ(r.fe.screenModes[1].mode.width, 640);
    EXPECT_EQ(r.fe.screenModes[1].mode.height, 480);
    ASSERT_EQ(r.fe.lineUpdates.size(), updates + 1);
    EXPECT_EQ(r.fe.lineUpdates.back().first, 0);
    EXPECT_EQ(r.fe.lineUpdates.back().count, 480);
    EXPECT_EQ(r.v->lines[0].pixels[4], 0x03E0);   // current copied to previous
    r.v->setVideoMode(true);                      // no change: nothing
    EXPECT_EQ(r.fe.screenModes.size(), 2u);

    r.v->setVideoMode(false);
    EXPECT_EQ(r.fe.screenModes.back().mode.width, 320);

    // PAL announces 384 x 288, moves the first visible line to 17 and asks for a full redraw, done
    // at the next field over 288 lines.
    r.v->setStandard(true);
    ASSERT_EQ(r.fe.screenModes.size(), 4u);
    EXPECT_EQ(r.fe.screenModes.back().mode.width, 384);
    EXPECT_EQ(r.fe.screenModes.back().mode.height, 288);
    EXPECT_EQ(r.v->firstVisibleLine(), 17);
    EXPECT_TRUE(r.v->redrawAll);
    r.v->setStandard(true);
    EXPECT_EQ(r.fe.screenModes.size(), 4u);
    r.field();
    EXPECT_EQ(r.fe.lineUpdates.back().count, 288);
}

TEST(VdlpPicture, DiagonalRuleBranches)
{
    struct Case { const char *name; int a, b, c, d, redGreen, blue; };
    // The expected values trace the branches: 0x84 is the mean of B and C, 0x6C the mean of all
    // four, 0x17 the mean of A and D. In case three blue takes A and D's mean, 0x14, while red and
    // green take the mean of 0x14 and 0x84, 0x4C.
    const Case cases[] = {
        {"A, D apart; B, C alike", 0x00, 0x80, 0x88, 0xF0, 0x84, 0x84},
        {"A, D apart; B, C apart", 0x00, 0x40, 0x80, 0xF0, 0x6C, 0x6C},
        {"A, D alike; B, C alike, apart from A", 0x10, 0x80, 0x88, 0x18, 0x4C, 0x14},
        {"A, D alike otherwise", 0x10, 0x12, 0x80, 0x1E, 0x17, 0x17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vdlp3DO::diagonal(c.a, c.b, c.c, c.d, false), c.redGreen);
        EXPECT_EQ(vdlp3DO::diagonal(c.a, c.b, c.c, c.d, true), c.blue);
    }
}

TEST(VdlpPicture, InterpolatedBlocksUseTheLineAboveForThePreviousBuffer)
{
    Rig r;
    // Records 0-9 red[1] = 0x10, records 10 on red[1] = 0xF0; every pixel is
    // red index 1, so A and B come out 0x10 and C and D 0xF0 on line 10.
    const uint32_t e1 = List, e2 = List + 0x40;
    // e1 covers 26 lines, so records 0-9 after the 16 blank lines use red[1] = 0x10; e2 sets 0xF0
    // from record 10 on.
    r.mem.entry(e1, dmaWord(26, 2), Fb, Fb, e2, {0x01100000, 0xE0000000});
    r.mem.entry(e2, dmaWord(300, 2, 0, vdlp3DO::EnDMA), 0, 0, e1, {0x01F00000, 0xE0FFFFFF});
    r.v->setHeadVDL(e1);
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 320; ++x)
            r.mem.pixel(Fb, 320, x, y) = 0x0400;
    r.v->setVideoMode(true);
    r.field();
    for (int j : {0, 100, 319}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(r.rgb(2 * j, 20), 0x10u);
        EXPECT_EQ(r.rgb(2 * j + 1, 20), 0x10u);
        EXPECT_EQ(r.rgb(2 * j, 21), 0x80u);
        EXPECT_EQ(r.rgb(2 * j + 1, 21), 0x80u);   // avg4 of 10, 10, F0, F0
        EXPECT_EQ(r.rgb(2 * j + 1, 23), 0xF0u);
    }
    // Line 0 takes record 0 for A and B.
    EXPECT_EQ(r.rgb(0, 0), 0x10u);

    // The 16-bit variant packs the same results.
    r.v->markAllDirty();
    r.v->convertLines565(10, 11);
    const uint16_t *row = reinterpret_cast<const uint16_t *>(r.v->picture) + 20 * 640;
    // Red 0x10 in 5-6-5 is 0x10 >> 3 in the top five bits.
    EXPECT_EQ(row[0], uint16_t(0x10 >> 3 << 11));
    EXPECT_EQ(row[640 + 1], uint16_t(0x80 >> 3 << 11));
}

TEST(VdlpPicture, GrabImage)
{
    Rig r;
    r.simpleList(0, {0x1F00FF00, 0x1E0000FF});
    r.mem.pixel(Fb, 320, 2, 3) = 0x03E0;
    r.mem.pixel(Fb, 320, 3, 3) = 0x001E;
    r.field();
    AImage img = r.v->grabImage();
    ASSERT_EQ(img.width(), 320);
    ASSERT_EQ(img.height(), 240);
    // The grab gives opaque 0xAARRGGBB pixels: green index 31 is 0xFF00FF00.
    EXPECT_EQ(img.constPixels()[3 * 320 + 2], 0xFF00FF00u);
    EXPECT_EQ(img.constPixels()[3 * 320 + 3], 0xFF0000FFu | uint32_t(rampAt(0)) << 16);
}

// ---- hardware path ----------------------------------------------------------------------

namespace {

struct HwRig : Rig
{
    // Registers a 320 x 240 surface over Fb with FBO 7.
    explicit HwRig(bool pal = false, bool shaders = true) : Rig(pal, shaders)
    {
        s.start = Fb;
        s.width = 320;
        s.height = 240;
        s.size = 320 * 240 * 2;
        s.fbo = 7;
        s.created = true;
        root.addSurface(&s);
    }
    // Blank lines to the first visible one, then `lines` lines of the frame
    // buffer at fb of the given width, then blank lines back to the head.
    void list(uint32_t fb, int modulo = 0, int lines = 240, int blankLines = 16)
    {
        const uint32_t e1 = List, e2 = List + 0x40, e3 = List + 0x80;
        // The blank entry sets the background; the DMA entry sets red[1] and blue[31] to 0xFF. The
        // third entry closes the field and loops back to e1.
        mem.entry(e1, dmaWord(blankLines, 1, modulo, 0), 0, 0, e2, {0xE0102030});
        mem.entry(e2, dmaWord(lines, 2, modulo), fb, fb, e3, {0x01FF0000, 0x1F0000FF});
        mem.entry(e3, dmaWord(300, 0, modulo, 0), 0, 0, e1);
        v->setHeadVDL(e1);
    }
    // Flattens points to x, y pairs: the screen corners first, then the texture corners.
    static std::vector<double> coords(const feRenderBatch &b)
    {
        std::vector<double> out;
        for (const feRenderPoint &p : b.points) {
            out.push_back(p.x);
            out.push_back(p.y);
        }
        return out;
    }
    vramSurface s;
};

}  // namespace

TEST(VdlpHardware, SurfaceDrawnThroughThePaletteProgram)
{
    HwRig r;
    r.list(Fb);
    r.field();
    const size_t updates = r.fe.lineUpdates.size();
    r.v->setRenderMode(2);
    // Render mode 2 draws one list to the screen: the surface's FBO through the palette program,
    // the same 320 x 240 rectangle on both sides.
    ASSERT_EQ(r.fe.renderLists.size(), 1u);
    const feRenderList &l = r.fe.renderLists[0];
    EXPECT_EQ(l.toScreen, 1);
    EXPECT_EQ(l.target, 0);
    EXPECT_EQ(l.scissorX, -1);
    ASSERT_EQ(l.batches.length(), 1);
    const feRenderBatch &b = l.batches[0];
    EXPECT_EQ(b.screenTexture, 0);
    ASSERT_EQ(b.textureKinds.length(), 1);
    EXPECT_EQ(b.textureKinds[0], 1);
    EXPECT_EQ(b.textureIds[0], 7);
    EXPECT_EQ(b.program, r.fe.programIndex("vdlp_3do"));
    EXPECT_EQ(b.mode, 0xCu);
    EXPECT_EQ(HwRig::coords(b), (std::vector<double>{0, 0, 320, 0, 320, 240, 0, 240,
                                                      0, 0, 320, 0, 320, 240, 0, 240}));
    // Uniform offsets 0, 102 and 105 split the 106 values: 34 palette triples, three background
    // values and one selector.
    ASSERT_EQ(b.uniforms.length(), 3);
    EXPECT_EQ(b.uniforms[0].a, r.fe.uniform(0, "xPal"));
    EXPECT_EQ(b.uniforms[0].b, 0);
    EXPECT_EQ(b.uniforms[0].c, 0x30066);
    EXPECT_EQ(b.uniforms[1].a, r.fe.uniform(0, "xBack"));
    EXPECT_EQ(b.uniforms[1].b, 102);
    EXPECT_EQ(b.uniforms[1].c, 0x30003);
    EXPECT_EQ(b.uniforms[2].a, r.fe.uniform(0, "xSel"));
    EXPECT_EQ(b.uniforms[2].b, 105);
    EXPECT_EQ(b.uniforms[2].c, 0x10001);
    ASSERT_EQ(b.uniformValues.length(), 106);
    EXPECT_FLOAT_EQ(b.uniformValues[3 * 1 + 0], 1.0f);              // red[1] = 0xFF
    EXPECT_FLOAT_EQ(b.uniformValues[3 * 1 + 1], 0.0f);
    EXPECT_FLOAT_EQ(b.uniformValues[3 * 2 + 0], rampAt(2) / 255.0f);
    EXPECT_FLOAT_EQ(b.uniformValues[3 * 31 + 2], 1.0f);             // blue[31] = 0xFF
    EXPECT_FLOAT_EQ(b.uniformValues[3 * 31 + 0], 0.0f);
    // Palette entries 32 and 33 repeat entry 31.
    for (int e : {32, 33})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(b.uniformValues[3 * e + c], b.uniformValues[3 * 31 + c]);
    EXPECT_FLOAT_EQ(b.uniformValues[102], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(b.uniformValues[104], 0x30 / 255.0f);
    EXPECT_EQ(b.uniformValues[105], 0.0f);

    ASSERT_FALSE(r.root.events.empty());
    // The first root event carries the surface's address, and the draw clears the surface's
    // changed flag without any line upload.
    EXPECT_EQ(r.root.events[0].code, 0x10100);
    EXPECT_EQ(r.root.events[0].value, int64_t(reinterpret_cast<intptr_t>(&r.s)));
    EXPECT_FALSE(r.s.changed);
    EXPECT_EQ(r.fe.lineUpdates.size(), updates);

    // Nothing changed: nothing drawn; the surface changed: drawn again.
    r.field();
    EXPECT_EQ(r.fe.renderLists.size(), 1u);
    r.s.changed = true;
    r.field();
    EXPECT_EQ(r.fe.renderLists.size(), 2u);
    // A plain redraw runs the list again.
    r.v->refresh(false);
    EXPECT_EQ(r.fe.renderLists.size(), 3u);
}

TEST(VdlpHardware, OtherLinesComeFromTheScreenTexture)
{
    struct Case { const char *name; int surfaceWidth, surfaceHeight; uint32_t fbRow; bool shaders;
                  int surfaceRows, yoff; };
    // Rows the surface can give come from its FBO and the rest from the screen texture. An offset
    // of 20 rows into a 100-row surface leaves 80; at 120 it gives none.
    const Case cases[] = {
        {"surface of another width", 384, 240, 0, true, 0, 0},
        {"no shader program", 320, 240, 0, false, 0, 0},
        {"surface ends early", 320, 100, 0, true, 100, 0},
        {"offset into a short surface", 320, 100, 20, true, 80, 20},
        {"offset past the surface", 320, 100, 120, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HwRig r(false, c.shaders);
        r.s.width = c.surfaceWidth;
        r.s.height = c.surfaceHeight;
        r.s.size = uint32_t(c.surfaceWidth * 240 * 2);
        // A pair of lines is 1280 bytes, so fbRow 20 starts the list 10 pairs into the surface.
        r.list(Fb + c.fbRow / 2 * 1280);
        r.v->setRenderMode(2);
        ASSERT_EQ(r.fe.renderLists.size(), 1u);
        const feRenderList &l = r.fe.renderLists[0];
        const int software = 240 - c.surfaceRows;
        // One batch for the surface rows if any, plus one for the software rows if any.
        ASSERT_EQ(l.batches.length(), (c.surfaceRows > 0 ? 1 : 0) + (software > 0 ? 1 : 0));
        if (c.surfaceRows > 0) {
            const feRenderBatch &b = l.batches[0];
            EXPECT_EQ(HwRig::coords(b),
                      (std::vector<double>{0, 0, 320, 0, 320, double(c.surfaceRows), 0, double(c.surfaceRows),
                                           0, double(c.yoff), 320, double(c.yoff), 320,
                                           double(c.yoff + c.surfaceRows), 0, double(c.yoff + c.surfaceRows)}));
            // Never past the surface's last row.
            EXPECT_LE(c.yoff + c.surfaceRows, c.surfaceHeight);
        }
        const feRenderBatch &sw = l.batches[l.batches.length() - 1];
        ASSERT_EQ(sw.textureKinds.length(), 1);
        EXPECT_EQ(sw.textureKinds[0], -1);
        EXPECT_EQ(sw.textureIds[0], 0);
        EXPECT_EQ(sw.program, -1);
        const double y0 = c.surfaceRows;
        EXPECT_EQ(HwRig::coords(sw), (std::vector<double>{0, y0, 320, y0, 320, 240, 0, 240,
                                                           0, y0, 320, y0, 320, 240, 0, 240}));
        ASSERT_FALSE(r.fe.lineUpdates.empty());
        EXPECT_EQ(r.fe.lineUpdates[0].first, int(y0));
        // The software rows are uploaded from the first row the surface did not cover.
        EXPECT_EQ(r.fe.lineUpdates[0].count, software);
    }
}

TEST(VdlpHardware, NarrowEntriesGetABackgroundQuadAndInterpolationDoubles)
{
    HwRig r(true);
    // PAL, 288 lines after 17 blank ones, in the interpolated mode.
    r.list(Fb, 0, 288, 17);
    r.field();
    r.v->setVideoMode(true);
    r.v->setRenderMode(2);
    ASSERT_EQ(r.fe.renderLists.size(), 1u);
    const feRenderList &l = r.fe.renderLists[0];
    ASSERT_EQ(l.batches.length(), 3);
    const feRenderBatch &bg = l.batches[0];
    EXPECT_EQ(bg.textureKinds.length(), 0);
    EXPECT_EQ(bg.color, 0xFF302010u);
    EXPECT_EQ(bg.program, -1);
    // A background quad spans the whole 768-wide picture down to the surface's last row.
    EXPECT_EQ(HwRig::coords(bg), (std::vector<double>{0, 0, 768, 0, 768, 480, 0, 480}));
    const feRenderBatch &tex = l.batches[1];
    // The 320 columns are doubled and centred at 64-704, drawn from all 240 surface rows.
    EXPECT_EQ(HwRig::coords(tex), (std::vector<double>{64, 0, 704, 0, 704, 480, 64, 480,
                                                        0, 0, 320, 0, 320, 240, 0, 240}));
    const feRenderBatch &sw = l.batches[2];
    // The 48 lines past the surface come from the software picture, doubled to rows 480-576.
    EXPECT_EQ(HwRig::coords(sw), (std::vector<double>{0, 480, 768, 480, 768, 576, 0, 576,
                                                       0, 480, 768, 480, 768, 576, 0, 576}));
}

TEST(VdlpHardware, BlankEntriesAndLoopingListsEnd)
{
    {
        SCOPED_TRACE("entry without DMA");
        HwRig r;
        // An entry without DMA draws only an untextured quad over the picture.
        r.mem.entry(List, dmaWord(300, 1, 0, 0), 0, 0, List, {0xE0102030});
        r.v->setHeadVDL(List);
        r.v->setRenderMode(2);
        ASSERT_EQ(r.fe.renderLists.size(), 1u);
        ASSERT_EQ(r.fe.renderLists[0].batches.length(), 1);
        const feRenderBatch &b = r.fe.renderLists[0].batches[0];
        EXPECT_EQ(b.textureKinds.length(), 0);
        EXPECT_EQ(HwRig::coords(b), (std::vector<double>{0, 0, 320, 0, 320, 240, 0, 240}));
    }
    {
        SCOPED_TRACE("Lines = 0 entries looping among themselves");
        HwRig r;
        // Three entries of zero lines loop among themselves: the walk ends and nothing is drawn.
        r.mem.entry(List, dmaWord(0, 0), Fb, Fb, List + 0x10);
        r.mem.entry(List + 0x10, dmaWord(0, 0), Fb, Fb, List + 0x20);
        r.mem.entry(List + 0x20, dmaWord(0, 0), Fb, Fb, List + 0x10);
        r.v->setHeadVDL(List);
        r.v->setRenderMode(2);
        r.field();
        EXPECT_TRUE(r.v->renderList.batches.isEmpty());
        EXPECT_TRUE(r.fe.renderLists.empty());
    }
    {
        SCOPED_TRACE("no surface: the software picture drawn through the list");
        HwRig r;
        // Without surfaces the software picture goes out through the list, once for each field
        // that changes.
        r.root.watches.clear();
        r.list(Fb);
        r.field();
        r.v->setRenderMode(2);
        ASSERT_EQ(r.fe.renderLists.size(), 1u);
        EXPECT_EQ(r.fe.renderLists[0].batches.length(), 1);
        r.field();
        EXPECT_EQ(r.fe.renderLists.size(), 1u);
        r.mem.pixel(Fb, 320, 0, 0) = 0x0400;
        r.field();
        ASSERT_EQ(r.fe.renderLists.size(), 2u);
        EXPECT_EQ(r.fe.lineUpdates.back().first, 0);
        EXPECT_EQ(r.fe.lineUpdates.back().count, 1);
        // 0x0400 is red index 1, which this list sets to 0xFF.
        EXPECT_EQ(r.rgb(0, 0), 0xFFu);
    }
}
