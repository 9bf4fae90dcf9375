// The rebuilt guest programs of the natives, file words as the guest's
// program files hold them (their names prove them word for word).
#pragma once

#include <vector>

#include "dsp_rebuild.h"

namespace dsprebuild {

inline std::vector<Rebuild> utilityPrograms()
{
    using F = Field;
    const uint16_t tail0 = 0x8380, tail1 = 0x8000;
    return {
        // MOV [0], [1]
        {"thru", "thru_4_A8SE4T", &dsp3DO::thru_4_A8SE4T,
         {0x9800, 0x8000, tail0, tail1}, {{0, F::Data}, {1, F::Data}}, {}, 4},
        {"monitor", "monitor_4_A8SE4T", &dsp3DO::monitor_4_A8SE4T,
         {0x9800, 0x8000, tail0, tail1}, {{0, F::Data}, {1, F::Data}}, {}, 6},
        // [3] <= M1 [1] * M2 [2], a pass of the product.
        {"multiply", "multiply_6_2ME4N59", &dsp3DO::multiply_6_2ME4N59,
         {0x7C80, 0x8000, 0x8000, 0x8000, tail0, tail1},
         {{1, F::Data}, {2, F::Data}, {3, F::Data}}, {}, 6},
        {"fixedmonosample", "fixedmonosample_6_2ME4N59", &dsp3DO::fixedmonosample_6_2ME4N59,
         {0x7C80, 0x8000, 0x8000, 0x8000, tail0, tail1},
         {{1, F::Data}, {2, F::Data}, {3, F::Data}}, {}, 6},
        // [3] <= clip(A1 [1] - A2 [2]).
        {"subtract", "subtract_6_328FSBP", &dsp3DO::subtract_6_328FSBP,
         {0x6647, 0x8000, 0x8000, 0x8000, tail0, tail1},
         {{1, F::Data}, {2, F::Data}, {3, F::Data}}, {}, 6},
        // [4] <= product + A1 [3], clipped or not.
        {"timesplus", "timesplus_7_2V10RFM", &dsp3DO::timesplus_7_2V10RFM,
         {0x1D27, 0x8000, 0x8000, 0x8000, 0x8000, tail0, tail1},
         {{1, F::Data}, {2, F::Data}, {3, F::Data}, {4, F::Data}}, {}, 10},
        {"timesplus", "timesplus_7_3DTRHPM", &dsp3DO::timesplus_7_3DTRHPM,
         {0x1D20, 0x8000, 0x8000, 0x8000, 0x8000, tail0, tail1},
         {{1, F::Data}, {2, F::Data}, {3, F::Data}, {4, F::Data}}, {}, 10},
        // A1 [1] & 8; BranchIf !Z to the end; MOV [4], [[5]].
        {"probe", "probe_8_246SB4C", &dsp3DO::probe_8_246SB4C,
         {0x46A0, 0x8000, 0xC008, 0xD406, 0x9800, 0x8400, tail0, tail1},
         {{1, F::Data}, {3, F::Program}, {4, F::Data}, {5, F::Data}}, {}, 10},
        // [1] - [2]; BranchIf N=V (max) or N!=V|Z (min) to 7; MOV [4], [5];
        // Jump 9; 7: MOV [7], [8]. Words 1/8, 2/5 and 4/7 name one word each.
        {"maximum", "maximum_11_3MOPBEL", &dsp3DO::maximum_11_3MOPBEL,
         {0x4640, 0x8008, 0x8005, 0xE807, 0x9807, 0x8000, 0x8409, 0x9800, 0x8000, tail0, tail1},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Data}, {6, F::Program}}, {7}, 12},
        {"minimum", "minimum_11_2K7I11H", &dsp3DO::minimum_11_2K7I11H,
         {0x4640, 0x8008, 0x8005, 0xE407, 0x9807, 0x8000, 0x8409, 0x9800, 0x8000, tail0, tail1},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Data}, {6, F::Program}}, {7}, 12},
    };
}

// A mixer of N inputs: per half N products (gain, sample), a no-operation
// and the bus add; the right half's sample words chain from the left's.
inline Rebuild mixerRebuild(const char *fullName, dspNativeFn fn, unsigned n, bool gap,
                            uint32_t clocks)
{
    Rebuild r{"", fullName, fn, {}, {}, {}, clocks};
    std::vector<uint16_t> &w = r.words;
    const auto half = [&](uint16_t bus) {
        for (unsigned i = 0; i < n; ++i) {
            w.push_back(i == 0 ? 0x5C80 : 0x5C27);   // product: pass, then clip-add to Y
            w.push_back(0x8000);
            w.push_back(0x8000);
        }
        w.push_back(0x8000);                         // NOP
        w.push_back(0x2427);                         // bus + Y, clipped
        w.push_back(uint16_t(0x8800 | bus));         // the bus, written back
    };
    half(0x106);
    if (gap)
        w.push_back(0x8000);
    const unsigned right = unsigned(w.size());
    half(0x107);
    for (unsigned i = 0; i < n; ++i)
        w[3 * i + 2] = uint16_t(0x8000 | (right + 3 * i + 2));
    w.push_back(0x8380);
    w.push_back(0x8000);
    for (unsigned i = 0; i < n; ++i) {
        r.patches.push_back({int(3 * i + 1), Field::Data});
        r.patches.push_back({int(3 * i + 2), Field::Data});
        r.patches.push_back({int(right + 3 * i + 1), Field::Data});
    }
    return r;
}

inline std::vector<Rebuild> mixPrograms()
{
    using F = Field;
    std::vector<Rebuild> list = {
        // bus + [k] into the bus, twice (wrapping, then clipped).
        {"directout", "directout_8_3HKPJLR", &dsp3DO::directout_8_3HKPJLR,
         {0x4620, 0x8906, 0x8000, 0x4620, 0x8907, 0x8000, 0x8380, 0x8000},
         {{2, F::Data}, {5, F::Data}}, {}, 8},
        {"directout", "directout_8_3U6IBDN", &dsp3DO::directout_8_3U6IBDN,
         {0x4627, 0x8906, 0x8000, 0x4627, 0x8907, 0x8000, 0x8380, 0x8000},
         {{2, F::Data}, {5, F::Data}}, {}, 8},
        {"add", "add_6_3MDB7BH", &dsp3DO::add_6_3MDB7BH,
         {0x6627, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Data}}, {}, 6},
        // [0x105] & [2]; pass; BranchIf Z to the end.
        {"splitexec", "splitexec_7_1HRKREH", &dsp3DO::splitexec_7_1HRKREH,
         {0x46A0, 0x8105, 0x8000, 0x0000, 0xB405, 0x8380, 0x8000},
         {{2, F::Data}, {4, F::Program}}, {}, 10},
    };
    Rebuild m = mixerRebuild("mixer2x2_20_1N5IC3N", &dsp3DO::mixer2x2_20_1N5IC3N, 2, false, 20);
    m.program = "mixer2x2";
    list.push_back(m);
    m = mixerRebuild("mixer4x2_32_ENNM2S", &dsp3DO::mixer4x2_32_ENNM2S, 4, false, 32);
    m.program = "mixer4x2";
    list.push_back(m);
    m = mixerRebuild("mixer8x2_56_3Q279T0", &dsp3DO::mixer8x2_56_3Q279T0, 8, false, 56);
    m.program = "mixer8x2";
    list.push_back(m);
    m = mixerRebuild("mixer8x2_57_5RMARD", &dsp3DO::mixer8x2_57_5RMARD, 8, true, 57);
    m.program = "mixer8x2";
    list.push_back(m);
    m = mixerRebuild("mixer12x2_80_1S70CSM", &dsp3DO::mixer12x2_80_1S70CSM, 12, false, 80);
    m.program = "mixer12x2";
    list.push_back(m);
    // The 8-input mixer whose bus step adds (Y >> 16) * amplitude; the right
    // amplitude word chains from the left's.
    m = mixerRebuild("mixer8x2amp_59_2G0PPTI", &dsp3DO::mixer8x2amp_59_2G0PPTI, 8, false, 61);
    m.program = "mixer8x2amp";
    {
        std::vector<uint16_t> &w = m.words;
        // Left: NOP at 24, bus step 25-27, NOP 28; right from 29.
        std::vector<uint16_t> out(w.begin(), w.begin() + 25);
        out.insert(out.end(), {0x4D27, 0x8000 | 55, 0x8906, 0x8000});
        std::vector<uint16_t> right;
        for (unsigned i = 0; i < 8; ++i) {
            right.push_back(i == 0 ? 0x5C80 : 0x5C27);
            right.push_back(0x8000);
            right.push_back(0x8000);
        }
        right.insert(right.end(), {0x8000, 0x4D27, 0x8000, 0x8907, 0x8380, 0x8000});
        out.insert(out.end(), right.begin(), right.end());
        for (unsigned i = 0; i < 8; ++i)
            out[3 * i + 2] = uint16_t(0x8000 | (29 + 3 * i + 2));
        w = out;
        m.patches.clear();
        for (unsigned i = 0; i < 8; ++i) {
            m.patches.push_back({int(3 * i + 1), F::Data});
            m.patches.push_back({int(3 * i + 2), F::Data});
            m.patches.push_back({int(29 + 3 * i + 1), F::Data});
        }
        m.patches.push_back({26, F::Data});
    }
    list.push_back(m);
    return list;
}

// A submixer of n terms per output: products, a no-operation and a pass to
// the output word; the right block's second words chain from the left's.
inline Rebuild submixerRebuild(const char *fullName, dspNativeFn fn, unsigned n, uint32_t clocks)
{
    Rebuild r{"", fullName, fn, {}, {}, {}, clocks};
    std::vector<uint16_t> &w = r.words;
    for (int block = 0; block < 2; ++block) {
        for (unsigned i = 0; i < n; ++i) {
            w.push_back(i == 0 ? 0x5C80 : 0x5C27);
            w.push_back(0x8000);
            w.push_back(0x8000);
        }
        w.push_back(0x8000);
        w.push_back(0x2080);                         // pass, to the output word
        w.push_back(0x8000);
    }
    const unsigned right = 3 * n + 3;
    for (unsigned i = 0; i < n; ++i)
        w[3 * i + 2] = uint16_t(0x8000 | (right + 3 * i + 2));
    w.push_back(0x8380);
    w.push_back(0x8000);
    for (unsigned b : {0u, right}) {
        for (unsigned i = 0; i < n; ++i)
            r.patches.push_back({int(b + 3 * i + 1), Field::Data});
        r.patches.push_back({int(b + 3 * n + 2), Field::Data});
    }
    for (unsigned i = 0; i < n; ++i)
        r.patches.push_back({int(3 * i + 2), Field::Data});
    return r;
}

inline std::vector<Rebuild> noisePrograms()
{
    using F = Field;
    std::vector<Rebuild> list = {
        // [3] <= noise (0x0EA) * [2].
        {"noise", "noise_6_2625G8H", &dsp3DO::noise_6_2625G8H,
         {0x7C80, 0x80EA, 0x8000, 0x8000, 0x8380, 0x8000}, {{2, F::Data}, {3, F::Data}}, {}, 6},
        // [1] += [2]; BranchIf !C to 7; MOV [4], noise; NOP; 7: [10] <= [8] * [9].
        {"randomhold", "randomhold_13_8QD1RF", &dsp3DO::randomhold_13_8QD1RF,
         {0x4620, 0x8800, 0x8000, 0xD807, 0x9808, 0x80EA, 0x8000, 0x7C80, 0x8000, 0x8000, 0x8000,
          0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Data}, {9, F::Data}, {10, F::Data}},
         {7}, 15},
        // [1] += [2]; BranchIf !C to 8; MOV [4], [5]; MOV [6], noise; 8: Y >> 1
        // (logical) to [9]; [11] * Y - [12]; [14] * [15] - Y; [17] * Y to
        // [18]. Chains: previous 4-11-12, current 5-6-14, halved phase 9-15.
        {"rednoise", "rednoise_21_39AGJFV", &dsp3DO::rednoise_21_39AGJFV,
         {0x4620, 0x8800, 0x8000, 0xD808, 0x980B, 0x8006, 0x980E, 0x80EA, 0x208F, 0x800F, 0x4D40,
          0x800C, 0x8000, 0x5C40, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Data}, {5, F::Data}, {9, F::Data},
          {17, F::Data}, {18, F::Data}},
         {8}, 23},
    };
    Rebuild s = submixerRebuild("submixer2x2_20_3VH46NH", &dsp3DO::submixer2x2_20_3VH46NH, 2, 20);
    s.program = "submixer2x2";
    list.push_back(s);
    s = submixerRebuild("submixer4x2_32_3O6RGK5", &dsp3DO::submixer4x2_32_3O6RGK5, 4, 32);
    s.program = "submixer4x2";
    list.push_back(s);
    s = submixerRebuild("submixer8x2_56_94RHFQ", &dsp3DO::submixer8x2_56_94RHFQ, 8, 56);
    s.program = "submixer8x2";
    list.push_back(s);
    return list;
}

inline std::vector<Rebuild> chainPrograms()
{
    using F = Field;
    return {
        // [0] <= [0x106]; [2] <= [0x107].
        {"tapoutput", "tapoutput_6_QVGJ69", &dsp3DO::tapoutput_6_QVGJ69,
         {0x9800, 0x8106, 0x9800, 0x8107, 0x8380, 0x8000}, {{0, F::Data}, {2, F::Data}}, {}, 6},
        // [0x0EC] & 8; BranchIf Z to 8; MOV [[4]], [0x0ED]; MOV [0x3ED], [[7]];
        // 8: [0x300] <= [0x104] - [0x0EF]; Sleep; NOP.
        {"tail", "tail_16_1RDBTSR", &dsp3DO::tail_16_1RDBTSR,
         {0x46A0, 0x80EC, 0xC008, 0xB408, 0x9C00, 0x80ED, 0x9BED, 0x8400, 0x6640, 0x8104, 0x80EF,
          0x8300, 0x8380, 0x8000, 0x8380, 0x8000},
         {{3, F::Program}, {4, F::Data}, {7, F::Data}}, {8}, 16},
        // The same with 0x4000 in place of [0x104].
        {"tail", "tail_16_3J1VA1M", &dsp3DO::tail_16_3J1VA1M,
         {0x46A0, 0x80EC, 0xC008, 0xB408, 0x9C00, 0x80ED, 0x9BED, 0x8400, 0x6640, 0xE800, 0x80EF,
          0x8300, 0x8380, 0x8000, 0x8380, 0x8000},
         {{3, F::Program}, {4, F::Data}, {7, F::Data}}, {8}, 16},
        // The tail's reply; 8: EI 0 enables scaling both buses by EI 1;
        // 0x11: the clock report; Sleep.
        {"romtail", "romtail_25_30NCN2N", &dsp3DO::romtail_25_30NCN2N,
         {0x46A0, 0x80EC, 0xC008, 0xB408, 0x9C00, 0x80ED, 0x9BED, 0x8400, 0x2400, 0x8000, 0xB411,
          0x5C80, 0x8906, 0x8001, 0x5C80, 0x8907, 0x8001, 0x6640, 0x8104, 0x80EF, 0x8300, 0x8380,
          0x8000, 0x8380, 0x8000},
         {{3, F::Program}, {4, F::Data}, {7, F::Data}, {10, F::Program}}, {8, 0x11}, 20},
    };
}

