// MADAM of the 3DO: register file, debug port, matrix engine, the gate to the
// CEL engine and the player-bus (controller port) transfer.
//
// The machine's bus hands every guest access of 0x03300000-0x033007FF to
// write/read with the offset; CLIO's DMA engine uses writeDirect/readDirect
// on the DMA groups 0x400-0x5FF (raw: no mask, no side effect). CLIO calls
// pbusTransfer once per field. The machine binds the three callbacks
// (interrupt, display-list address, transfer written) and sets the picture
// size; each callback does nothing while unbound.
//
// Bad input: offsets are masked to the register file, raw access at 0x800
// and above reads 0 and writes nothing, stream words aimed above guest RAM
// are dropped, matrix arithmetic wraps (a divide of INT64_MIN by -1 included),
// the light-gun encoding with a zero picture size gives position 0.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"
#include "gfx_cel_engine.h"

class Frontend;

class devMADAM : public Device
{
public:
    devMADAM(const AString &name, Device *parent, uint32_t *ram, int fullSpace);
    ~devMADAM() override;

    // ---- dev_madam.cpp: registers ---------------------------------------------
    void reset() override;
    // Result 0, or the CEL engine's result for its window (the start's budget).
    uint32_t write(uint32_t offset, uint32_t value);
    uint32_t read(uint32_t offset);
    void writeDirect(uint32_t offset, uint32_t value);
    uint32_t readDirect(uint32_t offset);
    void setPictureSize(int width, int height)
    {
        pictureWidth = width;
        pictureHeight = height;
    }

    // ---- dev_madam_matrix.cpp ------------------------------------------------------
    void matrixCommand(uint32_t command);

    // ---- dev_madam_ports.cpp --------------------------------------------------------
    void pbusTransfer();
    // Beam-timing counter of a light-gun aim (x, y in picture pixels).
    static uint32_t lightGunCounter(int32_t x, int32_t y, int32_t width, int32_t height);

    // Register words as relaxed atomics (the DSP thread reaches the DMA groups).
    uint32_t reg(uint32_t offset) const { return __atomic_load_n(&regs[(offset >> 2) & 511], __ATOMIC_RELAXED); }
    void setReg(uint32_t offset, uint32_t v) { __atomic_store_n(&regs[(offset >> 2) & 511], v, __ATOMIC_RELAXED); }

    gfxCELEngine cel;               // child "CELEngine"
    uint32_t regs[512];             // "REGS"
    int32_t matrixPending[4];       // "MatrixPending": results one command late
    int pictureWidth;
    int pictureHeight;
    uint32_t *ram;                  // 3 MB of guest RAM, host-order words
    int fullSpace;
    int pbusSpace;

    ADelegate<void, uint32_t, uint32_t> onInterrupt;        // word-0 bits, word-1 bits
    ADelegate<void, uint32_t> onDisplayList;                // masked head address
    ADelegate<void, uint32_t, uint32_t> onTransferWritten;  // guest address, bytes

private:
    Frontend *fe;
};
