// CD-ROM drive: device, state, ports and sector pacing.
#include "xbus_cd_drive.h"

#include <cstring>

#include "frontend.h"

namespace {

// Format string for the saved `LastError` block: a 32-bit unsigned value whose codes 0 to 23 each
// get a label.
const char *const ErrorType =
    "32:32@u=0 No error|1 Soft read error after retry|2 Soft read error after error correction|3 Not ready|"
    "4 Cannot read TOC|5 Hard read error|6 Seek didn't complete|7 Tracking servo failure|8 Drive RAM error|"
    "9 Self-test failed|10 Focusing servo failure|11 Spindle servo failure|12 Data path failure|"
    "13 Illegal logical block address|14 Illegal field in CDB|15 End of user encountered on this track ?|"
    "16 Illegal data mode for this track|17 Media changed|18 Power-on or reset occured|19 Drive ROM failure|"
    "20 Illegal drive command from the host|21 Disc removed during operation|22 Drive hardware error|"
    "23 Illegal request from host";

}  // namespace

// `speedCycles` starts at 83333 cycles per sector and `leadOut` at 00:04:00, the lead-out of an
// empty medium. `resetState(false)` sets the register defaults without seeking the medium.
xbusMeiCdDrive::xbusMeiCdDrive(const AString &name, Device *parent, int slot)
    : xbusDevice(name, parent),
      mediaSlot(slot), speedCycles(83333), counter(-1), leadOut{0, 4, 0},
      PollReg(0), StatusReg(0), CurrSector(0), LastError(0), BlockCount(0), FirstTrack(0), LastTrack(0), Id(0),
      TOC{}, TimeOutCount(0),
      statusFifo("StatusFIFO", this, 63), commandFifo("CommandFIFO", this, 15), dataFifo("DataFIFO", this, 4095)
{
    resetState(false);
    // Each block registers a field as saved state under its quoted name, with a display format.
    // `leadOut`, `speedCycles` and `counter` are not registered, so they are not saved.
    addBlock("PollReg", &PollReg, sizeof PollReg, "8@h");
    addBlock("StatusReg", &StatusReg, sizeof StatusReg, "8@h");
    addBlock("CurrSector", &CurrSector, sizeof CurrSector, "32");
    addBlock("LastError", &LastError, sizeof LastError, ErrorType);
    addBlock("BlockCount", &BlockCount, sizeof BlockCount, "32");
    addBlock("FirstTrack", &FirstTrack, sizeof FirstTrack, "8@u");
    addBlock("LastTrack", &LastTrack, sizeof LastTrack, "8@u");
    addBlock("Id", &Id, sizeof Id, "8@h");
    addBlock("TOC", TOC, sizeof TOC, "C T 8@h;M S F 8@u", 0, 100);
    addBlock("TimeOutCount", &TimeOutCount, sizeof TimeOutCount, "64@r");
    TimeOutCount = 0;
    // `deliverSector` adds 2048 to this counter for every sector it reads.
    counter = gFrontend->xAddCounter("CD-ROM", true);
}

xbusMeiCdDrive::~xbusMeiCdDrive()
{
    // The FIFOs are members.
    children.clear();
}

// Converts the sector count plus 300 frames to minute, second and frame, at 75 frames a second and
// 4500 a minute. For example, 333000 sectors give t = 333300, which is 74:04:00, and an empty or
// unknown medium (count 0 or below) gives 00:04:00.
void xbusMeiCdDrive::computeLeadOut()
{
    const int count = gFrontend->xGetMediaSectorCount(mediaSlot);
    const uint32_t t = uint32_t(count > 0 ? count : 0) + 300;
    leadOut[0] = uint8_t(t / 4500);
    leadOut[1] = uint8_t((t % 4500) / 75);
    leadOut[2] = uint8_t(t % 75);
}

// With `askHost` the medium is rewound to sector 0 and the lead-out is measured. Without it the
// default 00:04:00 is used. Status 0xE1 makes every readiness test in `execute` pass. Poll 0x0F
// sets all four interrupt enables with no ready bit. The TOC gets a single track 1 at 00:02:00.
void xbusMeiCdDrive::resetState(bool askHost)
{
    CurrSector = 0;
    if (askHost) {
        gFrontend->xSeekMediaSector(mediaSlot, 0);
        computeLeadOut();
    } else {
        leadOut[0] = 0;
        leadOut[1] = 4;
        leadOut[2] = 0;
    }
    StatusReg = 0xE1;
    PollReg = 0x0F;
    LastError = 0;
    const uint8_t track1[5] = {0x04, 0x01, 0x00, 0x02, 0x00};
    std::memcpy(TOC[1], track1, 5);
    FirstTrack = 1;
    LastTrack = 1;
    Id = 0;
    TimeOutCount = 0;
    Device::reset();
}