inline std::vector<Rebuild> filterPrograms()
{
    using F = Field;
    return {
        // [3] <= [0x104] - [0x0EF].
        {"benchmark", "benchmark_6_3Q7V6O2", &dsp3DO::benchmark_6_3Q7V6O2,
         {0x6640, 0x8104, 0x80EF, 0x8000, 0x8380, 0x8000}, {{3, F::Data}}, {}, 6},
        // MOV [0], [1]; MOV [2], [3].
        {"directin", "directin_6_7VGCE5", &dsp3DO::directin_6_7VGCE5,
         {0x9800, 0x8000, 0x9800, 0x8000, 0x8380, 0x8000},
         {{0, F::Data}, {1, F::Data}, {2, F::Data}, {3, F::Data}}, {}, 6},
        // [1] & 8; BranchIf !Z to the end; MOV [4], [5] (and MOV [6], [7]).
        {"delaymono", "delaymono_8_1UUT2IC", &dsp3DO::delaymono_8_1UUT2IC,
         {0x46A0, 0x8000, 0xC008, 0xD406, 0x9800, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {4, F::Data}, {5, F::Data}}, {}, 8},
        {"delaystereo", "delaystereo_10_HFV1RS", &dsp3DO::delaystereo_10_HFV1RS,
         {0x46A0, 0x8000, 0xC008, 0xD408, 0x9806, 0x8000, 0x9800, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {4, F::Data}, {5, F::Data}, {7, F::Data}}, {}, 12},
        // Two sums of two products each; [5] and [12] name one word.
        {"delay1tap", "delay1tap_16_3UE67CP", &dsp3DO::delay1tap_16_3UE67CP,
         {0x5C80, 0x8000, 0x8000, 0x7C27, 0x8000, 0x800C, 0x8000, 0x5C80, 0x8000, 0x8000, 0x7C27,
          0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {5, F::Data}, {6, F::Data}, {8, F::Data},
          {9, F::Data}, {11, F::Data}, {13, F::Data}},
         {}, 16},
        // y = clip(b0 x + b1 x1 + a1 y1); x1 = x; out = gain * y.
        {"deemphcd", "deemphcd_17_3S9R9J5", &dsp3DO::deemphcd_17_3S9R9J5,
         {0x5C80, 0x800B, 0x8000, 0x5C20, 0x800A, 0x8000, 0x7C27, 0x8000, 0x8009, 0x8000, 0x9800,
          0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {5, F::Data}, {7, F::Data}, {8, F::Data},
          {13, F::Data}, {14, F::Data}},
         {}, 19},
        // Noise into a state-variable filter, low-pass out.
        {"filterednoise", "filterednoise_22_1H3V8MD", &dsp3DO::filterednoise_22_1H3V8MD,
         {0x8000, 0x7D27, 0x800D, 0x8007, 0x8810, 0x5C27, 0x8000, 0x800E, 0x8000, 0x4447, 0x80EA,
          0x8000, 0x4D27, 0x8000, 0x8800, 0x7C80, 0x8000, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{2, F::Data}, {3, F::Data}, {4, F::Data}, {6, F::Data}, {11, F::Data}, {17, F::Data},
          {18, F::Data}},
         {}, 22},
        // target change restarts the ramp (16); else position += rate and
        // current = start + position * (target - start); 23: output.
        {"envelope", "envelope_27_H2KNJ6", &dsp3DO::envelope_27_H2KNJ6,
         {0x4640, 0x8016, 0x800B, 0xD410, 0x4627, 0x880C, 0x8000, 0x4D40, 0x8009, 0x8012, 0x7C40,
          0x8015, 0x8013, 0x8011, 0x8417, 0x8000, 0x4480, 0x8018, 0x8000, 0x9800, 0xC000, 0x9800,
          0x8000, 0x9800, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {8, F::Data},
          {13, F::Data}, {14, F::Program}, {23, F::Data}},
         {16, 23}, 22},
        // [1] - [2]; greater: 8: envelope = input; else envelope *= decay;
        // 11: output = the envelope.
        {"envfollower", "envfollower_15_3T9BC5I", &dsp3DO::envfollower_15_3T9BC5I,
         {0x4640, 0x8009, 0x8005, 0xEC08, 0x5C80, 0x880A, 0x8000, 0x840B, 0x4400, 0x8000, 0x8000,
          0x2000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {6, F::Data}, {7, F::Program},
          {12, F::Data}},
         {8, 11}, 15},
    };
}

// The heads: the run counter, the published output, and the countdown [21]
// (reloaded through [26], which names the same word) whose expiry count [24]
// is also the interrupt value [29]; the scaled heads use one gain word for
// both sides ([8] and [12]).
inline std::vector<Rebuild> headPrograms()
{
    using F = Field;
    const std::vector<uint16_t> countdown = {0x2470, 0x881A, 0xEC1E, 0x4620, 0x881D, 0xC001,
                                             0x9800, 0x8000, 0x9BEE, 0x8000, 0x8380, 0x8000};
    const std::vector<Patch> countdownPatches = {
        {21, F::Data}, {22, F::Program}, {24, F::Data}, {27, F::Data}};
    const auto head = [&](const char *program, const char *name, dspNativeFn fn,
                          std::vector<uint16_t> first, std::vector<Patch> patches) {
        first.insert(first.end(), countdown.begin(), countdown.end());
        patches.insert(patches.end(), countdownPatches.begin(), countdownPatches.end());
        return Rebuild{program, name, fn, first, patches, {}, 29};
    };
    const std::vector<uint16_t> scaledTail = {0x4620, 0x8905, 0xC001, 0x7C80, 0x8106, 0x800C,
                                              0x83FE, 0x7C80, 0x8107, 0x8000, 0x83FF, 0x9B02,
                                              0x8105, 0x9906, 0xC000, 0x9907, 0xC000};
    std::vector<uint16_t> h33 = {0x8000, 0x9904, 0x80EF};
    h33.insert(h33.end(), scaledTail.begin(), scaledTail.end());
    std::vector<uint16_t> hVD = {0x8000, 0x9BEF, 0xE800};
    hVD.insert(hVD.end(), scaledTail.begin(), scaledTail.end());
    const std::vector<uint16_t> h394 = {0x8000, 0x9BEF, 0xC000, 0x9BEB, 0xF000, 0x9904, 0x80EF,
                                        0x4620, 0x8905, 0xC001, 0x9BFE, 0x8106, 0x9BFF, 0x8107,
                                        0x9906, 0xC000, 0x9907, 0xC000, 0x9B02, 0x8105};
    return {
        head("head", "head_32_33OK4KC", &dsp3DO::head_32_33OK4KC, h33, {{8, F::Data}}),
        head("head", "head_32_394CMRN", &dsp3DO::head_32_394CMRN, h394, {}),
        head("head", "head_32_VD8IGU", &dsp3DO::head_32_VD8IGU, hVD, {{8, F::Data}}),
        head("romhead", "romhead_32_394CMRN", &dsp3DO::romhead_32_394CMRN, h394, {}),
    };
}

// The ADPCM subroutine: R10 = code, R9 = step x (magnitude + 0.5) / 4,
// negated by the sign; R7 clip-added; R6 += the index table entry (the
// immediate of word 23), kept in 0..88; R4 = the step table entry (the
// immediate of word 41) for the new index; return with Y = R7.
inline std::vector<Rebuild> adpcmPrograms()
{
    using F = Field;
    return {
        {"decodeadpcm", "decodeadpcm_51_1EOGJBC", &dsp3DO::decodeadpcm_51_1EOGJBC,
         {0x41A0, 0xD000, 0xA00A, 0x21A0, 0xEE00, 0x21C0, 0xC800, 0x4C81, 0xA004, 0xA009,
          0x2400, 0xA00A, 0xC810, 0x2110, 0xA809, 0x8000, 0x4627, 0xB4E9, 0x248A, 0xA00A,
          0x21AC, 0xC070, 0x4420, 0xC000, 0xA008, 0x8000, 0x8000, 0x4627, 0xB4D8, 0x8000,
          0xEC22, 0x9006, 0xC000, 0x8428, 0x4640, 0xA006, 0xC059, 0xE028, 0x9006, 0xC058,
          0x6620, 0xC000, 0xA4C8, 0x8000, 0x2400, 0xA007, 0x9004, 0xA018, 0x8200, 0x8380,
          0x8000},
         {{12, F::Program}, {23, F::Data}, {30, F::Program}, {33, F::Program}, {37, F::Program},
          {41, F::Data}},
         {16, 34, 40}, 0},
        // 0: marker changed: count 16, marker kept, one word of each port
        // dropped, go 217; 17: count, if Z 38; 20-36: index, the two pointers,
        // count - 1, both entries from port 1; 38, 73, 108, 147, 182: a coded
        // word, its four nibbles through a table to an output; 143: the wait.
        {"ezflix225", "ezflix225_219_15ES0UN", &dsp3DO::ezflix225_219_15ES0UN,
         {0x4640, 0x8006, 0x8007, 0xB411, 0x9812, 0xC010, 0x9800, 0x8000, 0x2400, 0x8022,
          0x2400, 0x8027, 0x2400, 0x804A, 0x2400, 0x806D, 0x84D9, 0x2400, 0x8020, 0xB426,
          0x4440, 0xC010, 0x801C, 0x8000, 0x4120, 0xC02D, 0x8021, 0x6620, 0x8028, 0xC073,
          0x8023, 0x2470, 0x8800, 0x9C2E, 0x8024, 0x9C34, 0x8000, 0x84D9, 0x4400, 0x8094,
          0x8030, 0x4DA0, 0xC008, 0xC00F, 0x4120, 0xC033, 0x8036, 0x46AA, 0x8038, 0xCF00,
          0x4120, 0xC03B, 0x803E, 0x983D, 0x8451, 0x46AC, 0x8040, 0xC0F0, 0x4120, 0xC043,
          0x8046, 0x9845, 0x8457, 0x46A0, 0x804B, 0xC00F, 0x4120, 0xC050, 0x8048, 0x9847,
          0x845F, 0x98A2, 0x8467, 0x4400, 0x80B7, 0x8053, 0x4DA0, 0xC008, 0xC00F, 0x4120,
          0xC056, 0x8059, 0x46AA, 0x805B, 0xCF00, 0x4120, 0xC05E, 0x8061, 0x9860, 0x8474,
          0x46AC, 0x8063, 0xC0F0, 0x4120, 0xC066, 0x8069, 0x9868, 0x847A, 0x46A0, 0x806E,
          0xC00F, 0x4120, 0xC09A, 0x806B, 0x986A, 0x8482, 0x98C5, 0x848A, 0x4400, 0x8000,
          0x8076, 0x4DA0, 0xC008, 0xC00F, 0x4120, 0xC079, 0x807C, 0x46AA, 0x807E, 0xCF00,
          0x4120, 0xC081, 0x8084, 0x9883, 0x849B, 0x46AC, 0x8086, 0xC0F0, 0x4120, 0xC089,
          0x808C, 0x988B, 0x84A1, 0x46A0, 0x8095, 0xC00F, 0x4120, 0xC000, 0x808E, 0x988D,
          0x84A9, 0x9800, 0x84B1, 0x240C, 0xC002, 0x0070, 0xE891, 0x4400, 0x8000, 0x809D,
          0x4DA0, 0xC008, 0xC00F, 0x4120, 0xC0A0, 0x80A3, 0x46AA, 0x80A5, 0xCF00, 0x4120,
          0xC0A8, 0x80AB, 0x98AA, 0x84BE, 0x46AC, 0x80AD, 0xC0F0, 0x4120, 0xC0B0, 0x80B3,
          0x98B2, 0x84C4, 0x46A0, 0x80B8, 0xC00F, 0x4120, 0xC0BD, 0x80B5, 0x98B4, 0x84CC,
          0x9800, 0x84D4, 0x4400, 0x8000, 0x80C0, 0x4DA0, 0xC008, 0xC00F, 0x4120, 0xC0C3,
          0x80C6, 0x46AA, 0x80C8, 0xCF00, 0x4120, 0xC0CB, 0x80CE, 0x98CD, 0x8400, 0x46AC,
          0x80D0, 0xC0F0, 0x4120, 0xC0D3, 0x80D6, 0x98D5, 0x8400, 0x46A0, 0x8000, 0xC00F,
          0x4120, 0xC000, 0x80D8, 0x98D7, 0x8400, 0x9800, 0x8400, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Data}, {9, F::Data}, {11, F::Data}, {13, F::Data}, {15, F::Data}, {16, F::Program}, {19, F::Program}, {22, F::Data}, {25, F::Data}, {26, F::Data}, {29, F::Data}, {30, F::Data}, {37, F::Program}, {53, F::Data}, {60, F::Data}, {68, F::Data}, {88, F::Data}, {123, F::Data}, {146, F::Program}},
         {17, 38, 145}, 224},
        // 0: RBASE; 1: [2], if Z 16; 4: R6 = 0, R7 = 0, R4 = 7, [10] = 3, one
        // input word dropped, [14] = 0; 16: counter + 1 & 3 to [21]; NOP; by
        // the counter 36 (new word), 40, 43 or 31 (<< 8, << 4); 45: call the
        // decoder; 46: output.
        {"adpcmmono", "adpcmmono_51_VPNPTJ", &dsp3DO::adpcmmono_51_VPNPTJ,
         {0x8100, 0x2400, 0x800E, 0xB410, 0x9006, 0xC000, 0x9007, 0xC000, 0x9004, 0xC007,
          0x9811, 0xC003, 0x2480, 0x8025, 0x9800, 0xC000, 0x4620, 0x8015, 0xC001, 0x41A0,
          0xC003, 0x801C, 0x8000, 0xB424, 0x2140, 0xC001, 0xB428, 0x4640, 0x8000, 0xC002,
          0xB42B, 0x8000, 0x2486, 0x8026, 0x0084, 0x842D, 0x4480, 0x8000, 0x8029, 0x842D,
          0x2484, 0x802C, 0x842D, 0x2486, 0x8000, 0x8800, 0x4C80, 0x8000, 0x8000, 0x8380,
          0x8000},
         {{2, F::Data}, {3, F::Program}, {10, F::Data}, {13, F::Data}, {23, F::Program}, {26, F::Program}, {30, F::Program}, {33, F::Data}, {35, F::Program}, {39, F::Program}, {42, F::Program}, {45, F::Data}, {47, F::Data}, {48, F::Data}},
         {16, 36, 40, 43, 45, 46}, 91},
    };
}

