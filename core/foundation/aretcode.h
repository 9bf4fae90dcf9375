#ifndef ARETCODE_H
#define ARETCODE_H

// ARetCode: one signed 32-bit result code.  What a code means belongs to the
// operation that returns it.

#include <cstdint>

class ARetCode
{
public:
    ARetCode(int32_t code = 0) : m_code(code) {}
    ARetCode(const ARetCode &other) : m_code(other.m_code) {}
    virtual ~ARetCode();

    virtual ARetCode &operator=(const ARetCode &other);
    virtual ARetCode &operator=(int32_t code);
    virtual ARetCode &setCode(int32_t code);

    int32_t code() const { return m_code; }

private:
    int32_t m_code;
};

#endif // ARETCODE_H
