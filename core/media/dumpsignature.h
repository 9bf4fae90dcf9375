// dumpSignature: the identity of a dump, its data size and three digests
// (the adapter's quick digest, MD5 and SHA-1 of the whole data view).
//
// Two dumps are the same dump when their signatures are equal, whatever
// their file names.  A size of 0 means "not known yet".  The digests are
// shared copy-on-write byte arrays, so copies are cheap.
//
// The packed form is what state files, recordings, archives and the signing
// task store: little-endian size (8 bytes), presence flags (4 bytes: bit 0
// fastMd5, bit 1 md5, bit 2 sha1), then the present digests in the order
// fastMd5, md5, sha1 (not the field order).  A digest is present only at its
// full length (16, 16, 20 bytes).  unpack ignores a form that is shorter
// than 12 bytes or whose length does not match its flags: the signature
// keeps its earlier value.
#pragma once

#include <cstdint>

#include "adata.h"

class dumpSignature
{
public:
    dumpSignature() = default;
    dumpSignature(const dumpSignature &) = default;
    dumpSignature &operator=(const dumpSignature &) = default;

    bool operator==(const dumpSignature &other) const;
    bool operator!=(const dumpSignature &other) const { return !(*this == other); }

    // 12 to 64 bytes, see above.
    AData pack() const;
    // Fills the signature from a packed form; a form of the wrong length
    // changes nothing.
    void unpack(const AData &packed);

    // For hash tables keyed by signature: (size ^ (size >> 31)) folded with
    // each digest's bytes at even indices (rotate right by one, XOR byte).
    uint32_t qHash() const;

    int64_t size = 0;  // bytes of the data view; 0 = no signature
    AData fastMd5;     // 16 bytes or empty
    AData sha1;        // 20 bytes or empty
    AData md5;         // 16 bytes or empty
};

// For Qt's hash containers.
inline uint32_t qHash(const dumpSignature &s, uint32_t seed = 0)
{
    return s.qHash() ^ seed;
}
