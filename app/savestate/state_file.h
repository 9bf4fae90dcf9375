// The file under a save-state station: AFileProto plus the two calls the
// station needs beyond it, cutting the file and asking whether it exists.
//
// stateDiskFile is the one the program uses (an AFile on a path).
// stateMemoryFile keeps the bytes in memory; it can be told to fail its n-th
// read or write from now on (a failing read returns -1, a failing write
// stores half of its bytes and returns that count, as a full disk would), so
// that tests and fuzz drivers reach every error path of the station.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "afile.h"
#include "afileproto.h"
#include "astring.h"

class stateFileProto : public AFileProto
{
public:
    // Sets the length of the open file, keeping the position.
    virtual bool truncate(int64_t size) = 0;
    // Whether the file is there to be opened.
    virtual bool exists() = 0;
    // Copies the whole file beside itself as "<name>.bak" ("<name>.bak.N"
    // when that is taken); the copy's name, empty when it failed.
    virtual AString copyAside() = 0;
};

class stateDiskFile : public stateFileProto
{
public:
    explicit stateDiskFile(const AString &path) : m_file(path) {}

    int32_t kind() override { return m_file.kind(); }
    void close() override
    {
        m_file.close();
        m_mode = 0;
    }
    bool open(int32_t mode) override
    {
        const bool ok = m_file.open(mode);
        m_mode = ok ? mode : 0;
        return ok;
    }
    int64_t size() override { return m_file.size(); }
    bool seek(int64_t position) override { return m_file.seek(position); }
    int64_t pos() override { return m_file.pos(); }
    bool atEnd() override { return m_file.atEnd(); }
    int32_t read(void *buffer, int32_t count) override { return m_file.read(buffer, count); }
    int32_t write(const void *buffer, int32_t count) override
    {
        return m_file.write(buffer, count);
    }
    bool truncate(int64_t size) override { return m_file.truncate(size); }
    bool exists() override { return AFile::exists(m_file.path()); }
    AString copyAside() override
    {
        const AString path = m_file.path();
        AString bak = path + ".bak";
        for (int32_t i = 1; AFile::exists(bak) && i < 1000; ++i)
            bak = path + ".bak." + AString::number<int32_t>(i);
        AFile from(path);
        AFile to(bak);
        if (AFile::exists(bak) || !from.open(Read))
            return AString();
        if (!to.open(Write))
            return AString();
        std::vector<uint8_t> piece(1 << 20);
        bool ok = true;
        for (;;) {
            const int32_t got = from.read(piece.data(), int32_t(piece.size()));
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            if (to.write(piece.data(), got) != got) {
                ok = false;
                break;
            }
        }
        ok = ok && to.size() == from.size();
        to.close();
        if (!ok) {
            AFile::remove(bak);
            return AString();
        }
        return bak;
    }

private:
    AFile m_file;
};

class stateMemoryFile : public stateFileProto
{
public:
    // A missing file until written; with bytes, an existing one.
    stateMemoryFile() = default;
    explicit stateMemoryFile(std::vector<uint8_t> bytes) : data(std::move(bytes)), present(true) {}

    std::vector<uint8_t> data;
    bool present = false;
    // The n-th read / write from now fails (1 = the next); 0 = none.
    int failReadAt = 0;
    int failWriteAt = 0;
    int reads = 0;
    int writes = 0;

    void failRead(int n)
    {
        failReadAt = n;
        reads = 0;
    }
    void failWrite(int n)
    {
        failWriteAt = n;
        writes = 0;
    }

    void close() override { m_mode = 0; }
    bool open(int32_t mode) override
    {
        if (!(mode & Write) && !present)
            return false;
        present = true;
        if (mode & Truncate)
            data.clear();
        m_mode = mode;
        m_pos = 0;
        return true;
    }
    int64_t size() override { return m_mode ? int64_t(data.size()) : -1; }
    bool seek(int64_t position) override
    {
        if (!m_mode || position < 0)
            return false;
        m_pos = position;
        return true;
    }
    int64_t pos() override { return m_mode ? m_pos : -1; }
    bool atEnd() override { return m_pos >= int64_t(data.size()); }
    int32_t read(void *buffer, int32_t count) override
    {
        if (!m_mode)
            return -1;
        if (count <= 0)
            return 0;
        if (failReadAt && ++reads == failReadAt)
            return -1;
        if (m_pos >= int64_t(data.size()))
            return 0;
        const int64_t n = std::min<int64_t>(count, int64_t(data.size()) - m_pos);
        std::memcpy(buffer, data.data() + m_pos, size_t(n));
        m_pos += n;
        return int32_t(n);
    }
    int32_t write(const void *buffer, int32_t count) override
    {
        if (!m_mode || !(m_mode & Write))
            return -1;
        if (count <= 0)
            return 0;
        if (failWriteAt && ++writes == failWriteAt)
            count /= 2;
        if (m_pos + count > int64_t(data.size()))
            data.resize(size_t(m_pos + count));
        if (count)
            std::memcpy(data.data() + m_pos, buffer, size_t(count));
        m_pos += count;
        return count;
    }
    bool truncate(int64_t size) override
    {
        if (!m_mode || size < 0)
            return false;
        data.resize(size_t(size));
        return true;
    }
    bool exists() override { return present; }
    // The copies made aside, oldest first; failCopy refuses the next one.
    std::vector<std::vector<uint8_t>> copies;
    bool failCopy = false;
    AString copyAside() override
    {
        if (failCopy || !present)
            return AString();
        copies.push_back(data);
        AString name("memory.states.bak");
        if (copies.size() > 1)
            name = name + "." + AString::number<int32_t>(int32_t(copies.size() - 1));
        return name;
    }

private:
    int64_t m_pos = 0;
};
