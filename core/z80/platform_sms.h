// One machine for the Sega SG-1000, Master System and Game Gear: a Z80 at
// 3.58 MHz, the video chip in Master System mode (the Game Gear's 160 x 144
// window when the cartridge asks for it), an SN76489, 8 KB of work RAM at
// 0xC000 (mirrored), up to 4 MB of cartridge ROM behind one of eight mapper
// kinds, 64 KB of cartridge RAM and two pads. There is no BIOS: reset leaves
// the registers as the console's BIOS would and starts the cartridge.
//
// The shell creates it by name and calls runFrame() once per video frame:
// 59,659 Z80 cycles, one sound sample every 81 cycles, the video chip clocked
// one dot per 10 units of a 15-units-a-cycle accumulator (1.5 dots a cycle)
// and caught up by one dot before every port read; the chip's interrupt line
// is sampled after every dot. Pause (START) is an NMI on a Master System.
//
// The dots are owed rather than clocked one by one: the chip is caught up
// before the CPU touches its ports or the I/O control port, at the frame end
// and at the dots where its interrupt line can turn on by itself. Since the
// line only turns off by a CPU access, an interrupt taken at such a point is
// taken after the same instruction as with a test after every dot. The Z80
// runs in slices up to such a point; a port access brings the counters up to
// its instruction and ends the slice after it.
//
// At construction the cartridge (slot 0) is read once; its "TMR SEGA" header,
// size and MD5 text (from the host) settle the mapper kind, Game Gear mode and
// per-game switches (platform_sms_table.cpp), and the read8 / write8 bindings
// of the kind are bound for good. The mappers are in platform_sms_mappers.cpp.
//
// Bad input: a missing or refused cartridge reads as zeros with the standard
// mapper; page numbers wrap with the page mask; cartridge RAM is never written
// back to the media.
#pragma once

#include <cstdint>
#include <memory>

#include "cpu_z80.h"
#include "platform.h"
#include "sg_sn76489an.h"
#include "vdlp_tms99xxa.h"

// The per-game table: groups of MD5 texts of known images, in the order the
// machine applies them.
struct smsGameGroup
{
    const char *name;               // "A", "P", "M", "K2".."K7", "H", "N", "G"
    const char *const *texts;
    int count;
};
enum smsGameGroupIndex : int {
    kGroupA, kGroupP, kGroupM, kGroupK2, kGroupK3, kGroupK4, kGroupK5, kGroupK6, kGroupK7,
    kGroupH, kGroupN, kGroupG, kGameGroupCount
};
extern const smsGameGroup smsGameGroups[kGameGroupCount];
// Whether the group lists the text.
bool smsGameGroupHas(int group, const AString &md5Text);

class platformSMS : public Platform
{
public:
    static constexpr int kRomBytes = 4194304;
    static constexpr int kFrameCycles = 59659;

    // Builds the machine in the console's order and resets it (see above).
    platformSMS();
    ~platformSMS() override;

    // RAMs filled (0, or 0xF0 for the games that need it), mapper registers
    // to the kind's power-on pages, then the chips, then the boot registers.
    void reset() override;
    // 1 for the chip's interrupt request (sampled by the frame loop), else 0.
    int64_t raiseEvent(Device *source, int code, int64_t value) override;
    // A state without "StartButton" (saved before the block existed) leaves
    // START released as at power-on.
    bool restoreState(const ATHash<AString, AData> &saved, uint16_t version) override;
    // 0 "NotAllSprites": 1 keeps the per-line sprite limit.
    void setOption(int index, int value) override;
    // 2 also writes the VRAM as "vdlram.bin" (words byte-reversed).
    void command(int code) override;
    void runFrame() override;
    void redraw(bool rebuild) override;

    static PlatformInfo platformInfo();

    // Ports (the processor keeps the low byte of a read).
    int portIn(uint16_t port);
    void portOut(uint16_t port, uint8_t value);

