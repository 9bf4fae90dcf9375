// SPORT: latches, page copies and flash fills under masks, event and callback order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_rig.h"
#include "dev_sport.h"
#include "fake_frontend.h"

using namespace chiprig;

namespace {

// Builds a SPORT device over the video-memory part of guest RAM and records, in order, the device
// event ("E") and the page-written callback ("C"), with the first word of the page seen at each.
class Sport : public ::testing::Test
{
protected:
    Sport()
    {
        // ram.data() + 0x80000 is the word at byte 0x200000, the start of video memory.
        sport = new devSPORT("SPORT", &root, ram.data() + 0x80000, 2);
        sport->onPageWritten.bind<&Sport::pageWritten>(this);
        // The event value carries a pointer to the sportEvent. The page word is read here, before
        // the device writes the page.
        root.onEvent = [this](Device *src, int code, int64_t value) {
            ASSERT_EQ(src, sport);
            ASSERT_EQ(code, 0x10101);
            const sportEvent *ev = reinterpret_cast<const sportEvent *>(intptr_t(value));
            seen.push_back(*ev);
            // The event's destination is a byte offset, so dividing by 2048 gives the page.
            const uint32_t page = uint32_t(ev->destination) / 2048;
            pageAtEvent = page;
            firstWordAtEvent = vram(page, 0);
            order += "E";
        };
    }
    // Runs after the page is written, so the word read here is the new one.
    void pageWritten(int page)
    {
        order += "C";
        callbackPages.push_back(page);
        firstWordAtCallback = vram(uint32_t(page), 0);
    }
    // A page is 512 words (2048 bytes) from the start of video memory.
    uint32_t &vram(uint32_t page, uint32_t word) { return ram.words[0x80000 + page * 512 + word]; }
    void fillPage(uint32_t page, uint32_t base)
    {
        for (uint32_t i = 0; i < 512; ++i)
            vram(page, i) = base + i;
    }

    FakeFrontend fe;
    RecordingRoot root;
    GuestRam ram;
    devSPORT *sport;
    std::vector<sportEvent> seen;
    std::vector<int> callbackPages;
    std::string order;
    uint32_t pageAtEvent = 0, firstWordAtEvent = 0, firstWordAtCallback = 0;
};

}  // namespace

TEST_F(Sport, BlocksAndReset)
{
    // Colour and source are hexadecimal 32-bit blocks; the destination block has no type but a
    // size of 4.
    EXPECT_EQ(blockType(*sport, "Color"), "32@h");
    EXPECT_EQ(blockType(*sport, "Source"), "32@h");
    EXPECT_EQ(blockType(*sport, "Destination"), "");
    EXPECT_EQ(blockSize(*sport, "Destination"), 4);
    sport->write(0x2000, 0x1234);
    sport->latchSource(0x40);
    sport->write(0x0008, 0xFFFFFFFF);
    EXPECT_EQ(sport->color, 0x1234u);
    // The latch read at 0x40 picks page 0x40 / 4 = 16, kept as a word offset of 16 * 512; the
    // write at 0x0008 sets page 2 in the same way.
    EXPECT_EQ(sport->source, 16u * 512);
    EXPECT_EQ(sport->destination, 2u * 512);

    // reset zeroes the three registers and restoring the snapshot brings them back.
    const ATHash<AString, AData> saved = snapshot(*sport);
    sport->reset();
    EXPECT_EQ(sport->color, 0u);
    EXPECT_EQ(sport->source, 0u);
    EXPECT_EQ(sport->destination, 0u);
    ASSERT_TRUE(sport->restoreState(saved, sport->version()));
    EXPECT_EQ(sport->color, 0x1234u);
    EXPECT_EQ(sport->source, 16u * 512);
    EXPECT_EQ(sport->destination, 2u * 512);
}

TEST_F(Sport, LatchReturnsThePreviousLatch)
{
    // Each latch returns the previous source. 0x10 is page 4, that is 2048 words; 0x7FC is page
    // 511.
    EXPECT_EQ(sport->latchSource(0x10), 0u);
    EXPECT_EQ(sport->source, 2048u);
    EXPECT_EQ(sport->latchSource(0x7FC), 2048u);
    EXPECT_EQ(sport->latchSource(0), 511u * 512);
}

