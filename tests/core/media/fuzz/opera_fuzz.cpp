// libFuzzer target: the 3DO disc and ROM adapters over arbitrary images.
// Each input is shown as an in-memory image file; the disc adapter and the
// ROM adapter of every kind are made on it and everything the library or a
// machine may ask is asked (the listing of every directory to depth 16,
// every file read, banner, quick digest, signature check, sector reads).
// A crash, a sanitizer report, a hang or a count beyond what was asked is
// a bug.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QtGlobal>

#include "afileproto.h"
#include "dumpadapter_3do_cd.h"
#include "dumpadapter_3do_rom.h"
#include "opera_image.h"

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

class MemoryImage : public AFileProto
{
public:
    MemoryImage(const uint8_t *data, size_t size) : data(data), length(int64_t(size)) { m_mode = Read; }
    int64_t size() override { return m_mode ? length : -1; }
    bool seek(int64_t p) override
    {
        if (!m_mode || p < 0 || p > length)
            return false;
        at = p;
        return true;
    }
    int64_t pos() override { return m_mode ? at : -1; }
    int32_t read(void *buf, int32_t n) override
    {
        if (!m_mode)
            return -1;
        if (n <= 0)
            return 0;
        const int64_t k = std::min<int64_t>(n, length - at);
        std::memcpy(buf, data + at, size_t(k));
        at += k;
        return int32_t(k);
    }
    int32_t write(const void *, int32_t) override { return -1; }

private:
    const uint8_t *data;
    int64_t length;
    int64_t at = 0;
};

void sectors(dumpAdapter &a)
{
    if (a.sectorSize() <= 0 || a.sectorSize() > (1 << 20))
        return;
    std::vector<char> buf(size_t(a.sectorSize()) + 16);
    if (!a.seekSector(0))
        return;
    for (int k = 0; k < 64 && a.readSector(buf.data()); ++k) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (2 << 20))
        return 0;
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    (void)previous;
    {
        dumpAdapter3DOcd disc(new MemoryImage(data, size), 0);
        if (disc.isOpen()) {
            if (disc.size() > int64_t(size))
                std::abort();
            operatest::exercise(disc, 4000);
            sectors(disc);
            std::vector<char> buf(5000);
            if (disc.seek(disc.size() / 3) && disc.read(buf.data(), 5000) > 5000)
                std::abort();
        }
    }
    for (int kind = 0; kind < 3; ++kind) {
        dumpAdapter3DOrom rom(new MemoryImage(data, size), kind);
        if (rom.isOpen()) {
            operatest::exercise(rom, 4000);
            sectors(rom);
        }
    }
    return 0;
}
