// The CD-ROM drive in XBUS slot 0 of the 3DO.
//
// The guest writes 7-byte commands byte by byte through the XBUS command
// port, reads the reply from the status FIFO, polls the poll register and
// reads sector bytes from the data FIFO (processor reads or CLIO's XBUS DMA).
// CLIO ticks the drive with the scaled ARM cycles of every slice, whatever
// device the XBUS has selected; the tick paces sector reads at `speedCycles`
// (the option "CD-ROM Speed", cycles per sector, 0 = unpaced), banking at
// most 16 periods. Sectors come only from media slot `mediaSlot` through the
// host's media operations.
//
// Bad input: unknown command bytes only empty the status FIFO; a sector size
// the data FIFO cannot hold (outside 1..4095) counts as no data; a state
// whose FIFO indices lie outside their buffers is refused.
#pragma once

#include <cstdint>

#include "dev_fifo.h"
#include "dev_xbus.h"

class xbusMeiCdDrive : public xbusDevice
{
public:
    xbusMeiCdDrive(const AString &name, Device *parent, int mediaSlot);
    ~xbusMeiCdDrive() override;

    void reset() override;
    bool restoreState(const ATHash<AString, AData> &saved, uint16_t version) override;

    void tick(uint32_t cycles) override;
    uint8_t readStatus() override;
    void writeCommand(uint8_t command) override;
    uint8_t readPoll() override { return PollReg; }
    void writePoll(uint32_t value) override;
    uint8_t readData() override;

    // Raises event 2 when an enabled ready bit is set.
    void updateInterrupt();
    // Lead-out position from the medium's sector count.
    void computeLeadOut();

    int mediaSlot;
    uint32_t speedCycles;
    int counter;               // profiling counter "CD-ROM"
    uint8_t leadOut[3];        // minute, second, frame

    // ---- saved state --------------------------------------------------------
    uint8_t PollReg;           // "PollReg"
    uint8_t StatusReg;         // "StatusReg"
    uint32_t CurrSector;       // "CurrSector": next sector, MSF 00:02:00 is 0
    uint32_t LastError;        // "LastError"
    int32_t BlockCount;        // "BlockCount": negative until the read is announced
    uint8_t FirstTrack;        // "FirstTrack"
    uint8_t LastTrack;         // "LastTrack"
    uint8_t Id;                // "Id"
    uint8_t TOC[100][5];       // "TOC": control, track, minute, second, frame
    uint32_t TimeOutCount;     // "TimeOutCount": pacing accumulator in ARM cycles

    devFIFO<unsigned char> statusFifo;    // "StatusFIFO"
    devFIFO<unsigned char> commandFifo;   // "CommandFIFO"
    devFIFO<unsigned char> dataFifo;      // "DataFIFO"

private:
    void resetState(bool askHost);
    void execute(const uint8_t c[7]);
    void startRead(const uint8_t c[7]);
    void deliverSector();
    void reply(std::initializer_list<uint8_t> bytes);
    void replyZeros(int n);
};
