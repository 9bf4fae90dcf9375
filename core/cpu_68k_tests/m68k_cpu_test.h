// The 68000 test harness: replays the records of a ".tm68k" test file
// through a cpu68K, one instruction per record, answering every bus access
// from the record's list and checking its kind, address and written data,
// then the registers. Each failing record gets an error report in the debug
// log; the run ends with the totals.
#pragma once

#include <cstdint>

#include "astring.h"
#include "cpu_68k.h"
#include "m68k_test_reader.h"
#include "platform.h"

// Receives the harness's debug-log lines with their source context. Null
// (the default) writes them to standard error.
using m68kTestLogSink = void (*)(void *user, const char *context, const char *function, const AString &line);
void setM68kTestLogSink(m68kTestLogSink sink, void *user);

class m68k_cpu_test : public Platform
{
public:
    m68k_cpu_test();
    ~m68k_cpu_test() override;

    // True when the file opened, held at least one record and no record failed.
    bool execute(const AString &path);
    // The same over a file supplied by the caller (see m68kTestReader::open).
    bool execute(AFileProto *file);

    // The bus of the processor under test.
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);

    cpu68K M68000;
    m68kTestReader reader;
    bool failed;
    AString message;

private:
    bool run();
    void addText(const AString &text);
    // Takes the next listed access for an operation of the given kind; the
    // listed data (0 past the list).
    uint64_t access(uint64_t kind, uint32_t address, bool write, uint64_t value);
};

// Runs one test file through a fresh harness.
bool runM68kCpuTest(const AString &path);
