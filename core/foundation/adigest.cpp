/*
 * Wraps a Crypto++ hash object, chosen by kind, behind ADigest: the constructor creates it and
 * resets, update feeds it bytes, and result finishes it once and keeps the bytes in m_result until
 * the next reset. crc32 computes the same complemented CRC over one range in a single call and
 * returns it as an integer.
 */
#include "adigest.h"

// Crypto++ declares its MD5 class only when this macro is set before its headers.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/crc.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

ADigest::ADigest(int kind) : m_kind(kind)
{
    if (kind == MD5)
        m_hash = new CryptoPP::Weak1::MD5;
    else if (kind == SHA1)
        m_hash = new CryptoPP::SHA1;
    else
        m_hash = new CryptoPP::CRC32;
    reset();
}

ADigest::~ADigest()
{
    delete m_hash;
}

void ADigest::reset()
{
    m_result = AData();
    m_hash->Restart();
}

void ADigest::update(const void *data, int length)
{
    if (length > 0 && data)
        m_hash->Update(static_cast<const CryptoPP::byte *>(data), size_t(length));
}

void ADigest::update(const AData &data)
{
    update(data.constData(), data.length());
}

AData ADigest::result()
{
    // An empty cache means the digest is not finished yet, so Final runs only once for each reset.
    if (m_result.isEmpty()) {
        const int n = int(m_hash->DigestSize());
        // 64 bytes exceeds the largest digest here, SHA-1's 20.
        CryptoPP::byte buf[64];
        m_hash->Final(buf);
        // Crypto++ keeps the CRC register complemented at the end: its bytes
        // are the standard CRC least significant first; the system stores
        // their complement.
        if (m_kind != MD5 && m_kind != SHA1)
            for (int i = 0; i < n; ++i)
                buf[i] = CryptoPP::byte(~buf[i]);
        m_result = AData(buf, n);
    }
    return m_result;
}

uint32_t crc32(const void *data, int length)
{
    CryptoPP::CRC32 crc;
    if (length > 0 && data)
        crc.Update(static_cast<const CryptoPP::byte *>(data), size_t(length));
    CryptoPP::byte buf[4];
    crc.Final(buf);
    // The four bytes are read least significant first and then complemented as a whole, matching
    // result's byte-by-byte complement.
    const uint32_t standard = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 |
                              uint32_t(buf[3]) << 24;
    return ~standard;
}
