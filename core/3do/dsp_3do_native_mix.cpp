// 3DO audio DSP natives: direct outputs, mixers, the saturating add and the
// split test. They work on the mix buses of the sample period: I-memory 0x106
// (left) and 0x107 (right); 0x105 is the period counter.
#include "dsp_3do.h"

namespace {

inline uint32_t input(int16_t v) { return uint32_t(uint16_t(v)) << 16; }

}  // namespace

// One bus add of a direct output: bus <= bus + [k] (clipped or wrapping).
template <bool Clip>
inline void dsp3DO::natDirectAdd(uint32 L, uint32 k, unsigned bus)
{
    _A1 = int16(iram[bus]);
    _A2 = int16(natRead(L, k));
    const uint32 y = natAdd(input(_A1), input(_A2));
    Y = Clip ? natClip(y) : y;
    natCharge(3);
    iram[bus] = uint16(Y >> 16);
}

int dsp3DO::directout_8_3HKPJLR(uint32 L)
{
    natDirectAdd<false>(L, 2, 0x06);
    natDirectAdd<false>(L, 5, 0x07);
    return natEnd(L, 6);
}

int dsp3DO::directout_8_3U6IBDN(uint32 L)
{
    natDirectAdd<true>(L, 2, 0x06);
    natDirectAdd<true>(L, 5, 0x07);
    return natEnd(L, 6);
}

// [3] <= clip([1] + [2]).
int dsp3DO::add_6_3MDB7BH(uint32 L)
{
    _A1 = int16(natRead(L, 1));
    _A2 = int16(natRead(L, 2));
    natRead(L, 3);
    Y = natClip(natAdd(input(_A1), input(_A2)));
    natCharge(4);
    natWrite(L, 3, uint16(Y >> 16));
    return natEnd(L, 4);
}

// The products of one half of a mixer: gains and samples at words
// base + 3i + 1 and base + 3i + 2; the first product passes, the others are
// clip-added to Y. Then the no-operation.
//
// When every operand is an EI or I word (reads with no side effect, which is
// how the mixers are always loaded), the sum runs in locals and the registers,
// flags and clocks are stored once: nothing between the reads can observe
// them. The reads are made before the addresses are checked; a special
// address anywhere discards the sum and takes the instruction-by-instruction
// path, which reads it in order.
inline void dsp3DO::natMixProducts(uint32 L, uint32 base, unsigned inputs)
{
    const uint32 first = L + base;
    if (first + 3 * inputs <= 0x7FF) {
        const uint16 *w = &NMem[first];
        // One bit per 16-word block of data addresses met; the special
        // blocks are 0x0D0-0x0FF and 0x300-0x3FF.
        uint64_t blocks = 0;
        const auto value = [&](uint16 word) {
            const uint16 a = word & 0x3FF;
            blocks |= uint64_t(1) << (a >> 4);
            const uint16 *p = a < 0xD0 ? &EIRam[a & 0x7F] : &IRam[a & 0xFF];
            return int16(__atomic_load_n(p, __ATOMIC_RELAXED));
        };
        int16 m1 = value(w[1]);
        int16 m2 = value(w[2]);
        uint32 y = natProduct(m1, m2);
        uint32 p = 0, prev = 0;
        for (unsigned i = 1; i < inputs; ++i) {
            m1 = value(w[3 * i + 1]);
            m2 = value(w[3 * i + 2]);
            p = natProduct(m1, m2);
            prev = y;
            // Both terms keep their low 12 bits clear, so the sum does too.
            // On overflow the terms share the sign that the clip keeps.
            int32 r;
            const bool v = __builtin_add_overflow(int32(p), int32(y), &r);
            const uint32 sat = 0x7FFFF000u + ((y >> 31) << 12);
            y = v ? sat : uint32(r);
        }
        if (!(blocks & 0xFFFF00000000E000ull)) {
            uint32 flags = natZNX(y);
            if (inputs > 1) {
                // The last add's flags, from its unclipped result.
                const uint32 r = (p + prev) & 0xFFFFF000u;
                const uint32 c = (((p & prev) | ((p | prev) & ~r)) >> 31) ? 16u : 0u;
                const uint32 v = (((p & prev & ~r) | (~p & ~prev & r)) >> 31) ? 4u : 0u;
                flags = c | v | natZNX(r);
            }
            _M1 = m1;
            _M2 = m2;
            Y = y;
            natSetFlags(flags);
            natCharge(int(3 * inputs + 1));
            return;
        }
    }
    _M1 = int16(natRead(L, base + 1));
    _M2 = int16(natRead(L, base + 2));
    Y = natLogic(natProduct(_M1, _M2));
    natCharge(3);
    for (unsigned i = 1; i < inputs; ++i) {
        _M1 = int16(natRead(L, base + 3 * i + 1));
        _M2 = int16(natRead(L, base + 3 * i + 2));
        Y = natClip(natAdd(natProduct(_M1, _M2), Y));
        natCharge(3);
    }
    natCharge(1);
}

