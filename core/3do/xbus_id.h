// The identification responder in XBUS slot 15 of the 3DO.
//
// Commands arrive byte by byte through the XBUS command port; every seventh
// byte runs the queued command. Command 0x83 queues the fixed 12-byte reply
// {0x83, eleven 0x01} in the status FIFO and sets poll bit 4; other commands
// are consumed without a reply. The poll's low four bits are interrupt
// enables: (poll AND 0x11) = 0x11 or (poll AND 0x22) = 0x22 raises event 2
// to the XBUS after a command and after a poll write.
#pragma once

#include <cstdint>

#include "dev_fifo.h"
#include "dev_xbus.h"

class xbusId : public xbusDevice
{
public:
    xbusId(const AString &name, Device *parent);
    ~xbusId() override;

    void reset() override;
    uint8_t readStatus() override;
    void writeCommand(uint8_t command) override;
    uint8_t readPoll() override { return poll; }
    void writePoll(uint32_t value) override;

    uint8_t poll;                          // "PollReg"
    devFIFO<unsigned char> statusFifo;     // "StatusFIFO"
    devFIFO<unsigned char> commandFifo;    // "CommandFIFO"

private:
    void interruptTest();
};
