// A host for headless tests of chips and machines.
//
// FakeFrontend records what a machine hands to the host (screen modes,
// frames, line updates, back colours, audio, log lines, debug output,
// counters, dumps), serves the media operations from byte arrays, and returns
// scripted controller input. While it lives it is the process-wide host
// (gFrontend); the previous host is put back by its destructor.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontend.h"
#include "render_list.h"

// Recordings only grow. Tests read the public vectors after driving a machine, and must set the
// configuration fields (media, inputScript, the fail flags) before the machine asks for them.
class FakeFrontend : public Frontend
{
public:
    using Bytes = std::vector<uint8_t>;

    struct ScreenModeCall { int screen; feScreenMode mode; };
    struct BackColor { int screen, red, green, blue; };
    struct VisibleRect { int screen, x, y, width, height; };
    struct LinesCall { int screen, first, count; Bytes rows; };
    struct Frame { int screen; bool hasPixels; Bytes pixels; };
    // starts, stops and events change only through a valid index handed out by xAddCounter.
    struct Counter { std::string name; bool flag; int starts = 0; int stops = 0; int64_t events = 0; };
    struct SavedData { std::string name; Bytes bytes; int mode; };
    // Sector reads see only whole sectors of bytes, while xLoadMedia sees every byte.
    struct Medium
    {
        Bytes bytes;
        int sectorSize = 2048;
        int position = 0;           // next sector
        std::string digest;         // empty: the MD5 of bytes
        bool storeFails = false;
        bool loadFails = false;     // a read error: xLoadMedia gives -1
    };

    // previous_ is captured even when not installing. Hosts that install themselves must be
    // destroyed in reverse order of construction, because each one puts back the host it saw.
    explicit FakeFrontend(bool install = true) : previous_(gFrontend), installed_(install)
    {
        if (install)
            gFrontend = this;
    }
    ~FakeFrontend() override
    {
        if (installed_)
            gFrontend = previous_;
    }

    using Frontend::xOpenAudio;
    using Frontend::xSetScreenMode;

    // ---- recordings ---------------------------------------------------------
    std::vector<ScreenModeCall> screenModes;
    std::map<int, feScreenMode> currentMode;      // last mode of each screen
    std::vector<BackColor> backColors;
    std::vector<VisibleRect> visibleRects;
    std::vector<LinesCall> lineUpdates;
    std::vector<Frame> frames;
    std::vector<feAudioFormat> audioFormats;
    std::vector<Bytes> audioFrames;
    int audioSyncs = 0;
    std::vector<std::string> logLines;
    std::string nativeDebug;
    std::vector<Counter> counters;
    std::vector<SavedData> savedData;
    std::map<int, Bytes> storedMedia;             // last xStoreMedia per slot
    std::vector<int> storeCalls;                  // every xStoreMedia, slot by slot

    // ---- configuration ------------------------------------------------------
    std::map<int, Medium> media;                  // slot -> image
    // Handed out unchanged by xGetRandomSeed, so a test sets it before the machine asks.
    uint32_t randomSeed = 0x5A5A5A5A;
    // Input records handed out frame by frame; when the script runs out the
    // last state stays.
    std::deque<ATArray<feInputData>> inputScript;

    // Replaces the whole Medium, so the digest, position and both fail flags go back to their
    // defaults.
    void setMedium(int slot, Bytes bytes, int sectorSize = 2048)
    {
        Medium m;
        m.bytes = std::move(bytes);
        m.sectorSize = sectorSize;
        media[slot] = std::move(m);
    }
    void setMedium(int slot, const std::string &bytes) { setMedium(slot, Bytes(bytes.begin(), bytes.end())); }

    // Sets one element of the live input, growing the port table as needed.
    void setInput(int port, int element, int state, bool momentary = false, int type = 0)
    {
        // Appends default records until the index exists: port 3 on an empty table adds four
        // records. The next xGetInputData call that finds a scripted entry overwrites these
        // settings.
        while (inputs.length() <= port)
            inputs.append(feInputData());
        feInputData &d = inputs[port];
        d.type = type;
        feInputValue &v = d.values[element];
        v.state = state;
        v.momentary = momentary ? 1 : 0;
    }

