// Arbitrary words as IR expressions: printing, skipping, simplifying and
// value sets must neither crash nor hang.  Small words (kinds, ops, widths)
// are made likely so that deep, well-formed nodes occur.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ircompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    irExpr e;
    for (size_t i = 0; i + 2 <= size && e.length() < 4096;) {
        const uint8_t tag = data[i++];
        if (tag & 0x80) {
            uint64_t v = 0;
            const size_t n = size - i < 8 ? size - i : 8;
            std::memcpy(&v, data + i, n);
            i += n;
            e.append(v);
        } else {
            e.append(tag % 70);
        }
    }
    irRegisterInfo info;
    info.names.append(AString("R0"));
    irCompiler c(info, 0, irDecoder());
    int pos = size ? int(data[0] % 4) : 0;
    c.printExpr(e, &pos);
    pos = 0;
    irSkipExpr(e, &pos);
    irSimplifyExpr(e, nullptr);
    irExprValues(e, nullptr);
    if (irIsAddSubWithConstant(e))
        irFoldIntoAddSub(irAdd, e, 7);
    return 0;
}
