// CEL engine: device, registers and state word.
#include "gfx_cel_engine.h"

#include <cstring>

gfxCELEngine::gfxCELEngine(const AString &name, Device *parent, uint32_t *guestRam)
    : Device(name, parent),
      state(Idle), regs{}, dmaWords{},
      multiTask(false), postCCB(false), renderMode(0), outsideFrame(0), rateDivisor(1),
      maxCelsPerRun(0), ram(guestRam)
{
    addBlock("State", &state, sizeof state, "32:32@h=0 Idle|16 Busy|48 Pause");
    deviceBlock b;
    b.size = sizeof regs;
    b.data = reinterpret_cast<uint8_t *>(regs);
    blockMap.insert("REGS", b);
    b.size = sizeof dmaWords;
    b.data = reinterpret_cast<uint8_t *>(dmaWords);
    blockMap.insert("DMA-WORDS", b);
}

void gfxCELEngine::reset()
{
    std::memset(regs, 0, sizeof regs);
    for (int i = 0; i < 8; ++i)
        setDmaWord(i, 0);
    state = Idle;
    Device::reset();
}

uint32_t gfxCELEngine::writeReg(uint32_t offset, uint32_t value)
{
    if (offset < 0xC0)
        regs[offset >> 2] = value;
    return 0;
}

uint32_t gfxCELEngine::readReg(uint32_t offset) const
{
    return offset <= 0xFF ? regs[offset >> 2] : 0;
}

void gfxCELEngine::setState(int s)
{
    state = uint32_t(s);
}

void gfxCELEngine::setMultiTask(bool on)
{
    multiTask = on;
}

void gfxCELEngine::setPostCCB(bool on)
{
    postCCB = on;
}
