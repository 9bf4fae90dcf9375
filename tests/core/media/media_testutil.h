/*
 * Test rigs for the media tests. MemFile keeps an image in a string with one read/write position:
 * reads return -1 once close has cleared the mode, writes need the Write bit, and counters record
 * reads, closes and destruction. TreeAdapter serves a file view from a vector of TreeNode with
 * node 0 as the root. Paths resolve by exact child names, descriptors carry the node index, and
 * each open handle keeps its node and position in the inherited open-file table. The free
 * functions build paths, repeatable random bytes and whole files, and run shell digest tools.
 */
#pragma once

// Rigs of the media tests: an in-memory image file that counts what is done
// to it, and an adapter with a small file view built from a node list.

#include "afileproto.h"
#include "astring.h"
#include "avariant.h"
#include "dumpadapter.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Image file held in memory.  Counts reads, closes and deletion; a read with
// index failRead (0-based) answers half of what was asked.
class MemFile : public AFileProto
{
public:
    // The mode defaults to Read, so write returns -1 unless Write is passed. A given deleted
    // counter goes up on destruction, so a test can see whether the file was deleted.
    explicit MemFile(std::string bytes = std::string(), int32_t mode = Read, int *deleted = nullptr)
        : bytes(std::move(bytes)), deleted(deleted)
    {
        m_mode = mode;
    }
    ~MemFile() override
    {
        if (deleted)
            ++*deleted;
    }
    void close() override
    {
        ++closes;
        m_mode = 0;
    }
    int64_t size() override { return m_mode ? int64_t(bytes.size()) : -1; }
    bool seek(int64_t p) override
    {
        if (!m_mode || p < 0 || p > int64_t(bytes.size()))
            return false;
        position = p;
        return true;
    }
    int64_t pos() override { return m_mode ? position : -1; }
    int32_t read(void *buf, int32_t n) override
    {
        if (!m_mode)
            return -1;
        // The index is taken before the n <= 0 check, so even an empty request uses up a read
        // number and can be the one failRead names.
        const int index = reads++;
        if (n <= 0)
            return 0;
        int64_t avail = int64_t(bytes.size()) - position;
        if (avail < 0)
            avail = 0;
        // Clamped to the bytes left. When failRead names this read, a request for 65536 with
        // enough data left returns 32768.
        int32_t k = n < avail ? n : int32_t(avail);
        if (index == failRead)
            k /= 2;
        std::memcpy(buf, bytes.data() + position, size_t(k));
        position += k;
        return k;
    }
    int32_t write(const void *buf, int32_t n) override
    {
        if (!(m_mode & Write))
            return -1;
        if (position + n > int64_t(bytes.size()))
            bytes.resize(size_t(position + n));
        std::memcpy(&bytes[size_t(position)], buf, size_t(n));
        position += n;
        return n;
    }

    std::string bytes;
    int64_t position = 0;
    int reads = 0;
    int closes = 0;
    int failRead = -1;
    int *deleted;
};

// One entry of a test dump: a directory lists the nodes in children (which
// may name itself or an ancestor); a file holds data.  extra keys follow
// "type", "name" and "size" in the descriptor.
struct TreeNode
{
    std::string name;
    bool dir;
    std::string data;
    std::vector<int> children;
    std::vector<std::pair<std::string, AVariant>> extra;
};

// Adapter with a file view over a node list (node 0 is the root).  Entries
// are found by exact names, as platform adapters do; the open-file table
// keeps the node and a read position per handle.  Counts its calls.
class TreeAdapter : public dumpAdapter
{
public:
    explicit TreeAdapter(std::vector<TreeNode> nodes, AFileProto *image = new MemFile("image"))
        : dumpAdapter(image), nodes(std::move(nodes))
    {
    }

    // Walks the path one component at a time from the root. It returns -1 when a component is
    // missing or the walk passes through a file, and 0 for an empty path. Among duplicate names,
    // the first child listed wins.
    int find(const dumpPath &path) const
    {
        int at = 0;
        for (int32_t i = 0; i < path.length(); ++i) {
            const TreeNode &n = nodes[size_t(at)];
            if (!n.dir)
                return -1;
            int next = -1;
            for (int c : n.children)
                if (nodes[size_t(c)].name == path.at(i).constData()) {
                    next = c;
                    break;
                }
            if (next < 0)
                return -1;
            at = next;
        }
        return at;
    }

    // The root gets no name key. Extra keys are inserted after type, name and size, and node is
    // inserted last; openEntry reads node back.
    AVariant describe(int i, bool root) const
    {
        const TreeNode &n = nodes[size_t(i)];
        AVariant::HashType h;
        h.insert("type", AVariant(n.dir ? "dir" : "file"));
        if (!root)
            h.insert("name", AVariant(n.name.c_str()));
        h.insert("size", AVariant(int64_t(n.data.size())));
        for (const auto &e : n.extra)
            h.insert(AString(e.first.c_str()), e.second);
        h.insert("node", AVariant(int64_t(i)));
        return AVariant(h);
    }

