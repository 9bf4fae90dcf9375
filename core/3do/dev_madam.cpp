// MADAM: device, blocks, reset and the register map.
#include "dev_madam.h"

#include <cstring>

#include "frontend.h"

namespace {

// DMA-group addresses keep bits 2-23: word-aligned and below 16 MB.
constexpr uint32_t AddressMask = 0x00FFFFFC;

}  // namespace

devMADAM::devMADAM(const AString &name, Device *parent, uint32_t *guestRam, int fullSpaceIndex)
    : Device(name, parent),
      cel("CELEngine", this, guestRam),
      regs{}, matrixPending{}, pictureWidth(0), pictureHeight(0),
      ram(guestRam), fullSpace(fullSpaceIndex), pbusSpace(-1), fe(gFrontend)
{
    deviceBlock b;
    b.size = sizeof regs;
    b.data = reinterpret_cast<uint8_t *>(regs);
    blockMap.insert("REGS", b);
    // Saved so that a state taken between a command and its read gives the
    // same result after a load.
    addBlock("MatrixPending", matrixPending, sizeof matrixPending, "32@s", 0, 4);
    pbusSpace = fe->xAddMemorySpace(fullName(), "~PBUS", true);
}

devMADAM::~devMADAM()
{
    // The engine is a member: the base must not delete it.
    children.clear();
}

void devMADAM::reset()
{
    for (uint32_t o = 0; o < 0x800; o += 4)
        setReg(o, 0);
    setReg(0x000, 0x01020000);
    setReg(0x004, 0x29);
    setReg(0x574, 0xFFFFFFFC);
    Device::reset();
}

uint32_t devMADAM::write(uint32_t offset, uint32_t value)
{
    // The mask wraps any offset into the 2 KB file and rounds it down to the word, so 0x800 lands
    // on 0x000.
    offset &= 0x7FC;
    if (offset < 0x100) {
        // Word 0 is never stored: its low byte goes to the debug output as a character. Word 4
        // always holds 0x29, whatever is written.
        if (offset == 0x000)
            fe->xPrintfNativeDebug(char(int8_t(value & 0xFF)));
        else if (offset == 0x004)
            setReg(offset, 0x29);
        else
            setReg(offset, value);
        return 0;
    }
    if (offset < 0x200)
        return cel.writeReg(offset - 0x100, value);
    if (offset < 0x400) {
        setReg(offset, value);
        return 0;
    }
    if (offset < 0x600) {
        if (offset < 0x540) {
            // Writing the first or second word of a 16-byte group zeroes the word 8 bytes on.
            // Writing 0x400 clears 0x408, and writing 0x404 clears 0x40C.
            if ((offset & 0xC) == 0 || (offset & 0xC) == 4)
                setReg(offset + 8, 0);
            setReg(offset, value & AddressMask);
        } else if (offset == 0x580) {
            // 0x580 is not stored: the masked address goes to onDisplayList.
            onDisplayList(value & AddressMask);
        } else if (offset >= 0x5A0 && offset < 0x5C0) {
            cel.setDmaWord(int((offset - 0x5A0) >> 2), value & AddressMask);
        } else {
            setReg(offset, value & AddressMask);
        }
        return 0;
    }
    // 0x7FC is zeroed before the command runs, so it always reads back 0.
    if (offset == 0x7FC) {
        setReg(offset, 0);
        matrixCommand(value);
        return 0;
    }
    setReg(offset, value);
    return 0;
}

uint32_t devMADAM::read(uint32_t offset)
{
    offset &= 0x7FC;
    // 0x028 reads the CEL engine's state, not the stored word.
    if (offset == 0x028)
        return cel.state;
    if (offset >= 0x100 && offset < 0x200)
        return cel.readReg(offset - 0x100);
    if (offset >= 0x400 && offset < 0x600) {
        if (offset >= 0x5A0 && offset < 0x5C0)
            return cel.dmaWord(int((offset - 0x5A0) >> 2)) & AddressMask;
        return reg(offset) & AddressMask;
    }
    return reg(offset);
}

void devMADAM::writeDirect(uint32_t offset, uint32_t value)
{
    // Unlike write, the offset is not masked: offsets from 0x800 up are ignored, and values pass
    // through whole.
    if (offset >= 0x800)
        return;
    if (offset >= 0x5A0 && offset < 0x5C0)
        cel.setDmaWord(int((offset - 0x5A0) >> 2), value);
    else
        setReg(offset, value);
}

uint32_t devMADAM::readDirect(uint32_t offset)
{
    if (offset >= 0x800)
        return 0;
    if (offset >= 0x5A0 && offset < 0x5C0)
        return cel.dmaWord(int((offset - 0x5A0) >> 2));
    return reg(offset);
}
