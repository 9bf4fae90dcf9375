// VDLP: device, state blocks, display list fetch and line capture.
#include "vdlp_3do.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frontend.h"

// Indexed by bits 23-25 of the DMA control word (index 5-7 repeat 320). The entry serves as the
// frame-buffer width in pixels: loadVDL copies it to MODULO, and capture, conversion and the
// render list clip it to the visible width.
const int vdlp3DO::widthTable[8] = {320, 384, 512, 640, 1024, 320, 320, 320};

namespace {

// True only for 0x200000-0x2FFFFF, the megabyte that vram holds; any other address is treated as
// outside video memory.
inline bool inVram(uint32_t a) { return (a & 0xFFF00000u) == 0x200000u; }

// Fills a 32-entry table by widening the 5-bit index to 8 bits, with its top bits repeated below:
// j = 1 gives 8, j = 16 gives 132, j = 31 gives 255.
void ramp(uint8_t *t)
{
    for (int j = 0; j < 32; ++j)
        t[j] = uint8_t((j << 3) | (j >> 2));
}

// The first of w pixels (the halfwords at `shift` of consecutive words) that
// differs from dst, or w. A still picture costs only this scan.
int firstDifference(const uint32_t *words, int shift, const uint16_t *dst, int w)
{
    // The SSE2 loop moves in blocks of 8 pixels and stops at the first block that holds a
    // difference. The scalar loop below then finds the exact pixel inside that block, or handles
    // the tail when w is not a multiple of 8.
    int j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi32(0xFFFF);
    // Two 16-byte loads take 8 source words, and one load takes the 8 halfwords of dst at the same
    // index.
    for (; j + 8 <= w; j += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + j));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + j + 4));
        // shift 16 keeps the high halfword of each word and shift 0 keeps the low one, so each
        // 32-bit lane holds one pixel.
        if (shift) {
            a = _mm_srli_epi32(a, 16);
            b = _mm_srli_epi32(b, 16);
        } else {
            a = _mm_and_si128(a, low);
            b = _mm_and_si128(b, low);
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + j));
        // The dst halfwords are widened by interleaving them with zero, so they line up lane for
        // lane with the source pixels.
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi32(a, _mm_unpacklo_epi16(d, zero)),
                                         _mm_cmpeq_epi32(b, _mm_unpackhi_epi16(d, zero)));
        // A mask of 0xFFFF means all 16 compare bytes matched, so all 8 pixels are equal.
        if (_mm_movemask_epi8(eq) != 0xFFFF)
            break;
    }
#endif
    for (; j < w; ++j)
        if (uint16_t(words[j] >> shift) != dst[j])
            return j;
    return w;
}

}  // namespace

// The line records and the picture buffer are value-initialised to zero. Every record therefore
// starts with a span of 0..0, DMA off and a black background.
vdlp3DO::vdlp3DO(const AString &name, Device *parent, uint32_t *videoMemory, bool isPal, int screenIndex)
    : Device(name, parent), vram(videoMemory), screen(screenIndex), pal(isPal), width(0), height(0),
      firstLine(0), interpolated(false), renderMode(0), headVDL(0), presents(0), redrawAll(false), clutDMA(0), background(0),
      modulo(320), currentVDL(0), currentBMP(0), previousBMP(0), outControl(0), lineDelay(0),
      lines(new vdlpLine[LineRecords]()), picture(new uint8_t[PictureBytes]()), program(-1),
      uniformPal(-1), uniformBack(-1), uniformSel(-1)
{
    // The geometry is set here as setStandard sets it. Since width is now nonzero, a later
    // setStandard call with the same standard returns early.
    width = pal ? 384 : 320;
    height = pal ? 288 : 240;
    firstLine = pal ? 17 : 16;
    // The colour tables start as identity ramps, so a list with no colour words still shows each
    // 5-bit value at full range.
    ramp(clutB);
    ramp(clutG);
    ramp(clutR);

    // The fields are registered as named state blocks with their layout strings. blockRestored
    // receives these names after a restore.
    addBlock("CLUTDMA", &clutDMA, 4,
             "32:6@F,Modulo 3,1@F,EnDMA 1@F,1@F,VMode 1@F,Abs 1@F,PrevTick 1@F,CurrOver 1@F,PrevOver 1@F,"
             "Words 6,Lines 9");
    addBlock("CLUTB", clutB, 32, "B@32 8");
    addBlock("CLUTG", clutG, 32, "G@32 8");
    addBlock("CLUTR", clutR, 32, "R@32 8");
    addBlock("BACKGROUND", &background, 4, "32@h");
    addBlock("HEADVDL", &headVDL, 4, "32@h");
    addBlock("MODULO", &modulo, 4, "32");
    addBlock("CURRENTVDL", &currentVDL, 4, "32@h");
    addBlock("CURRENTBMP", &currentBMP, 4, "32@h");
    addBlock("PREVIOUSBMP", &previousBMP, 4, "32@h");
    addBlock("OUTCONTROLL", &outControl, 4,
             "32:2@F,Back 1@F,FAMY 1@F,1=0 NTSC|1 PAL,S640 1@F,NoCLUT 1@F,1=0 CVBS|1 SlSt,FTr 1@F,BDet 1@F,"
             "SwapHVW 1@F,SW 2@b,SH 2@b,SB 2@b,VI 1@F,HI 1@F,RND 1@F,REP 1@F,SwapHV 1@F,VSP 2@b,HSP 2@b,"
             "LSB 2@b,NVI 1@F,NHI 1@F,CO 1@F,SLDis 1@F");
    addBlock("LineDelay", &lineDelay, 4, "32@u");
    // The whole record array is one block: 288 records of 1652 bytes each, 475776 bytes in all.
    addBlock("Lines", lines, int32_t(sizeof(vdlpLine)) * LineRecords, "");

    Frontend *fe = gFrontend;
    // The host screen mode is set before the palette program is created. program can stay -1, and
    // buildRenderList then skips the surface path.
    announce();
    program = fe->xCreateProgramm("vdlp_3do", 1);
    uniformPal = fe->xGetUniform(program, "xPal");
    uniformBack = fe->xGetUniform(program, "xBack");
    uniformSel = fe->xGetUniform(program, "xSel");
}

