// Fuzz target of the DSP tools: arbitrary code words and relocation records
// through the disassembler and the decoder. Input: one byte of record count
// (low 3 bits), 12 bytes per record, then the code words (little-endian).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp_3do_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t at = 1;
    std::vector<dspRelocation> recs;
    for (unsigned i = 0; i < (data[0] & 7u) && at + 12 <= size; ++i, at += 12) {
        const uint8_t *p = data + at;
        dspRelocation r{};
        r.isResource = p[0] & 1;
        r.resourceType = p[1];
        r.resourceValue = uint32_t(p[2] | p[3] << 8);
        r.relocFlags = uint16_t(p[4] | p[5] << 8);
        r.fieldWidth = p[6];
        r.offset = int(int16_t(uint16_t(p[7] | p[8] << 8)));
        r.name = "r";
        recs.push_back(r);
    }
    std::vector<uint16_t> code;
    for (; at + 2 <= size; at += 2)
        code.push_back(uint16_t(data[at] | data[at + 1] << 8));
    dspDisassembleProgram(code.data(), int(code.size()), "f", recs.data(), int(recs.size()));
    const dspDasmContext ctx(code.data(), int(code.size()), recs.data(), int(recs.size()));
    for (int pos = 0; pos < int(code.size());)
        dspDecodeInstruction(ctx.code, pos);
    return 0;
}
