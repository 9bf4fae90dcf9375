// The Jaguar benchmarks' host: a cartridge image made of our header block and
// one of the test programs assembled into JAGUAR_BENCH_PROGRAMS, served on the
// cartridge slot by the benchmarks' host.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dumpadapter_jaguar.h"
#include "serving_host.h"

// The header block and program "<stem>.bin"; only the header when the
// program is missing.
inline std::vector<uint8_t> jaguarBenchCartridge(const char *stem)
{
    std::ifstream f(std::string(JAGUAR_BENCH_PROGRAMS) + "/" + stem + ".bin", std::ios::binary);
    const std::vector<uint8_t> program((std::istreambuf_iterator<char>(f)),
                                       std::istreambuf_iterator<char>());
    const size_t head = size_t(jaguarImage::kHeaderBlock);
    std::vector<uint8_t> b(head + program.size());
    std::memcpy(b.data(), jaguarImage::headerBlock(), head);
    if (!program.empty())
        std::memcpy(b.data() + head, program.data(), program.size());
    return b;
}
