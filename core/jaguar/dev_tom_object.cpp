// Tom's object processor: walks the guest's object list once per half line
// and draws bitmap and scaled bitmap objects into a line buffer; branch, GPU
// and stop objects steer the walk.
#include "dev_tom.h"

namespace {

inline uint32_t nextObject(uint32_t pc) { return ((pc + 8) & 0x3FFFF8) | (pc & 0xC00000); }

// Adds a field of colour to a field of the entry, saturating by the colour
// field's top bit (the colour is a signed step).
inline uint32_t satField(uint32_t e, uint32_t c, uint32_t bits)
{
    const uint32_t limit = (1u << bits) - 1, top = 1u << (bits - 1);
    const uint32_t s = e + c;
    if (s > limit)
        return (c & top) ? s & limit : limit;
    return (c & top) ? 0 : s;
}

}  // namespace

// Inline: it runs for every pixel of a line.
__attribute__((always_inline)) inline void devTom::storePixel(int buffer, int x, uint32_t value, uint32_t depth,
                                                              bool rmw, uint32_t bits, uint32_t index,
                                                              bool transparent)
{
    if (uint32_t(x) >= 720)
        return;
    if (transparent && depth <= 4 && value == 0)
        return;
    uint16_t *lb = LBUF + 1024 * buffer;
    if (depth >= 5) {
        const uint32_t w = uint32_t(x) >> 1;
        lb[2 * w] = uint16_t(value);
        lb[2 * w + 1] = uint16_t(value >> 16);
        return;
    }
    uint32_t colour;
    if (depth <= 2)
        colour = CLUT[(value | ((index * 2) & ~((1u << bits) - 1))) & 0xFF];
    else if (depth == 3)
        colour = CLUT[value & 0xFF];
    else
        colour = value & 0xFFFF;
    if (!rmw) {
        lb[x] = uint16_t(colour);
        return;
    }
    const uint32_t e = lb[x];
    lb[x] = uint16_t(satField(e & 0xFF, colour & 0xFF, 8) | (satField((e >> 8) & 0xF, (colour >> 8) & 0xF, 4) << 8) |
                     (satField(e >> 12, colour >> 12, 4) << 12));
}

// One line of a bitmap (scaled: with the horizontal accumulator).
void devTom::drawLine(int buffer, uint64_t p0, uint64_t p1, bool scaled, uint32_t hscale)
{
    const uint32_t depth = uint32_t(p1 >> 12) & 7;
    const uint32_t bits = 1u << depth;
    const uint32_t perPhrase = depth == 6 ? 1 : depth == 7 ? 0 : 64 >> depth;
    int x = int32_t(uint32_t(p1 & 0xFFF) << 20) >> 20;
    const uint32_t pitch = uint32_t(p1 >> 15) & 7;
    const uint32_t phrases = uint32_t(p1 >> 28) & 0x3FF;
    const uint32_t index = uint32_t(p1 >> 38) & 0x7F;
    const bool reflect = (p1 >> 45) & 1, rmw = (p1 >> 46) & 1, transparent = (p1 >> 47) & 1;
    const uint32_t firstPix = uint32_t(p1 >> 49) & 0x3F;
    const int step = (depth <= 4 ? 1 : 2) * (reflect ? -1 : 1);
    uint32_t address = (uint32_t(p0 >> 43) & 0x1FFFFF) * 8;
    int32_t acc = int32_t(hscale);
    auto walk = [&](auto put) {
        for (uint32_t ph = 0; ph < phrases; ++ph) {
            const uint64_t data = read64(address & 0xFFFFF8);
            for (uint32_t k = ph == 0 ? (firstPix >> depth) : 0; k < perPhrase; ++k) {
                const uint32_t value = depth >= 6 ? 0 : uint32_t(data >> (64 - (k + 1) * bits)) & ((bits >= 32) ? 0xFFFFFFFFu : (1u << bits) - 1);
                if (!scaled) {
                    put(x, value);
                    x += step;
                    continue;
                }
                if (acc >= 0) {
                    for (int32_t n = acc / 32 + 1; n > 0; --n) {
                        put(x, value);
                        x += step;
                    }
                    acc = acc % 32 - 32;
                }
                acc += int32_t(hscale);
            }
            address += pitch * 8;
        }
    };
    if (depth == 4 && !rmw) {
        // 16-bit pixels written as they are (0 skipped when transparent).
        uint16_t *lb = LBUF + 1024 * buffer;
        walk([lb, transparent](int at, uint32_t value) {
            if (uint32_t(at) < 720 && !(transparent && value == 0))
                lb[at] = uint16_t(value);
        });
    } else {
        walk([&](int at, uint32_t value) { storePixel(buffer, at, value, depth, rmw, bits, index, transparent); });
    }
}