// Both buffers were allocated with new[] in the constructor.
vdlp3DO::~vdlp3DO()
{
    delete[] picture;
    delete[] lines;
}

void vdlp3DO::announce()
{
    // In interpolated mode the host screen is doubled in both directions, so PAL 384 x 288 becomes
    // 768 x 576.
    const int k = interpolated ? 2 : 1;
    feScreenMode mode;
    mode.width = width * k;
    mode.height = height * k;
    mode.format = 0x888;
    mode.overscan = -3276;
    gFrontend->xSetScreenMode(screen, &mode);
}

void vdlp3DO::setStandard(bool isPal)
{
    // The call returns early only when the standard is unchanged and the geometry is already set,
    // which the constructor always ensures.
    if (isPal == pal && width != 0)
        return;
    pal = isPal;
    width = isPal ? 384 : 320;
    height = isPal ? 288 : 240;
    firstLine = isPal ? 17 : 16;
    announce();
    // Captures of the new geometry come first; the picture after them is
    // drawn whole.
    redrawAll = true;
}

void vdlp3DO::reset()
{
    Device::reset();
}

bool vdlp3DO::blockRestored(const AString &name)
{
    // The spans are copied to the stack (288 x 2 values) because markAllDirty overwrites them over
    // the visible height.
    if (name == AString("Lines")) {
        // The picture is not saved: draw it whole from the restored records,
        // then put back their change spans, which are state (the next
        // picture converts what they say).
        int32_t spans[LineRecords][2];
        for (int i = 0; i < LineRecords; ++i) {
            spans[i][0] = lines[i].first;
            spans[i][1] = lines[i].end;
        }
        markAllDirty();
        // force makes present take the software path even in render mode 2, so the picture buffer
        // is rebuilt whatever mode is active.
        present(true);
        for (int i = 0; i < LineRecords; ++i) {
            lines[i].first = spans[i][0];
            lines[i].end = spans[i][1];
        }
    }
    return true;
}

bool vdlp3DO::restoreState(const ATHash<AString, AData> &saved, uint16_t savedVersion)
{
    // The render list is emptied first. A refresh in render mode 2 then shows the frame instead of
    // replaying batches built before the restore.
    renderList.batches.clear();
    return Device::restoreState(saved, savedVersion);
}

// Every command code is ignored.
void vdlp3DO::command(int)
{
}

// Each span is clipped to the visible width: a 640-wide line under NTSC gets end 320, and a
// 1024-wide line under PAL gets end 384. Records at and after height are left alone.
void vdlp3DO::markAllDirty()
{
    for (int i = 0; i < height; ++i) {
        vdlpLine &l = lines[i];
        const int w = widthTable[(l.dmaControl >> 23) & 7];
        l.first = 0;
        l.end = w < width ? w : width;
    }
}

// ---- list fetch --------------------------------------------------------------------

