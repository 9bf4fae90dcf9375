// The CEL (sprite) engine of MADAM: register file, DMA words, the walk of a
// list of cel control blocks (CCBs), the decoding of cel source data into
// cached textures, and the clock budget of a run.
//
// MADAM owns the engine as a member and child device "CELEngine". The guest
// reaches the 64 register words through MADAM's window 0x100-0x1FF
// (writeReg/readReg) and the eight DMA words through MADAM 0x5A0-0x5BF. A
// write to the start register runs the whole list at once and returns the
// budget in ARM cycles; the machine keeps the engine Busy for it and sets it
// Idle. Decoded cels are kept as watched ranges of kind 0x10001 on the
// machine's registry, dropped when the guest writes their source.
//
// Bad input: guest reads at or above 0x300000 give 0 and writes there are
// dropped; next, source and PLUT pointers beyond RAM become 0; a list is cut
// after 65,536 control blocks or 2^28 units of work (one log line per
// engine); packed rows are cut at 2048 pixels; register offsets 0xC0-0xFF are
// ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "abitstream.h"
#include "adelegate.h"
#include "device.h"
#include "render_list.h"

struct vramSurface;

// Identity of a decoded cel: two cels with equal keys decode the same bytes
// into the same pixels.
struct celTextureKey
{
    int format = 0;
    int ccbBits = 0;
    int pixelModes = 0;
    int controlBits = 0;
    int extra = 0;
    int plutCount = 0;
    uint16_t plut[32] = {};

    bool operator==(const celTextureKey &o) const;
    bool operator!=(const celTextureKey &o) const { return !(*this == o); }
};

// Decoded pixels of one cel source (shared by the software and GL paths).
struct celTexture
{
    celTextureKey key;
    int rowBytes = 0;          // bytes from one source row to the next; 0 = packed
    int width = 0;
    int height = 0;
    bool preProcessed = false;
    bool hasGL = false;
    int glTexture = -1;
    int glMulTexture = -1;
    int glScale = 1;
    std::vector<uint32_t> pixels;   // width x height, row by row
};

// The drawing state of one cel; a worker job is a copy of it.
struct celState
{
    int texX = 0;
    int texY = 0;
    celTexture *texture = nullptr;
    uint32_t source = 0;
    int rows = 0;
    int width = 0;
    uint32_t flags = 0;
    uint32_t pre0 = 0;
    uint32_t pre1 = 0;
    int32_t stepDeltaX = 0, stepDeltaY = 0, pixStepX = 0, pixStepY = 0;
    int32_t stepDeltaX16 = 0, stepDeltaY16 = 0, pixStepX16 = 0, pixStepY16 = 0;
    int32_t rowStepX = 0, rowStepY = 0, posX = 0, posY = 0;
    double dStepDeltaX = 0, dStepDeltaY = 0, dPixStepX = 0, dPixStepY = 0;
    double dRowStepX = 0, dRowStepY = 0, dPosX = 0, dPosY = 0;
    int lsbMode = 0;
    int pSource = 0;
    uint16_t plut[32] = {};
    uint32_t pixelModes = 0;
    uint32_t control = 0;
    uint32_t writeBase = 0;
    uint32_t readBase = 0;
    int clipX = 0;
    int clipY = 0;
    uint32_t rmod = 0;
    uint32_t wmod = 0;
};
using celWorkerJob = celState;

// A texture made from frame-buffer-form guest memory for the hardware path,
// kept as a watched range of kind 0x10003.
struct celMemoryTexture
{
    uint32_t address = 0;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t modulo = 0;       // words per pair of lines
    uint8_t bgnd = 0;         // CCB BGND
    uint8_t flag = 0;
    int32_t glTexture = -1;
};

// One corner of a quad in the corner list, in target pixels.
struct celPoint
{
    double x = 0;
    double y = 0;
};

// Transparent texels (bit 31) take the colour of their first opaque
// neighbour (right, lower right, below, upper right, above, left, upper left,
// lower left) and stay transparent, so that filtering has no dark fringe.
void fillTransparentTexels(int width, int height, uint32_t *pixels);
// Bits needed for value: 0 for 0.
int gfxCELEngine_bitLength(uint32_t value);

// Draw cost geometry (whole pixels). Area of a polygon, truncated toward
// zero, signed by winding; the covered area of a triangle inside the clip
// window [0, clipX + 1] x [0, clipY + 1].
int64_t polygonArea(const int64_t *x, const int64_t *y, int n);
int64_t countClippedArea(const int64_t x[3], const int64_t y[3], int clipX, int clipY);

