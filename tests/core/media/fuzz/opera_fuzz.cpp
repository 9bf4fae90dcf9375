// libFuzzer target: the 3DO disc and ROM adapters over arbitrary images.
// Each input is shown as an in-memory image file; the disc adapter and the
// ROM adapter of every kind are made on it and everything the library or a
// machine may ask is asked (the listing of every directory to depth 16,
// every file read, banner, quick digest, signature check, sector reads).
// The repair (mode 1) is asked too, with a target that is never written:
// the count it would pad to must stay within a CD and twice the image.
// A crash, a sanitizer report, a hang, a count beyond what was asked or a
// single allocation beyond a bound derived from the input's size is a bug.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QtGlobal>

#include "afileproto.h"
#include "alloc_count.h"
#include "alloc_count_operators.inc"
#include "dumpadapter_3do_cd.h"
#include "dumpadapter_3do_rom.h"
#include "opera_image.h"

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

AString neverWritten(const AString &, const AString &, const AString &)
{
    return AString("/nonexistent-folder/repaired.iso");
}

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

// A sector larger than the image cannot be read whole (the archive writer
// refuses such a view too); its size is only what a header declares.
void sectors(dumpAdapter &a)
{
    if (a.sectorSize() <= 0 || a.sectorSize() > a.size())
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
    testsupport::resetLargestAllocation();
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
    {
        gDumpSaveNameHook = neverWritten;
        dumpAdapter3DOcd repair(new MemoryImage(data, size), 1);
        gDumpSaveNameHook = nullptr;
        const int64_t blocks = repair.isoBlockCount();
        if (blocks > 360000 || blocks > 2 * (int64_t(size) / 2048 + 1))
            std::abort();
    }
    // The first megabyte searched, a raw run of sectors, directory blocks
    // and file reads of at most 4000 bytes: nothing a header declares.
    if (testsupport::largestAllocation() > (512LL << 10) + 2 * static_cast<long long>(size))
        std::abort();
    testsupport::resetLargestAllocation();
    return 0;
}
