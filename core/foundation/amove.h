#ifndef AMOVE_H
#define AMOVE_H

// Element moves: the one routine through which the containers copy and
// shift runs of live elements.  Destination elements are overwritten by
// assignment (never constructed); overlapping runs come out right because
// the copy runs ascending when the destination lies below the source and
// descending when it lies above.

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
inline void moveElements(T *dst, const T *src, int32_t count)
{
    if (count <= 0)
        return;
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    if (d == s)
        return;
    if constexpr (std::is_trivially_copyable<T>::value && !std::is_volatile<T>::value) {
        // For plain types the assignment is the byte copy; memmove handles
        // overlap in either direction exactly like the element loops below.
        std::memmove(static_cast<void *>(dst), static_cast<const void *>(src),
                     static_cast<size_t>(count) * sizeof(T));
    } else if (d < s) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = src[i];
    } else {
        for (int32_t i = count - 1; i >= 0; --i)
            dst[i] = src[i];
    }
}

#endif // AMOVE_H