class gfxCELEngine : public Device
{
public:
    enum : uint32_t { Idle = 0, Busy = 16, Pause = 48 };
    enum : uint32_t {
        SKIP = 1u << 31, LAST = 1u << 30, NPABS = 1u << 29, SPABS = 1u << 28, PPABS = 1u << 27,
        LDSIZE = 1u << 26, LDPRS = 1u << 25, LDPIXC = 1u << 24, LDPLUT = 1u << 23, CCBPRE = 1u << 22,
        YOXY = 1u << 21, ACSC = 1u << 20, ALSC = 1u << 19, ACW = 1u << 18, ACCW = 1u << 17,
        MARIA = 1u << 12, PXOR = 1u << 11, USEAV = 1u << 10, PACKED = 1u << 9, PLUTPOS = 1u << 6,
        BGND = 1u << 5, NOBLK = 1u << 4,
    };
    // Register word indexes (MADAM offset - 0x100) / 4.
    enum : int {
        RegControl = 4, RegPixelModes = 8, RegModulo = 12, RegClip = 13, RegReadBase = 14, RegWriteBase = 15,
        RegPosX = 16, RegPosY = 17, RegRowStepX = 18, RegRowStepY = 19, RegPixStepX = 20, RegPixStepY = 21,
        RegStepDeltaX = 22, RegStepDeltaY = 23, RegPlut = 32,
    };
    static constexpr int MaxBlocks = 65536;
    static constexpr uint64_t MaxWork = uint64_t(1) << 28;
    // Cached texels beyond which the machine drops the oldest cached ranges.
    static constexpr uint64_t MaxCachedTexels = uint64_t(1) << 26;

    gfxCELEngine(const AString &name, Device *parent, uint32_t *ram);
    ~gfxCELEngine() override;

    void reset() override;
    void command(int code) override;

    // Offset relative to MADAM 0x100; the result is the start's clock budget.
    uint32_t writeReg(uint32_t offset, uint32_t value);
    // Register word offset / 4 for offsets up to 0xFF, else 0.
    uint32_t readReg(uint32_t offset) const;
    void setState(int s);
    void setMultiTask(bool on);
    void setPostCCB(bool on);

    // The DMA words are shared with CLIO's DSP thread through MADAM's raw
    // access: relaxed atomic loads and stores.
    uint32_t dmaWord(int i) const { return __atomic_load_n(&dmaWords[i & 7], __ATOMIC_RELAXED); }
    void setDmaWord(int i, uint32_t v) { __atomic_store_n(&dmaWords[i & 7], v, __ATOMIC_RELAXED); }

    // ---- gfx_cel_engine.cpp: runs and the worker ------------------------------------
    uint32_t render(bool dryRun);
    void syncWithWorker();
    int runWorkerJobs(void *data);
    void queueWorkerJob();
    uint8_t readByte(uint32_t address);

    // ---- gfx_cel_engine_walk.cpp: control blocks and pixels ---------------------------
    // Walks the CCB at address; the read cost of a drawn cel, 0 for a skipped one.
    uint32_t walkBlock(uint32_t address, bool &drawn);
    uint32_t decodePixel(uint32_t raw) const;
    celTextureKey makeTextureKey() const;

    // ---- gfx_cel_engine_cache.cpp: cel sources and the texture cache ------------------
    uint32_t prepareUnpacked();
    celTexture *decodeUnpacked(uint32_t source, int width, int rows, int rowBytes, const celTextureKey &key);
    uint32_t preparePacked();
    bool onCelTexture(const MemoryWatch *watch, bool written, uint32_t offset, uint32_t count);
    bool onGLTexture(const MemoryWatch *watch, bool written, uint32_t offset, uint32_t count);

    // ---- cel_pixel.cpp: pixel processor (of the current cel, or of a given state) ------
    uint32_t processPixel(uint32_t celPixel, uint32_t framePixel) const;
    static uint32_t processPixel(const celState &c, uint32_t celPixel, uint32_t framePixel);
    bool canPreProcess() const;
    static bool canPreProcess(const celState &c);

    // ---- cel_raster.cpp: software rasteriser --------------------------------------------
    // Draws one cel state (the current cel or a worker job).
    void drawCel(const celState &c);
    // Exact way: whole-cel orientation test; one source pixel's quad, corners
    // in whole pixels (false ends the row). The twin writes a pre-processed
    // texel as it is.
    static bool isBackFacing(const celState &c);
    struct celQuad { int64_t x[4], y[4]; };
    bool plotSourcePixel(const celState &c, const celQuad &q, uint32_t texel);
    bool plotSourcePixelPre(const celState &c, const celQuad &q, uint32_t texel);
    // Approximation: one textured triangle, one span of it.
    struct celVertex { float x, y, u, v; };
    void drawTriangle(const celState &c, const celVertex &a, const celVertex &b, const celVertex &d);
    void drawSpan(const celState &c, int y, double xl, double xr, double ul, double ur, double vl, double vr);

