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

// Natives whose programs are rebuilt from their descriptions but whose names
// do not prove the words: built and tested against the interpreter on these
// words, bound by no record. None at present.
inline std::vector<Rebuild> dormantPrograms() { return {}; }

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
