// A video chip under a recording machine and a fake host, with helpers that
// drive it through its ports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "device.h"
#include "fake_frontend.h"
#include "vdlp_tms99xxa.h"

namespace vdptest {

inline std::string str(const AString &s)
{
    return std::string(s.constData(), size_t(s.length()));
}

// The parent machine: records the chip's events with the line they came on.
class EventMachine : public Device {
public:
    EventMachine() : Device(AString("Machine"), nullptr) {}
    struct Event { int code; int line; };
    std::vector<Event> events;
    vdlpTMS99XXA *chip = nullptr;

    int64_t raiseEvent(Device *, int code, int64_t) override
    {
        events.push_back({code, chip ? chip->line : -1});
        return 1;
    }
};

class Rig {
public:
    explicit Rig(int variant)
    {
        // The machine owns (and deletes) its child.
        vdp = new vdlpTMS99XXA(AString("TMS9918A"), &machine, 0, variant);
        machine.chip = vdp;
    }

    FakeFrontend fe;
    EventMachine machine;
    vdlpTMS99XXA *vdp = nullptr;

    void reg(int n, uint8_t v)
    {
        vdp->writeControl(v);
        vdp->writeControl(uint8_t(0x80 | n));
    }
    void regs(std::initializer_list<std::pair<int, uint8_t>> list)
    {
        for (auto &p : list)
            reg(p.first, p.second);
    }
    // Writes bytes to VRAM through the data port.
    void vram(uint16_t at, std::initializer_list<uint8_t> bytes)
    {
        vdp->writeControl(uint8_t(at));
        vdp->writeControl(uint8_t(0x40 | ((at >> 8) & 0x3F)));
        for (uint8_t b : bytes)
            vdp->writeData(b);
    }
    void cram(int at, std::initializer_list<uint8_t> bytes)
    {
        vdp->writeControl(uint8_t(at));
        vdp->writeControl(0xC0);
        for (uint8_t b : bytes)
            vdp->writeData(b);
    }
    // Runs scan lines until the next frame end (at most one frame).
    void runToFrameEnd()
    {
        vdp->vramChanged();     // the tests also write vram[] in place
        const int before = vdp->frameCount;
        for (int i = 0; i < 320 && vdp->frameCount == before; ++i)
            vdp->runLine();
    }
    // The last presented picture, or empty.
    std::vector<uint16_t> lastFrame() const
    {
        if (fe.frames.empty())
            return {};
        const auto &b = fe.frames.back().pixels;
        std::vector<uint16_t> px(b.size() / 2);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
        return px;
    }
    uint16_t pixel(int x, int y) const
    {
        const int w = vdp->gameGear ? 160 : 256;
        return vdp->frame[y * w + x];
    }
    // Draws one display line directly (with the current mode and mask).
    void drawLine(int displayLine)
    {
        const uint16_t mask = (vdp->variant == 1 || (vdp->regs[vdlpTMS99XXA::kR1] & 0x80)) ? 0x3FFF : 0x0FFF;
        vdp->vramChanged();     // the tests also write vram[] in place
        vdp->renderBackground(vdp->modeNumber(), displayLine, mask);
    }
};

// Writes the picture as a binary PPM when MARLITH_VDP_FRAMES names a folder.
inline void dumpFrame(const std::string &name, const std::vector<uint16_t> &px, int width, int height)
{
    const char *dir = std::getenv("MARLITH_VDP_FRAMES");
    if (!dir || px.size() < size_t(width) * size_t(height))
        return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; ++i) {
        const uint16_t c = px[size_t(i)];
        const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        const unsigned char rgb[3] = {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

inline std::string md5(const std::vector<uint16_t> &px)
{
    FakeFrontend::Bytes b;
    b.reserve(px.size() * 2);
    for (uint16_t p : px) {
        b.push_back(uint8_t(p));
        b.push_back(uint8_t(p >> 8));
    }
    return FakeFrontend::md5Hex(b);
}

} // namespace vdptest
