// Reader and writer of ".tm68k" 68000 test files.
//
// A file is a sequence of records, each a little-endian 64-bit word count N
// followed by N little-endian 64-bit words: the state before the
// instruction (stateCount words), the state expected after it (stateCount
// words), then one (kind, address, data) triple per bus access in the order
// the processor makes them. Kind is the access width in bits, plus 0x100
// for a write.
#pragma once

#include <cstdint>

#include "afileproto.h"
#include "astring.h"
#include "atarray.h"

class m68kTestReader
{
public:
    explicit m68kTestReader(int32_t stateCount);
    ~m68kTestReader();

    m68kTestReader(const m68kTestReader &) = delete;
    m68kTestReader &operator=(const m68kTestReader &) = delete;

    // Opens the named disk file for reading and reads its first record.
    bool open(const AString &name);
    // The same on a file supplied by the caller (not owned; it must outlive
    // the reader or be replaced by the next open/create/close). It is opened
    // for reading here.
    bool open(AFileProto *file);
    void close();

    // Reads the next record. False at the end of the file and on a cut
    // record, which ends the file as well. A record shorter than the two
    // states reads as if the missing words were 0; words after the last
    // whole access triple are not accesses.
    bool readRecord();

    uint64_t initialWord(int32_t i) const { return words[i]; }
    uint64_t expectedWord(int32_t i) const { return words[stateCount + i]; }
    // The next access triple; false past the last one.
    bool nextAccess(uint64_t &kind, uint64_t &address, uint64_t &data);
    // Number of access triples the current record lists.
    int32_t accessCount() const { return (words.length() - 2 * stateCount) / 3; }

    // ---- writing side ------------------------------------------------------
    // Creates (truncates) the named disk file, or uses the given file, for
    // writing, and clears the record.
    void create(const AString &name);
    void create(AFileProto *file);
    void clearRecord();
    // An index outside 0..stateCount-1 ends the process with exit code -5.
    void setInitialWord(int32_t i, uint64_t value);
    void setExpectedWord(int32_t i, uint64_t value);
    void appendAccess(uint64_t kind, uint64_t address, uint64_t data);
    // Writes the record and clears it; a short write (or no open file) ends
    // the process with exit code -5.
    void writeRecord();

    // Largest record accepted, in words.
    static constexpr uint32_t kMaxWords = 1u << 24;

    ATArray<uint64_t> words;
    int32_t cursor;
    const int32_t stateCount;

private:
    void attach(AFileProto *file, bool owned);
    bool readBytes(void *buffer, int64_t count, int64_t &got);

    AFileProto *file_ = nullptr;
    bool owned_ = false;
};
