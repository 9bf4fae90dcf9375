#ifndef ADIGEST_H
#define ADIGEST_H

// Message digests: MD5, SHA-1 or CRC-32 of everything fed since the last
// reset, finished once.  The system's CRC-32 is the bitwise complement of
// the standard (zlib, Ethernet) CRC-32: "abc" gives CADBBE3D.

#include <cstdint>

#include "adata.h"

namespace CryptoPP {
class HashTransformation;
}

class ADigest
{
public:
    enum Kind { MD5 = 1, SHA1 = 2, CRC32 = 3 };

    // 1 MD5, 2 SHA-1, any other value CRC-32.
    explicit ADigest(int kind = MD5);
    ~ADigest();
    ADigest(const ADigest &) = delete;
    ADigest &operator=(const ADigest &) = delete;

    // Drops the result and starts over.
    void reset();
    void update(const void *data, int length);
    void update(const AData &data);
    // The digest (16, 20 or 4 bytes), computed on the first call after a
    // reset; later calls return the same bytes.  CRC-32 comes least
    // significant byte first, each byte complemented.
    AData result();

    int kind() const { return m_kind; }

private:
    int m_kind;
    CryptoPP::HashTransformation *m_hash;
    AData m_result;
};

// The system's CRC-32 of one range (complement of the standard CRC).
uint32_t crc32(const void *data, int length);

#endif // ADIGEST_H
