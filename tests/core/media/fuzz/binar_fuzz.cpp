// libFuzzer target: the archive reader over arbitrary files.  Each input is
// put in a memory file and opened by its /proc path: names, the stored
// signature, the image in varying chunks and seeks.  A crash, a sanitizer
// report, a hang, a count beyond what was asked or a single allocation
// beyond the bound below is a bug.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <QtGlobal>

#include "adata.h"
#include "alloc_count.h"
#include "alloc_count_operators.inc"
#include "binarfile.h"

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    (void)previous;
    const int fd = memfd_create("binar", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0)
            break;
        done += size_t(w);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // No head decides an allocation: the table a head may declare (2^19
    // entries of at most 10 bytes) and one decoded block are the fixed part,
    // the rest grows with the file.  A decoder's byte array allocates its
    // block half again as large as the size it asks for.
    const long long bound =
        AData::grownCapacity((6LL << 20) + (128LL << 10)) + 2 * static_cast<long long>(size);
    testsupport::resetLargestAllocation();
    {
        binArFile f(AString(path.c_str()));
        (void)f.platformName().length();
        (void)f.slotName().length();
        (void)f.storedSignature().pack();
        const int64_t total = f.size();
        std::vector<char> buf(70000);
        // Chunk lengths from the input's first bytes; at most 4 MiB read.
        int64_t read = 0;
        for (int k = 0; read < total && read < (4 << 20); ++k) {
            const int len = 1 + int(size ? data[size_t(k) % size] : 0) * 257;
            const int r = f.read(buf.data(), len);
            if (r < 0)
                break;
            if (r > len)
                std::abort();
            if (r == 0)
                break;
            read += r;
        }
        // The head's image size need not be the blocks' total: a read ends
        // with the last block, whichever comes first.
        for (int k = 0; k < 16 && size; ++k) {
            const int64_t at = total > 0 ? total / 255 * int64_t(data[size_t(k * 7) % size]) : 0;
            if (f.seek(at)) {
                const int r = f.read(buf.data(), 3000);
                if (r > 3000)
                    std::abort();
            }
        }
    }
    if (testsupport::largestAllocation() > bound)
        std::abort();
    ::close(fd);
    return 0;
}
