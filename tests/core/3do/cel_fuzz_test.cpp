// The CEL engine's fuzz entry over seeded RAM images: every run ends,
// sanitizer-clean.
#include <gtest/gtest.h>

#include <vector>

#include "cel_fuzz_entry.h"
#include "fake_frontend.h"

TEST(CelFuzzEntry, SeededImages)
{
    FakeFrontend fe;
    platform3DO m;
    uint32_t seed = 0x3D0C0DE;
    for (int image = 0; image < 200; ++image) {
        std::vector<uint8_t> data(68 + 0x4000);
        for (uint8_t &b : data) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 23);
        }
        // The list starts inside the copied bytes.
        data[0] = 0;
        data[1] = 0;
        data[2] = uint8_t(image >> 2 & 0x3F);
        data[3] = uint8_t(image << 6);
        celFuzzOne(m, data.data(), data.size());
        EXPECT_EQ(m.cel->state, gfxCELEngine::Idle);
    }
}