    dumpListing listDir(const dumpPath &path) override
    {
        ++listDirCalls;
        dumpListing out;
        const int at = find(path);
        // A missing path or a file gives an empty listing rather than an error.
        if (at < 0 || !nodes[size_t(at)].dir)
            return out;
        for (int c : nodes[size_t(at)].children)
            out.insert(AString(nodes[size_t(c)].name.c_str()), describe(c, false));
        return out;
    }
    AVariant fileInfo(const dumpPath &path) override
    {
        ++fileInfoCalls;
        const int at = find(path);
        return at < 0 ? AVariant() : describe(at, path.isEmpty());
    }
    int openEntry(const AVariant &d) override
    {
        ++openEntryCalls;
        bool ok = false;
        // Only a hash descriptor with a node key opens. Its handle comes from freeHandle and
        // starts at position 0.
        const AVariant::HashType h = d.toHash(&ok);
        if (!ok || !h.contains("node"))
            return -1;
        const int handle = freeHandle();
        AVariant::HashType state;
        state.insert("node", h.valueAt(h.indexOf("node")));
        state.insert("pos", AVariant(int64_t(0)));
        openFiles.insert(handle, AVariant(state));
        return handle;
    }
    // Returns false for a handle not in the table; the file calls turn that into -1 or false.
    bool entry(int handle, int &node, int64_t &position)
    {
        if (!openFiles.contains(handle))
            return false;
        const AVariant::HashType s = openFiles.valueAt(openFiles.indexOf(handle)).toHash();
        node = int(s.valueAt(s.indexOf("node")).toInt());
        position = s.valueAt(s.indexOf("pos")).toInt();
        return true;
    }
    // Requires a handle that entry accepts; the callers check that first.
    void setPos(int handle, int64_t position)
    {
        AVariant::HashType s = openFiles.valueAt(openFiles.indexOf(handle)).toHash();
        s.set("pos", AVariant(position));
        openFiles.set(handle, AVariant(s));
    }
    int readFile(int handle, void *buf, int len) override
    {
        ++readFileCalls;
        lastHandle = handle;
        int node;
        int64_t p;
        if (!entry(handle, node, p) || len < 0)
            return -1;
        const std::string &d = nodes[size_t(node)].data;
        int64_t k = int64_t(d.size()) - p;
        if (k > len)
            k = len;
        if (k < 0)
            k = 0;
        // Cuts the read at shortReadAt: with shortReadAt 10, position 8 and len 5, the read gives
        // 2 bytes; at or past 10 it gives 0.
        if (shortReadAt >= 0 && p + k > shortReadAt)
            k = shortReadAt > p ? shortReadAt - p : 0;
        // A read that shortReadAt stops before the data's end answers -1 when failReads is set; a
        // read at the true end still answers 0.
        if (failReads && k == 0 && p < int64_t(d.size()))
            return -1;
        std::memcpy(buf, d.data() + p, size_t(k));
        setPos(handle, p + k);
        return int(k);
    }
    bool seekFile(int handle, int64_t position) override
    {
        lastHandle = handle;
        int node;
        int64_t p;
        // Seeking to exactly the file's size is allowed; seeking before 0 or past the size fails.
        if (!entry(handle, node, p) || position < 0 || position > int64_t(nodes[size_t(node)].data.size()))
            return false;
        setPos(handle, position);
        return true;
    }
    int64_t filePos(int handle) override
    {
        lastHandle = handle;
        int node;
        int64_t p;
        return entry(handle, node, p) ? p : -1;
    }
    int64_t fileSize(int handle) override
    {
        lastHandle = handle;
        int node;
        int64_t p;
        return entry(handle, node, p) ? int64_t(nodes[size_t(node)].data.size()) : -1;
    }
    void closeFile(int handle) override
    {
        ++closeFileCalls;
        lastHandle = handle;
        // The call is counted here, then the base implementation is called.
        dumpAdapter::closeFile(handle);
    }

    std::vector<TreeNode> nodes;
    int listDirCalls = 0;
    int fileInfoCalls = 0;
    int openEntryCalls = 0;
    int readFileCalls = 0;
    int closeFileCalls = 0;
    // -100 means no file call has been made yet.
    int lastHandle = -100;
    // Reads stop at this offset of every file (-1: never); with failReads
    // they then answer -1 instead of 0.
    int64_t shortReadAt = -1;
    bool failReads = false;
};

inline dumpPath pathOf(std::initializer_list<const char *> parts)
{
    dumpPath p;
    for (const char *s : parts)
        p.append(AString(s));
    return p;
}

// mt19937 is fully specified, so the same seed gives the same bytes, and the same digests,
// everywhere; each byte is the low 8 bits of one draw.
inline std::string pseudoRandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = char(rng() & 0xFF);
    return s;
}

inline std::string readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// First word of a shell command's output (md5sum, sha1sum, diff).
inline std::string commandOutput(const std::string &command)
{
    // Collects the command's whole standard output, which is empty if popen fails; firstWord does
    // the cutting.
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string firstWord(const std::string &s)
{
    // md5sum and sha1sum print the digest and then a space, so cutting at a space or newline
    // leaves the hex digest. If neither occurs, the whole string is returned.
    const size_t e = s.find_first_of(" \n");
    return e == std::string::npos ? s : s.substr(0, e);
}

inline std::string shellQuote(const std::string &s)
{
    // Wraps the string in single quotes and turns each quote inside into '\'' (close, escaped
    // quote, reopen), so it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}
