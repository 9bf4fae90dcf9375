// libFuzzer driver over the Jaguar image adapter and the machine's loader.
// A crash, a sanitizer report, a hang or a single allocation beyond a bound
// derived from the input's size is a bug.  The machine's own memories (the
// 16 MB cartridge area, the boot ROM area, DRAM) are made once, before the
// first measure: only what the adapter and the loader take per image counts.
#include <cstdlib>

#include "alloc_count.h"
#include "alloc_count_operators.inc"
#include "loader_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static jaguarFuzz::Areas areas;
    if (size > 4 * 1048576)
        return 0;
    testsupport::resetLargestAllocation();
    jaguarFuzz::runCase(data, size, areas);
    // The case's two copies of the input (the memory file, the medium) grow
    // with it; the adapter's 64 KB digest block is the largest fixed one.
    // No header field (a COFF section size or count, a JAGR address) may
    // decide an allocation.
    if (testsupport::largestAllocation() > (64LL << 10) + 2 * static_cast<long long>(size))
        std::abort();
    return 0;
}