// ADPCM players at half rate (calling the decoder subroutine): 0: [1], if Z
// 0 (the wait) or 69 (leave); 3: RBASE; 4: [5], if Z 19; 7: R6 = 0, R7 = 0,
// R4 = 7, [13] = 3, one input word dropped, [17] = 0; 19: counter + 1 to
// itself; 22: Y & 1, if Z 28; 25: Y = [26], go 66; 28: & 4, if !Z 43; 32:
// & 2, if !Z 40; 36: new word, go 55; 40: << 4, go 55; 43: & 2, if !Z 52;
// 47: NOP; 48: << 8, go 55; 51: NOP; 52: << 8, << 4; 55: call the decoder;
// 56: Y + 0 to 0x102; 59: Y >> 1; 60: [61] * 0x4000 + Y; 63: NOP; 64: MOV
// [64], 0x102; 66: output. Chains 5-17, 13-20-29-33-44, 16-37, 26-61-64,
// 38-41-49-53.
inline std::vector<Rebuild> adpcmHalfPrograms()
{
    using F = Field;
    Rebuild wait{"adpcmhalfmono", "adpcmhalfmono_71_374U9P3", &dsp3DO::adpcmhalfmono_71_374U9P3,
         {0x2400, 0x8000, 0xB400, 0x8100, 0x2400, 0x8011, 0xB413, 0x9006, 0xC000, 0x9007,
          0xC000, 0x9004, 0xC007, 0x9814, 0xC003, 0x2480, 0x8025, 0x9800, 0xC000, 0x4620,
          0x881D, 0xC001, 0x21A0, 0xC001, 0xB41C, 0x2400, 0x803D, 0x8442, 0x46A0, 0x8021,
          0xC004, 0xD42B, 0x46A0, 0x802C, 0xC002, 0xD428, 0x4480, 0x8000, 0x8029, 0x8437,
          0x2484, 0x8031, 0x8437, 0x46A0, 0x8000, 0xC002, 0xD434, 0x8000, 0x2486, 0x8035,
          0x8437, 0x8000, 0x2486, 0x8000, 0x0084, 0x8800, 0x4120, 0xC000, 0x8102, 0x000F,
          0x5C20, 0x8040, 0xE800, 0x8000, 0x9800, 0x8102, 0x4C80, 0x8000, 0x8000, 0x8380,
          0x8000},
         {{1, F::Data}, {2, F::Program}, {5, F::Data}, {6, F::Program}, {13, F::Data},
          {16, F::Data}, {24, F::Program}, {26, F::Data}, {27, F::Program}, {31, F::Program},
          {35, F::Program}, {38, F::Data}, {39, F::Program}, {42, F::Program}, {46, F::Program},
          {50, F::Program}, {55, F::Data}, {67, F::Data}, {68, F::Data}},
         {19, 28, 66, 43, 40, 55, 52, 56}, 103};
    // The same leaving through the end while [1] is 0.
    Rebuild leave = wait;
    leave.fullName = "adpcmhalfmono_71_3CDUGOO";
    leave.native = &dsp3DO::adpcmhalfmono_71_3CDUGOO;
    leave.words[2] = 0xB445;
    return {wait, leave};
}

// ADPCM players at a variable rate, in blocks and in stereo: a 15-bit phase
// stepped by the rate; past 1.0 the next code goes to the decoder (called at
// the address in a code word), and every period outputs the amplitude times
// previous + phase x (current - previous).
inline std::vector<Rebuild> adpcmVarPrograms()
{
    using F = Field;
    return {
        // 0: RBASE; 1: [2], if Z 17; 4: R6 = 0, R7 = 0, R4 = 7, [10] = 3, one
        // input word dropped, [14] = 0, go 68; 17: phase += rate, if not N 58;
        // 21: phase - 0x8000; previous = current; counter + 1; by its two low
        // bits 36 (new word), 40, 48 or 52 (<< 8, << 4); 55: call the
        // decoder; 56: current = Y; 58: the interpolation; 65: output.
        {"adpcmvarmono", "adpcmvarmono_70_318S432", &dsp3DO::adpcmvarmono_70_318S432,
         {0x8100, 0x2400, 0x800E, 0xB411, 0x9006, 0xC000, 0x9007, 0xC000, 0x9004, 0xC007,
          0x981B, 0xC003, 0x2480, 0x8025, 0x9800, 0xC000, 0x8444, 0x4620, 0x8816, 0x8000,
          0xC83A, 0x4640, 0x883B, 0xF000, 0x983C, 0x8039, 0x4620, 0x8821, 0xC001, 0x21A0,
          0xC002, 0xD42B, 0x46A0, 0x802C, 0xC001, 0xD428, 0x4480, 0x8000, 0x8029, 0x8437,
          0x2484, 0x8031, 0x8437, 0x46A0, 0x8000, 0xC001, 0xD434, 0x8000, 0x2486, 0x8035,
          0x8437, 0x8000, 0x2486, 0x8000, 0x0084, 0x8800, 0x2000, 0x803F, 0x7D40, 0x8040,
          0x803D, 0x8000, 0x5C40, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{2, F::Data}, {3, F::Program}, {10, F::Data}, {13, F::Data}, {16, F::Program}, {18, F::Data}, {19, F::Data}, {20, F::Program}, {24, F::Data}, {25, F::Data}, {31, F::Program}, {35, F::Program}, {38, F::Data}, {39, F::Program}, {42, F::Program}, {46, F::Program}, {50, F::Program}, {55, F::Data}, {66, F::Data}, {67, F::Data}},
         {17, 58, 43, 40, 55, 52, 56}, 108},
        // As adpcmvarmono behind data-ready [2] (if Z 90); a new word with no
        // words left (39) first reads the header (42: (h >> 8) + 1 words, 50:
        // R6 = h & 0xFF, 54: R7 = the next word); 56: words left - 1.
        {"adpcmvarmono_block", "adpcmvarmono_block_92_29T2FP8", &dsp3DO::adpcmvarmono_block_92_29T2FP8,
         {0x8100, 0x2400, 0x8000, 0xB45A, 0x2400, 0x8011, 0xB414, 0x9006, 0xC000, 0x9007,
          0xC000, 0x9004, 0xC007, 0x981E, 0xC003, 0x2480, 0x802B, 0x9800, 0xC000, 0x845A,
          0x4620, 0x8819, 0x8000, 0xC850, 0x4640, 0x8851, 0xF000, 0x9852, 0x804F, 0x4620,
          0x8824, 0xC001, 0x21A0, 0xC002, 0xD441, 0x46A0, 0x8042, 0xC001, 0xD43E, 0x2400,
          0x8031, 0xD438, 0x4480, 0x8037, 0x8033, 0x21AA, 0xDF00, 0x4120, 0xC001, 0x8039,
          0x66A0, 0x803C, 0xC0FF, 0xA006, 0x9007, 0x803B, 0x2470, 0x8800, 0x4480, 0x8000,
          0x803F, 0x844D, 0x2484, 0x8047, 0x844D, 0x46A0, 0x8000, 0xC001, 0xD44A, 0x8000,
          0x2486, 0x804B, 0x844D, 0x8000, 0x2486, 0x8000, 0x0084, 0x8800, 0x2000, 0x8055,
          0x7D40, 0x8056, 0x8053, 0x8000, 0x5C40, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000,
          0x8380, 0x8000},
         {{2, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Program}, {13, F::Data}, {16, F::Data}, {19, F::Program}, {21, F::Data}, {22, F::Data}, {23, F::Program}, {27, F::Data}, {28, F::Data}, {34, F::Program}, {38, F::Program}, {40, F::Data}, {41, F::Program}, {44, F::Data}, {61, F::Program}, {64, F::Program}, {68, F::Program}, {72, F::Program}, {77, F::Data}, {88, F::Data}, {89, F::Data}},
         {20, 80, 65, 62, 56, 77, 74, 78}, 136},
        // 0: [1], if Z 22; 3, 10: both banks reset, [17] = 1, [19] = 0, go 75;
        // 22: phase step, previous left and right = current; counter even: a
        // new word (39), odd: the held word << 8 (43); 45: left bank, call;
        // 47: current left; 49: right bank, [51] << 20, 52: call; 53: current
        // right; 55, 65: both interpolations and outputs. Words 46 and 52
        // name the decoder; the second call's offset is an entry too.
        {"adpcmvarstereo", "adpcmvarstereo_77_12BDCLP", &dsp3DO::adpcmvarstereo_77_12BDCLP,
         {0x2400, 0x8013, 0xB416, 0x8100, 0x9006, 0xC000, 0x9007, 0xC000, 0x9004, 0xC007,
          0x8100, 0x9006, 0xC000, 0x9007, 0xC000, 0x9004, 0xC007, 0x9822, 0xC001, 0x9800,
          0xC000, 0x844B, 0x4620, 0x881B, 0x8000, 0xC837, 0x4640, 0x8838, 0xF000, 0x9839,
          0x8030, 0x9843, 0x8036, 0x4620, 0x8800, 0xC001, 0x21A0, 0xC001, 0xD42B, 0x4480,
          0x8000, 0x802C, 0x842D, 0x2486, 0x8833, 0x8100, 0x8834, 0x2000, 0x803C, 0x8100,
          0x2484, 0x8000, 0x8800, 0x2000, 0x8046, 0x7D40, 0x803D, 0x803A, 0x8000, 0x5C40,
          0x8000, 0x8042, 0x4C80, 0x8049, 0x8000, 0x7D40, 0x8047, 0x8044, 0x8000, 0x5C40,
          0x8000, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Program}, {17, F::Data}, {21, F::Program}, {23, F::Data}, {24, F::Data}, {25, F::Program}, {29, F::Data}, {30, F::Data}, {31, F::Data}, {32, F::Data}, {38, F::Program}, {40, F::Data}, {41, F::Data}, {42, F::Program}, {46, F::Data}, {63, F::Data}, {64, F::Data}, {74, F::Data}},
         {22, 55, 43, 45, 47, 52, 53}, 177},
    };
}

namespace duck {

constexpr uint16_t Nop = 0x8000;
constexpr uint16_t Blank = 0x8000;       // a data operand, linked into its chain
constexpr uint16_t MovBlank = 0x9800;    // a move to a data word, linked likewise

// Program words with the offsets of their program-relative targets.
struct Code
{
    std::vector<uint16_t> w;
    std::vector<int> relative;

