#pragma once

// Rigs of the task tests: adapters that count or disturb what a task does
// to them (and, from tests/support, a task that blocks until released).

#include <QThread>

#include <atomic>
#include <cstring>
#include <string>

#include "blocking_task.h"
#include "dumpadapter.h"
#include "media_testutil.h"
#include "taskpool.h"

namespace taskrig {

// Shows the image without its first 512 bytes, as platform adapters hide
// headers: the data view goes through the base calls with an offset.
class PrefixAdapter : public dumpAdapter
{
public:
    static constexpr int64_t Hidden = 512;
    using dumpAdapter::dumpAdapter;
    int64_t size() override { return dumpAdapter::size() - Hidden; }
    bool seek(int64_t p) override { return p >= 0 && dumpAdapter::seek(p + Hidden); }
    int read(void *buf, int len) override
    {
        const int64_t left = size() - pos();
        return dumpAdapter::read(buf, len < left ? len : int(left < 0 ? 0 : left));
    }
    int64_t pos() override { return dumpAdapter::pos() - Hidden; }
};

// Sets a flag on its n-th read of exactly `len` bytes (the archive writer's
// plain blocks), so an abort arrives in the middle of a run.
class AbortingAdapter : public dumpAdapter
{
public:
    AbortingAdapter(AFileProto *file, std::atomic<bool> *flag, int len, int n)
        : dumpAdapter(file), flag(flag), len(len), n(n)
    {
    }
    int read(void *buf, int count) override
    {
        if (count == len && ++seen == n)
            flag->store(true);
        return dumpAdapter::read(buf, count);
    }
    std::atomic<bool> *flag;
    int len, n, seen = 0;
};

inline AString a(const std::string &s)
{
    return AString(s.c_str());
}

inline std::string hexOf(const AData &d)
{
    const AString h = d.toHex();
    return std::string(h.constData(), size_t(h.length()));
}

} // namespace taskrig
