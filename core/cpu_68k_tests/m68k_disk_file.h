// A disk file on a POSIX path, for the test-file reader of the 68000
// harness (which otherwise reads any AFileProto).
#pragma once

#include <cstdint>

#include "afileproto.h"
#include "astring.h"

class m68kDiskFile : public AFileProto
{
public:
    explicit m68kDiskFile(const AString &path);
    ~m68kDiskFile() override;

    void close() override;
    // Mode bits Read, Write, Append, Truncate; false without a mode or when
    // the system refuses.
    bool open(int32_t mode) override;
    int64_t size() override;
    bool seek(int64_t position) override;
    int64_t pos() override;
    int32_t read(void *buffer, int32_t count) override;
    int32_t write(const void *buffer, int32_t count) override;

private:
    AString path_;
    int fd_ = -1;
};
