// libFuzzer target: the archive writer.  Each input is packed through a
// plain adapter over memory and read back through the reader; any
// difference, a crash or a sanitizer report is a bug.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "binarfile.h"
#include "dumpadapter.h"

namespace {

// A read-only image over a copy of the fuzzer input; reads at the end return 0, and seeks beyond
// the size fail.
class MemoryImage : public AFileProto
{
public:
    MemoryImage(const uint8_t *p, size_t n) : bytes(reinterpret_cast<const char *>(p), n) { m_mode = Read; }
    int64_t size() override { return int64_t(bytes.size()); }
    bool seek(int64_t p) override
    {
        if (p < 0 || p > int64_t(bytes.size()))
            return false;
        at = p;
        return true;
    }
    int64_t pos() override { return at; }
    int32_t read(void *buf, int32_t n) override
    {
        const int64_t k = std::min<int64_t>(n, int64_t(bytes.size()) - at);
        if (k <= 0)
            return 0;
        std::memcpy(buf, bytes.data() + at, size_t(k));
        at += k;
        return int32_t(k);
    }
    std::string bytes;
    int64_t at = 0;
};

// The folder is made once per process by the static initializer; if mkdtemp fails, /tmp itself is
// used.
std::string folder()
{
    static std::string dir = [] {
        char t[] = "/tmp/fuzz_binar_XXXXXX";
        return std::string(mkdtemp(t) ? t : "/tmp");
    }();
    return dir;
}

} // namespace

// Empty inputs and inputs over 256 KiB are skipped. The archive must report the input's size and
// return all of it, byte for byte, in one read; the file is then removed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (256 << 10))
        return 0;
    const std::string target = folder() + "/rt.binar";
    {
        dumpAdapter a(new MemoryImage(data, size));
        if (!binArWrite(&a, AString(target.c_str()), u"P", u"S", nullptr, nullptr))
            std::abort();
    }
    {
        binArFile f(AString(target.c_str()));
        if (f.size() != int64_t(size))
            std::abort();
        std::string back(size, '\0');
        if (f.read(&back[0], int32_t(size)) != int32_t(size) || std::memcmp(back.data(), data, size) != 0)
            std::abort();
    }
    ::unlink(target.c_str());
    return 0;
}
