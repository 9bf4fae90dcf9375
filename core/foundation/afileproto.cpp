#include "afileproto.h"

AFileProto::~AFileProto() = default;

int32_t AFileProto::kind()
{
    return 0;
}

void AFileProto::close()
{
    m_mode = 0;
}

bool AFileProto::open(int32_t mode)
{
    m_mode = mode;
    return true;
}

int64_t AFileProto::size()
{
    return 0;
}

bool AFileProto::seek(int64_t)
{
    return false;
}

int64_t AFileProto::pos()
{
    return 0;
}

bool AFileProto::atEnd()
{
    const int64_t p = pos();
    const int64_t s = size();
    // A position past the size is at the end too, so a read loop after a
    // seek beyond the end terminates.
    return p < 0 || s < 0 || p >= s;
}

int32_t AFileProto::read(void *, int32_t)
{
    return 0;
}

int32_t AFileProto::write(const void *, int32_t)
{
    return 0;
}

AData AFileProto::readData(int32_t count)
{
    if (count < 0) {
        // The rest of the file, counted in 64 bits.
        const int64_t s = size();
        const int64_t p = pos();
        if (s < 0 || p < 0)
            return AData();
        const int64_t rest = s > p ? s - p : 0;
        // The largest length whose block capacity fits 32 bits.
        if (rest > 1431655764)
            return AData();
        count = static_cast<int32_t>(rest);
    }

    AData buf;
    if (count > 0)
        buf.resize(count);
    else
        buf.detach();
    const int32_t n = read(buf.data(), count);
    if (n < 0)
        return AData();
    buf.resize(n < count ? n : count);
    return buf;
}