    // Bytes per pixel of a format code: the sum of its hex digits / 8, rounded up.
    static int bytesPerPixel(int format)
    {
        int bits = 0;
        for (int f = format; f; f >>= 4)
            bits += f & 0xF;
        return (bits + 7) / 8;
    }
    int pictureBytes(int screen) const
    {
        // 0 when the screen has no mode yet or its size is not positive. Otherwise, for example,
        // 320 x 240 at 2 bytes per pixel gives 153600.
        auto it = currentMode.find(screen);
        if (it == currentMode.end() || it->second.width <= 0 || it->second.height <= 0)
            return 0;
        return it->second.width * it->second.height * bytesPerPixel(it->second.format);
    }

    // ---- screens ------------------------------------------------------------
    void xSetScreenMode(int screen, const feScreenMode *mode) override
    {
        screenModes.push_back({screen, *mode});
        currentMode[screen] = *mode;
    }
    void xSetBackColor(int screen, int red, int green, int blue) override
    {
        backColors.push_back({screen, red, green, blue});
    }
    void xSetVisibleRect(int screen, int x, int y, int width, int height) override
    {
        visibleRects.push_back({screen, x, y, width, height});
    }
    void xUpdateLines(int screen, int first, int count, const void *pixels) override
    {
        // rows stays empty when there are no pixels, no mode, or a bad range.
        LinesCall c{screen, first, count, {}};
        auto it = currentMode.find(screen);
        if (pixels && it != currentMode.end() && first >= 0 && count > 0) {
            const int row = it->second.width * bytesPerPixel(it->second.format);
            // pixels points at the whole picture, not at the first row. With a row of 640 bytes,
            // first 10 and count 2 copy bytes 6400 to 7679. The offset is computed in 64 bits so
            // the product cannot overflow int.
            const auto *p = static_cast<const uint8_t *>(pixels) + int64_t(first) * row;
            c.rows.assign(p, p + int64_t(count) * row);
        }
        lineUpdates.push_back(std::move(c));
    }
    void xShowFrame(int screen, const void *pixels) override
    {
        // With pixels but no mode, pictureBytes is 0, so hasPixels is true while pixels stays
        // empty.
        Frame f{screen, pixels != nullptr, {}};
        if (pixels) {
            const auto *p = static_cast<const uint8_t *>(pixels);
            f.pixels.assign(p, p + pictureBytes(screen));
        }
        frames.push_back(std::move(f));
    }

    // ---- GPU objects ------------------------------------------------------------
    // Frame-buffer objects and textures keep their pixels (RGBA words); deleted
    // ones stay in the table with live = false, so indices are never reused.
    struct GpuImage { int width = 0, height = 0; bool live = true; std::vector<uint32_t> pixels; };
    // A handle is the index into its table.
    std::vector<GpuImage> fbos;
    std::vector<GpuImage> textures;
    std::vector<std::string> programs;            // by index; "" once deleted
    std::map<std::pair<int, std::string>, int> uniformLocations;
    std::vector<feRenderList> renderLists;        // a deep copy of every list drawn
    bool shadersSupported = true;                 // false: xCreateProgramm fails
    bool fboFails = false;                        // true: xCreateFBO gives -1
    struct FboWrite { int fbo, x, y, width, height, maskBit; };
    std::vector<FboWrite> fboWrites;              // every xWriteFBO
    int fboReads = 0;                             // xReadFBO calls
    int textureScale = 1;                         // xGetTextureScale; xScaleTexture repeats texels