    // Looks for "TMR SEGA" at 0x7FF0, 0x3FF0, 0x1FF0; sets romHeader and,
    // for the Game Gear region codes, gameGear.
    void findRomHeader();
    // Pads and START from the host; the cycles of a Pause NMI taken, or 0.
    int updateInput();
    // The mask of 16 KB page numbers for an image of size bytes.
    static int32_t pageMaskFor(int64_t size);
    // The region code of the header (0 without one).
    int region() const { return int(romHeader & 0xF); }

    // ---- mappers (platform_sms_mappers.cpp) --------------------------------------
    // Binds the Z80's read8 / write8 to the pair of the kind.
    void bindMapper(int kind);
    // Points the Z80's direct pages at the ROM, cartridge RAM and work RAM
    // that the kind's registers select now; pages with registers, unmapped
    // or bit-reversed data go through the pair.
    void mapPages();
    int readMapper0(uint16_t a);
    void writeMapper0(uint16_t a, uint8_t v);
    int readMapper1(uint16_t a);
    void writeMapper1(uint16_t a, uint8_t v);
    int readMapper2(uint16_t a);
    void writeMapper2(uint16_t a, uint8_t v);
    int readMapper3(uint16_t a);
    void writeMapper3(uint16_t a, uint8_t v);
    int readMapper4(uint16_t a);
    void writeMapper4(uint16_t a, uint8_t v);
    int readMapper5(uint16_t a);
    void writeMapper5(uint16_t a, uint8_t v);
    int readMapper6(uint16_t a);
    void writeMapper6(uint16_t a, uint8_t v);
    int readMapper7(uint16_t a);
    void writeMapper7(uint16_t a, uint8_t v);

    uint8_t startButton = 0xFF;     // 0x80 released, 0 held; block "StartButton"
    uint8_t padA = 0xFF;            // port 0xDC
    uint8_t padB = 0x3F;            // low six bits of port 0xDD
    bool gameGear = false;
    bool ramFillF0 = false;
    int32_t mapperKind = 1;
    uint32_t romHeader = 0;         // bit 31: found; bits 0-3: region code
    std::unique_ptr<uint8_t[]> rom; // kRomBytes, zero beyond the image
    int32_t romSize = 0;
    int32_t pageMask = 0;
    uint8_t ram[8192];
    uint8_t cartRam[65536];
    uint8_t regs[16];               // 0-5 mapper, 12-13 Game Gear ports, 14 I/O control, 15 H latch
    vdlpTMS99XXA vdp;
    int32_t vdlpTicks = 0;          // fifteenths of a cycle
    sgSN76489AN psg;
    int32_t sgTicks = 0;
    cpuZ80 cpu;
    int32_t execCounter = -1;
    AString md5Text;                // of the cartridge as the host showed it

private:
    uint8_t page(int n, uint16_t a) const { return rom[uint32_t(n & pageMask) * 0x4000u + (a & 0x3FFFu)]; }
    uint8_t bank(int n, uint16_t a) const
    {
        return rom[uint32_t(n & (2 * pageMask + 1)) * 0x2000u + (a & 0x1FFFu)];
    }
    uint8_t reversedBank(int n, uint16_t a) const;
    bool cartRamAt8000_ = false;    // kind 0 with an image of at most 32 KB

    // Clocks the dots owed in vdlpTicks (leaving it at 4 or below); the
    // stop moves with them.
    void syncVdp()
    {
        if (vdlpTicks > 4) {
            const int32_t n = (vdlpTicks + 5) / 10;
            vdlpTicks -= 10 * n;
            vdpStop_ -= 10 * n;
            vdp.clockDots(n);
        }
    }
    // The vdlpTicks at which the owed dots reach the next dot where the
    // interrupt line can turn on by itself (at least 5); from a caught-up
    // chip, valid until its registers are written or that dot is passed.
    void scheduleVdp() { vdpStop_ = 10 * vdp.dotsToLineEvent() - 5; }
    int32_t vdpStop_ = 0;
    // Adds the cycles of the slice's instructions before the current one to
    // the counters (with their samples) and ends the slice after it.
    void catchUp();
    int32_t caught_ = 0;            // cycles of the slice already added
    // The samples owed by sgTicks, in one go.
    void makeSamples();
};