// Calls the GPU-object binding until the GPU releases the list (q7 clear)
// or the binding refuses; true when released. A binding that keeps running
// without releasing is stopped after kGpuObjectCalls calls, as a refusal.
bool devTom::waitForGpu()
{
    const int32_t limit = int32_t(reg(0x2E)) + 1;
    for (int calls = 0; q7 && calls < kGpuObjectCalls; ++calls)
        if (runGpuObject(limit) != 0)
            break;
    return q7 == 0;
}

void devTom::runObjectProcessor(int buffer)
{
    const uint32_t hl = reg(0x06) & 0x7FF;
    if (!listRunning) {
        objectPC = ((uint32_t(reg(0x22)) << 16) | reg(0x20)) & 0xFFFFF8;
        listRunning = 1;
    } else {
        // The last run stopped early, on the phrase before the object to go
        // on with, or on a GPU object that may since have been released.
        if (q7 && !waitForGpu())
            return;
        objectPC = nextObject(objectPC);
    }
    int32_t budget = int32_t(reg(0x2E)) + 1;
    // A list may start at address 0; a link or step to 0 later in the walk
    // ends it (the list pointer's power-on 0 points at the reset vectors,
    // whose phrase links to 0).
    bool first = true;
    while (listRunning) {
        if (objectPC == 0 && !first) {
            listRunning = 0;
            return;
        }
        first = false;
        if (budget-- <= 0) {
            gFrontend->xLog("OB overexecute!");
            objectPC = ((objectPC - 8) & 0x3FFFF8) | (objectPC & 0xC00000);
            return;
        }
        uint64_t p0 = read64(objectPC);
        for (int i = 0; i < 4; ++i)
            RegBank[8 + i] = uint16_t(p0 >> (16 * i));
        const uint32_t type = uint32_t(p0) & 7;
        const uint32_t y = uint32_t(p0 >> 3) & 0x7FF;
        const uint32_t height = uint32_t(p0 >> 14) & 0x3FF;
        const uint32_t link = (uint32_t(p0 >> 24) & 0x7FFFF) * 8 | (objectPC & 0xC00000);
        switch (type) {
        case 0: {
            phrase1_ = read64(objectPC + 8);
            if (y <= hl && height != 0) {
                drawLine(buffer, p0, phrase1_, false, 0);
                const uint64_t stride = (phrase1_ >> 18) & 0x3FF;
                const uint64_t data = (((p0 >> 43) & 0x1FFFFF) + stride) & 0x1FFFFF;
                p0 = (p0 & ~((0x3FFull << 14) | (0x1FFFFFull << 43))) | (uint64_t((height - 1) & 0x3FF) << 14) |
                     (data << 43);
                write64(objectPC, p0);
            }
            objectPC = link;
            break;
        }
        case 1: {
            phrase1_ = read64(objectPC + 8);
            phrase2_ = read64(objectPC + 16);
            if (y <= hl && height != 0) {
                const uint32_t hscale = uint32_t(phrase2_) & 0xFF, vscale = uint32_t(phrase2_ >> 8) & 0xFF;
                drawLine(buffer, p0, phrase1_, true, hscale);
                const uint64_t stride = (phrase1_ >> 18) & 0x3FF;
                uint64_t data = (p0 >> 43) & 0x1FFFFF;
                uint32_t h = height;
                int32_t r = int32_t((phrase2_ >> 16) & 0xFF) - 32;
                if (r <= 31 && h != 0) {
                    do {
                        r += int32_t(vscale);
                        h = (h - 1) & 0x3FF;
                        data = (data + stride) & 0x1FFFFF;
                    } while (r <= 31 && h != 0);
                }
                p0 = (p0 & ~((0x3FFull << 14) | (0x1FFFFFull << 43))) | (uint64_t(h) << 14) | (data << 43);
                phrase2_ = (phrase2_ & ~(0xFFull << 16)) | (uint64_t(uint32_t(r) & 0xFF) << 16);
                write64(objectPC, p0);
                write64(objectPC + 16, phrase2_);
            }
            objectPC = link;
            break;
        }
        case 2:
            gpuInterrupt(3);
            q7 = 1;
            if (!waitForGpu()) {
                gFrontend->xLog("OB->GPU out of limits!");
                return;
            }
            objectPC = nextObject(objectPC);
            break;
        case 3: {
            const uint32_t cond = uint32_t(p0 >> 14) & 7;
            bool taken = false;
            switch (cond) {
            case 0: taken = y == hl || y == 0x7FF; break;
            case 1: taken = y > hl; break;
            case 2: taken = y < hl; break;
            case 3: taken = (reg(0x26) & 1) != 0; break;
            case 4: taken = (reg(0x06) & 1) != 0; break;
            default: break;
            }
            objectPC = taken ? link : nextObject(objectPC);
            break;
        }
        case 4:
            if (p0 & 8)
                iLatch |= uint16_t(reg(0xE0) & 4);
            objectPC = 0;
            listRunning = 0;
            return;
        default:
            gFrontend->xLog("OB abnormal instruction!");
            objectPC = 0;
            listRunning = 0;
            return;
        }
    }
}