    // New FBOs start zero-filled; width * height is multiplied as size_t.
    int xCreateFBO(int32_t width, int32_t height) override
    {
        if (fboFails || width <= 0 || height <= 0)
            return -1;
        fbos.push_back({width, height, true, std::vector<uint32_t>(size_t(width) * size_t(height), 0)});
        return int(fbos.size()) - 1;
    }
    void xDeleteFBO(int fbo) override
    {
        if (fbo >= 0 && size_t(fbo) < fbos.size())
            fbos[size_t(fbo)].live = false;
    }
    // Every FBO reports scale 1, whatever the handle.
    int xGetFBOScale(int) override { return 1; }
    // A mask bit m > 0 leaves the FBO unchanged under every pixel with bit m - 1 set.
    void xWriteFBO(int fbo, int x, int y, int width, int height, const void *pixels, int maskBit, bool) override
    {
        // Recorded before any check, so calls with a bad handle or null pixels still appear.
        fboWrites.push_back({fbo, x, y, width, height, maskBit});
        if (fbo < 0 || size_t(fbo) >= fbos.size() || !pixels)
            return;
        GpuImage &f = fbos[size_t(fbo)];
        const auto *p = static_cast<const uint32_t *>(pixels);
        // maskBit 0, a negative value or one above 32 means no mask; maskBit 25 tests 0x01000000.
        const uint32_t flag = maskBit > 0 && maskBit <= 32 ? 1u << (maskBit - 1) : 0u;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const uint32_t v = p[size_t(r) * size_t(width) + size_t(c)];
                if (flag && (v & flag))
                    continue;
                // Writes are clipped to the FBO, while the source is still read with its own
                // width, so off-edge pixels are skipped, not shifted.
                if (x + c >= 0 && x + c < f.width && y + r >= 0 && y + r < f.height)
                    f.pixels[size_t(y + r) * size_t(f.width) + size_t(x + c)] = v;
            }
    }
    // Counted even when the handle is bad. Pixels outside the FBO read as 0, and deleted FBOs can
    // still be read, since live is not checked.
    void xReadFBO(int fbo, int x, int y, int width, int height, void *pixels, bool) override
    {
        ++fboReads;
        if (fbo < 0 || size_t(fbo) >= fbos.size() || !pixels)
            return;
        const GpuImage &f = fbos[size_t(fbo)];
        auto *p = static_cast<uint32_t *>(pixels);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                p[size_t(r) * size_t(width) + size_t(c)] =
                    (x + c >= 0 && x + c < f.width && y + r >= 0 && y + r < f.height)
                        ? f.pixels[size_t(y + r) * size_t(f.width) + size_t(x + c)] : 0;
    }
    // Without pixels the texture keeps only its size, with an empty pixel vector.
    int xCreateTexture(int width, int height, const uint32_t *pixels) override
    {
        if (width <= 0 || height <= 0)
            return -1;
        GpuImage t{width, height, true, {}};
        if (pixels)
            t.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
        textures.push_back(std::move(t));
        return int(textures.size()) - 1;
    }
    int xGetTextureScale() override { return textureScale; }
    // Nearest-texel enlargement: destination x = 4 with scale 3 reads source column 1. The scale
    // comes from the caller, not from textureScale.
    int xScaleTexture(uint32_t *destination, const uint32_t *source, int width, int height, int scale) override
    {
        if (!destination || !source || scale < 1)
            return -1;
        for (int y = 0; y < height * scale; ++y)
            for (int x = 0; x < width * scale; ++x)
                destination[size_t(y) * size_t(width * scale) + size_t(x)] =
                    source[size_t(y / scale) * size_t(width) + size_t(x / scale)];
        return 0;
    }
    void xDeleteTexture(int texture) override
    {
        if (texture >= 0 && size_t(texture) < textures.size())
            textures[size_t(texture)].live = false;
    }
    // The second argument is ignored; the handle is the index into programs.
    int xCreateProgramm(const char *name, int) override
    {
        if (!shadersSupported || !name)
            return -1;
        programs.emplace_back(name);
        return int(programs.size()) - 1;
    }
    // The slot is kept as an empty name, so later handles keep their numbers.
    void xDeleteProgramm(int program) override
    {
        if (program >= 0 && size_t(program) < programs.size())
            programs[size_t(program)].clear();
    }
    // Distinct locations across all programs, numbered from 1 in order of asking.
    int xGetUniform(int program, const char *name) override
    {
        // Only the index is checked, so a deleted program still gets locations. For example, (0,
        // "a") gives 1, then (1, "a") gives 2, and (0, "a") again gives 1.
        if (program < 0 || size_t(program) >= programs.size() || !name)
            return -1;
        auto key = std::make_pair(program, std::string(name));
        auto it = uniformLocations.find(key);
        if (it != uniformLocations.end())
            return it->second;
        const int location = int(uniformLocations.size()) + 1;
        uniformLocations[key] = location;
        return location;
    }
    // First index with that name, or -1; a lookup for "" can match a deleted program.
    int programIndex(const std::string &name) const
    {
        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i] == name)
                return int(i);
        return -1;
    }
    // Looks up without creating one, unlike xGetUniform, and gives -1 for a name never asked for.
    int uniform(int program, const std::string &name) const
    {
        auto it = uniformLocations.find(std::make_pair(program, name));
        return it == uniformLocations.end() ? -1 : it->second;
    }
    void xRenderBatch(feRenderList *list, int) override
    {
        if (!list)
            return;
        // Element by element: nothing of the copy shares storage with the
        // list, which the machine goes on rebuilding.
        feRenderList copy;
        copy.toScreen = list->toScreen;
        copy.target = list->target;
        copy.scissorX = list->scissorX;
        copy.scissorY = list->scissorY;
        copy.scissorW = list->scissorW;
        copy.scissorH = list->scissorH;
        for (const feRenderBatch &b : list->batches) {
            feRenderBatch &c = copy.addBatch();
            c.screenTexture = b.screenTexture;
            c.flush = b.flush;
            c.color = b.color;
            c.mode = b.mode;
            c.program = b.program;
            for (int v : b.textureKinds) c.textureKinds.append(v);
            for (int v : b.textureIds) c.textureIds.append(v);
            for (float v : b.uniformValues) c.uniformValues.append(v);
            for (const feRenderCommand &v : b.uniforms) c.uniforms.append(v);
            for (const feRenderCommand &v : b.commands) c.commands.append(v);
            for (const feRenderPoint &v : b.points) c.points.append(v);
        }
        renderLists.push_back(std::move(copy));
    }

    // ---- audio --------------------------------------------------------------
    void xOpenAudio(const feAudioFormat *format) override { audioFormats.push_back(*format); }
    void xPushAudioSample(const void *frame, int bytes) override
    {
        const auto *p = static_cast<const uint8_t *>(frame);
        // A negative byte count records an empty frame, keeping the call count.
        audioFrames.emplace_back(p, p + (bytes > 0 ? bytes : 0));
    }
    // Counts calls only; the argument is ignored.
    void xSyncAudio(int) override { ++audioSyncs; }

    // ---- input, log, counters, dumps -----------------------------------------
    ATArray<feInputData> *xGetInputData() override
    {
        // Each call consumes one scripted entry. Once the script is empty, the live table is
        // returned as left, including any setInput changes, always at the same address.
        if (!inputScript.empty()) {
            inputs = inputScript.front();
            inputScript.pop_front();
        }
        return &inputs;
    }
    void xPrintfNativeDebug(char c) override { nativeDebug += c; }
    void xLog(const AString &line) override { logLines.emplace_back(line.constData(), size_t(line.length())); }

    int xAddCounter(const AString &name, bool flag) override
    {
        // Names may repeat; each call gets its own entry and index.
        counters.push_back({std::string(name.constData(), size_t(name.length())), flag});
        return int(counters.size()) - 1;
    }
    void xStartCounter(int c) override { if (valid(c)) ++counters[size_t(c)].starts; }
    void xStopCounter(int c) override { if (valid(c)) ++counters[size_t(c)].stops; }
    // events is the running sum of the amounts, so negative amounts lower it.
    void xAddCounterEvent(int c, int amount) override { if (valid(c)) counters[size_t(c)].events += amount; }

    // Mode 1 reverses the bytes of each 32-bit word (byte i from i ^ 3).
    void xSaveData(const AString &name, const void *data, int size, int mode) override
    {
        SavedData s{std::string(name.constData(), size_t(name.length())), {}, mode};
        const auto *p = static_cast<const uint8_t *>(data);
        for (int i = 0; i < size; ++i)
            s.bytes.push_back(p[mode == 1 ? (i ^ 3) : i]);
        savedData.push_back(std::move(s));
    }

    // ---- media ----------------------------------------------------------------
    AString xGetMediaDigest(int slot) override
    {
        auto it = media.find(slot);
        if (it == media.end())
            return AString();
        // A missing slot gives an empty string; a set digest is returned as given. Otherwise the
        // MD5 follows the current bytes, including any stored data.
        const std::string d = it->second.digest.empty() ? md5Hex(it->second.bytes) : it->second.digest;
        return AString(d.c_str());
    }
    bool xSeekMediaSector(int slot, int sector) override
    {
        auto it = media.find(slot);
        // On failure the position is left unchanged.
        if (it == media.end() || sector < 0 || sector >= sectorCount(it->second))
            return false;
        it->second.position = sector;
        return true;
    }
    int xReadMediaSector(int slot, uint8_t *buffer) override
    {
        auto it = media.find(slot);
        if (it == media.end())
            return 0;
        Medium &m = it->second;
        // Past the last whole sector it returns 0; a 5000-byte image with 2048-byte sectors serves
        // 2 sectors, and the last 904 bytes are never read this way.
        if (m.position < 0 || m.position >= sectorCount(m))
            return 0;
        std::memcpy(buffer, m.bytes.data() + int64_t(m.position) * m.sectorSize, size_t(m.sectorSize));
        // Successive reads walk forward without a seek.
        ++m.position;
        return m.sectorSize;
    }
    int xGetMediaSectorCount(int slot) override
    {
        auto it = media.find(slot);
        return it == media.end() ? 0 : sectorCount(it->second);
    }
    int xLoadMedia(int slot, void *buffer, int size) override
    {
        auto it = media.find(slot);
        if (it == media.end() || it->second.loadFails)
            return -1;
        const Bytes &b = it->second.bytes;
        // Copies from the start the smaller of size and the image length: size 4096 on a 100-byte
        // image gives 100, and a negative size gives 0.
        const int n = size < 0 ? 0 : (size_t(size) < b.size() ? size : int(b.size()));
        if (n > 0)
            std::memcpy(buffer, b.data(), size_t(n));
        return n;
    }
    bool xStoreMedia(int slot, const void *buffer, int size) override
    {
        // Every call is logged, including those that then fail.
        storeCalls.push_back(slot);
        auto it = media.find(slot);
        if (it == media.end() || it->second.storeFails || size < 0)
            return false;
        const auto *p = static_cast<const uint8_t *>(buffer);
        Bytes &b = it->second.bytes;
        // The image grows but never shrinks: storing 10 bytes over 100 keeps bytes 10 to 99, while
        // storedMedia holds exactly the 10 stored bytes.
        if (b.size() < size_t(size))
            b.resize(size_t(size));
        std::memcpy(b.data(), p, size_t(size));
        storedMedia[slot] = Bytes(p, p + size);
        return true;
    }
    uint32_t xGetRandomSeed() override { return randomSeed; }

    // Lower-case hexadecimal MD5 of a byte array.
    static std::string md5Hex(const Bytes &data)
    {
        // One constant per step, used in step order as k[i].
        static const uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        // Four rotation amounts per group of 16 steps: step 17 uses r[5], which is 9.
        static const int r[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
        // Padding works on a copy. 0x80 and zeros fill to 56 mod 64, then the bit length follows
        // as 8 little-endian bytes. An empty input becomes one 64-byte block; a 56-byte input
        // needs two.
        Bytes m(data);
        const uint64_t bitLen = uint64_t(data.size()) * 8;
        m.push_back(0x80);
        while (m.size() % 64 != 56)
            m.push_back(0);
        for (int i = 0; i < 8; ++i)
            m.push_back(uint8_t(bitLen >> (8 * i)));
        uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
        for (size_t off = 0; off < m.size(); off += 64) {
            uint32_t w[16];
            // Each block is read as 16 little-endian words.
            for (int i = 0; i < 16; ++i)
                w[i] = uint32_t(m[off + 4 * i]) | uint32_t(m[off + 4 * i + 1]) << 8 |
                       uint32_t(m[off + 4 * i + 2]) << 16 | uint32_t(m[off + 4 * i + 3]) << 24;
            uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
            for (int i = 0; i < 64; ++i) {
                uint32_t f;
                int g;
                // The message word g differs in each group of 16 steps: step 17 uses word 6, step
                // 33 word 8, and step 49 word 7.
                if (i < 16) { f = (b & c) | (~b & d); g = i; }
                else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
                else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
                else { f = c ^ (b | ~d); g = (7 * i) % 16; }
                // The registers rotate: d takes c, c takes b, a takes the old d, and b gains the
                // rotated sum.
                const uint32_t t = d;
                d = c;
                c = b;
                const uint32_t x = a + f + k[i] + w[g];
                const int s = r[(i / 16) * 4 + i % 4];
                b = b + ((x << s) | (x >> (32 - s)));
                a = t;
            }
            // Each block's result is added into the running state.
            h[0] += a; h[1] += b; h[2] += c; h[3] += d;
        }
        static const char hex[] = "0123456789abcdef";
        std::string out;
        // Each state word is written low byte first as two lower-case digits, giving 32
        // characters.
        for (uint32_t v : h)
            for (int i = 0; i < 4; ++i) {
                const uint8_t byte = uint8_t(v >> (8 * i));
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
        return out;
    }

private:
    bool valid(int c) const { return c >= 0 && size_t(c) < counters.size(); }
    // Whole sectors only, for example 5000 / 2048 = 2; a non-positive sector size gives 0 so
    // nothing divides by zero.
    static int sectorCount(const Medium &m)
    {
        return m.sectorSize > 0 ? int(m.bytes.size() / size_t(m.sectorSize)) : 0;
    }

    Frontend *previous_;
    bool installed_;
};