// The bus add of a mixer half: bus <= clip(bus + Y).
inline void dsp3DO::natMixBus(unsigned bus)
{
    _A1 = int16(iram[bus]);
    Y = natClip(natAdd(input(_A1), Y));
    natCharge(2);
    iram[bus] = uint16(Y >> 16);
}

int dsp3DO::natMixer(uint32 L, unsigned inputs, uint32 rightBase)
{
    natMixProducts(L, 0, inputs);
    natMixBus(0x06);
    if (rightBase != 3 * inputs + 3)
        natCharge(1);                 // the no-operation between the halves
    natMixProducts(L, rightBase, inputs);
    natMixBus(0x07);
    return natEnd(L, rightBase + 3 * inputs + 3);
}

int dsp3DO::mixer2x2_20_1N5IC3N(uint32 L) { return natMixer(L, 2, 9); }
int dsp3DO::mixer4x2_32_ENNM2S(uint32 L) { return natMixer(L, 4, 15); }
int dsp3DO::mixer8x2_56_3Q279T0(uint32 L) { return natMixer(L, 8, 27); }
int dsp3DO::mixer8x2_57_5RMARD(uint32 L) { return natMixer(L, 8, 28); }
int dsp3DO::mixer12x2_80_1S70CSM(uint32 L) { return natMixer(L, 12, 39); }

// The amplitude step of a half: bus <= clip(bus + (Y >> 16) * [amp]).
inline void dsp3DO::natMixAmp(uint32 L, uint32 ampWord, unsigned bus)
{
    _M1 = int16(natRead(L, ampWord));
    _A1 = int16(iram[bus]);
    Y = natClip(natAdd(natProduct(int16(Y >> 16), _M1), input(_A1)));
    natCharge(3);
    iram[bus] = uint16(Y >> 16);
}

int dsp3DO::mixer8x2amp_59_2G0PPTI(uint32 L)
{
    natMixProducts(L, 0, 8);
    natMixAmp(L, 26, 0x06);
    natCharge(1);
    natMixProducts(L, 29, 8);
    natMixAmp(L, 55, 0x07);
    return natEnd(L, 57);
}

// Y <= [0x105] & [2]; a pass; out to the end when zero.
int dsp3DO::splitexec_7_1HRKREH(uint32 L)
{
    _A1 = int16(iram[0x05]);
    _A2 = int16(natRead(L, 2));
    Y = natLogic(input(_A1) & input(_A2));
    natCharge(3);
    Y = natLogic(Y);
    natCharge(1 + 1);                 // the pass and the wait of the branch
    natCharge(1);
    if (branchIf(13))
        return natBranchOut(L, 4, uint16(L + 5));
    return natEnd(L, 5);
}

// One output of a submixer: the products, then a pass written to the output
// word at base + 3n + 2 (read first, as an operand).
inline void dsp3DO::natSubmixOutput(uint32 L, uint32 base, unsigned terms)
{
    natMixProducts(L, base, terms);
    natRead(L, base + 3 * terms + 2);
    Y = natLogic(Y);
    natCharge(2);
    natWrite(L, base + 3 * terms + 2, uint16(Y >> 16));
}

int dsp3DO::natSubmixer(uint32 L, unsigned terms)
{
    natSubmixOutput(L, 0, terms);
    natSubmixOutput(L, 3 * terms + 3, terms);
    return natEnd(L, 6 * terms + 6);
}

int dsp3DO::submixer2x2_20_3VH46NH(uint32 L) { return natSubmixer(L, 2); }
int dsp3DO::submixer4x2_32_3O6RGK5(uint32 L) { return natSubmixer(L, 4); }
int dsp3DO::submixer8x2_56_94RHFQ(uint32 L) { return natSubmixer(L, 8); }
