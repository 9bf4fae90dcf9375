// MADAM matrix engine: 16.16 products and the perspective divide.
//
// All sums and products are 64-bit two's complement with wrap-around; a
// result is the 64-bit value shifted right arithmetically and cut to 32 bits.
#include "dev_madam.h"

namespace {

inline int64_t asSigned(uint64_t v)
{
    return int64_t(v);   // two's complement conversion (C++20 semantics, GCC/Clang)
}

inline uint64_t product(int32_t a, int32_t b)
{
    return uint64_t(int64_t(a) * int64_t(b));   // fits in 64 bits
}

inline int32_t shifted(uint64_t sum, int shift)
{
    return int32_t(uint32_t(uint64_t(asSigned(sum) >> shift)));
}

}  // namespace

void devMADAM::matrixCommand(uint32_t command)
{
    if (command > 3)
        return;
    int32_t M[4][4], V[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            M[i][j] = int32_t(reg(0x600 + 16 * uint32_t(i) + 4 * uint32_t(j)));
        V[i] = int32_t(reg(0x640 + 4 * uint32_t(i)));
    }
    for (int i = 0; i < 4; ++i)
        setReg(0x660 + 4 * uint32_t(i), uint32_t(matrixPending[i]));

    auto row = [&](int i, int n) {
        uint64_t s = 0;
        for (int j = 0; j < n; ++j)
            s += product(M[i][j], V[j]);
        return s;
    };
    switch (command) {
    case 0:
        break;
    case 1:
        for (int i = 0; i < 4; ++i)
            matrixPending[i] = shifted(row(i, 4), 16);
        break;
    case 2:
        for (int i = 0; i < 3; ++i)
            matrixPending[i] = shifted(row(i, 3), 16);
        break;
    case 3: {
        const int32_t z = shifted(row(2, 3), 16);
        matrixPending[2] = z;
        const uint64_t n = (uint64_t(reg(0x680)) << 32) | reg(0x684);
        uint64_t q;
        if (z == 0)
            q = n;
        else if (z == -1)
            q = 0 - n;                       // N / -1 without the INT64_MIN trap
        else
            q = uint64_t(asSigned(n) / z);
        for (int i = 0; i < 2; ++i) {
            const int64_t a = shifted(row(i, 3), 16);
            const uint64_t p = uint64_t(a) * q;    // wraps as 64-bit
            matrixPending[i] = shifted(p, 32);
        }
        break;
    }
    }
}
