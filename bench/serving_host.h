// The benchmarks' host: serves media slots from byte arrays and is the
// frontend while it lives; everything else is the plain host, which drops
// pictures and samples.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "frontend.h"

class ServingHost : public Frontend
{
public:
    ServingHost() : previous_(gFrontend) { gFrontend = this; }
    // The cartridge in slot 0.
    explicit ServingHost(std::vector<uint8_t> cart) : ServingHost() { media.push_back(std::move(cart)); }
    ~ServingHost() override { gFrontend = previous_; }
    ServingHost(const ServingHost &) = delete;
    ServingHost &operator=(const ServingHost &) = delete;

    std::vector<std::vector<uint8_t>> media;   // by slot; empty: none

    int xLoadMedia(int slot, void *buffer, int size) override
    {
        if (slot < 0 || size_t(slot) >= media.size() || media[size_t(slot)].empty())
            return -1;
        const std::vector<uint8_t> &b = media[size_t(slot)];
        const int n = size < int(b.size()) ? size : int(b.size());
        std::memcpy(buffer, b.data(), size_t(n));
        return n;
    }

private:
    Frontend *previous_;
};