    void operator()(std::initializer_list<uint16_t> v) { w.insert(w.end(), v); }
    // A branch, jump or call to offset t of the program.
    void to(uint16_t op, unsigned t)
    {
        relative.push_back(int(w.size()));
        w.push_back(uint16_t(op | t));
    }
    unsigned at() const { return unsigned(w.size()); }
};

enum : uint16_t { IfNotN = 0xC800, IfNotZ = 0xD400, IfZ = 0xB400, IfN = 0xA800, IfGT = 0xEC00,
                  IfLess = 0xE000, IfLE = 0xE400, Jump = 0x8400, CallTo = 0x8800 };

// The decoder on R4 step, R6 index, R7 predictor, R8 pointer, R9 difference
// and R10 code: 48 words, the step table's immediate at +4, the index
// table's at +31.
inline void decoder(Code &c)
{
    const unsigned b = c.at();
    c({0x46A0, 0xA80A, 0xD000});                     // R10 &= 0xF000
    c({0x6620, 0xC000, 0xA4C8, Nop, Nop});           // R8 = step table + R6
    c({0x9004, 0xA018});                             // R4 = ((R8))
    c({0x46A0, 0xA00A, 0xEE00, 0x21C0, 0xC800});     // Y = (R10 & 0x7000) | 0x800
    c({0x4C80, 0xA004, 0xA009});                     // R9 = Y x R4
    c({0x2400, 0xA00A});                             // the code's sign
    c.to(IfNotN, b + 24);
    c({0x2110, 0xA809, Nop});                        // R9 = -R9
    c({0x4627, 0xB4E9});                             // +24: R7 = clip(R7 + R9)
    c({0x248A, 0xA00A, 0x21AC, 0xC070});             // Y = (R10 >> 8 & 0x70) >> 4
    c({0x4420, 0xC000, 0xA008, Nop, Nop});           // R8 = index table + Y
    c({0x4627, 0xB4D8, Nop});                        // R6 = clip(R6 + ((R8)))
    c.to(IfGT, b + 42);
    c({0x9006, 0xC000});                             // R6 = 0
    c.to(Jump, b + 48);
    c({0x4640, 0xA006, 0xC059});                     // +42: R6 - 89
    c.to(IfLess, b + 48);
    c({0x9006, 0xC058});                             // R6 = 88
}

// Links each chain (its code words, first to last) and lists the patches in
// word order.
inline Rebuild linked(const char *program, const char *fullName, dspNativeFn fn, Code c,
                      const std::vector<std::vector<int>> &chains, std::vector<uint32_t> entries)
{
    Rebuild r{program, fullName, fn, std::move(c.w), {}, std::move(entries), 0};
    r.words.push_back(0x8380);
    r.words.push_back(0x8000);
    for (const std::vector<int> &chain : chains) {
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            r.words[size_t(chain[i])] = uint16_t(r.words[size_t(chain[i])] | chain[i + 1]);
        r.patches.push_back({chain.front(), Field::Data});
    }
    for (int k : c.relative)
        r.patches.push_back({k, Field::Program});
    for (size_t i = 1; i < r.patches.size(); ++i)
        for (size_t j = i; j > 0 && r.patches[j - 1].word > r.patches[j].word; --j) {
            const Patch p = r.patches[j];
            r.patches[j] = r.patches[j - 1];
            r.patches[j - 1] = p;
        }
    return r;
}

// The player decoding on every call (o = 0), or behind a toggle that skips
// every other call (o = 8: the toggle's words 1-8 come first, every later
// word moves by 8). 0: the command's copy to EO 0x309 and its sign; 7: load
// one step entry, reset the index table and the predictors; 43: stop; 52:
// play: the phase, the waits at 59 and 71, the marker's header, the held
// word; 97, 172: left and right channels; 232: the bus additions.
inline Rebuild player(const char *fullName, dspNativeFn fn, unsigned o)
{
    Code c;
    c({0x8100});                                     // RBASE 0
    if (o) {
        c({0x4620, Blank, 0xC001, 0x41A0, 0xC001, Blank, Nop});   // toggle = toggle + 1 & 1
        c.to(IfNotZ, o + 232);
    }
    const auto k = [o](unsigned at) { return o + at; };
    c({0x6620, Blank, 0xC000, 0x8309, Nop});         // EO 0x309 = command + 0
    c.to(IfNotN, k(43));
    c({0x2140, 0xF000, 0x4120, 0xC000, 0xA008});     // 7: R8 = step table + command + 0x8000
    c({Nop, Nop, 0x9018, Blank});                    // ((R8)) = entry
    c({0x6640, 0xC000, 0xC001, Blank, Nop, Nop});    // scratch = 0 - 1
    for (int i = 0; i < 4; ++i)
        c({MovBlank, Blank});                        // index entries 0-3 = -1
    for (uint16_t v : {2, 4, 6, 8})
        c({MovBlank, uint16_t(0xC000 | v)});        // index entries 4-7
    c({MovBlank, 0xC000, MovBlank, 0xC000});         // predictors = 0
    c.to(Jump, k(232));
    c.to(IfNotZ, k(52));                             // 43: stop unless positive
    c({MovBlank, 0xC001, MovBlank, 0xC001, MovBlank, 0xC000, Nop});
    c.to(Jump, k(232));
    c({0x900A, Blank});                              // 52: R10 = held word
    c({0x46E0, 0x8800, 0xC001, Nop});                // phase ^= 1
    c.to(IfNotZ, k(89));
    c({0x2400, Blank, Nop});                         // 59: wait for data
    c.to(IfZ, k(59));
    c({0x900A, Blank, Nop});                         // R10 = stream word
    c({0x4640, 0xA00A, 0xD77F, Nop});                // R10 - 0xF77F
    c.to(IfNotZ, k(87));
    c({0x2400, Blank, Nop});                         // 71: wait for the header
    c.to(IfZ, k(71));
    c({MovBlank, Blank, Nop});                       // scratch = header
    c({0x662A, Blank, 0xC000, Blank});               // left index = header + 0 >> 8
    c({0x66A0, Blank, 0xC0FF, Blank});               // right index = header & 0xFF
    c.to(Jump, k(59));
    c({MovBlank, 0xA00A});                           // 87: held word = R10
    c({0x46A0, Blank, 0xC001, Nop});                 // 89: phase & 1
    c.to(IfZ, k(97));
    c({0x4626, 0xA80A, 0xC000});                     // R10 = R10 + 0 << 8
    c({0x9004, Blank, 0x9006, Blank, 0x9007, Blank});   // 97: left channel
    decoder(c);
    c({MovBlank, 0xA004, MovBlank, 0xA006, MovBlank, 0xA007});
    c({0x900A, Blank, Nop, Nop});                    // right channel
    c({0x4624, 0xA80A, 0xC000});                     // R10 = R10 + 0 << 4
    c({0x46A0, Blank, 0xC001, Nop});
    c.to(IfZ, k(172));
    c({0x4626, 0xA80A, 0xC000});
    c({0x9004, Blank, 0x9006, Blank, 0x9007, Blank});   // 172
    decoder(c);
    c({MovBlank, 0xA004, MovBlank, 0xA006, MovBlank, 0xA007});
    c({0x7D27, Blank, Blank, 0x8906, 0x7D27, Blank, Blank, 0x8907});   // 232: the buses
    // The index table's first entry shares its address with the decoders'
    // index-table immediates.
    const std::vector<std::vector<int>> at242 = {
        {2}, {15}, {19, 23, 25, 27, 29, 75, 79, 83}, {22, 134, 209}, {24}, {26}, {28}, {30},
        {32}, {34}, {36}, {38, 102, 155, 234}, {40, 177, 230, 238}, {44, 55, 90, 165}, {46},
        {48}, {53, 87, 158}, {60, 72}, {64, 76}, {81, 100, 153}, {85, 175, 228}, {98, 151},
        {173, 226}, {233, 237}, {10, 107, 182}};
    std::vector<std::vector<int>> chains;
    if (o)
        chains.push_back({2, 6});
    for (const std::vector<int> &chain : at242) {
        chains.emplace_back();
        for (int w : chain)
            chains.back().push_back(int(o) + w);
    }
    std::vector<uint32_t> entries = {43, 232, 52, 89, 59, 87, 71, 97, 127, 145, 151, 172, 202,
                                     220, 226};
    for (uint32_t &e : entries)
        e += o;
    if (o)
        entries = {240, 51, 60, 97, 67, 95, 79, 105, 135, 153, 159, 180, 210, 228, 234};
    return linked("adpcmduck22s", fullName, fn, c, chains, entries);
}

// The player decoding on every second sample period: 0: the period's parity;
// 5: the command's copy to EO 0x309, stop when not positive; 11: the phase;
// 15: a new held word, or the header after a marker; 34: the read-ahead and
// its marker test; 44, 60: channels A and B through the decoder (called at
// 105, returning to 54 and 69); 75: the interpolated outputs; 96: the odd
// period's outputs; 105: the decoder, returning at 153. Its calls land
// inside the program, where the native returns at the call and the shared
// rig's interpreter goes on: it is tested against the interpreter by a rig
// that stops at the call (dsp_natives_duck_test.cpp), so it is not among the
// dormant programs.
inline Rebuild halfPlayer()
{
    Code c;
    c({0x8108, 0x46A0, 0x8105, 0xC001});             // RBASE 0x20; Y = period & 1
    c.to(IfNotZ, 96);
    c({0x6620, Blank, 0xC000, 0x8309, Nop});         // 5: EO 0x309 = command + 0
    c.to(IfLE, 156);
    c({0x4620, 0x8800, 0xF000});                     // 11: phase += 0x8000
    c.to(IfN, 34);
    c({MovBlank, Blank, 0x2400, Blank});             // held = read-ahead; marker flag
    c.to(IfZ, 44);
    c({0x9902, Blank});                              // 20: I 0x102 = header
    c({0x448A, 0x8102, Blank});                      // index B = header >> 8 (logical)
    c({0x66A0, 0x8102, 0xC0FF, Blank});              // index A = header & 0xFF
    c({MovBlank, Blank, MovBlank, 0xC000});          // held = stream word; flag = 0
    c.to(Jump, 44);
    c({0x4400, Blank, Blank, 0x2140, 0xD77F});       // 34: read-ahead = stream word - 0xF77F
    c.to(IfNotZ, 42);
    c({MovBlank, 0xC001});                           // marker flag = 1
    c({0x2406, 0x8800});                             // 42: held <<= 8
    c({0x9004, Blank, 0x9006, Blank, 0x4404, Blank, 0xA00A, 0x9007, Blank});   // 44: A
    c.to(CallTo, 105);
    c({MovBlank, 0xA007, MovBlank, 0xA004, MovBlank, 0xA006});   // 54
    c({0x9004, Blank, 0x9006, Blank, 0x900A, Blank, 0x9007, Blank});   // 60: B
    c.to(CallTo, 105);
    c({MovBlank, 0xA007, MovBlank, 0xA004, MovBlank, 0xA006});   // 69
    c({0x240F, Blank, 0x5C20, Blank, 0xE800});       // 75: (new + previous) / 2
    c({0x4727, Blank, 0x8907, MovBlank, Blank});     // right bus; previous = new
    c({0x240F, Blank, 0x5C20, Blank, 0xE800});
    c({0x4727, Blank, 0x8906, MovBlank, Blank});     // left bus
    c.to(Jump, 156);
    c({0x7727, Blank, Blank, 0x8906, 0x7727, Blank, Blank, 0x8907});   // 96: odd period
    c.to(Jump, 156);
    decoder(c);                                      // 105
    c({0x8200, Nop, Nop});                           // 153: return
    const std::vector<std::vector<int>> chains = {
        {6}, {12}, {15, 29, 43, 49, 65}, {16, 36}, {18, 31, 40}, {21, 30, 35}, {24, 63, 73},
        {28, 47, 58}, {45, 56}, {61, 71}, {52, 54, 76, 84, 101}, {67, 69, 86, 94, 97}, {78, 83},
        {88, 93}, {81, 91, 98, 102}, {109}, {136}};
    return linked("adpcmduck22s", "adpcmduck22s_158_25S866D", &dsp3DO::adpcmduck22s_158_25S866D,
                  c, chains, {96, 34, 44, 42, 54, 105, 69, 129, 147, 153});
}

}  // namespace duck

// Stereo ADPCM players with their own decoder.
inline std::vector<Rebuild> duckPrograms()
{
    return {duck::player("adpcmduck22s_242_2RSQ8JT", &dsp3DO::adpcmduck22s_242_2RSQ8JT, 0),
            duck::player("adpcmduck22s_250_3LCEDT6", &dsp3DO::adpcmduck22s_250_3LCEDT6, 8)};
}

// Sample stream programs calling a fetch routine, and the 3D sampler.
inline std::vector<Rebuild> samplerPrograms()
{
    using F = Field;
    // The 3D sampler's voice: MOV [6], R9; [10] = [9] x Y; Y += [12] x [13];
    // [17] = Y + [15] x [16]; the delay line 13 <- 19/20 <- 21/22 <- 23/10;
    // [26] = [25] x Y; NOP. Chains 10-23, 13-18, 16-17, 19-20, 21-22.
    const std::vector<uint16_t> voice = {
        0x9800, 0xA009, 0x4C80, 0x8000, 0x8017, 0x5C20, 0x8000, 0x8012, 0x7C20, 0x8000,
        0x8011, 0x8000, 0x9800, 0x8014, 0x9800, 0x8016, 0x9800, 0x8000, 0x4C80, 0x8000,
        0x8000, 0x8000};
    // RBASE; R4 = the stream address; R8 = [4]; Call.
    const std::vector<uint16_t> setup = {0x8100, 0x9004, 0xC000, 0x9008, 0x8000};
    std::vector<uint16_t> s3d = setup;
    s3d.push_back(0x883A);
    s3d.insert(s3d.end(), voice.begin(), voice.end());
    s3d.insert(s3d.end(), setup.begin(), setup.end());
    s3d.push_back(0x883A);
    for (uint16_t w : voice)
        s3d.push_back((w & 0xFC00) == 0x8000 && (w & 0x3FF) ? uint16_t(w + 28) : w);
    // Jump 0x61; 0x3A: R5 += R8, if N 0x51, if C 0x44, interpolate, Rts;
    // 0x44: R9 += 2, two words through ((R4)); 0x51: R9 += 1, R5 - 0x8000,
    // R6 = R7, one word; 0x61: NOP.
    s3d.insert(s3d.end(),
               {0x8461, 0x8000, 0x4620, 0xB4A8, 0xA851, 0xB844, 0x7D40, 0x14C6, 0x5C40, 0xA4E5,
                0x8200, 0x8000, 0x4620, 0xA809, 0xC002, 0x9006, 0xA014, 0x9007, 0xA014, 0x7D40,
                0x14C6, 0x5C40, 0xA4E5, 0x8200, 0x8000, 0x4620, 0xA809, 0xC001, 0x4640, 0xA805,
                0xF000, 0x9006, 0xA007, 0x9007, 0xA014, 0x7D40, 0x14C6, 0x5C40, 0xA4E5, 0x8200,
                0x8000, 0x8000, 0x8380, 0x8000});
    std::vector<Patch> s3dPatches = {{5, F::Program}, {33, F::Program}, {56, F::Program},
                                     {60, F::Program}, {61, F::Program}};
    for (int v : {0, 28})
        for (int k : {2, 4, 6, 9, 10, 12, 13, 15, 16, 19, 21, 25, 26})
            s3dPatches.push_back({v + k, F::Data});
    return {
        // 0: RBASE, R4, R8, Call the routine at [5]; 6: [8] = [7] x Y.
        {"sampler", "sampler_11_35B9H7R", &dsp3DO::sampler_11_35B9H7R,
         {0x8100, 0x9004, 0xC000, 0x9008, 0x8000, 0x8800, 0x4C80, 0x8000, 0x8000, 0x8380,
          0x8000},
         {{2, F::Data}, {4, F::Data}, {5, F::Data}, {7, F::Data}, {8, F::Data}}, {6}, 36},
        // 0: RBASE; Y = [2] + 0x8000; clip(Y + [5] x [6]); R8 = Y - 0x8000;
        // R4; Call [12]; 0xD: [15] = [14] x Y.
        {"samplermod", "samplermod_18_2OCHNPM", &dsp3DO::samplermod_18_2OCHNPM,
         {0x8100, 0x4620, 0x8000, 0xF000, 0x5C27, 0x8000, 0x8000, 0x4140, 0xF000, 0xA008,
          0x9004, 0xC000, 0x8800, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{2, F::Data}, {5, F::Data}, {6, F::Data}, {11, F::Data}, {12, F::Data}, {14, F::Data},
          {15, F::Data}},
         {13}, 43},
        // The envelope of the filter programs (its output [13] also [17] and
        // [30]), jumping to 0x17: RBASE, R4, R8, Call [28]; 0x1D: Y = [30] x Y;
        // [33] = [32] x Y.
        {"samplerenv", "samplerenv_36_2NUD3FC", &dsp3DO::samplerenv_36_2NUD3FC,
         {0x4640, 0x8016, 0x800B, 0xD410, 0x4627, 0x880C, 0x8000, 0x4D40, 0x8009, 0x8012,
          0x7C40, 0x8015, 0x8013, 0x8011, 0x8417, 0x8000, 0x4480, 0x801E, 0x8000, 0x9800,
          0xC000, 0x9800, 0x8000, 0x8100, 0x9004, 0xC000, 0x9008, 0x8000, 0x8800, 0x2C80,
          0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {8, F::Data},
          {13, F::Data}, {14, F::Program}, {25, F::Data}, {27, F::Data}, {28, F::Data},
          {32, F::Data}, {33, F::Data}},
         {16, 23, 29}, 56},
        {"sampler3d", "sampler3d_100_3TQQDDC", &dsp3DO::sampler3d_100_3TQQDDC, s3d, s3dPatches,
         {6, 0x22, 0x3A, 0x44, 0x51, 0x61}, 122},
    };
}

