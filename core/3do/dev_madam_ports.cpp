// MADAM player-bus transfer: controller packets from the host input into guest RAM.
//
// The stream is built in a 64-byte buffer (30 bytes of packets at most) and
// copied to the destination register's address as the zero word, buffer
// words 0-14, then 0xFFFFFFFF words, until the length register runs out.
#include <algorithm>
#include <cstring>

#include "dev_madam.h"
#include "frontend.h"

namespace {

enum : int { Joy = 0, Mouse = 1, Lightgun = 2, OrbAtak = 3, Flightstick = 4 };

// Signed 32-bit arithmetic that wraps instead of overflowing.
inline int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// A zero divisor gives 0. The 64-bit divide keeps INT32_MIN / -1 from trapping.
inline int32_t div32(int32_t a, int32_t b) { return b == 0 ? 0 : int32_t(int64_t(a) / int64_t(b)); }

// Bytes go in big-endian order. The per-type cursor limits in pbusTransfer keep every packet
// inside b, with the cursor never past 29.
struct streamBuffer
{
    uint8_t b[64];
    int cursor = 0;
    void put(uint8_t v) { b[cursor++] = v; }
    void put16(uint32_t v) { put(uint8_t(v >> 8)); put(uint8_t(v)); }
    void put24(uint32_t v) { put(uint8_t(v >> 16)); put16(v); }
    void put32(uint32_t v) { put16(v >> 16); put16(v); }
};

inline uint32_t bit(int32_t state, uint32_t mask) { return state ? mask : 0; }

int32_t flightAxis(int32_t state)
{
    // Offset by 0x10000 and cut to 10 bits. State -0x10000 gives 0, state 0 gives 512, and 0xFFFF
    // gives 1023.
    const int64_t v = (int64_t(state) + 0x10000) >> 7;
    return int32_t(std::clamp<int64_t>(v, 0, 1023));
}

int32_t throttle(int32_t state)
{
    // Inverted magnitude: state 0 gives 1023, and either sign of 0xFFC0 gives 0. The 64-bit
    // absolute value keeps INT32_MIN in range.
    const int64_t a = state < 0 ? -int64_t(state) : int64_t(state);
    return 1023 - int32_t(std::min<int64_t>(a >> 6, 1023));
}

uint32_t mouseField(int32_t v)
{
    // A 10-bit two's complement field: -1 gives 0x3FF, and values outside -512..511 saturate.
    return uint32_t(std::clamp(v, -512, 511)) & 0x3FF;
}

}  // namespace

uint32_t devMADAM::lightGunCounter(int32_t x, int32_t y, int32_t width, int32_t height)
{
    int32_t v, bias;
    if (width == 320 || width == 640) {
        const int32_t line = div32(mul32(y, 480), height);
        const uint32_t col = uint16_t(div32(mul32(x, 640), width));
        v = add32(mul32(int32_t(col), 1024), mul32(add32(line, 2) >> 1, 813451));
        bias = 351948;
    } else {
        const int32_t line = div32(mul32(y, 576), height);
        const uint32_t col = uint16_t(div32(mul32(x, 768), width));
        v = add32(mul32(int32_t(col), 1024), mul32(add32(line, -40) >> 1, 813451));
        bias = 14028;
    }
    return uint32_t(add32(v / 5, bias) >> 10) & 0x1FFFF;
}

