/*
 * Assignment and setCode copy only the code, and return the object so calls can chain.
 */
#include "aretcode.h"

ARetCode::~ARetCode() = default;

ARetCode &ARetCode::operator=(const ARetCode &other)
{
    m_code = other.m_code;
    return *this;
}

ARetCode &ARetCode::operator=(int32_t code)
{
    m_code = code;
    return *this;
}

ARetCode &ARetCode::setCode(int32_t code)
{
    m_code = code;
    return *this;
}
