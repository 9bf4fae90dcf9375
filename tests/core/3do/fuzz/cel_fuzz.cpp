// libFuzzer target: CEL engine runs over RAM made from the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cel_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<platform3DO> machine(new platform3DO());
    if (size > (1u << 20))
        return 0;
    celFuzzOne(*machine, data, size);
    return 0;
}
