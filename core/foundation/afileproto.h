#ifndef AFILEPROTO_H
#define AFILEPROTO_H

// AFileProto: the abstract file interface.  Disk files, files inside game
// images and archive members derive from it; readers go through it without
// knowing which one they hold.  Sizes and positions are signed 64-bit, byte
// counts of read and write signed 32-bit; a negative size, position or count
// means failure or a file that is not open.

#include "adata.h"

#include <cstdint>

class AFileProto
{
public:
    // Open mode bits.
    enum OpenMode : int32_t {
        Read = 1,
        Write = 2,
        Append = 4,
        Truncate = 8,
        // With Write: the file is made new, never opened where something
        // already stands at the name (a file, a folder or a link).
        Exclusive = 16,
        // A symbolic link at the name is refused (ELOOP), never followed.
        NoFollow = 32,
    };

    AFileProto() = default;
    virtual ~AFileProto();

    virtual int32_t kind();
    virtual void close();
    virtual bool open(int32_t mode);
    virtual int64_t size();
    virtual bool seek(int64_t position);
    virtual int64_t pos();
    virtual bool atEnd();
    virtual int32_t read(void *buffer, int32_t count);
    virtual int32_t write(const void *buffer, int32_t count);

    // Reads count bytes from the current position (a negative count: the
    // rest of the file).  The result holds the bytes actually read; it is
    // empty when the read failed or the rest does not fit one byte array.
    AData readData(int32_t count);

    // The mode last given to open, 0 when closed.
    int32_t openMode() const { return m_mode; }

protected:
    int32_t m_mode = 0;
};

#endif // AFILEPROTO_H
