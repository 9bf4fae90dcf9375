// Conversions of the kit's float and double geometry to int pixels.
// A NaN, infinite or out-of-range value has no int (converting it is
// undefined): NaN becomes 0 and the rest saturate.
#pragma once

#include <climits>

inline int ggTrunc(double v)
{
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return int(v);
}