    // ---- cel_cost.cpp: draw cost -----------------------------------------------------------
    uint32_t drawCost() const;

    // ---- cel_draw.cpp: the hardware path ----------------------------------------------------
    // The current cel as one batch of the render list into the target
    // surface, whose write base lies at pixel (x, y) inside it.
    void drawCelGL(vramSurface *target, int x, int y);
    void uploadTexture(celTexture *t);
    int memoryTexture(uint32_t address, int moduloWords, int width, int rows);
    // A new GL texture of the line-pair bitmap (width x rows pixels).
    int textureFromFrameBuffer(uint32_t address, int moduloWords, int width, int rows);
    // Pixels (x .. x + width - 1, y .. y + rows - 1) of a line-pair bitmap as
    // RGBA words, row by row; halfwords at or above 0x300000 read 0.
    static void readFrameBufferRGBA(const uint32_t *ram, uint32_t address, uint32_t moduloWords, int x, int y,
                                    int width, int rows, uint32_t *out);
    bool setupFullProgram(feRenderBatch &b);
    void setupLiteProgram(feRenderBatch &b);
    // The four corners TL, TR, BR, BL of the cel from an origin in pixels.
    void appendCorners(ATArray<feRenderPoint> &points, int originX, int originY, int drawnWidth) const;
    // Widens a non-affine quad by half a target pixel (positions, background).
    void growQuad(ATArray<feRenderPoint> &points) const;
    // Whether the quad (4 points) overlaps one drawn since the corner list was
    // emptied; empties the list on overlap, then appends the quad.
    bool overlapsEarlierQuad(const feRenderPoint *q);
    static bool quadsApart(const celPoint *q, const celPoint *k);
    static bool triangleHitsQuad(const celPoint *k, const celPoint &t1, const celPoint &t2, const celPoint &t3);
    static int pointSide(const celPoint &p, const celPoint &l1, const celPoint &l2);
    static bool pointInTriangle(const celPoint &p, const celPoint &t1, const celPoint &t2, const celPoint &t3);
    static bool segmentsCross(const celPoint &p1, const celPoint &p2, const celPoint &q1, const celPoint &q2);

    // ---- saved state ------------------------------------------------------------
    uint32_t state;           // "State": 0 Idle, 16 Busy, 48 Pause
    uint32_t regs[64];        // "REGS"
    uint32_t dmaWords[8];     // "DMA-WORDS"
    uint32_t CCBFLAGS;        // "CCBFLAGS"
    uint32_t PRE0;            // "PRE0"
    uint32_t PRE1;            // "PRE1"
    uint32_t RMOD;            // "RMOD"
    uint32_t WMOD;            // "WMOD"

    // ---- options and statistics --------------------------------------------------
    bool multiTask;
    bool postCCB;
    int renderMode;
    int outsideFrame;         // "CEL Rate": count outside the frame
    int rateDivisor;          // "CEL Rate": budget divisor, 0 = no budget
    int maxCelsPerRun;        // largest number of cels drawn in one run
    uint32_t runClocks;       // clocks of the current run
    int runCels;              // cels drawn in the current run
    uint64_t cachedTexels;    // pixels held by cached textures
    bool listCutLogged;

    // ---- hooks bound by the machine -------------------------------------------------
    ADelegate<void> beforeRun;
    ADelegate<void, uint32_t, uint32_t> afterDraw;   // guest address, bytes

    uint32_t *ram;            // 3 MB of guest RAM, host-order words

    // ---- worker, render list, programs --------------------------------------------
    int threadIndex;
    ATArray<celWorkerJob> jobs;
    ATArray<MemoryWatch> pendingRemovals;
    feRenderList renderList;
    ATArray<feRenderPoint> quadPoints;
    ATArray<MemoryWatch> surfaceQuery;
    ATArray<MemoryWatch> cacheQuery;
    std::vector<uint32_t> workBuffer;   // packed rows of 2048 pixels
    int fboScale;
    void *targetSurface;                // the surface of a render-mode-2 run, or null
    int counterA;
    int counterB;
    int pprocProgram, pprocConstants, pprocMods;
    int liteProgram, liteMods;
    ABitReader reader;
    celState cel;             // the current cel
    // Textures no registry took (an engine without a machine): kept until the
    // next full run.
    std::vector<std::unique_ptr<celTexture>> orphans;
    ATArray<celPoint> corners;
    ATArray<feRenderPoint> glPoints;    // the quad being built
    std::vector<uint32_t> glStaging;    // scaled texels and GL texture images
    ATArray<int> orphanTextures;        // memory textures no registry took: freed after their list

private:
    uint32_t word(uint32_t address) const;
    uint16_t half(uint32_t address) const;
    void computeModulo();
    void drawDeferred();
    void fillState();
    uint32_t fullRun();
};
