// libFuzzer driver over the Jaguar image adapter and the machine's loader.
#include "loader_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static jaguarFuzz::Areas areas;
    if (size > 4 * 1048576)
        return 0;
    jaguarFuzz::runCase(data, size, areas);
    return 0;
}