void devMADAM::pbusTransfer()
{
    // Without bit 0x8000 of word 0x008 nothing happens. With it set, the bit is cleared and word-1
    // bit 0 is raised even when no data moves.
    if (!(reg(0x008) & 0x8000))
        return;
    // A length of 0 or below skips the stream. Reset and the end of every transfer leave -4 there.
    if (int32_t(reg(0x574)) > 0) {
        streamBuffer s;
        // Bytes after the last packet stay 0xFF.
        std::memset(s.b, 0xFF, sizeof s.b);
        fe->crosshairs.clear();
        ATArray<feInputData> *input = fe->xGetInputData();
        const int32_t ports = input ? input->length() : 0;
        for (int32_t port = 0; port < ports; ++port) {
            if (s.cursor > 29)
                break;
            // Element reads consume momentary inputs in the host's own array.
            feInputData &in = (*input)[port];
            const int type = in.type;
            if (type == Joy) {
                // Each type checks room for its own packet. One that does not fit ends the loop,
                // so later ports are left out too.
                if (s.cursor > 27)
                    break;
                uint32_t w = 0x8000;
                w |= bit(in.read(0), 0x0800) | bit(in.read(1), 0x1000) | bit(in.read(2), 0x0200) |
                     bit(in.read(3), 0x0400) | bit(in.read(4), 0x0100) | bit(in.read(5), 0x0080) |
                     bit(in.read(6), 0x0040) | bit(in.read(7), 0x0010) | bit(in.read(8), 0x0020) |
                     bit(in.read(9), 0x0004) | bit(in.read(10), 0x0008);
                s.put16(w);
            } else if (type == Mouse) {
                if (s.cursor > 25)
                    break;
                uint32_t w = bit(in.read(0), 1u << 23) | bit(in.read(1), 1u << 22) | bit(in.read(2), 1u << 21);
                const int32_t x = in.read(3);
                const int32_t y = in.read(4);
                w |= mouseField(y) << 10 | mouseField(x);
                // Mouse packet: 0x49, then 24 bits with the buttons in bits 23-21, y in bits 19-10
                // and x in bits 9-0.
                s.put(0x49);
                s.put24(w);
            } else if (type == Lightgun) {
                if (s.cursor > 24)
                    break;
                const int32_t fire = in.read(0), reload = in.read(1);
                // Positions arrive as 16.16 and only the integer part is used. Fire or reload sets
                // bit 23, and the last byte tells reload apart.
                const int32_t x = in.read(2) >> 16, y = in.read(3) >> 16;
                uint32_t w = bit(fire || reload, 1u << 23) | bit(in.read(4), 1u << 22) |
                             bit(in.read(5), 1u << 21) | bit(in.read(6), 1u << 20) | bit(in.read(7), 1u << 19);
                w |= lightGunCounter(x, y, pictureWidth, pictureHeight);
                s.put(0x4D);
                s.put24(w);
                s.put(reload ? 0x00 : 0x1F);
                // Input 8 asks for a crosshair at the integer aim.
                if (in.read(8)) {
                    feCrosshair c;
                    c.kind = 0;
                    c.x = x;
                    c.y = y;
                    fe->crosshairs.append(c);
                }
            } else if (type == OrbAtak) {
                if (s.cursor > 26)
                    break;
                const uint32_t b = bit(in.read(0), 0x01) | bit(in.read(1), 0x20) | bit(in.read(2), 0x02) |
                                   bit(in.read(3), 0x10) | bit(in.read(4), 0x04);
                s.put(0xC0);
                s.put(0x00);
                s.put(uint8_t(b));
            } else if (type == Flightstick) {
                if (s.cursor > 20)
                    break;
                uint32_t buttons = bit(in.read(0), 0x0800) | bit(in.read(1), 0x0400) | bit(in.read(2), 0x0100) |
                                   bit(in.read(3), 0x0200) | bit(in.read(4), 0x4000) | bit(in.read(5), 0x2000) |
                                   bit(in.read(6), 0x1000) | bit(in.read(7), 0x0040) | bit(in.read(8), 0x0080) |
                                   bit(in.read(9), 0x0020) | bit(in.read(10), 0x0010) | bit(in.read(11), 0x8000);
                // Two stick axes go to bits 22 and 12 and the throttle to bit 2, with the low two
                // bits set. The buttons follow as 16 bits.
                const uint32_t axes = uint32_t(flightAxis(in.read(12))) << 22 |
                                      uint32_t(flightAxis(in.read(13))) << 12 |
                                      uint32_t(throttle(in.read(14))) << 2 | 3u;
                s.put(0x01);
                s.put(0x00);
                s.put(0x00);
                s.put32(axes);
                s.put16(buttons);
            }
        }

        const uint32_t start = reg(0x570);
        uint32_t words = 0;
        // Word 0 is zero, words 1-15 are buffer bytes taken big-endian, and later words are
        // 0xFFFFFFFF. Each word advances 0x570 and 0x578 by 4 and lowers 0x574 by 4. Length 8
        // writes two words, and length 5 also writes two.
        for (uint32_t n = 0;; ++n) {
            uint32_t w;
            if (n == 0)
                w = 0;
            else if (n <= 15) {
                const uint8_t *p = s.b + 4 * (n - 1);
                w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            } else
                w = 0xFFFFFFFF;
            const uint32_t dst = reg(0x570);
            // Destinations past 3 MB are dropped while the registers still advance. An unaligned
            // destination rounds down to its word.
            if (dst <= 0x2FFFFF)
                ram[dst >> 2] = w;
            ++words;
            setReg(0x570, dst + 4);
            setReg(0x578, reg(0x578) + 4);
            const int32_t left = int32_t(reg(0x574) - 4);
            setReg(0x574, uint32_t(left));
            if (left <= 0)
                break;
        }
        // The report spans every word counted, dropped ones included. Storing -4 afterwards makes
        // later calls skip the stream until the length is loaded again.
        onTransferWritten(start, 4 * words);
        setReg(0x574, 0xFFFFFFFC);
    }
    setReg(0x008, reg(0x008) & ~0x8000u);
    onInterrupt(0, 1);
}
