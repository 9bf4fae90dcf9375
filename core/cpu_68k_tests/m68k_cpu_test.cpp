/*
 * Replays recorded single-instruction cases against the 68000 core. For each record, `run` loads
 * 20 initial register words, steps once and compares the 20 expected words. During the step, the
 * bus callbacks match each access in order against the record's next recorded access and return
 * its data. Mismatches collect into one message per record, which is logged through the installed
 * sink or to standard error. `execute` opens the reader and returns true only when no record
 * fails.
 */
#include "m68k_cpu_test.h"

#include <cstdio>

namespace {

m68kTestLogSink g_sink = nullptr;
void *g_sinkUser = nullptr;

const char *const kContext = "core/cpu_68k_tests";
const char *const kFunction = "bool m68k_cpu_test::execute(AString)";

void logLine(const AString &line)
{
    if (g_sink)
        g_sink(g_sinkUser, kContext, kFunction, line);
    else
        std::fprintf(stderr, "%s: %s: %s\n", kContext, kFunction, line.c_str());
}

AString dec(uint64_t v) { return AString::number<uint64_t>(v); }

// The words are D0 to D7, A0 to A7, PC, iFlags, Status and SvcSP, in that order.
const int32_t kStateWords = 20;

}  // namespace

// One global sink serves every test instance. A null sink sends lines to standard error.
void setM68kTestLogSink(m68kTestLogSink sink, void *user)
{
    g_sink = sink;
    g_sinkUser = user;
}

m68k_cpu_test::m68k_cpu_test()
    : Platform("TestM68K"), M68000("M68000", this), reader(kStateWords), failed(false)
{
    M68000.read8.bind<&m68k_cpu_test::read8>(this);
    M68000.read16.bind<&m68k_cpu_test::read16>(this);
    M68000.write8.bind<&m68k_cpu_test::write8>(this);
    M68000.write16.bind<&m68k_cpu_test::write16>(this);
}

m68k_cpu_test::~m68k_cpu_test()
{
    // The processor is a member, not a child the base may delete.
    children.clear();
}

// Any added text marks the current record as failed, and separate findings are joined with commas.
void m68k_cpu_test::addText(const AString &text)
{
    if (!message.isEmpty())
        message += ", ";
    message += text;
    failed = true;
}

// `kind` holds the width in bits in its low byte plus 0x100 for a write, so 0x110 is a 16-bit
// write. The position is taken before `nextAccess` advances the cursor: accesses are three words
// each, after the two state blocks. Reads always return the recorded data, even on a mismatch, and
// data is compared only for writes.
uint64_t m68k_cpu_test::access(uint64_t kind, uint32_t address, bool write, uint64_t value)
{
    const int32_t position = (reader.cursor - 2 * reader.stateCount) / 3;
    uint64_t k, a, d;
    if (!reader.nextAccess(k, a, d)) {
        addText("Extra[" + dec(uint64_t(reader.accessCount())) + "]");
        // An access beyond the recorded ones fails the record and reads as 0.
        return 0;
    }
    const char *const letter = write ? "W" : "R";
    const AString width = dec(kind & 0xFF);
    if (k != kind)
        addText("Access[" + dec(uint64_t(position)) + "] wrong must " + ((k & 0x100) ? "W" : "R") +
                dec(k & 0xFF) + " but " + letter + width);
    const AString name = letter + width + "[" + dec(uint64_t(position)) + "]";
    if (a != address)
        addText(name + " Addr " + dec(a) + " but " + dec(address));
    if (write && d != value)
        addText(name + " Data " + dec(d) + " but " + dec(value));
    return d;
}

uint8_t m68k_cpu_test::read8(uint32_t address)
{
    return uint8_t(access(0x008, address, false, 0));
}

uint16_t m68k_cpu_test::read16(uint32_t address)
{
    return uint16_t(access(0x010, address, false, 0));
}

void m68k_cpu_test::write8(uint32_t address, uint8_t value)
{
    access(0x108, address, true, value);
}

void m68k_cpu_test::write16(uint32_t address, uint16_t value)
{
    access(0x110, address, true, value);
}

bool m68k_cpu_test::execute(const AString &path)
{
    if (!reader.open(path))
        return false;
    return run();
}

bool m68k_cpu_test::execute(AFileProto *file)
{
    if (!reader.open(file))
        return false;
    return run();
}

// The first record is used before any `readRecord`, so a successful open must already have loaded
// it. State, the failure flag and the message are reset for each record.
bool m68k_cpu_test::run()
{
    uint64_t errors = 0, record = 0;
    for (;;) {
        cpu68K &c = M68000;
        for (int i = 0; i < 8; ++i) {
            c.Data[i] = uint32_t(reader.initialWord(i));
            c.Addr[i] = uint32_t(reader.initialWord(8 + i));
        }
        c.PC = uint32_t(reader.initialWord(16));
        c.iFlags = uint16_t(reader.initialWord(17));
        c.Status = uint16_t(reader.initialWord(18));
        c.SvcSP = uint32_t(reader.initialWord(19));
        failed = false;
        message = AString();

        c.step();

        for (int i = 0; i < 8; ++i)
            if (reader.expectedWord(i) != c.Data[i])
                addText("D[" + dec(uint64_t(i)) + "] " + dec(reader.expectedWord(i)) + " but " + dec(c.Data[i]));
        for (int i = 0; i < 8; ++i)
            if (reader.expectedWord(8 + i) != c.Addr[i])
                addText("A[" + dec(uint64_t(i)) + "] " + dec(reader.expectedWord(8 + i)) + " but " + dec(c.Addr[i]));
        if (reader.expectedWord(16) != c.PC)
            addText("PC " + dec(reader.expectedWord(16)) + " but " + dec(c.PC));
        if (reader.expectedWord(17) != c.iFlags)
            addText("IFlag " + dec(reader.expectedWord(17)) + " but " + dec(c.iFlags));
        if (reader.expectedWord(18) != c.Status)
            addText("SR " + dec(reader.expectedWord(18)) + " but " + dec(c.Status));
        if (reader.expectedWord(19) != c.SvcSP)
            addText("SPX " + dec(reader.expectedWord(19)) + " but " + dec(c.SvcSP));

        if (failed) {
            logLine("Error: test number " + dec(record) + ", " + message);
            // The word two past the two state blocks is logged in hex as CMD. An index past the
            // end logs 0.
            const int32_t cmd = 2 * reader.stateCount + 2;
            const uint64_t opcode = cmd < reader.words.length() ? reader.words[cmd] : 0;
            logLine("\tCMD: " + AString::number<uint64_t>(opcode, 16, false));
            ++errors;
        }
        ++record;
        // A cut record ends the run as the end of the file does.
        if (!reader.readRecord()) {
            logLine("Total tests = " + dec(record) + ", errors = " + dec(errors));
            return errors == 0;
        }
    }
}

// Runs every record of one file with a fresh test platform.
bool runM68kCpuTest(const AString &path)
{
    m68k_cpu_test test;
    return test.execute(path);
}