void vdlp3DO::loadVDL()
{
    // An entry is laid out as: word 0 the DMA control, word 1 the current frame buffer, word 2 the
    // previous frame buffer, word 3 the next entry, then the control words from a + 16.
    const uint32_t a = currentVDL;
    // The address is masked to the megabyte and turned into a host word index.
    auto word = [this](uint32_t x) { return vram[(x & 0xFFFFF) >> 2]; };
    if (!inVram(a) || word(a) == 0) {
        lineDelay = 0x1FF;
        return;
    }
    const uint32_t dma = word(a);
    clutDMA = dma;
    // A frame-buffer address is replaced only when its override bit is set. Otherwise it keeps the
    // value that scanLine advanced line by line.
    if (dma & CurrOver)
        currentBMP = inVram(a + 4) ? word(a + 4) : 0;
    if (dma & PrevOver)
        previousBMP = inVram(a + 8) ? word(a + 8) : 0;
    uint32_t next = inVram(a + 12) ? word(a + 12) : 0;
    // With Abs set, the stored value is taken relative to the first control word: a = 0x200100 and
    // a stored 0x40 give next = 0x200150.
    if (dma & Abs)
        next += a + 16;

    // Bits 9-14 give up to 63 control words.
    const uint32_t words = (dma >> 9) & 0x3F;
    // Once a display control word with CO is applied, the words with bit 31 set that follow are
    // skipped, but colour words are still applied.
    bool locked = false;     // a control word with CO was applied
    for (uint32_t k = 0; k < words; ++k) {
        const uint32_t x = a + 16 + 4 * k;
        const uint32_t v = inVram(x) ? word(x) : 0;
        // For a colour word, bits 24-28 give the index, and bits 29-30 choose all three tables
        // (0), red (3), green (2) or blue (1). For example, 0x05112233 sets entry 5 to R 0x11, G
        // 0x22, B 0x33.
        if (!(v & 0x80000000u)) {
            const uint32_t index = (v >> 24) & 31;
            switch ((v >> 29) & 3) {
            case 0:
                clutR[index] = uint8_t(v >> 16);
                clutG[index] = uint8_t(v >> 8);
                clutB[index] = uint8_t(v);
                break;
            case 3:
                clutR[index] = uint8_t(v >> 16);
                break;
            case 2:
                clutG[index] = uint8_t(v >> 8);
                break;
            default:
                clutB[index] = uint8_t(v);
                break;
            }
        } else if (locked) {
            continue;
        } else if ((v >> 24) == 0xE0) {
            // The word's red, green and blue bytes are moved into 0x00BBGGRR: 0xE0112233 gives
            // 0x00332211.
            background = ((v >> 16) & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
        } else if ((v & 0xE0000000u) == 0xC0000000u) {
            outControl = v;
            locked = (v & CO) != 0;
        } else if (v == 0xFFFFFFFFu) {
            ramp(clutR);
            ramp(clutG);
            ramp(clutB);
        }
    }
    // The entry holds for the low 9 bits of its control word in lines, and the line's width comes
    // from the width table.
    currentVDL = next;
    modulo = uint32_t(widthTable[(dma >> 23) & 7]);
    lineDelay = dma & 0x1FF;
}

// ---- per line ----------------------------------------------------------------------

void vdlp3DO::captureLine(vdlpLine &l)
{
    // Only min(MODULO, visible width) pixels are captured. Current pixels go to [w, 2w) of the
    // record and previous ones to [0, w).
    const int w = int(modulo) < width ? int(modulo) : width;
    int first = -1, end = 0;
    if (clutDMA & EnDMA) {
        // Every halfword address stays inside the megabyte.
        const auto *half = reinterpret_cast<const uint16_t *>(vram);
        // A buffer wider than the screen is cropped evenly on both sides. Each pixel column costs
        // 4 bytes because two lines share each word, so MODULO 640 under NTSC skips (640 - 320) /
        // 2 * 4 = 640 bytes, which is 160 pixels.
        const uint32_t skip = int(modulo) > width ? (modulo - uint32_t(width)) / 2 * 4 : 0;
        uint32_t cur = currentBMP + skip;
        uint16_t *curDst = l.pixels + w;
        if (interpolated) {
            uint32_t prev = previousBMP + skip;
            // The pointer loop is used only when both spans end inside the megabyte. Otherwise the
            // per-pixel loop masks every address, so the reads wrap around.
            const bool flat = (cur & 0xFFFFF) + 4u * uint32_t(w) <= 0x100000u &&
                              (prev & 0xFFFFF) + 4u * uint32_t(w) <= 0x100000u;
            if (flat) {
                // The XOR picks the halfword the same way the shift picks it in the single-buffer
                // path below.
                const uint16_t *src = half + (((cur & 0xFFFFF) ^ 2) >> 1);
                const uint16_t *psrc = half + (((prev & 0xFFFFF) ^ 2) >> 1);
                for (int j = 0; j < w; ++j) {
                    const uint16_t c = src[2 * j], p = psrc[2 * j];
                    // The span covers changes in either buffer, because the interpolated picture
                    // uses both.
                    if (c != curDst[j] || p != l.pixels[j]) {
                        curDst[j] = c;
                        l.pixels[j] = p;
                        if (first < 0)
                            first = j;
                        end = j + 1;
                    }
                }
            } else {
                for (int j = 0; j < w; ++j, cur += 4, prev += 4) {
                    const uint16_t c = half[((cur & 0xFFFFF) ^ 2) >> 1];
                    const uint16_t p = half[((prev & 0xFFFFF) ^ 2) >> 1];
                    if (c != curDst[j] || p != l.pixels[j]) {
                        curDst[j] = c;
                        l.pixels[j] = p;
                        if (first < 0)
                            first = j;
                        end = j + 1;
                    }
                }
            }
        } else if ((cur & 0xFFFFF) + 4u * uint32_t(w) <= 0x100000u) {
            const uint32_t off = cur & 0xFFFFF;
            const uint32_t *words = vram + (off >> 2);
            const int shift = (off & 2) ? 0 : 16;
            // The scan skips the unchanged prefix, and first is set only if a difference exists.
            // If none does, j == w, the loop does not run and first stays -1.
            int j = firstDifference(words, shift, curDst, w);
            if (j < w)
                first = j;
            for (; j < w; ++j) {
                const uint16_t c = uint16_t(words[j] >> shift);
                if (c != curDst[j]) {
                    curDst[j] = c;
                    end = j + 1;
                }
            }
        } else {
            for (int j = 0; j < w; ++j, cur += 4) {
                const uint16_t c = half[((cur & 0xFFFFF) ^ 2) >> 1];
                if (c != curDst[j]) {
                    curDst[j] = c;
                    if (first < 0)
                        first = j;
                    end = j + 1;
                }
            }
        }
        // The span is widened one pixel to the left because the interpolated block of pixel j - 1
        // also reads pixel j.
        if (first > 0)
            --first;
    }
    // A changed colour table recolours every pixel, so the whole captured width is marked changed
    // and the tables are copied into the record.
    if (std::memcmp(l.clutB, clutB, 32) != 0 || std::memcmp(l.clutG, clutG, 32) != 0 ||
        std::memcmp(l.clutR, clutR, 32) != 0) {
        std::memcpy(l.clutB, clutB, 32);
        std::memcpy(l.clutG, clutG, 32);
        std::memcpy(l.clutR, clutR, 32);
        first = 0;
        end = w;
    }
    // A change in DMA control, display control or background also marks the whole width changed,
    // even when DMA is off.
    if (l.outControl != outControl || l.dmaControl != clutDMA || l.background != background) {
        l.outControl = outControl;
        l.dmaControl = clutDMA;
        l.background = background;
        first = 0;
        end = w;
    }
    l.first = first;
    // An unchanged line gets end 0, with first -1.
    l.end = first < 0 ? 0 : end;
}

bool vdlp3DO::scanLine(uint32_t line)
{
    // Only bits 0-10 (the line within the field) matter here; the parity bit is ignored.
    const int n = int(line & 0x7FF);
    if (n == 0) {
        lineDelay = 0;
        currentVDL = headVDL;
        loadVDL();
    }
    if (lineDelay == 0)
        loadVDL();

    const int i = n - firstLine;
    if (i >= 0 && i < height)
        captureLine(lines[i]);

    // Two lines share each word. From a high-halfword line (bit 1 clear) the next line is 2 bytes
    // on; from bit 1 set the walk jumps to the next line pair. With MODULO 320: 0x200000 goes to
    // 0x200002, then to 0x200500.
    auto step = [this](uint32_t x) { return (x & 2) ? x + modulo * 4 - 2 : x + 2; };
    // Without PrevTick, the previous address takes the current one before that one steps, so it
    // trails by one line.
    previousBMP = (clutDMA & PrevTick) ? step(previousBMP) : currentBMP;
    currentBMP = step(currentBMP);

    if (lineDelay > 0)
        --lineDelay;
    // The first line after the visible area: 256 for NTSC, 305 for PAL.
    return i == height;
}
