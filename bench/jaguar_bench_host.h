// The Jaguar benchmarks' host: a cartridge image made of our header block and
// one of the test programs assembled into JAGUAR_BENCH_PROGRAMS, served on the
// cartridge slot; everything else is the plain host.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dumpadapter_jaguar.h"
#include "frontend.h"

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

class ServingHost : public Frontend
{
public:
    explicit ServingHost(std::vector<uint8_t> cart) : cart_(std::move(cart)), previous_(gFrontend)
    {
        gFrontend = this;
    }
    ~ServingHost() override { gFrontend = previous_; }
    int xLoadMedia(int slot, void *buffer, int size) override
    {
        if (slot != 0 || cart_.empty())
            return -1;
        const int n = size < int(cart_.size()) ? size : int(cart_.size());
        std::memcpy(buffer, cart_.data(), size_t(n));
        return n;
    }

private:
    std::vector<uint8_t> cart_;
    Frontend *previous_;
};
