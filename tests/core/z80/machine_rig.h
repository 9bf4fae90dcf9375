// Helpers for the whole-machine tests of the Z80 consoles: the assembled test
// programs, scripted controller input, a copy of every state block of a
// device tree, and the picture and sample streams a run leaves in the host.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "device.h"
#include "fake_frontend.h"

namespace z80test {

using Bytes = FakeFrontend::Bytes;

// An assembled program from the build folder (empty when missing).
inline Bytes image(const std::string &name)
{
    std::ifstream f(std::string(MARLITH_Z80_CARTS) + "/" + name + ".bin", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// One frame's input: (port, element) pairs held, and optionally pulsed ones.
inline ATArray<feInputData> input(int ports, std::initializer_list<std::pair<int, int>> held,
                                  std::initializer_list<std::pair<int, int>> pulsed = {})
{
    ATArray<feInputData> a;
    for (int p = 0; p < ports; ++p) {
        feInputData d;
        d.type = 0;
        a.append(d);
    }
    for (const auto &h : held)
        a[h.first].values[h.second] = feInputValue{0, 1};
    for (const auto &h : pulsed)
        a[h.first].values[h.second] = feInputValue{1, 1};
    return a;
}

// Every block of a device and its descendants, by device path.
struct TreeState
{
    std::vector<std::pair<Device *, ATHash<AString, AData>>> devices;
};

inline void captureInto(Device *d, TreeState &s)
{
    ATHash<AString, AData> blocks;
    const ATHash<AString, deviceBlock> &live = d->blocks();
    for (int i = 0; i < live.count(); ++i) {
        const deviceBlock &b = live.valueAt(i);
        blocks.insert(live.keyAt(i), AData(b.data, b.size));
    }
    s.devices.emplace_back(d, blocks);
    for (int i = 0; i < d->childCount(); ++i)
        captureInto(d->child(i), s);
}

inline TreeState capture(Device *root)
{
    TreeState s;
    captureInto(root, s);
    return s;
}

// Restores every captured device; false when one refuses.
inline bool restore(const TreeState &s)
{
    bool ok = true;
    for (const auto &d : s.devices)
        if (d.second.count() > 0)
            ok = d.first->restoreState(d.second, d.first->version()) && ok;
    return ok;
}

// The left channel of the recorded sample frames.
inline std::vector<int16_t> leftSamples(const FakeFrontend &fe, size_t from = 0)
{
    std::vector<int16_t> out;
    for (size_t i = from; i < fe.audioFrames.size(); ++i) {
        const Bytes &b = fe.audioFrames[i];
        out.push_back(b.size() >= 2 ? int16_t(b[0] | b[1] << 8) : 0);
    }
    return out;
}

// Frequency of a square wave from its rising edges between the first and
// the last one.
inline double squareFrequency(const std::vector<int16_t> &s, double rate)
{
    long first = -1, last = -1, edges = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] > s[i - 1]) {
            if (first < 0)
                first = long(i);
            last = long(i);
            ++edges;
        }
    if (edges < 2)
        return 0;
    return double(edges - 1) * rate / double(last - first);
}

// An RGB565 picture as an image, each channel widened by repeating its top
// bits (as run_machine writes it).
inline QImage rgb565Image(const uint16_t *pixels, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint16_t c = pixels[y * width + x];
            const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            img.setPixel(x, y, qRgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2));
        }
    return img;
}

inline std::string text(const AString &s)
{
    return std::string(s.constData(), size_t(s.length()));
}


// The host calls that carry output, as one byte stream in call order.
class LoggingHost : public FakeFrontend
{
public:
    Bytes log;

    void put(uint8_t tag, const void *p, size_t n)
    {
        log.push_back(tag);
        const auto *b = static_cast<const uint8_t *>(p);
        log.insert(log.end(), b, b + n);
    }
    void xPushAudioSample(const void *frame, int bytes) override
    {
        put('a', frame, size_t(bytes > 0 ? bytes : 0));
    }
    void xShowFrame(int screen, const void *pixels) override
    {
        log.push_back('f');
        log.push_back(uint8_t(screen));
        if (pixels)
            put('p', pixels, size_t(pictureBytes(screen)));
    }
    void xSetBackColor(int screen, int red, int green, int blue) override
    {
        const int v[4] = {screen, red, green, blue};
        put('b', v, sizeof v);
    }
    void xSetScreenMode(int screen, const feScreenMode *mode) override
    {
        FakeFrontend::xSetScreenMode(screen, mode);
        const int v[3] = {screen, mode->width, mode->height};
        put('m', v, sizeof v);
    }
};

// The first block (by device path and block name) in which the two trees differ.
inline std::string firstDifference(Device *a, Device *b, const std::string &path = "")
{
    const std::string here = path + "/" + text(a->name);
    const ATHash<AString, deviceBlock> &x = a->blocks();
    const ATHash<AString, deviceBlock> &y = b->blocks();
    if (x.count() != y.count() || a->childCount() != b->childCount())
        return here;
    for (int i = 0; i < x.count(); ++i) {
        const deviceBlock &p = x.valueAt(i);
        const deviceBlock &q = y.valueAt(i);
        if (p.size != q.size || std::memcmp(p.data, q.data, size_t(p.size)) != 0)
            return here + ":" + text(x.keyAt(i));
    }
    for (int i = 0; i < a->childCount(); ++i) {
        const std::string d = firstDifference(a->child(i), b->child(i), here);
        if (!d.empty())
            return d;
    }
    return "";
}

// Frame f of two machines on the same input: `plain` through the reference
// loop `stepped`, `fast` through its own runFrame(). The host calls of the
// two frames and then every state block must be equal. The host's pictures
// and samples are dropped afterwards.
template <class Machine, class Stepped>
::testing::AssertionResult sameFrame(LoggingHost &host, Machine &plain, Machine &fast,
                                     const ATArray<feInputData> &in, int f, Stepped stepped)
{
    host.inputScript.push_back(in);
    stepped(plain);
    const Bytes want = std::move(host.log);
    host.log.clear();
    host.inputScript.push_back(in);
    fast.runFrame();
    const Bytes got = std::move(host.log);
    host.log.clear();
    host.frames.clear();
    host.audioFrames.clear();
    if (got != want)
        return ::testing::AssertionFailure() << "host calls differ in frame " << f << " (" << got.size()
                                             << " bytes against " << want.size() << ")";
    const std::string d = firstDifference(&plain, &fast);
    if (!d.empty())
        return ::testing::AssertionFailure() << "state differs in frame " << f << ": " << d;
    return ::testing::AssertionSuccess();
}

}  // namespace z80test