// Sample stream programs reading their own words. The variable-rate ones:
// 0: phase += rate (to itself), if N one word on, a wrap two; the stream
// words are one data word ([6] = [14] in the 16-bit ones, [13] = [29] and
// [13] = [20] = [44] in the 8-bit ones); the interpolation's fraction is the
// phase word, its previous and current samples chained with the moves' and
// the byte steps' destinations.
inline std::vector<Rebuild> streamPrograms()
{
    using F = Field;
    return {
        // 0: status + 0, if Z the end; 4: toggle + 0x8000, if N 21; 8: per
        // channel held x gain out, MOV previous, held; go 41; 21: per channel
        // a fresh word held, Y >> 1, + previous x 0x4000, x gain out; 41: NOP.
        // One gain word ([10], [16], [29], [39]) and one stream word serve
        // both channels.
        {"halfstereosample", "halfstereosample_44_1E51J2G", &dsp3DO::halfstereosample_44_1E51J2G,
         {0x4620, 0x8000, 0xC000, 0xB42A, 0x4620, 0x8800, 0xF000, 0xA815, 0x7C80, 0x800D,
          0x8010, 0x801E, 0x981A, 0x8017, 0x7C80, 0x8013, 0x801D, 0x8028, 0x9824, 0x8021,
          0x8429, 0x4480, 0x8020, 0x8000, 0x000F, 0x5C20, 0x8000, 0xE800, 0x4C80, 0x8027,
          0x8000, 0x4480, 0x8000, 0x8000, 0x000F, 0x5C20, 0x8000, 0xE800, 0x4C80, 0x8000,
          0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {7, F::Program}, {9, F::Data},
          {10, F::Data}, {11, F::Data}, {12, F::Data}, {15, F::Data}, {17, F::Data},
          {18, F::Data}, {20, F::Program}, {22, F::Data}},
         {0x15, 0x29}, 36},
        // 0: step, if N 8, if !C 15; 5: MOV [5], [6]; go 13; 8: phase - 0x8000;
        // 11: MOV [11], [12]; 13: MOV [13], [14]; 15: [16] x Y - [17];
        // [19] x [20] - Y; 21: [22] x Y to [23].
        {"varmono16", "varmono16_26_IQ92P2", &dsp3DO::varmono16_26_IQ92P2,
         {0x4620, 0x8809, 0x8000, 0xA808, 0xD80F, 0x980B, 0x800E, 0x840D, 0x4640, 0x8814,
          0xF000, 0x9810, 0x800D, 0x9813, 0x8000, 0x4D40, 0x8011, 0x8000, 0x5C40, 0x8000,
          0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Program}, {5, F::Data},
          {6, F::Data}, {7, F::Program}, {12, F::Data}, {22, F::Data}, {23, F::Data}},
         {0x8, 0xD, 0xF}, 25},
        // 0: step, if N 9, if C 6, go 16; 6: MOV [6], [7], go 14; 9: phase -
        // 0x8000; 12, 14: moves; 16: interpolation; 22: output.
        {"varmono16", "varmono16_27_CJN5EO", &dsp3DO::varmono16_27_CJN5EO,
         {0x4620, 0x880A, 0x8000, 0xA809, 0xB806, 0x8410, 0x980C, 0x800F, 0x840E, 0x4640,
          0x8815, 0xF000, 0x9811, 0x800E, 0x9814, 0x8000, 0x4D40, 0x8012, 0x8000, 0x5C40,
          0x8000, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Program}, {5, F::Program},
          {6, F::Data}, {7, F::Data}, {8, F::Program}, {13, F::Data}, {23, F::Data},
          {24, F::Data}},
         {0x6, 0x9, 0xE, 0x10}, 25},
        // 0: step, if N 19, if !C 38; 5: byte toggle, if N 12; 8: held << 8 to
        // previous, go 28; 12: fresh word held, & 0xFF00 to previous, go 35;
        // 19: phase - 0x8000; MOV previous, current; toggle + 0x8000, if N 35;
        // 28: fresh high byte to current, go 38; 35: held << 8 to current;
        // 38: [39] x [40] - [41]; [43] x [44] - Y; 45: output.
        {"varmono8", "varmono8_50_R8KT23", &dsp3DO::varmono8_50_R8KT23,
         {0x4620, 0x8814, 0x8000, 0xA813, 0xD826, 0x2400, 0x8019, 0xA80C, 0x4486, 0x800E,
          0x8011, 0x841C, 0x4480, 0x801D, 0x801E, 0x41A0, 0xDF00, 0x8016, 0x8423, 0x4640,
          0x8827, 0xF000, 0x9828, 0x8021, 0x4620, 0x8800, 0xF000, 0xA823, 0x4480, 0x8000,
          0x8024, 0x41A0, 0xDF00, 0x8025, 0x8426, 0x4486, 0x8000, 0x802B, 0x7D40, 0x802C,
          0x8029, 0x8000, 0x5C40, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Program}, {6, F::Data},
          {7, F::Program}, {9, F::Data}, {10, F::Data}, {11, F::Program}, {13, F::Data},
          {18, F::Program}, {23, F::Data}, {27, F::Program}, {34, F::Program}, {46, F::Data},
          {47, F::Data}},
         {0xC, 0x13, 0x1C, 0x23, 0x26}, 38},
        // 0: step, if N 37, if C 6, go 56; 6: byte toggle, if N 19; 9: held
        // low byte to previous, fresh high byte to current, go 28; 19: fresh
        // high byte to previous, held low byte to current; 28: interpolation
        // from [29], go 62; 36: NOP; 37: MOV previous, current; toggle, if N
        // 50; 43: fresh high byte to current, go 53; 50: held low byte to
        // current; 53: phase - 0x8000; 56: interpolation; 62: output.
        {"varmono8", "varmono8_67_2ONB5H8", &dsp3DO::varmono8_67_2ONB5H8,
         {0x4620, 0x881D, 0x8000, 0xA825, 0xB806, 0x8438, 0x2400, 0x8028, 0xA813, 0x4486,
          0x800E, 0x8018, 0x4480, 0x8014, 0x8015, 0x41A0, 0xDF00, 0x801B, 0x841C, 0x4480,
          0x802C, 0x801A, 0x41A0, 0xDF00, 0x801E, 0x4486, 0x802D, 0x8021, 0x7D40, 0x8022,
          0x801F, 0x8025, 0x5C40, 0x8026, 0x8036, 0x843E, 0x8000, 0x9839, 0x8030, 0x4620,
          0x8800, 0xF000, 0xA832, 0x4480, 0x8000, 0x8033, 0x41A0, 0xDF00, 0x8034, 0x8435,
          0x4486, 0x8000, 0x803C, 0x4640, 0x883D, 0xF000, 0x4D40, 0x803A, 0x8000, 0x5C40,
          0x8000, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {4, F::Program}, {5, F::Program},
          {7, F::Data}, {8, F::Program}, {10, F::Data}, {11, F::Data}, {13, F::Data},
          {17, F::Data}, {18, F::Program}, {35, F::Program}, {42, F::Program}, {49, F::Program},
          {63, F::Data}, {64, F::Data}},
         {0x6, 0x13, 0x1C, 0x25, 0x32, 0x35, 0x38, 0x3E}, 37},
    };
}

// ADPCM decoders catalogued as triangle.
inline std::vector<Rebuild> triangleAdpcmPrograms()
{
    using F = Field;
    return {
        // Mono: 0: RBASE; 1: [2] + 0 (240: the frame gate, toggle at 2 and 6,
        // every later word moved by 5); 4: the command to EO 0x309; 10: bit
        // 15, one step entry at the base of word 13, the scratch -1 into index
        // entries 0-3 (25-31), 2, 4, 6, 8 into 33-39; 42: command 0; 53: 257
        // idles; 56: the last word a sentinel: count down, decode while it
        // lasts; 66: the 21 no-operations' loop until a sentinel, then the
        // count, the status (EO 0x30A) and the index; 127: the bank and the
        // code counter; 144: a new word; 172: the decoder; 223: the bank back
        // and the outputs. Chains: count 45-62-109, last word 47-57-73-78,
        // index 123-130-225, scratch 22-26-28-30-32, counter 43-136-141-155-
        // 163, step table 13-216, index table 25-198, polls 69-105-112-119-
        // 145, data 74-110-117-124-150, held 134-152, step 128-223, sample
        // 132-227.
        {"triangle", "triangle_235_1DU94FG", &dsp3DO::triangle_235_1DU94FG,
         {0x8100, 0x4620, 0x8000, 0xC000, 0x6620, 0x8000, 0xC000, 0x8309, 0x8000, 0xC82A,
          0x2140, 0xF000, 0x4120, 0xC0D8, 0xA008, 0x8000, 0x8000, 0x9018, 0x8000, 0x6640,
          0xC000, 0xC001, 0x801A, 0x8000, 0x8000, 0x98C6, 0x801C, 0x9800, 0x801E, 0x9800,
          0x8020, 0x9800, 0x8000, 0x9800, 0xC002, 0x9800, 0xC004, 0x9800, 0xC006, 0x9800,
          0xC008, 0x84E9, 0xD435, 0x9888, 0xC003, 0x983E, 0xC001, 0x9839, 0xC000, 0x9B0A,
          0xDFF0, 0x8000, 0x84E9, 0x2140, 0xC101, 0xB4E9, 0x4640, 0x8049, 0xD77F, 0x8000,
          0xD442, 0x4640, 0x886D, 0xC001, 0x8000, 0xD47F, 0x8000, 0x8000, 0x4620, 0x8069,
          0xC000, 0x8000, 0xB444, 0x984E, 0x806E, 0x8000, 0x8000, 0x4640, 0x8000, 0xD77F,
          0x8000, 0xB468, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000,
          0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000,
          0x8000, 0x8000, 0x8000, 0x8442, 0x4620, 0x8070, 0xC000, 0x8000, 0xB468, 0x9800,
          0x8075, 0x4620, 0x8077, 0xC000, 0x8000, 0xB46F, 0x9B0A, 0x807C, 0x4620, 0x8091,
          0xC000, 0x8000, 0xB476, 0x9882, 0x8096, 0x8000, 0x8000, 0x9004, 0x80DF, 0x9006,
          0x80E1, 0x9007, 0x80E3, 0x900A, 0x8098, 0x4620, 0x808D, 0xC001, 0x8000, 0x41A0,
          0xC003, 0x809B, 0x8000, 0xD49A, 0x4620, 0x8000, 0xC000, 0x8000, 0xB490, 0x900A,
          0x8000, 0x8000, 0x9800, 0xA00A, 0x46A0, 0x80A3, 0xC002, 0x8000, 0xB4A2, 0x4626,
          0xA80A, 0xC000, 0x46A0, 0x8000, 0xC001, 0x8000, 0xB4AC, 0x4624, 0xA80A, 0xC000,
          0x8000, 0x8000, 0x46A0, 0xA80A, 0xD000, 0x8000, 0x8000, 0x46A0, 0xA00A, 0xEE00,
          0x21C0, 0xC800, 0x4C81, 0xA004, 0xA009, 0x2400, 0xA00A, 0xC8BF, 0x2110, 0xA809,
          0x8000, 0x4627, 0xB4E9, 0x248A, 0xA00A, 0x21AC, 0xC070, 0x4420, 0xC000, 0xA008,
          0x8000, 0x8000, 0x4627, 0xB4D8, 0x8000, 0xECD1, 0x9006, 0xC000, 0x84D7, 0x4640,
          0xA006, 0xC059, 0xE0D7, 0x9006, 0xC058, 0x6620, 0xC000, 0xA4C8, 0x8000, 0x2400,
          0xA007, 0x9004, 0xA018, 0x9800, 0xA004, 0x9800, 0xA006, 0x9800, 0xA007, 0x9906,
          0xA007, 0x9907, 0xA007, 0x8380, 0x8000},
         {{2, F::Data}, {5, F::Data}, {9, F::Program}, {13, F::Data}, {18, F::Data}, {22, F::Data}, {25, F::Data}, {27, F::Data},
          {29, F::Data}, {31, F::Data}, {33, F::Data}, {35, F::Data}, {37, F::Data}, {39, F::Data}, {41, F::Program}, {42, F::Program},
          {43, F::Data}, {45, F::Data}, {47, F::Data}, {52, F::Program}, {55, F::Program}, {60, F::Program}, {65, F::Program}, {69, F::Data},
          {72, F::Program}, {74, F::Data}, {81, F::Program}, {103, F::Program}, {108, F::Program}, {115, F::Program}, {122, F::Program}, {123, F::Data},
          {128, F::Data}, {132, F::Data}, {134, F::Data}, {143, F::Program}, {148, F::Program}, {158, F::Program}, {166, F::Program}, {187, F::Program},
          {205, F::Program}, {208, F::Program}, {212, F::Program}},
         {42, 53, 66, 68, 104, 111, 118, 127, 144, 154, 162, 172, 191, 209, 215}, 0},
        {"triangle", "triangle_240_1RIRMG8", &dsp3DO::triangle_240_1RIRMG8,
         {0x8100, 0x4620, 0x8006, 0xC001, 0x41A0, 0xC001, 0x8000, 0x8000, 0xD4EE, 0x6620,
          0x8000, 0xC000, 0x8309, 0x8000, 0xC82F, 0x2140, 0xF000, 0x4120, 0xC0DD, 0xA008,
          0x8000, 0x8000, 0x9018, 0x8000, 0x6640, 0xC000, 0xC001, 0x801F, 0x8000, 0x8000,
          0x98CB, 0x8021, 0x9800, 0x8023, 0x9800, 0x8025, 0x9800, 0x8000, 0x9800, 0xC002,
          0x9800, 0xC004, 0x9800, 0xC006, 0x9800, 0xC008, 0x84EE, 0xD43A, 0x988D, 0xC003,
          0x9843, 0xC001, 0x983E, 0xC000, 0x9B0A, 0xDFF0, 0x8000, 0x84EE, 0x2140, 0xC101,
          0xB4EE, 0x4640, 0x804E, 0xD77F, 0x8000, 0xD447, 0x4640, 0x8872, 0xC001, 0x8000,
          0xD484, 0x8000, 0x8000, 0x4620, 0x806E, 0xC000, 0x8000, 0xB449, 0x9853, 0x8073,
          0x8000, 0x8000, 0x4640, 0x8000, 0xD77F, 0x8000, 0xB46D, 0x8000, 0x8000, 0x8000,
          0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000,
          0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8447, 0x4620,
          0x8075, 0xC000, 0x8000, 0xB46D, 0x9800, 0x807A, 0x4620, 0x807C, 0xC000, 0x8000,
          0xB474, 0x9B0A, 0x8081, 0x4620, 0x8096, 0xC000, 0x8000, 0xB47B, 0x9887, 0x809B,
          0x8000, 0x8000, 0x9004, 0x80E4, 0x9006, 0x80E6, 0x9007, 0x80E8, 0x900A, 0x809D,
          0x4620, 0x8092, 0xC001, 0x8000, 0x41A0, 0xC003, 0x80A0, 0x8000, 0xD49F, 0x4620,
          0x8000, 0xC000, 0x8000, 0xB495, 0x900A, 0x8000, 0x8000, 0x9800, 0xA00A, 0x46A0,
          0x80A8, 0xC002, 0x8000, 0xB4A7, 0x4626, 0xA80A, 0xC000, 0x46A0, 0x8000, 0xC001,
          0x8000, 0xB4B1, 0x4624, 0xA80A, 0xC000, 0x8000, 0x8000, 0x46A0, 0xA80A, 0xD000,
          0x8000, 0x8000, 0x46A0, 0xA00A, 0xEE00, 0x21C0, 0xC800, 0x4C81, 0xA004, 0xA009,
          0x2400, 0xA00A, 0xC8C4, 0x2110, 0xA809, 0x8000, 0x4627, 0xB4E9, 0x248A, 0xA00A,
          0x21AC, 0xC070, 0x4420, 0xC000, 0xA008, 0x8000, 0x8000, 0x4627, 0xB4D8, 0x8000,
          0xECD6, 0x9006, 0xC000, 0x84DC, 0x4640, 0xA006, 0xC059, 0xE0DC, 0x9006, 0xC058,
          0x6620, 0xC000, 0xA4C8, 0x8000, 0x2400, 0xA007, 0x9004, 0xA018, 0x9800, 0xA004,
          0x9800, 0xA006, 0x9800, 0xA007, 0x9906, 0xA007, 0x9907, 0xA007, 0x8380, 0x8000},
         {{2, F::Data}, {8, F::Program}, {10, F::Data}, {14, F::Program}, {18, F::Data}, {23, F::Data}, {27, F::Data}, {30, F::Data},
          {32, F::Data}, {34, F::Data}, {36, F::Data}, {38, F::Data}, {40, F::Data}, {42, F::Data}, {44, F::Data}, {46, F::Program},
          {47, F::Program}, {48, F::Data}, {50, F::Data}, {52, F::Data}, {57, F::Program}, {60, F::Program}, {65, F::Program}, {70, F::Program},
          {74, F::Data}, {77, F::Program}, {79, F::Data}, {86, F::Program}, {108, F::Program}, {113, F::Program}, {120, F::Program}, {127, F::Program},
          {128, F::Data}, {133, F::Data}, {137, F::Data}, {139, F::Data}, {148, F::Program}, {153, F::Program}, {163, F::Program}, {171, F::Program},
          {192, F::Program}, {210, F::Program}, {213, F::Program}, {217, F::Program}},
         {47, 58, 71, 73, 109, 116, 123, 132, 149, 159, 167, 177, 196, 214, 220}, 0},
        // Stereo: 0: RBASE; 1: the command to EO 0x309; 7: bit 15, one step
        // entry at the base of word 10, the index table (the scratch -1 into
        // 22-28, 2, 4, 6, 8 into 30-36), both samples 0; 43: command 0; 52:
        // the held word and the byte toggle; 59: the word poll, 71: the
        // sentinel's header; 87: the held word; 89: the low byte; channels at
        // 97 and 172; 232: the outputs. 246 puts the frame gate (toggle at 2
        // and 6) first and moves the rest by 8. Chains: scratch 19-23-25-27-
        // 29-75-79-83, step table 10-107-182, index table 22-134-209, samples
        // 38-102-155-233 and 40-177-230, toggle 44-55-90-165, held 53-87-158,
        // poll 60-72, data 64-76, indexes 81-100-153 and 85-175-228, steps
        // 98-151 and 173-226.
        {"triangle", "triangle_238_3DV50V6", &dsp3DO::triangle_238_3DV50V6,
         {0x8100, 0x6620, 0x8000, 0xC000, 0x8309, 0x8000, 0xC82B, 0x2140, 0xF000, 0x4120,
          0xC06B, 0xA008, 0x8000, 0x8000, 0x9018, 0x8000, 0x6640, 0xC000, 0xC001, 0x8017,
          0x8000, 0x8000, 0x9886, 0x8019, 0x9800, 0x801B, 0x9800, 0x801D, 0x9800, 0x804B,
          0x9800, 0xC002, 0x9800, 0xC004, 0x9800, 0xC006, 0x9800, 0xC008, 0x9866, 0xC000,
          0x98B1, 0xC000, 0x84EC, 0xD434, 0x9837, 0xC001, 0x9800, 0xC001, 0x9800, 0xC000,
          0x8000, 0x84EC, 0x900A, 0x8057, 0x46E0, 0x885A, 0xC001, 0x8000, 0xD459, 0x2400,
          0x8048, 0x8000, 0xB43B, 0x900A, 0x804C, 0x8000, 0x4640, 0xA00A, 0xD77F, 0x8000,
          0xD457, 0x2400, 0x8000, 0x8000, 0xB447, 0x984F, 0x8000, 0x8000, 0x662A, 0x8053,
          0xC000, 0x8064, 0x66A0, 0x8000, 0xC0FF, 0x80AF, 0x843B, 0x989E, 0xA00A, 0x46A0,
          0x80A5, 0xC001, 0x8000, 0xB461, 0x4626, 0xA80A, 0xC000, 0x9004, 0x8097, 0x9006,
          0x8099, 0x9007, 0x809B, 0x46A0, 0xA80A, 0xD000, 0x6620, 0xC0B6, 0xA4C8, 0x8000,
          0x8000, 0x9004, 0xA018, 0x46A0, 0xA00A, 0xEE00, 0x21C0, 0xC800, 0x4C80, 0xA004,
          0xA009, 0x2400, 0xA00A, 0xC87F, 0x2110, 0xA809, 0x8000, 0x4627, 0xB4E9, 0x248A,
          0xA00A, 0x21AC, 0xC070, 0x4420, 0xC0D1, 0xA008, 0x8000, 0x8000, 0x4627, 0xB4D8,
          0x8000, 0xEC91, 0x9006, 0xC000, 0x8497, 0x4640, 0xA006, 0xC059, 0xE097, 0x9006,
          0xC058, 0x9800, 0xA004, 0x9800, 0xA006, 0x98E9, 0xA007, 0x900A, 0x8000, 0x8000,
          0x8000, 0x4624, 0xA80A, 0xC000, 0x46A0, 0x8000, 0xC001, 0x8000, 0xB4AC, 0x4626,
          0xA80A, 0xC000, 0x9004, 0x80E2, 0x9006, 0x80E4, 0x9007, 0x80E6, 0x46A0, 0xA80A,
          0xD000, 0x6620, 0xC000, 0xA4C8, 0x8000, 0x8000, 0x9004, 0xA018, 0x46A0, 0xA00A,
          0xEE00, 0x21C0, 0xC800, 0x4C80, 0xA004, 0xA009, 0x2400, 0xA00A, 0xC8CA, 0x2110,
          0xA809, 0x8000, 0x4627, 0xB4E9, 0x248A, 0xA00A, 0x21AC, 0xC070, 0x4420, 0xC000,
          0xA008, 0x8000, 0x8000, 0x4627, 0xB4D8, 0x8000, 0xECDC, 0x9006, 0xC000, 0x84E2,
          0x4640, 0xA006, 0xC059, 0xE0E2, 0x9006, 0xC058, 0x9800, 0xA004, 0x9800, 0xA006,
          0x9800, 0xA007, 0x9906, 0x8000, 0x9907, 0xA007, 0x8380, 0x8000},
         {{2, F::Data}, {6, F::Program}, {10, F::Data}, {15, F::Data}, {19, F::Data}, {22, F::Data}, {24, F::Data}, {26, F::Data},
          {28, F::Data}, {30, F::Data}, {32, F::Data}, {34, F::Data}, {36, F::Data}, {38, F::Data}, {40, F::Data}, {42, F::Program},
          {43, F::Program}, {44, F::Data}, {46, F::Data}, {48, F::Data}, {51, F::Program}, {53, F::Data}, {58, F::Program}, {60, F::Data},
          {62, F::Program}, {64, F::Data}, {70, F::Program}, {74, F::Program}, {81, F::Data}, {85, F::Data}, {86, F::Program}, {93, F::Program},
          {98, F::Data}, {123, F::Program}, {141, F::Program}, {144, F::Program}, {148, F::Program}, {168, F::Program}, {173, F::Data}, {198, F::Program},
          {216, F::Program}, {219, F::Program}, {223, F::Program}},
         {43, 52, 59, 71, 87, 89, 97, 127, 145, 151, 172, 202, 220, 226}, 0},
        {"triangle", "triangle_246_2ICTL45", &dsp3DO::triangle_246_2ICTL45,
         {0x8100, 0x4620, 0x8006, 0xC001, 0x41A0, 0xC001, 0x8000, 0x8000, 0xD4F4, 0x6620,
          0x8000, 0xC000, 0x8309, 0x8000, 0xC833, 0x2140, 0xF000, 0x4120, 0xC073, 0xA008,
          0x8000, 0x8000, 0x9018, 0x8000, 0x6640, 0xC000, 0xC001, 0x801F, 0x8000, 0x8000,
          0x988E, 0x8021, 0x9800, 0x8023, 0x9800, 0x8025, 0x9800, 0x8053, 0x9800, 0xC002,
          0x9800, 0xC004, 0x9800, 0xC006, 0x9800, 0xC008, 0x986E, 0xC000, 0x98B9, 0xC000,
          0x84F4, 0xD43C, 0x983F, 0xC001, 0x9800, 0xC001, 0x9800, 0xC000, 0x8000, 0x84F4,
          0x900A, 0x805F, 0x46E0, 0x8862, 0xC001, 0x8000, 0xD461, 0x2400, 0x8050, 0x8000,
          0xB443, 0x900A, 0x8054, 0x8000, 0x4640, 0xA00A, 0xD77F, 0x8000, 0xD45F, 0x2400,
          0x8000, 0x8000, 0xB44F, 0x9857, 0x8000, 0x8000, 0x662A, 0x805B, 0xC000, 0x806C,
          0x66A0, 0x8000, 0xC0FF, 0x80B7, 0x8443, 0x98A6, 0xA00A, 0x46A0, 0x80AD, 0xC001,
          0x8000, 0xB469, 0x4626, 0xA80A, 0xC000, 0x9004, 0x809F, 0x9006, 0x80A1, 0x9007,
          0x80A3, 0x46A0, 0xA80A, 0xD000, 0x6620, 0xC0BE, 0xA4C8, 0x8000, 0x8000, 0x9004,
          0xA018, 0x46A0, 0xA00A, 0xEE00, 0x21C0, 0xC800, 0x4C80, 0xA004, 0xA009, 0x2400,
          0xA00A, 0xC887, 0x2110, 0xA809, 0x8000, 0x4627, 0xB4E9, 0x248A, 0xA00A, 0x21AC,
          0xC070, 0x4420, 0xC0D9, 0xA008, 0x8000, 0x8000, 0x4627, 0xB4D8, 0x8000, 0xEC99,
          0x9006, 0xC000, 0x849F, 0x4640, 0xA006, 0xC059, 0xE09F, 0x9006, 0xC058, 0x9800,
          0xA004, 0x9800, 0xA006, 0x98F1, 0xA007, 0x900A, 0x8000, 0x8000, 0x8000, 0x4624,
          0xA80A, 0xC000, 0x46A0, 0x8000, 0xC001, 0x8000, 0xB4B4, 0x4626, 0xA80A, 0xC000,
          0x9004, 0x80EA, 0x9006, 0x80EC, 0x9007, 0x80EE, 0x46A0, 0xA80A, 0xD000, 0x6620,
          0xC000, 0xA4C8, 0x8000, 0x8000, 0x9004, 0xA018, 0x46A0, 0xA00A, 0xEE00, 0x21C0,
          0xC800, 0x4C80, 0xA004, 0xA009, 0x2400, 0xA00A, 0xC8D2, 0x2110, 0xA809, 0x8000,
          0x4627, 0xB4E9, 0x248A, 0xA00A, 0x21AC, 0xC070, 0x4420, 0xC000, 0xA008, 0x8000,
          0x8000, 0x4627, 0xB4D8, 0x8000, 0xECE4, 0x9006, 0xC000, 0x84EA, 0x4640, 0xA006,
          0xC059, 0xE0EA, 0x9006, 0xC058, 0x9800, 0xA004, 0x9800, 0xA006, 0x9800, 0xA007,
          0x9906, 0x8000, 0x9907, 0xA007, 0x8380, 0x8000},
         {{2, F::Data}, {8, F::Program}, {10, F::Data}, {14, F::Program}, {18, F::Data}, {23, F::Data}, {27, F::Data}, {30, F::Data},
          {32, F::Data}, {34, F::Data}, {36, F::Data}, {38, F::Data}, {40, F::Data}, {42, F::Data}, {44, F::Data}, {46, F::Data},
          {48, F::Data}, {50, F::Program}, {51, F::Program}, {52, F::Data}, {54, F::Data}, {56, F::Data}, {59, F::Program}, {61, F::Data},
          {66, F::Program}, {68, F::Data}, {70, F::Program}, {72, F::Data}, {78, F::Program}, {82, F::Program}, {89, F::Data}, {93, F::Data},
          {94, F::Program}, {101, F::Program}, {106, F::Data}, {131, F::Program}, {149, F::Program}, {152, F::Program}, {156, F::Program}, {176, F::Program},
          {181, F::Data}, {206, F::Program}, {224, F::Program}, {227, F::Program}, {231, F::Program}},
         {51, 60, 67, 79, 95, 97, 105, 135, 153, 159, 180, 210, 228, 234}, 0},
    };
}

