// The video display list processor (VDLP) of the 3DO.
//
// CLIO calls scanLine once per video line with its line register (bits 0-10
// the line of the field, bit 11 the field parity). At line 0 the processor
// restarts the guest's display list at HEADVDL; each list entry sets the DMA
// control word, the frame-buffer addresses, the colour tables (CLUTs), the
// background and the display control word, and holds for its number of
// lines. Every visible line is captured into a line record: its frame-buffer
// pixels with the tables and control words that applied, and the span of
// pixels that changed since the last field. When scanLine reports the first
// line after the visible area, CLIO calls present: the software path converts
// the changed spans to 24-bit pixels and uploads them (xUpdateLines), the
// hardware path (render mode 2) hands the host a render list that draws the
// video-memory surfaces through the palette program "vdlp_3do" and the other
// lines from the converted picture. The interpolated video mode doubles the
// picture with an edge-directed 2 x 2 rule that also uses the previous frame
// buffer.
//
// The machine sets the head of the list (MADAM 0x580), the render and video
// modes from its options and the standard from its BIOS.
//
// Bad input: a list address outside video memory or a control word of 0
// holds the last state for 511 lines; list words outside video memory read
// as colour 0; frame-buffer addresses are taken AND 0xFFFFF inside the
// megabyte, so no capture reads outside it; the hardware walk ends after at
// most first visible line + height + 1 entries.
#pragma once

#include <cstdint>

#include "aimage.h"
#include "device.h"
#include "render_list.h"

struct vramSurface;

// One captured visible line (1652 bytes, host byte order).
struct vdlpLine
{
    uint16_t pixels[768];    // [0, w) previous frame buffer (interpolated), [w, 2w) current
    uint8_t clutB[32];
    uint8_t clutG[32];
    uint8_t clutR[32];
    uint32_t outControl;     // display control word
    uint32_t dmaControl;     // DMA control word
    uint32_t background;     // 0x00BBGGRR
    int32_t first;           // first changed pixel, -1 when unchanged
    int32_t end;             // end of the changed pixels
};
static_assert(sizeof(vdlpLine) == 1652, "line record layout");

class vdlp3DO : public Device
{
public:
    enum : int { LineRecords = 288, PictureBytes = 0x144000 };
    // DMA control word bits
    enum : uint32_t {
        EnDMA = 1u << 21, Abs = 1u << 18, PrevTick = 1u << 17, CurrOver = 1u << 16, PrevOver = 1u << 15,
    };
    // display control word bits
    enum : uint32_t { NoCLUT = 1u << 25, CO = 1u << 1 };
    static const int widthTable[8];

    // ---- vdlp_3do.cpp: device, blocks, list fetch and line capture ----------------

    // vram: the guest megabyte 0x200000-0x2FFFFF as host-order words.
    vdlp3DO(const AString &name, Device *parent, uint32_t *vram, bool pal, int screen);
    ~vdlp3DO() override;

    void reset() override;
    // "Lines" redraws the whole picture; the records stay byte for byte as
    // restored.
    bool blockRestored(const AString &name) override;
    bool restoreState(const ATHash<AString, AData> &saved, uint16_t version) override;
    void command(int code) override;

    // True exactly on the line first visible line + height.
    bool scanLine(uint32_t line);
    // Fetches the entry at CURRENTVDL.
    void loadVDL();
    void setHeadVDL(uint32_t address) { headVDL = address; }
    // Every visible line record changed over its whole width.
    void markAllDirty();
    // NTSC 320 x 240 from line 16, PAL 384 x 288 from line 17; a change is
    // announced to the host and redraws everything at the next picture.
    void setStandard(bool pal);

    int visibleWidth() const { return width; }
    int visibleHeight() const { return height; }
    int firstVisibleLine() const { return firstLine; }
    bool isInterpolated() const { return interpolated; }

    // ---- vdlp_3do_output.cpp: software picture ------------------------------------

    void present(bool force);
    void refresh(bool all);
    void setRenderMode(int mode);
    void setVideoMode(bool interpolated);
    // Converts the changed lines in [first, end); true when it uploaded.
    bool convertLines(int first, int end, bool interpolated);
    // The interpolated picture as 5-6-5 pixels in the picture buffer (rows of
    // 2W halfwords); no path uses it.
    void convertLines565(int first, int end);
    AImage grabImage() const;
    // 0x00BBGGRR of a captured pixel under a line record.
    static uint32_t pixelColor(uint16_t p, const vdlpLine &l, bool noClut)
    {
        if (noClut && (p & 0x8000))
            return uint32_t((p >> 10) & 31) << 3 | uint32_t((p >> 5) & 31) << 11 | uint32_t(p & 31) << 19;
        if (!(p & 0x7FFF))
            return l.background;
        return l.clutR[(p >> 10) & 31] | uint32_t(l.clutG[(p >> 5) & 31]) << 8 |
               uint32_t(l.clutB[p & 31]) << 16;
    }
    // The diagonal of the 2 x 2 rule for one channel (blue: the blue rule).
    static int diagonal(int a, int b, int c, int d, bool blue);

    // ---- vdlp_3do_gpu.cpp: hardware path ------------------------------------------

    void buildRenderList();

    // ---- state -------------------------------------------------------------------------

    uint32_t *vram;
    int screen;
    bool pal;
    int width;
    int height;
    int firstLine;
    bool interpolated;
    int renderMode;
    uint32_t headVDL;            // "HEADVDL"
    int presents;                // present calls since construction
    bool redrawAll;              // the next picture converts every line

    uint32_t clutDMA;            // "CLUTDMA"
    uint8_t clutB[32];           // "CLUTB"
    uint8_t clutG[32];           // "CLUTG"
    uint8_t clutR[32];           // "CLUTR"
    uint32_t background;         // "BACKGROUND", 0x00BBGGRR
    uint32_t modulo;             // "MODULO"
    uint32_t currentVDL;         // "CURRENTVDL"
    uint32_t currentBMP;         // "CURRENTBMP"
    uint32_t previousBMP;        // "PREVIOUSBMP"
    uint32_t outControl;         // "OUTCONTROLL"
    uint32_t lineDelay;          // "LineDelay"
    vdlpLine *lines;             // "Lines", LineRecords records

    uint8_t *picture;            // PictureBytes: RGB rows of W (2W interpolated) pixels
    int program;                 // "vdlp_3do", -1 without shaders
    int uniformPal;
    int uniformBack;
    int uniformSel;
    feRenderList renderList;
    ATArray<feRenderPoint> scratch;
    ATArray<MemoryWatch> surfaces;

private:
    void announce();
    void captureLine(vdlpLine &l);
    void convertRow(int i);
    void convertRowInterpolated(int i);
    void fillRgb(uint8_t *row, int count, uint32_t color);
    void addQuad(feRenderBatch &b, double x0, double y0, double x1, double y1, bool texture,
                 double u0, double v0, double u1, double v1);
};
