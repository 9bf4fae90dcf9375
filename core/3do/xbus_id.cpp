// Identification responder: command queue, reply and poll interrupt.
#include "xbus_id.h"

xbusId::xbusId(const AString &name, Device *parent)
    : xbusDevice(name, parent), poll(0), statusFifo("StatusFIFO", this, 15), commandFifo("CommandFIFO", this, 15)
{
    // Only the poll register is saved under this device.
    addBlock("PollReg", &poll, sizeof poll, "8@h");
}

xbusId::~xbusId()
{
    // The FIFOs are members.
    children.clear();
}

void xbusId::reset()
{
    // All four interrupt enables are set and both ready bits are clear.
    poll = 0x0F;
    Device::reset();
}

void xbusId::interruptTest()
{
    if ((poll & 0x11) == 0x11 || (poll & 0x22) == 0x22)
        raiseEvent(this, 2, 0);
}

void xbusId::writeCommand(uint8_t command)
{
    if (commandFifo.count() < 7 && !commandFifo.isFull())
        commandFifo.push(command);
    // Only the first of the seven bytes is examined. `take` consumes it and `clear` drops the
    // other six.
    if (commandFifo.count() < 7)
        return;
    if (commandFifo.take() == 0x83) {
        statusFifo.clear();
        statusFifo.push(0x83);
        // The reply has 12 bytes, and status ready stays set until all of them are read.
        for (int i = 0; i < 11; ++i)
            statusFifo.push(0x01);
        poll |= 0x10;
    }
    commandFifo.clear();
    interruptTest();
}

uint8_t xbusId::readStatus()
{
    if (statusFifo.isEmpty())
        return 0;
    const uint8_t v = statusFifo.take();
    if (statusFifo.isEmpty())
        poll &= uint8_t(~0x10);
    return v;
}

void xbusId::writePoll(uint32_t value)
{
    poll = uint8_t((poll & 0xF0) | (value & 0x0F));
    interruptTest();
}