// Natives whose programs are rebuilt from their descriptions but whose names
// do not prove the words: built and tested against the interpreter on these
// words, bound by no record.
inline std::vector<Rebuild> dormantPrograms()
{
    using F = Field;
    return {
        // A fragment: 0: if N 14; 1: if !C 31; 2: R4, if N 8; 5: R5 << 8 to
        // R6, go 23; 8: ((R8)) to R5; 10: & 0xFF00 to R6, go 29; 14: R9 -
        // 0x8000; 17: R6 = R7; 19: R4 + 0x8000, if N 29; 23: ((R8)) to R5;
        // 25: & 0xFF00 to R7, go 31; 29: R5 << 8 to R7; 31: R9 x R6 - R6;
        // 33: R7 x R9 - Y. Word 34 is that operand, word 35 the guest's next.
        {"DSPPDHDR", "DSPPDHDR_36_K7SSB1", &dsp3DO::DSPPDHDR_36_K7SSB1,
         {0xA80E, 0xD81F, 0x2400, 0xA004, 0xA808, 0x4486, 0xA4A6, 0x8417, 0x4400, 0xA705,
          0x41A0, 0xDF00, 0xA006, 0x841D, 0x4640, 0xA809, 0xF000, 0x9006, 0xA007, 0x4620,
          0xA804, 0xF000, 0xA81D, 0x4400, 0xA705, 0x41A0, 0xDF00, 0xA007, 0x841F, 0x4486,
          0xA4A7, 0x7D40, 0x24C6, 0x5C40, 0xA4E9, 0x8000},
         {{0, F::Program}, {1, F::Program}, {4, F::Program}, {7, F::Program}, {13, F::Program},
          {22, F::Program}, {28, F::Program}},
         {14, 31, 8, 23, 29}, 0},
        // dormant: half-rate ADPCM players
        // dormant: variable-rate ADPCM players
        // dormant: stereo ADPCM players with their own decoder
        duck::halfPlayer(),
        // dormant: fetch-routine samplers
        // dormant: stream programs
        // dormant: triangle ADPCM decoders
    };
}

