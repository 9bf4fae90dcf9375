// run_machine: runs one of the machines headless from image files, so a
// person can look at a frame and listen to the sound before a golden hash is
// fixed in a test.
//
//   run_machine <machine> [options]
//     --slot N=FILE        serve FILE in media slot N (read whole, as is)
//     --frames N           frames to run (default 60)
//     --hold F-L:P:E       hold element E (its id, e.g. "Up" or "3", or its
//                          position) of controller port P from frame F to L
//     --option I=V         Platform::setOption(I, V) before the first frame
//     --png FILE           the last presented picture as PNG
//     --wav FILE           all samples as 16-bit stereo WAV at 44100 Hz
//
// Machines: "ColecoVision", "SMS", "Jaguar". Exit code 0 on success, 2 on bad arguments or a
// file that cannot be read or written.
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fake_frontend.h"
#include "platform_cv.h"
#include "platform_jaguar.h"
#include "platform_sms.h"

namespace {

struct Hold
{
    int first, last, port, element;
};

int fail(const std::string &message)
{
    std::fprintf(stderr, "run_machine: %s\n", message.c_str());
    return 2;
}

bool readFile(const std::string &path, FakeFrontend::Bytes &out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Element position by id or number in the machine's first controller.
int elementIndex(const PlatformInfo &info, const std::string &name)
{
    if (info.controllers.length() > 0) {
        const ATArray<ControlInfo> &e = info.controllers[0].elements;
        for (int i = 0; i < e.length(); ++i)
            if (name == std::string(e[i].id.constData(), size_t(e[i].id.length())))
                return i;
    }
    char *end = nullptr;
    const long v = std::strtol(name.c_str(), &end, 10);
    return end && *end == 0 && !name.empty() && v >= 0 && v < 256 ? int(v) : -1;
}

// The fake host, with the sound kept as one flat buffer of 16-bit stereo
// frames, and only when it is to be written; otherwise samples are counted.
class RunnerFrontend : public FakeFrontend
{
public:
    bool keepSamples = false;
    uint64_t samples = 0;
    std::vector<uint8_t> sound;

    void xPushAudioSample(const void *frame, int bytes) override
    {
        ++samples;
        if (keepSamples && bytes == 4) {
            const auto *p = static_cast<const uint8_t *>(frame);
            sound.insert(sound.end(), p, p + 4);
        }
    }
};

bool writeWav(const std::string &path, const std::vector<uint8_t> &data)
{
    auto le32 = [](std::vector<uint8_t> &v, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    };
    auto le16 = [](std::vector<uint8_t> &v, uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    le32(h, uint32_t(36 + data.size()));
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le32(h, 16);
    le16(h, 1);
    le16(h, 2);
    le32(h, 44100);
    le32(h, 44100 * 4);
    le16(h, 4);
    le16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    le32(h, uint32_t(data.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(h.data()), std::streamsize(h.size()));
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

// An RGB565 picture with 8-bit channels widened by repeating their top bits.
QImage rgb565Image(const uint8_t *pixels, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = 2 * (y * width + x);
            const uint16_t c = uint16_t(pixels[i] | pixels[i + 1] << 8);
            const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            img.setPixel(x, y, qRgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2));
        }
    return img;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return fail("usage: run_machine <machine> [--slot N=FILE] [--frames N] [--hold F-L:P:E] "
                    "[--option I=V] [--png FILE] [--wav FILE]");
    const std::string machine = argv[1];
    PlatformInfo info;
    if (machine == "ColecoVision")
        info = platformCV::platformInfo();
    else if (machine == "SMS")
        info = platformSMS::platformInfo();
    else if (machine == "Jaguar")
        info = platformJaguar::platformInfo();
    else
        return fail("unknown machine \"" + machine + "\"");

    RunnerFrontend fe;
    int frames = 60;
    std::vector<Hold> holds;
    std::vector<std::pair<int, int>> options;
    std::string png, wav;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return fail("missing value after " + a);
        const std::string v = argv[++i];
        if (a == "--slot") {
            const size_t eq = v.find('=');
            FakeFrontend::Bytes bytes;
            if (eq == std::string::npos || eq == 0)
                return fail("--slot wants N=FILE");
            const int slot = std::atoi(v.substr(0, eq).c_str());
            if (slot < 0 || slot >= info.media.length())
                return fail("no media slot " + v.substr(0, eq));
            if (!readFile(v.substr(eq + 1), bytes))
                return fail("cannot read " + v.substr(eq + 1));
            fe.setMedium(slot, bytes);
        } else if (a == "--frames") {
            frames = std::atoi(v.c_str());
            if (frames < 1 || frames > 1000000)
                return fail("--frames wants 1 to 1000000");
        } else if (a == "--hold") {
            Hold h{};
            char name[64] = {};
            if (std::sscanf(v.c_str(), "%d-%d:%d:%63s", &h.first, &h.last, &h.port, name) != 4 ||
                h.port < 0 || h.port > 1)
                return fail("--hold wants FIRST-LAST:PORT:ELEMENT");
            h.element = elementIndex(info, name);
            if (h.element < 0)
                return fail(std::string("unknown element ") + name);
            holds.push_back(h);
        } else if (a == "--option") {
            int index = 0, value = 0;
            if (std::sscanf(v.c_str(), "%d=%d", &index, &value) != 2)
                return fail("--option wants I=V");
            options.emplace_back(index, value);
        } else if (a == "--png") {
            png = v;
        } else if (a == "--wav") {
            wav = v;
        } else {
            return fail("unknown option " + a);
        }
    }

    std::unique_ptr<Platform> m;
    if (machine == "SMS")
        m.reset(new platformSMS());
    else if (machine == "Jaguar")
        m.reset(new platformJaguar());
    else
        m.reset(new platformCV());
    for (const auto &o : options)
        m->setOption(o.first, o.second);
    fe.keepSamples = !wav.empty();
    // The machine's own counter is 32 bits wide: sum its steps.
    uint64_t cycles = 0;
    for (int f = 0; f < frames; ++f) {
        const uint32_t ticks = m->tickCounter;
        ATArray<feInputData> in;
        for (int p = 0; p < 2; ++p) {
            feInputData d;
            d.type = 0;
            in.append(d);
        }
        for (const Hold &h : holds)
            if (f >= h.first && f <= h.last)
                in[h.port].values[h.element] = feInputValue{0, 1};
        fe.inputScript.push_back(in);
        m->runFrame();
        cycles += uint32_t(m->tickCounter - ticks);
        // Only the last picture is kept.
        if (fe.frames.size() > 1)
            fe.frames.erase(fe.frames.begin(), fe.frames.end() - 1);
    }

    if (!png.empty()) {
        if (fe.frames.empty() || fe.currentMode.count(0) == 0)
            return fail("the machine presented no picture");
        const feScreenMode &mode = fe.currentMode[0];
        const auto &px = fe.frames.back().pixels;
        QImage img;
        if (mode.format == 0x565 && px.size() >= size_t(mode.width * mode.height * 2)) {
            img = rgb565Image(px.data(), mode.width, mode.height);
        } else if (mode.format == 0x8888 && px.size() >= size_t(mode.width * mode.height * 4)) {
            // Red in the lowest byte of each little-endian pixel.
            img = QImage(mode.width, mode.height, QImage::Format_RGB32);
            for (int y = 0; y < mode.height; ++y)
                for (int x = 0; x < mode.width; ++x) {
                    const uint8_t *p = px.data() + 4 * (size_t(y) * size_t(mode.width) + size_t(x));
                    img.setPixel(x, y, qRgb(p[0], p[1], p[2]));
                }
        } else {
            return fail("unexpected picture format");
        }
        if (!img.save(QString::fromStdString(png), "PNG"))
            return fail("cannot write " + png);
    }
    if (!wav.empty() && !writeWav(wav, fe.sound))
        return fail("cannot write " + wav);
    std::printf("%s: %d frames, %llu samples, %llu cycles\n", machine.c_str(), frames,
                static_cast<unsigned long long>(fe.samples), static_cast<unsigned long long>(cycles));
    return 0;
}
