// CLIO's XBUS DMA: the selected device's data port into guest RAM through
// MADAM's DMA group 0x540.
#include "dev_clio.h"

void devCLIO::xbusDma()
{
    // The DMA runs only while bit 20 of CLIO word 0x304 and bit 0x800 of word 0x400 are both set,
    // and only when the selected device's poll has bit 0x20 set.
    if (!(reg(0x304) & (1u << 20)) || !(reg(0x400) & 0x800))
        return;
    xbusDevice *dev = xbus.selected();
    // dataReady polls again on every call, so the loop below stops as soon as the device runs dry;
    // no selected device counts as never ready.
    auto dataReady = [&]() { return dev && (dev->readPoll() & 0x20); };
    if (!dataReady())
        return;
    uint32_t address = dmaRegRead(0x540);
    int32_t length = int32_t(dmaRegRead(0x544));
    setReg(0x400, (reg(0x400) & ~0x80u) | 0x400);
    if (!(reg(0x404) & 0x200) || length < 0) {
        length = -4;
    } else {
        const uint32_t start = address;
        uint8_t *bytes = reinterpret_cast<uint8_t *>(ram);
        while (dataReady()) {
            // RAM holds host-order words, so guest byte a lives at host byte a ^ 3: guest 0x100
            // goes to 0x103. Bytes past 0x2FFFFF are dropped, but the address still advances.
            for (uint32_t k = 0; k < 4; ++k) {
                const uint8_t b = dev->readData();
                const uint64_t a = uint64_t(address) + k;
                if (a <= 0x2FFFFF)
                    bytes[a ^ 3] = b;
            }
            address += 4;
            // Length counts down by 4 and the word that takes it below 0 is still moved: length 0
            // moves one word and ends at -4.
            length = int32_t(uint32_t(length) - 4);
            if (length < 0) {
                length = -4;
                break;
            }
        }
        if (address != start)
            memoryWritten(start, address - start);
    }
    dmaRegWrite(0x544, uint32_t(length));
    dmaRegWrite(0x540, address);
    if (length < 0) {
        if (reg(0x400) & 0x40)
            xbus.select(reg(0x500));
        andReg(0x304, ~(1u << 20));
        // The mask clears bits 0x40, 0x400 and 0x800 before 0x80 is set.
        setReg(0x400, (reg(0x400) & 0xFFFFF3BFu) | 0x80);
        raiseIrq(0x20000000, 0);
    }
}