// The square-delta-exact byte decoders.
inline std::vector<Rebuild> decoderPrograms()
{
    using F = Field;
    std::vector<Rebuild> list = {
        // 0: status + 0, if Z end; 4: phase += 0x8000 (to itself), if N 12;
        // 8: [9] << 8 to [10], go 18; 12: FIFO to [14]; 15: Y & 0xFF00 to [17];
        // 18: |byte|; 22: square; 25: & 0x100, if Z 33; 29: clipped delta,
        // go 36; 33: exact; 36: NOP; 37: output. Chains 9-14, 10-17-23-26,
        // 24-30-34 and 31-35 (31 written back).
        {"dcsqxdmono", "dcsqxdmono_42_MAVU5", &dsp3DO::dcsqxdmono_42_MAVU5,
         {0x4620, 0x8000, 0xC000, 0xB428, 0x4620, 0x8800, 0xF000, 0xA80C, 0x4486, 0x800E,
          0x8011, 0x8412, 0x4480, 0x8000, 0x8000, 0x41A0, 0xDF00, 0x8017, 0x0000, 0xE816,
          0x8000, 0x0010, 0x4C80, 0x801A, 0x801E, 0x46A0, 0x8000, 0xC100, 0xB421, 0x4627,
          0x8022, 0x8823, 0x8424, 0x4480, 0x8000, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000,
          0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {7, F::Program}, {9, F::Data},
          {10, F::Data}, {11, F::Program}, {13, F::Data}, {19, F::Program}, {24, F::Data},
          {28, F::Program}, {31, F::Data}, {32, F::Program}, {38, F::Data}, {39, F::Data}},
         {12, 18, 22, 33, 36}, 42},
    };
    // 0: status + 0, if Z 59; 4: FIFO to [6]; 7: Y & 0xFF00 to [9] (left);
    // 10: [11] << 8 to [12] (right); then per channel at 13 and 36: byte,
    // |byte|, square, & 0x100, wrapping delta or exact, NOP, output. Chains
    // 6-11, 9-14-19-22, 12-37-42-45, 20-26-30-43-49-53, 27-31, 34-57, 50-54.
    const std::vector<uint16_t> stereo = {
        0x4620, 0x8000, 0xC000, 0xB43B, 0x4480, 0x8000, 0x800B, 0x41A0, 0xDF00, 0x800E,
        0x4486, 0x8000, 0x8025, 0x2400, 0x8013, 0xE812, 0x8000, 0x0010, 0x4C80, 0x8016,
        0x801A, 0x46A0, 0x8000, 0xC100, 0xB41D, 0x4620, 0x801E, 0x881F, 0x8420, 0x4480,
        0x802B, 0x8000, 0x8000, 0x4C80, 0x8039, 0x8000, 0x2400, 0x802A, 0xE829, 0x8000,
        0x0010, 0x4C80, 0x802D, 0x8031, 0x46A0, 0x8000, 0xC100, 0xB434, 0x4620, 0x8035,
        0x8836, 0x8437, 0x4480, 0x8000, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000};
    const std::vector<Patch> stereoPatches = {
        {1, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {9, F::Data},
        {12, F::Data}, {15, F::Program}, {20, F::Data}, {24, F::Program}, {27, F::Data},
        {28, F::Program}, {34, F::Data}, {35, F::Data}, {38, F::Program}, {47, F::Program},
        {50, F::Data}, {51, F::Program}, {58, F::Data}};
    Rebuild s61{"dcsqxdstereo", "dcsqxdstereo_61_JBGEBR", &dsp3DO::dcsqxdstereo_61_JBGEBR,
                stereo, stereoPatches, {18, 29, 32, 41, 52, 55}, 66};
    s61.words.push_back(0x8380);
    s61.words.push_back(0x8000);
    Rebuild s64{"dcsqxdstereo", "dcsqxdstereo_64_2I2SRI6", &dsp3DO::dcsqxdstereo_64_2I2SRI6,
                stereo, stereoPatches, {59, 18, 29, 32, 41, 52, 55}, 66};
    for (uint16_t w : {0x8000, 0x8000, 0x8000, 0x8380, 0x8000})
        s64.words.push_back(uint16_t(w));
    list.push_back(s61);
    list.push_back(s64);
    // 0: counter + 1 (to itself); 3: NOP; 4: Y & 1, if !Z 51; 7: [8] & 2, if
    // !Z 18; 11: FIFO to [13]; 14: high byte to [16], go 21; 18: low byte to
    // [20]; 21-38 as the mono decoder; 39: Y + 0 to 0x102; 42: Y >> 1; 43:
    // [44] * 0x4000 + Y; 46: NOP; 47: MOV [47], 0x102; 49: go 53; 50: NOP;
    // 51: Y = [52]; 53: output; 56: NOP. Chains 1-8, 13-19, 16-20-26-29,
    // 27-33-37, 34-38, 44-47-52.
    list.push_back(
        {"dcsqxdhalfmono", "dcsqxdhalfmono_59_Q30JAP", &dsp3DO::dcsqxdhalfmono_59_Q30JAP,
         {0x4620, 0x8808, 0xC001, 0x8000, 0x21A0, 0xC001, 0xD433, 0x46A0, 0x8000, 0xC002,
          0xD412, 0x4480, 0x8000, 0x8013, 0x41A0, 0xDF00, 0x8014, 0x8415, 0x4486, 0x8000,
          0x801A, 0x0000, 0xE819, 0x8000, 0x0010, 0x4C80, 0x801D, 0x8021, 0x46A0, 0x8000,
          0xC100, 0xB424, 0x4627, 0x8025, 0x8826, 0x8427, 0x4480, 0x8000, 0x8000, 0x4120,
          0xC000, 0x8102, 0x000F, 0x5C20, 0x802F, 0xE800, 0x8000, 0x9834, 0x8102, 0x8435,
          0x8000, 0x2400, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {6, F::Program}, {10, F::Program}, {12, F::Data}, {13, F::Data},
          {16, F::Data}, {17, F::Program}, {22, F::Program}, {27, F::Data}, {31, F::Program},
          {34, F::Data}, {35, F::Program}, {44, F::Data}, {49, F::Program}, {54, F::Data},
          {55, F::Data}},
         {51, 18, 21, 25, 36, 39, 53}, 60});
    // The same behind 0: Y = [1] (FIFO status); 2: if Z 60; all else + 3.
    Rebuild h62 = list.back();
    h62.fullName = "dcsqxdhalfmono_62_2MQHH3I";
    h62.native = &dsp3DO::dcsqxdhalfmono_62_2MQHH3I;
    h62.words = {
        0x2400, 0x8000, 0xB43C, 0x4620, 0x880B, 0xC001, 0x8000, 0x21A0, 0xC001, 0xD436,
        0x46A0, 0x8000, 0xC002, 0xD415, 0x4480, 0x8000, 0x8016, 0x41A0, 0xDF00, 0x8017,
        0x8418, 0x4486, 0x8000, 0x801D, 0x0000, 0xE81C, 0x8000, 0x0010, 0x4C80, 0x8020,
        0x8024, 0x46A0, 0x8000, 0xC100, 0xB427, 0x4627, 0x8028, 0x8829, 0x842A, 0x4480,
        0x8000, 0x8000, 0x4120, 0xC000, 0x8102, 0x000F, 0x5C20, 0x8032, 0xE800, 0x8000,
        0x9837, 0x8102, 0x8438, 0x8000, 0x2400, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8000,
        0x8380, 0x8000};
    h62.patches = {{1, F::Data}, {2, F::Program}};
    for (const Patch &p : list.back().patches)
        h62.patches.push_back({p.word + 3, p.kind});
    h62.entries = {54, 21, 24, 28, 39, 42, 56};
    h62.clockCount = 64;
    list.push_back(h62);
    // Half-rate stereo: 0: phase += 0x8000, if N 13; 4, 8: outputs of the
    // previous samples, go to the end; 13: status, if Z the end; 17: FIFO to
    // the held word; left and right bytes; per channel at 26 and 58 the
    // stereo byte rule, the new sample parked, the midpoint out, previous set.
    // Variable rate: 0: status, if Z the end; 3: phase += rate, if not N 44;
    // 7: phase - 0x8000; 10: previous = sample; 12: byte phase, high or low
    // byte; 26-43 the mono byte rule; 44, 48: the interpolation; 51: output.
    const std::vector<Rebuild> more = {
        {"dcsqxdhalfstereo", "dcsqxdhalfstereo_92_1NIDPRI", &dsp3DO::dcsqxdhalfstereo_92_1NIDPRI,
         {0x4620, 0x8800, 0xF000, 0xA80D, 0x7C80, 0x8033, 0x800A, 0x8037, 0x7C80, 0x8053,
          0x8036, 0x8057, 0x845A, 0x4620, 0x8000, 0xC000, 0xB45A, 0x4480, 0x8000, 0x8018,
          0x41A0, 0xDF00, 0x801B, 0x4486, 0x8000, 0x803B, 0x2400, 0x8020, 0xE81F, 0x8000,
          0x0010, 0x4C80, 0x8023, 0x8027, 0x46A0, 0x8000, 0xC100, 0xB42A, 0x4620, 0x802B,
          0x882C, 0x842D, 0x4480, 0x8041, 0x8000, 0x8000, 0x4120, 0xC000, 0x8039, 0x000F,
          0x5C20, 0x8038, 0xE800, 0x4C80, 0x8056, 0x8000, 0x9800, 0x8000, 0x2400, 0x8040,
          0xE83F, 0x8000, 0x0010, 0x4C80, 0x8043, 0x8047, 0x46A0, 0x8000, 0xC100, 0xB44A,
          0x4620, 0x804B, 0x884C, 0x844D, 0x4480, 0x8000, 0x8000, 0x8000, 0x4120, 0xC000,
          0x8059, 0x000F, 0x5C20, 0x8058, 0xE800, 0x4C80, 0x8000, 0x8000, 0x9800, 0x8000,
          0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {7, F::Data}, {9, F::Data}, {11, F::Data}, {12, F::Program}, {14, F::Data}, {16, F::Program}, {18, F::Data}, {19, F::Data}, {22, F::Data}, {25, F::Data}, {28, F::Program}, {33, F::Data}, {37, F::Program}, {40, F::Data}, {41, F::Program}, {48, F::Data}, {60, F::Program}, {69, F::Program}, {72, F::Data}, {73, F::Program}, {80, F::Data}},
         {13, 31, 42, 45, 63, 74, 77}, 107},
        {"dcsqxdvarmono", "dcsqxdvarmono_56_1DUUED9", &dsp3DO::dcsqxdvarmono_56_1DUUED9,
         {0x2400, 0x8000, 0xB436, 0x4620, 0x8808, 0x8000, 0xC82C, 0x4640, 0x882D, 0xF000,
          0x982E, 0x8027, 0x4620, 0x8800, 0xF000, 0xA814, 0x4486, 0x8016, 0x8019, 0x841A,
          0x4480, 0x8000, 0x8000, 0x41A0, 0xDF00, 0x801F, 0x0000, 0xE81E, 0x8000, 0x0010,
          0x4C80, 0x8022, 0x8026, 0x46A0, 0x8000, 0xC100, 0xB429, 0x4627, 0x802A, 0x8829,
          0x842C, 0x9831, 0x8000, 0x8000, 0x7D40, 0x8032, 0x802F, 0x8000, 0x5C40, 0x8000,
          0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Program}, {4, F::Data}, {5, F::Data}, {6, F::Program}, {10, F::Data}, {11, F::Data}, {13, F::Data}, {15, F::Program}, {17, F::Data}, {18, F::Data}, {19, F::Program}, {21, F::Data}, {27, F::Program}, {32, F::Data}, {36, F::Program}, {40, F::Program}, {52, F::Data}, {53, F::Data}},
         {44, 20, 26, 30, 41}, 59},
    };
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// The fixed-rate and half-rate sample players.
inline std::vector<Rebuild> playerPrograms()
{
    using F = Field;
    return {
        // 0: status + 0, if Z end; 4: phase += 0x8000 (to itself), if N 11;
        // 8: [9] << 8, go 16; 11: FIFO to [13]; 14: Y & 0xFF00; 16: output.
        // Chain 9-13.
        {"fixedmono8", "fixedmono8_21_28K5IAH", &dsp3DO::fixedmono8_21_28K5IAH,
         {0x4620, 0x8000, 0xC000, 0xB413, 0x4620, 0x8800, 0xF000, 0xA80B, 0x2486, 0x800D,
          0x8410, 0x4480, 0x8000, 0x8000, 0x21A0, 0xDF00, 0x4C80, 0x8000, 0x8000, 0x8380,
          0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {7, F::Program}, {9, F::Data},
          {10, F::Program}, {12, F::Data}, {17, F::Data}, {18, F::Data}},
         {11, 16}, 23},
        // Fixed rate: status tests (Z; or status + 0xF / AND 0xF, - 2, less),
        // FIFO reads held or multiplied straight, bytes as Y & 0xFF00 and
        // [held] << 8; the swap members AND, shift and OR the two bytes.
        // Half rate: a counter or a 0x8000 phase, Y >> 1 and [prev] * 0x4000
        // + Y for the midpoint.
        {"fixedmonosample", "fixedmonosample_10_1SCIIMD", &dsp3DO::fixedmonosample_10_1SCIIMD,
         {0x4620, 0x8000, 0xC000, 0xB408, 0x7C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {7, F::Data}},
         {}, 15},
        {"fixedstereo16swap", "fixedstereo16swap_38_2DI09O6", &dsp3DO::fixedstereo16swap_38_2DI09O6,
         {0x4620, 0x8000, 0xC00F, 0x2140, 0xC002, 0xE024, 0x4400, 0x8016, 0x800D, 0x41AA,
          0xDF00, 0x8010, 0x46A6, 0x8017, 0xC0FF, 0x24C0, 0x801A, 0x4C80, 0x8021, 0x8000,
          0x8000, 0x4400, 0x8000, 0x801C, 0x41AA, 0xDF00, 0x801F, 0x46A6, 0x8000, 0xC0FF,
          0x24C0, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {5, F::Program}, {7, F::Data}, {8, F::Data}, {11, F::Data}, {18, F::Data}, {19, F::Data}, {34, F::Data}},
         {}, 46},
        {"fixedstereo16swap", "fixedstereo16swap_38_4BFHV8", &dsp3DO::fixedstereo16swap_38_4BFHV8,
         {0x46A0, 0x8000, 0xC00F, 0x2140, 0xC002, 0xE024, 0x4400, 0x8016, 0x800D, 0x41AA,
          0xDF00, 0x8010, 0x46A6, 0x8017, 0xC0FF, 0x24C0, 0x801A, 0x4C80, 0x8021, 0x8000,
          0x8000, 0x4400, 0x8000, 0x801C, 0x41AA, 0xDF00, 0x801F, 0x46A6, 0x8000, 0xC0FF,
          0x24C0, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {5, F::Program}, {7, F::Data}, {8, F::Data}, {11, F::Data}, {18, F::Data}, {19, F::Data}, {34, F::Data}},
         {}, 46},
        {"fixedstereo16swap", "fixedstereo16swap_42_25V3502", &dsp3DO::fixedstereo16swap_42_25V3502,
         {0x4620, 0x8000, 0xC00F, 0x2140, 0xC002, 0xE028, 0x4400, 0x8016, 0x800D, 0x41AA,
          0xDF00, 0x8010, 0x46A6, 0x8017, 0xC0FF, 0x24C0, 0x801A, 0x4C80, 0x8021, 0x8025,
          0x8000, 0x4400, 0x8000, 0x801C, 0x41AA, 0xDF00, 0x801F, 0x46A6, 0x8000, 0xC0FF,
          0x24C0, 0x8000, 0x4C80, 0x8000, 0x8027, 0x8000, 0x9B08, 0x8000, 0x9B09, 0x8000,
          0x8380, 0x8000},
         {{1, F::Data}, {5, F::Program}, {7, F::Data}, {8, F::Data}, {11, F::Data}, {18, F::Data}, {19, F::Data}, {34, F::Data}},
         {}, 46},
        {"fixedstereo8", "fixedstereo8_15_OMUJ57", &dsp3DO::fixedstereo8_15_OMUJ57,
         {0x4480, 0x8000, 0x8009, 0x21A0, 0xDF00, 0x4C80, 0x800B, 0x8000, 0x2486, 0x8000,
          0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {6, F::Data}, {7, F::Data}, {12, F::Data}},
         {}, 15},
        {"fixedstereo8", "fixedstereo8_19_1248GJ1", &dsp3DO::fixedstereo8_19_1248GJ1,
         {0x4620, 0x8000, 0xC000, 0xB411, 0x4480, 0x8000, 0x800D, 0x21A0, 0xDF00, 0x4C80,
          0x800F, 0x8000, 0x2486, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {10, F::Data}, {11, F::Data}, {16, F::Data}},
         {}, 39},
        {"fixedstereosample", "fixedstereosample_16_1ICCNED", &dsp3DO::fixedstereosample_16_1ICCNED,
         {0x4620, 0x8000, 0xC00F, 0x2140, 0xC002, 0xE00E, 0x7C80, 0x800B, 0x800C, 0x8000,
          0x7C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {5, F::Program}, {7, F::Data}, {8, F::Data}, {9, F::Data}, {13, F::Data}},
         {}, 23},
        {"fixedstereosample", "fixedstereosample_16_270QAK5", &dsp3DO::fixedstereosample_16_270QAK5,
         {0x46A0, 0x8000, 0xC00F, 0x2140, 0xC002, 0xE00E, 0x7C80, 0x800B, 0x800C, 0x8000,
          0x7C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {5, F::Program}, {7, F::Data}, {8, F::Data}, {9, F::Data}, {13, F::Data}},
         {}, 18},
        {"halfmono8", "halfmono8_49_G43MRU", &dsp3DO::halfmono8_49_G43MRU,
         {0x4620, 0x8000, 0xC000, 0xB42F, 0x4620, 0x880B, 0xC001, 0x21A0, 0xC002, 0xD41D,
          0x46A0, 0x801E, 0xC001, 0xD418, 0x4480, 0x8000, 0x8019, 0x21A0, 0xDF00, 0x000F,
          0x5C20, 0x801B, 0xE800, 0x842B, 0x66A0, 0x8022, 0xDF00, 0x8025, 0x842B, 0x46A0,
          0x8000, 0xC001, 0xD428, 0x2486, 0x8029, 0x000F, 0x5C20, 0x802A, 0xE800, 0x842B,
          0x4486, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {9, F::Program}, {13, F::Program}, {15, F::Data}, {16, F::Data}, {21, F::Data}, {23, F::Program}, {28, F::Program}, {32, F::Program}, {39, F::Program}, {44, F::Data}, {45, F::Data}},
         {29, 24, 43, 40}, 38},
        {"halfmonosample", "halfmonosample_23_1N12K6M", &dsp3DO::halfmonosample_23_1N12K6M,
         {0x4620, 0x8800, 0xF000, 0xA809, 0x7C80, 0x800B, 0x8011, 0x8012, 0x8415, 0x4480,
          0x8000, 0x8014, 0x000F, 0x5C20, 0x8013, 0xE800, 0x4C80, 0x8000, 0x8000, 0x9800,
          0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {7, F::Data}, {8, F::Program}, {10, F::Data}, {14, F::Data}},
         {9}, 21},
        {"halfmonosample", "halfmonosample_28_11135QQ", &dsp3DO::halfmonosample_28_11135QQ,
         {0x4620, 0x8000, 0xC000, 0xB41A, 0x4620, 0x8800, 0xF000, 0xA80D, 0x7C80, 0x800F,
          0x8015, 0x8016, 0x8419, 0x4480, 0x8000, 0x8018, 0x000F, 0x5C20, 0x8017, 0xE800,
          0x4C80, 0x8000, 0x8000, 0x9800, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {7, F::Program}, {9, F::Data}, {10, F::Data}, {11, F::Data}, {12, F::Program}, {14, F::Data}, {18, F::Data}},
         {13, 25}, 30},
        {"halfstereo8", "halfstereo8_45_273KTN0", &dsp3DO::halfstereo8_45_273KTN0,
         {0x4620, 0x8000, 0xC000, 0xB42B, 0x4620, 0x8800, 0xF000, 0xA816, 0x66A0, 0x8010,
          0xDF00, 0x801D, 0x4C80, 0x8013, 0x8021, 0x4486, 0x8018, 0x8026, 0x4C80, 0x8020,
          0x802A, 0x842B, 0x4480, 0x8000, 0x8023, 0x21A0, 0xDF00, 0x000F, 0x5C20, 0x8000,
          0xE800, 0x4C80, 0x8029, 0x8000, 0x2486, 0x8000, 0x000F, 0x5C20, 0x8000, 0xE800,
          0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {3, F::Program}, {5, F::Data}, {7, F::Program}, {9, F::Data}, {11, F::Data}, {13, F::Data}, {14, F::Data}, {17, F::Data}, {20, F::Data}, {21, F::Program}, {23, F::Data}},
         {22}, 37},
    };
}

// The oscillators.
inline std::vector<Rebuild> oscillatorPrograms()
{
    using F = Field;
    return {
        // 0: [1] + [2], written back to [1]; 3: output [5] = [4] * Y.
        {"sawtooth", "sawtooth_8_1IJ740D", &dsp3DO::sawtooth_8_1IJ740D,
         {0x4620, 0x8800, 0x8000, 0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {5, F::Data}}, {}, 8},
        // Phase [1] += [2] (to itself), then: the carry, GT, the width (GE)
        // or the sign choosing the amplitude copy or its negation (leaving by
        // the jump to the end); triangles fold with 0x4000 (the falling half
        // with the 0x1000 decrement); the slow ones add the carry into a high
        // word; the resamplers work on registers r4-r8 and return.
        {"impulse", "impulse_12_UTH7I7", &dsp3DO::impulse_12_UTH7I7,
         {0x4620, 0x8800, 0x8000, 0x8000, 0xB808, 0x9808, 0xC000, 0x840A, 0x9800, 0x8000,
          0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Program}, {5, F::Data}, {7, F::Program}, {9, F::Data}},
         {8}, 14},
        {"oscupdownfp", "oscupdownfp_22_3CFFF7F", &dsp3DO::oscupdownfp_22_3CFFF7F,
         {0x4620, 0xB4A8, 0xA807, 0xD80E, 0x9006, 0xA014, 0x840C, 0x4640, 0xA805, 0xF000,
          0x9006, 0xA007, 0x9007, 0xA014, 0x7D40, 0x14C6, 0x5C40, 0xA4E5, 0x8200, 0x8000,
          0x8380, 0x8000},
         {{2, F::Program}, {3, F::Program}, {6, F::Program}},
         {7, 12, 14}, 0},
        {"oscupdownfp", "oscupdownfp_23_3A6NIA8", &dsp3DO::oscupdownfp_23_3A6NIA8,
         {0x4620, 0xB4A8, 0xA808, 0xB805, 0x840F, 0x9006, 0xA014, 0x840D, 0x4640, 0xA805,
          0xF000, 0x9006, 0xA007, 0x9007, 0xA014, 0x7D40, 0x14C6, 0x5C40, 0xA4E5, 0x8200,
          0x8000, 0x8380, 0x8000},
         {{2, F::Program}, {3, F::Program}, {4, F::Program}, {7, F::Program}},
         {5, 8, 13, 15}, 0},
        {"pulse", "pulse_14_1UPGTEA", &dsp3DO::pulse_14_1UPGTEA,
         {0x4620, 0x8800, 0x8000, 0x2440, 0x8000, 0xE80A, 0x4110, 0x800B, 0x800A, 0x840C,
          0x9800, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {5, F::Program}, {7, F::Data}, {8, F::Data}, {9, F::Program}},
         {10}, 13},
        {"pulse_lfo", "pulse_lfo_23_1S6KB2K", &dsp3DO::pulse_lfo_23_1S6KB2K,
         {0x440A, 0x8004, 0x8102, 0x2406, 0x8000, 0x2420, 0x8800, 0x2430, 0x800B, 0x4120,
          0x8102, 0x8000, 0x2440, 0x8000, 0xE813, 0x4110, 0x8014, 0x8013, 0x8415, 0x9800,
          0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {6, F::Data}, {8, F::Data}, {13, F::Data}, {14, F::Program}, {16, F::Data}, {17, F::Data}, {18, F::Program}},
         {19}, 24},
        {"pulser", "pulser_33_2I7UPL6", &dsp3DO::pulser_33_2I7UPL6,
         {0x4620, 0x8800, 0x8000, 0xA809, 0x8000, 0x2441, 0xE800, 0x840C, 0x8000, 0x2421,
          0xE800, 0x8000, 0x4D20, 0x8000, 0x8000, 0x8000, 0x2420, 0x8800, 0x2440, 0x8000,
          0xE81A, 0x8000, 0x2480, 0xF000, 0x841C, 0x8000, 0x2480, 0xEFFE, 0x4C80, 0x8000,
          0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {7, F::Program}, {13, F::Data}, {14, F::Data}, {17, F::Data}, {19, F::Data}, {20, F::Program}, {24, F::Program}, {29, F::Data}, {30, F::Data}},
         {9, 12, 26, 28}, 32},
        {"sawenv", "sawenv_35_802RQ7", &dsp3DO::sawenv_35_802RQ7,
         {0x4640, 0x8016, 0x800B, 0xD410, 0x4627, 0x880C, 0x8000, 0x4D40, 0x8009, 0x8012,
          0x7C40, 0x8015, 0x8013, 0x8011, 0x8418, 0x8000, 0x4480, 0x801D, 0x8000, 0x9800,
          0xC000, 0x9800, 0x8000, 0x8000, 0x4620, 0x881F, 0x8000, 0x5C80, 0x8000, 0x8000,
          0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {8, F::Data}, {13, F::Data}, {14, F::Program}, {25, F::Data}, {26, F::Data}, {28, F::Data}, {32, F::Data}},
         {16, 24}, 29},
        {"square", "square_12_32ACQ3D", &dsp3DO::square_12_32ACQ3D,
         {0x4620, 0x8800, 0x8000, 0xEC08, 0x4110, 0x8009, 0x8008, 0x840A, 0x9800, 0x8000,
          0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {7, F::Program}},
         {8}, 13},
        {"square_lfo", "square_lfo_16_IS23BA", &dsp3DO::square_lfo_16_IS23BA,
         {0x4620, 0x8800, 0x8000, 0x2430, 0x8800, 0x21A0, 0xC080, 0xEC0C, 0x4110, 0x800D,
          0x800C, 0x840E, 0x9800, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {7, F::Program}, {9, F::Data}, {10, F::Data}, {11, F::Program}},
         {12}, 17},
        {"triangle", "triangle_15_3404E5T", &dsp3DO::triangle_15_3404E5T,
         {0x4620, 0x8800, 0x8000, 0xA808, 0x2440, 0xE800, 0x0071, 0x840A, 0x2421, 0xE800,
          0x4C80, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {7, F::Program}, {11, F::Data}, {12, F::Data}},
         {8, 10}, 16},
        {"triangle_lfo", "triangle_lfo_23_HTKV09", &dsp3DO::triangle_lfo_23_HTKV09,
         {0x4620, 0x8808, 0x8000, 0x2430, 0x8800, 0x2006, 0x8102, 0x248A, 0x8000, 0x2120,
          0x8102, 0xA810, 0x2440, 0xE800, 0x0071, 0x8412, 0x2421, 0xE800, 0x4C80, 0x8000,
          0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {11, F::Program}, {15, F::Program}, {19, F::Data}, {20, F::Data}},
         {16, 18}, 24},
    };
}

