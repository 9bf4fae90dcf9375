/*
 * Converts between byte arrays and spaced hexadecimal text, and builds a fixed set of named byte
 * samples for codec round-trip tests. hexBytes reads digit pairs and ignores everything else,
 * while hexOf writes upper-case pairs. codecSamples draws all its random bytes from one fixed-seed
 * generator, so every run gets the same inputs.
 */
#pragma once

// Byte helpers for codec tests: spaced hexadecimal text in and out.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adata.h"

// Reads hex digits two at a time into bytes and skips every other character, so "1 2ab" and "12
// AB" both give {0x12, 0xAB}; a final unpaired digit is dropped.
inline std::vector<uint8_t> hexBytes(const std::string &text)
{
    std::vector<uint8_t> out;
    // -1 means no high nibble is waiting for its partner.
    int nib = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (nib < 0) {
            nib = v;
        } else {
            out.push_back(uint8_t(nib * 16 + v));
            nib = -1;
        }
    }
    return out;
}

// Upper-case pairs with one space between bytes and none at either end: {0x0A, 0xFF} gives "0A
// FF", and an empty range gives an empty string.
inline std::string hexOf(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string hexOf(const AData &d)
{
    return hexOf(d.constData(), size_t(d.length()));
}

inline std::string hexOf(const std::vector<uint8_t> &v)
{
    return hexOf(v.data(), v.size());
}

inline std::vector<uint8_t> toVector(const AData &d)
{
    return std::vector<uint8_t>(d.constData(), d.constData() + d.length());
}

// Input families for round trips: each name with its bytes.
struct CodecSample
{
    std::string name;
    std::vector<uint8_t> bytes;
};

inline std::vector<CodecSample> codecSamples()
{
    std::vector<CodecSample> s;
    // The fixed seed makes every sample the same from run to run; all samples share this
    // generator, so inserting a new random sample before another changes the later one's bytes.
    std::mt19937 rng(12345);
    auto rnd = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto &b : v)
            b = uint8_t(rng());
        return v;
    };
    s.push_back({"empty", {}});
    s.push_back({"one byte", {0x61}});
    s.push_back({"one zero", {0x00}});
    s.push_back({"run 1000", std::vector<uint8_t>(1000, 0x61)});
    s.push_back({"zeros 70000", std::vector<uint8_t>(70000, 0)});
    s.push_back({"random 5000", rnd(5000)});
    {
        std::vector<uint8_t> v(3000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = uint8_t(i);
        s.push_back({"ramp", v});
    }
    for (int width : {2, 3, 4}) {
        for (bool be : {false, true}) {
            std::vector<uint8_t> v;
            // Rising values, each 300 to 349 above the last, written with width bytes per record;
            // with width 2 big-endian, the first record (307 to 356) is written high byte first.
            uint32_t x = 7;
            for (int i = 0; i < 1500; ++i) {
                x += 300 + (rng() % 50);
                for (int k = 0; k < width; ++k) {
                    const int shift = be ? 8 * (width - 1 - k) : 8 * k;
                    v.push_back(uint8_t(x >> shift));
                }
            }
            s.push_back({"records " + std::to_string(width * 8) + (be ? " BE" : " LE"), v});
        }
    }
    {
        // Skewed: mostly one value, long enough to pass the model's rescale.
        std::vector<uint8_t> v(20000, 0x20);
        for (size_t i = 0; i < v.size(); i += 1 + rng() % 40)
            v[i] = uint8_t(rng() % 8);
        s.push_back({"skewed 20000", v});
    }
    {
        // State-like: zero stretches, RAM-like words, text and repeats.
        std::vector<uint8_t> v;
        for (int block = 0; block < 40; ++block) {
            v.insert(v.end(), 200 + rng() % 900, 0);
            for (int i = 0; i < 100; ++i) {
                // A quarter of the words are random; the rest are 0x80000000 plus a multiple of 4
                // below 256, stored little-endian.
                const uint32_t w = (rng() % 4 == 0) ? rng() : uint32_t(0x80000000u + (rng() % 64) * 4);
                for (int k = 0; k < 4; ++k)
                    v.push_back(uint8_t(w >> (8 * k)));
            }
            const char *t = "the quick brown fox jumps over the lazy dog ";
            v.insert(v.end(), t, t + 44);
            if (v.size() > 500) {
                // The 200 bytes are copied out first because inserting a vector's own range into
                // itself is not allowed; the size check keeps end() - 300 inside the vector.
                const std::vector<uint8_t> back(v.end() - 300, v.end() - 100);
                v.insert(v.end(), back.begin(), back.end());
            }
        }
        s.push_back({"state-like", v});
    }
    {
        std::vector<uint8_t> v;
        for (int i = 0; i < 4000; ++i)
            v.push_back(uint8_t((i & 1) ? 0xAB : 0xCD));
        s.push_back({"period 2", v});
    }
    return s;
}
