// One case of the Jaguar image fuzzing: the adapter over an in-memory file
// (recognition, quick digest, reads around the end), then the machine's
// loader with the same bytes as the cartridge medium and as the boot ROM.
// Shared by the libFuzzer driver and the seeded corpus test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../media/media_testutil.h"
#include "dumpadapter_jaguar.h"
#include "fake_frontend.h"
#include "jaguar_loader.h"

namespace jaguarFuzz {

struct Areas
{
    std::vector<uint8_t> cart = std::vector<uint8_t>(jaguarLoader::kCartridgeBytes);
    std::vector<uint8_t> boot = std::vector<uint8_t>(jaguarLoader::kBootRomBytes);
    std::vector<uint8_t> dram = std::vector<uint8_t>(jaguarLoader::kDramBytes);
    void clear()
    {
        std::memset(cart.data(), 0xFF, cart.size());
        std::memset(boot.data(), 0xFF, boot.size());
        std::memset(dram.data(), 0, dram.size());
    }
};

inline void runCase(const uint8_t *data, size_t size, Areas &areas)
{
    {
        dumpAdapterJaguarROM a(new MemFile(std::string(reinterpret_cast<const char *>(data), size)), false);
        a.fastMd5();
        uint8_t buf[64];
        const int64_t n = a.size();
        a.seek(n > 10 ? n - 10 : 0);
        a.read(buf, sizeof buf);
        a.seek(n + 1);
        a.read(buf, sizeof buf);
    }
    const std::vector<uint8_t> bytes(data, data + size);
    for (int slot = 0; slot < 2; ++slot) {
        FakeFrontend fe;
        fe.setMedium(slot, bytes);
        areas.clear();
        jaguarLoader::load(areas.cart.data(), areas.boot.data(), areas.dram.data());
    }
}

} // namespace jaguarFuzz