// The state-variable filter programs: phase steps, scaled phases, the filter
// (clip-adds of products), envelope blocks and output products.
inline std::vector<Rebuild> svFilterPrograms()
{
    using F = Field;
    return {
        {"sawenvsvfenv", "sawenvsvfenv_82_1Q59RJ9", &dsp3DO::sawenvsvfenv_82_1Q59RJ9,
         {0x4640, 0x8016, 0x800B, 0xD410, 0x4627, 0x880C, 0x8000, 0x4D40, 0x8009, 0x8012,
          0x7C40, 0x8015, 0x8013, 0x8011, 0x8418, 0x8000, 0x4480, 0x8019, 0x8000, 0x9800,
          0xC000, 0x9800, 0x8000, 0x8000, 0x1D27, 0x804C, 0x8000, 0x8000, 0x803D, 0x4640,
          0x8033, 0x8028, 0xD42D, 0x4627, 0x8829, 0x8000, 0x4D40, 0x8026, 0x802F, 0x7C40,
          0x8032, 0x8030, 0x802E, 0x8435, 0x8000, 0x4480, 0x8000, 0x8000, 0x9800, 0xC000,
          0x9800, 0x8000, 0x8000, 0x4620, 0x8800, 0x8000, 0x4C80, 0x8000, 0x8045, 0x8000,
          0x7D27, 0x8048, 0x8042, 0x884E, 0x5C27, 0x8000, 0x8049, 0x8000, 0x4447, 0x8000,
          0x8000, 0x4D27, 0x8000, 0x8800, 0x5C80, 0x8000, 0x8000, 0x4C80, 0x8000, 0x8000,
          0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Program}, {5, F::Data}, {6, F::Data}, {8, F::Data}, {13, F::Data}, {14, F::Program}, {26, F::Data}, {27, F::Data}, {28, F::Data}, {30, F::Data}, {31, F::Data}, {32, F::Program}, {34, F::Data}, {35, F::Data}, {37, F::Data}, {42, F::Data}, {43, F::Program}, {54, F::Data}, {55, F::Data}, {57, F::Data}, {58, F::Data}, {62, F::Data}, {63, F::Data}, {65, F::Data}, {70, F::Data}, {75, F::Data}, {79, F::Data}},
         {16, 24, 45, 53}, 72},
        {"sawfilterednoise", "sawfilterednoise_29_L9KTIF", &dsp3DO::sawfilterednoise_29_L9KTIF,
         {0x4620, 0x8800, 0x8000, 0x6D20, 0x8000, 0x8000, 0x8009, 0x8000, 0x7D27, 0x8014,
          0x800E, 0x8817, 0x5C27, 0x8000, 0x8015, 0x8000, 0x4447, 0x80EA, 0x8000, 0x4D27,
          0x8000, 0x8800, 0x7C80, 0x8000, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {5, F::Data}, {6, F::Data}, {10, F::Data}, {11, F::Data}, {13, F::Data}, {18, F::Data}, {24, F::Data}, {25, F::Data}},
         {}, 31},
        {"sawfilteredsaw", "sawfilteredsaw_35_2IE2DST", &dsp3DO::sawfilteredsaw_35_2IE2DST,
         {0x4620, 0x8800, 0x8000, 0x6D20, 0x8000, 0x8000, 0x800F, 0x4620, 0x8800, 0x8000,
          0x4C80, 0x8000, 0x8017, 0x8000, 0x7D27, 0x801A, 0x8014, 0x881D, 0x5C27, 0x8000,
          0x801B, 0x8000, 0x4447, 0x8000, 0x8000, 0x4D27, 0x8000, 0x8800, 0x7C80, 0x8000,
          0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {4, F::Data}, {5, F::Data}, {6, F::Data}, {8, F::Data}, {9, F::Data}, {11, F::Data}, {12, F::Data}, {16, F::Data}, {17, F::Data}, {19, F::Data}, {24, F::Data}, {30, F::Data}, {31, F::Data}},
         {}, 35},
        {"svfilter", "svfilter_19_2IEGBN5", &dsp3DO::svfilter_19_2IEGBN5,
         {0x7D27, 0x800B, 0x8006, 0x880E, 0x5C27, 0x8000, 0x800C, 0x4447, 0x8000, 0x8000,
          0x4D27, 0x8000, 0x8800, 0x7C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000},
         {{1, F::Data}, {2, F::Data}, {3, F::Data}, {5, F::Data}, {8, F::Data}, {9, F::Data}, {15, F::Data}, {16, F::Data}},
         {}, 19},
        {"svfilter", "svfilter_22_3UBL8UP", &dsp3DO::svfilter_22_3UBL8UP,
         {0x8000, 0x7D27, 0x800D, 0x8007, 0x8810, 0x5C27, 0x8000, 0x800E, 0x8000, 0x4447,
          0x8000, 0x8000, 0x4D27, 0x8000, 0x8800, 0x7C80, 0x8000, 0x8000, 0x8000, 0x8000,
          0x8380, 0x8000},
         {{2, F::Data}, {3, F::Data}, {4, F::Data}, {6, F::Data}, {10, F::Data}, {11, F::Data}, {17, F::Data}, {18, F::Data}},
         {}, 22},
    };
}

// Every rebuilt program with a native.
inline std::vector<Rebuild> allPrograms()
{
    std::vector<Rebuild> all = utilityPrograms();
    for (const Rebuild &r : mixPrograms())
        all.push_back(r);
    for (const Rebuild &r : noisePrograms())
        all.push_back(r);
    for (const Rebuild &r : chainPrograms())
        all.push_back(r);
    for (const Rebuild &r : headPrograms())
        all.push_back(r);
    for (const Rebuild &r : filterPrograms())
        all.push_back(r);
    for (const Rebuild &r : decoderPrograms())
        all.push_back(r);
    for (const Rebuild &r : playerPrograms())
        all.push_back(r);
    for (const Rebuild &r : oscillatorPrograms())
        all.push_back(r);
    for (const Rebuild &r : svFilterPrograms())
        all.push_back(r);
    for (const Rebuild &r : adpcmPrograms())
        all.push_back(r);
    for (auto *group : {&adpcmHalfPrograms, &adpcmVarPrograms, &duckPrograms, &samplerPrograms,
                        &streamPrograms, &triangleAdpcmPrograms})
        for (const Rebuild &r : group())
            all.push_back(r);
    return all;
}

}  // namespace dsprebuild

namespace dsprebuild {

// Bound and dormant natives: everything the differential test runs.
inline std::vector<Rebuild> testedPrograms()
{
    std::vector<Rebuild> all = allPrograms();
    for (const Rebuild &r : dormantPrograms())
        all.push_back(r);
    return all;
}

}  // namespace dsprebuild