void xbusMeiCdDrive::reset()
{
    resetState(true);
}

// The lead-out is not part of the saved blocks, so it is measured again from the medium now in the
// slot before the blocks are restored.
bool xbusMeiCdDrive::restoreState(const ATHash<AString, AData> &saved, uint16_t version)
{
    computeLeadOut();
    return Device::restoreState(saved, version);
}

void xbusMeiCdDrive::updateInterrupt()
{
    // Bit 4 (status ready) needs enable bit 0, and bit 5 (data ready) needs enable bit 1. The
    // event is only raised here, never withdrawn.
    if ((PollReg & 0x11) == 0x11 || (PollReg & 0x22) == 0x22)
        raiseEvent(this, 2, 0);
}

// ---- ports ---------------------------------------------------------------------------------

uint8_t xbusMeiCdDrive::readStatus()
{
    if (statusFifo.isEmpty())
        return 0;
    const uint8_t v = statusFifo.take();
    // Status ready stays set until the last queued byte is taken.
    if (statusFifo.isEmpty())
        PollReg &= uint8_t(~0x10);
    return v;
}

void xbusMeiCdDrive::writePoll(uint32_t value)
{
    // The guest writes only the enables. Re-testing lets an enable written while a ready bit is
    // set raise the event at once.
    PollReg = uint8_t((PollReg & 0xF0) | (value & 0x0F));
    updateInterrupt();
}

uint8_t xbusMeiCdDrive::readData()
{
    if (dataFifo.isEmpty())
        return 0;
    const uint8_t v = dataFifo.take();
    if (!dataFifo.isEmpty())
        return v;
    // The last byte: refill at once when a sector is due.
    dataFifo.clear();
    // If a read has sectors left and a full period is banked, the next sector is loaded within
    // this same read, so data ready stays set without waiting for a tick.
    if (BlockCount != 0 && TimeOutCount >= speedCycles) {
        deliverSector();
        if (!dataFifo.isEmpty())
            return v;
    }
    PollReg &= uint8_t(~0x20);
    return v;
}

// ---- pacing ----------------------------------------------------------------------------------

void xbusMeiCdDrive::tick(uint32_t cycles)
{
    // The bank caps the accumulator at 16 periods, computed in 64 bits so the sum cannot wrap.
    // With `speedCycles` 0 the cap is 0 and `0 >= 0` holds, so every tick with an empty FIFO
    // delivers a sector, which makes reads unpaced.
    const uint64_t bank = uint64_t(speedCycles) * 16;
    const uint64_t acc = uint64_t(TimeOutCount) + cycles;
    TimeOutCount = uint32_t(acc > bank ? bank : acc);
    if (BlockCount != 0 && dataFifo.isEmpty() && TimeOutCount >= speedCycles)
        deliverSector();
}

// A negative count marks a read not yet announced. The first delivery sets status ready and flips
// the sign, for example -3 to 3. This happens before the decrement, so exactly that many sectors
// follow.
void xbusMeiCdDrive::deliverSector()
{
    Frontend *fe = gFrontend;
    if (BlockCount < 0) {
        // The read's status goes out with its first sector.
        PollReg |= 0x10;
        BlockCount = int32_t(0u - uint32_t(BlockCount));
        updateInterrupt();
    }
    // If the seek fails, no sector is loaded and `CurrSector` stays put, but the count and one
    // period are still spent.
    if (fe->xSeekMediaSector(mediaSlot, int(CurrSector))) {
        ++CurrSector;
        fe->xAddCounterEvent(counter, 2048);
        int n = fe->xReadMediaSector(mediaSlot, dataFifo.buffer.get());
        // More than the FIFO holds would put the write index past its buffer.
        if (n < 1 || n > int(dataFifo.capacity) - 1)
            n = 0;
        // The FIFO indices are set directly, so the FIFO holds exactly the n bytes of the sector
        // from its start.
        dataFifo.up = uint32_t(n);
        dataFifo.down = 0;
        // The event is raised only when data ready goes from clear to set.
        if (n > 0 && !(PollReg & 0x20)) {
            PollReg |= 0x20;
            updateInterrupt();
        }
        if (n == 0)
            PollReg &= uint8_t(~0x20);
    }
    BlockCount = int32_t(uint32_t(BlockCount) - 1);
    TimeOutCount -= TimeOutCount >= speedCycles ? speedCycles : TimeOutCount;
}