TEST_F(Sport, MasksOnCopyAndFill)
{
    // Set mask bits keep the destination bit and clear ones take the source, except that all ones
    // copies everything. For 0x0F0F0F0F: 0xAAAA5555 & mask = 0x0A0A0505, 0x12345678 & ~mask =
    // 0x10305070, giving 0x1A3A5575.
    struct Case { bool flash; uint32_t mask; uint32_t expectFirst; };
    // Destination word 0xAAAA5555, source word / colour 0x12345678.
    const Case cases[] = {
        {false, 0xFFFF0000, 0xAAAA5678}, {false, 0x00000000, 0x12345678}, {false, 0xFFFFFFFF, 0x12345678},
        {true, 0xFFFF0000, 0xAAAA5678},  {true, 0x00000000, 0x12345678},  {true, 0xFFFFFFFF, 0x12345678},
        {true, 0x0F0F0F0F, 0x1A3A5575},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.flash ? "fill " : "copy ") << std::hex << c.mask);
        for (uint32_t i = 0; i < 512; ++i) {
            vram(3, i) = 0xAAAA5555;
            vram(9, i) = 0x12345678;
        }
        vram(3, 511) = 0;   // last word: all from the source where the mask is clear
        sport->write(0x2000, 0x12345678);
        sport->latchSource(9 * 4);
        seen.clear();
        order.clear();
        // Bit 0x4000 selects a flash fill; without it the write copies from the latched page.
        sport->write((c.flash ? 0x4000 : 0x0000) | 3 * 4, c.mask);
        for (uint32_t i = 0; i < 511; ++i)
            ASSERT_EQ(vram(3, i), c.expectFirst) << i;
        // The last destination word is 0, so the result there is the source with the mask bits
        // cleared; an all-ones mask copies the whole word.
        EXPECT_EQ(vram(3, 511), 0x12345678u & ~(c.mask == 0xFFFFFFFF ? 0u : c.mask));
        EXPECT_EQ(vram(9, 0), 0x12345678u);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].flash, c.flash ? 1 : 0);
        EXPECT_EQ(seen[0].destination, 3 * 2048);
        EXPECT_EQ(seen[0].source, c.flash ? 0x12345678 : 9 * 2048);
        EXPECT_EQ(uint32_t(seen[0].mask), c.mask);
        EXPECT_EQ(order, "EC");
    }
}

// The event is sent before the page changes and the callback after, so the event sees page 6's old
// first word and the callback sees page 5's.
TEST_F(Sport, EventSeesOldPageCallbackSeesNew)
{
    fillPage(5, 0x100);
    fillPage(6, 0x900);
    sport->latchSource(5 * 4);
    sport->write(6 * 4, 0xFFFFFFFF);
    EXPECT_EQ(pageAtEvent, 6u);
    EXPECT_EQ(firstWordAtEvent, 0x900u);
    EXPECT_EQ(firstWordAtCallback, 0x100u);
    EXPECT_EQ(callbackPages, std::vector<int>{6});
    EXPECT_EQ(sport->destination, 6u * 512);
    // Flash fill: the event carries the colour and sees the old words.
    sport->write(0x2000, 0x7777);
    // Mask 0 takes every bit from the colour, so the callback sees 0x7777.
    sport->write(0x4000 | 6 * 4, 0);
    EXPECT_EQ(firstWordAtEvent, 0x100u);
    EXPECT_EQ(firstWordAtCallback, 0x7777u);
}

TEST_F(Sport, PageComesFromBits2To10Only)
{
    struct Case { uint32_t offset; uint32_t page; };
    // The page is (offset >> 2) & 511: 0x0800 wraps to 0, 0x0804 is 1, and 0x1010 gives 0x404 &
    // 511 = 4.
    const Case cases[] = {{0x0000, 0}, {0x07FC, 511}, {0x0800, 0}, {0x0804, 1}, {0x1FFC, 511}, {0x1010, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        seen.clear();
        sport->write(0x4000 | c.offset, 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(uint32_t(seen[0].destination), c.page * 2048);
        EXPECT_EQ(callbackPages.back(), int(c.page));
    }
    // Other operation bits are ignored.
    seen.clear();
    // Only 0x0000 and 0x4000 start a transfer; these operation bits send no event.
    for (uint32_t op : {0x6000u, 0x8000u, 0xE000u})
        sport->write(op | 4, 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Sport, SelfCopyAndOutOfRangeLatch)
{
    fillPage(7, 0x4000);
    sport->latchSource(7 * 4);
    // Copying a page onto itself leaves its words as they were and still sends one event and one
    // callback.
    sport->write(7 * 4, 0xFFFFFFFF);
    EXPECT_EQ(vram(7, 0), 0x4000u);
    EXPECT_EQ(vram(7, 511), 0x4000u + 511);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(callbackPages.size(), 1u);

    // Page 1000 (read at 0x0FA0) wraps to page 1000 AND 511 = 488.
    fillPage(488, 0x8000);
    sport->latchSource(1000 * 4);
    EXPECT_EQ(sport->source, 1000u * 512);
    // The latch keeps page 1000, but the copy reads from page 1000 & 511 = 488, at byte offset 488
    // * 2048.
    sport->write(2 * 4, 0xFFFFFFFF);
    EXPECT_EQ(seen.back().source, 488 * 2048);
    EXPECT_EQ(vram(2, 0), 0x8000u);
    EXPECT_EQ(vram(2, 511), 0x8000u + 511);
    // The highest latch read reaches page 2047 -> 511.
    fillPage(511, 0xC000);
    // 0x1FFC / 4 = 2047, and 2047 & 511 = 511. Mask 0 copies the whole page.
    sport->latchSource(0x1FFC);
    sport->write(3 * 4, 0);
    EXPECT_EQ(vram(3, 17), 0xC000u + 17);
}
