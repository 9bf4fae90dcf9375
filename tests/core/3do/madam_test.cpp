// MADAM: register map, matrix engine, player-bus transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "dev_madam.h"
#include "fake_frontend.h"

using namespace chiprig;

namespace {

// Keeps the arguments of each devMADAM callback in call order, so a test can compare exact
// sequences: interrupts as pairs, display-list heads, and (destination, byte count) of each
// transfer write.
struct Sink
{
    std::vector<std::pair<uint32_t, uint32_t>> irqs;
    std::vector<uint32_t> heads;
    std::vector<std::pair<uint32_t, uint32_t>> written;
    void irq(uint32_t a, uint32_t b) { irqs.push_back({a, b}); }
    void head(uint32_t a) { heads.push_back(a); }
    void wrote(uint32_t a, uint32_t n) { written.push_back({a, n}); }
};

// Each test gets a fresh device over fresh guest RAM. The last constructor argument comes back as
// fullSpace, which DeviceBlocksAndMemorySpace expects to be 3.
class Madam : public ::testing::Test
{
protected:
    Madam()
    {
        madam = new devMADAM("MADAM", &root, ram.data(), 3);
        // Resetting here gives every test the documented reset words (0x000 = 0x01020000, 0x004 =
        // 0x29, 0x574 = 0xFFFFFFFC), as checked in ResetValuesAndChildren.
        madam->reset();
    }
    ~Madam() override
    {
        // root deletes its heap children
    }
    // Callbacks start unbound, and an unbound display-list callback drops the write
    // (DisplayListWriteCallsBackAndKeepsTheRegister). Any test that counts callbacks must call
    // this first.
    void bindAll()
    {
        madam->onInterrupt.bind<&Sink::irq>(&sink);
        madam->onDisplayList.bind<&Sink::head>(&sink);
        madam->onTransferWritten.bind<&Sink::wrote>(&sink);
    }
    // Programs a transfer of length bytes to dst and runs it.
    void transfer(int32_t length, uint32_t dst = 0x1000, bool request = true)
    {
        // 0x570 takes the destination and 0x578 a second address, and both advance by 4 per word
        // written. 0x574 takes the length in bytes, and bit 15 of 0x008 requests the transfer. For
        // example, length 8 at 0x1000 writes 2 words and leaves 0x570 at 0x1008 and 0x578 at
        // 0x108.
        madam->setReg(0x570, dst);
        madam->setReg(0x578, 0x100);
        madam->setReg(0x574, uint32_t(length));
        madam->setReg(0x008, request ? 0x8000 : 0);
        madam->pbusTransfer();
    }
    // The stream bytes as the guest reads them from RAM at dst (+4: past the zero word).
    std::vector<uint8_t> streamBytes(int n, uint32_t dst = 0x1004)
    {
        std::vector<uint8_t> out;
        for (int k = 0; k < n; ++k)
            out.push_back(uint8_t(ram.at(dst + uint32_t(k & ~3)) >> (24 - 8 * (k & 3))));
        return out;
    }

    // Stands in for the host: it hands out player inputs and collects what the device reports,
    // namely debug characters, memory spaces and crosshairs.
    FakeFrontend fe;
    RecordingRoot root;
    GuestRam ram;
    devMADAM *madam;
    Sink sink;
};

}  // namespace

// The checked block types follow one pattern: the CEL State type lists 0 Idle, 16 Busy and 48
// Pause, and CelWindowAndStateWord reads 48 from 0x028 after Pause.
TEST_F(Madam, DeviceBlocksAndMemorySpace)
{
    EXPECT_EQ(text(madam->fullName()), "MADAM");
    ASSERT_EQ(madam->childCount(), 1);
    EXPECT_EQ(madam->child(0), &madam->cel);
    EXPECT_EQ(text(madam->cel.name), "CELEngine");
    EXPECT_EQ(blockSize(*madam, "REGS"), 2048);
    EXPECT_EQ(blockType(*madam, "REGS"), "");
    EXPECT_EQ(blockSize(*madam, "MatrixPending"), 16);
    EXPECT_EQ(blockType(*madam, "MatrixPending"), "32@s");
    EXPECT_EQ(blockCount(*madam, "MatrixPending"), "4");
    EXPECT_EQ(blockType(madam->cel, "State"), "32:32@h=0 Idle|16 Busy|48 Pause");
    EXPECT_EQ(blockSize(madam->cel, "REGS"), 256);
    EXPECT_EQ(blockSize(madam->cel, "DMA-WORDS"), 32);
    // pbusSpace indexes fe.memorySpaces, so it must be non-negative before the at() lookup.
    ASSERT_GE(madam->pbusSpace, 0);
    const MemorySpaceInfo &sp = fe.memorySpaces.at(madam->pbusSpace);
    EXPECT_EQ(text(sp.owner), "MADAM");
    EXPECT_EQ(text(sp.name), "~PBUS");
    EXPECT_TRUE(sp.flag);
    EXPECT_EQ(madam->fullSpace, 3);
}

// Every write through write() returns 0. The masked rows keep bits 2 to 23 only; for example,
// 0x12345677 & 0x00FFFFFC = 0x00345674.
TEST_F(Madam, RegisterMapRows)
{
    bindAll();
    struct Case { const char *what; uint32_t offset, value; uint32_t readBack; };
    const Case cases[] = {
        {"debug port keeps its word", 0x000, 0x41, 0x01020000},
        {"0x004 always 0x29", 0x004, 0x12345678, 0x29},
        {"plain low word", 0x010, 0xDEADBEEF, 0xDEADBEEF},
        {"plain 0x200 area", 0x2F0, 0x87654321, 0x87654321},
        {"DMA group masked", 0x450, 0xFFFFFFFF, 0x00FFFFFC},
        {"masked 0x540", 0x540, 0xFFFFFFFF, 0x00FFFFFC},
        {"masked 0x584", 0x584, 0x12345677, 0x00345674},
        {"masked 0x5C0", 0x5C0, 0xFFFFFFFF, 0x00FFFFFC},
        {"CEL list word masked", 0x5A4, 0xFFFFFFFF, 0x00FFFFFC},
        {"matrix register plain", 0x600, 0xFFFFFFFF, 0xFFFFFFFF},
        {"command reads 0", 0x7FC, 0x00000000, 0},
        {"address bits above 0x7FC ignored", 0x1810, 0x55, 0x55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(madam->write(c.offset, c.value), 0u);
        EXPECT_EQ(madam->read(c.offset), c.readBack);
    }
    // Writing 0x41 to the debug port sends the character 'A' to the host, while the port itself
    // still reads its reset word.
    EXPECT_EQ(fe.nativeDebug, "A");
    // The CEL list words live in the engine, never in REGS.
    EXPECT_EQ(madam->regs[0x5A4 / 4], 0u);
    EXPECT_EQ(madam->cel.dmaWords[1], 0x00FFFFFCu);
    // A negative character passes as a signed char.
    madam->write(0x000, 0x1FF);
    EXPECT_EQ(fe.nativeDebug.back(), char(-1));
}

// Inside each 16-byte set, a write to the first or second word clears the word 8 bytes on; the
// third and fourth words do not. For example, 0x534 mod 16 = 4 clears 0x53C, while 0x458 mod 16 =
// 8 leaves 0x460 alone.
TEST_F(Madam, DmaGroupWriteClearsTheWordEightBytesOn)
{
    struct Case { uint32_t offset; bool clears; };
    const Case cases[] = {{0x400, true}, {0x404, true}, {0x408, false}, {0x40C, false},
                          {0x450, true}, {0x458, false}, {0x534, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        madam->writeDirect(c.offset + 8, 0x1234);
        madam->write(c.offset, 0x100);
        // Each case sets the +8 word with writeDirect first, because that path has no side effect,
        // so only write() can clear it.
        EXPECT_EQ(madam->readDirect(c.offset + 8), c.clears ? 0u : 0x1234u);
        EXPECT_EQ(madam->read(c.offset), 0x100u);
    }
}

// With a callback bound, the write passes the masked value to onDisplayList (0xFF123457 &
// 0x00FFFFFC = 0x00123454) but leaves the stored 0x777 in place. A read masks the stored word,
// giving 0x774.
TEST_F(Madam, DisplayListWriteCallsBackAndKeepsTheRegister)
{
    madam->writeDirect(0x580, 0x777);
    madam->write(0x580, 0xFF123457);   // no callback: dropped
    EXPECT_EQ(madam->readDirect(0x580), 0x777u);
    bindAll();
    madam->write(0x580, 0xFF123457);
    ASSERT_EQ(sink.heads.size(), 1u);
    EXPECT_EQ(sink.heads[0], 0x00123454u);
    EXPECT_EQ(madam->readDirect(0x580), 0x777u);
    EXPECT_EQ(madam->read(0x580), 0x774u);
}

// Offsets 0x100 to 0x1FF map onto the CEL engine's registers with 0x100 taken off, so 0x130 lands
// in cel.regs[12].
TEST_F(Madam, CelWindowAndStateWord)
{
    madam->write(0x130, 0x1111);
    madam->write(0x1BC, 0xABCD);
    EXPECT_EQ(madam->cel.regs[0x30 / 4], 0x1111u);
    EXPECT_EQ(madam->read(0x130), 0x1111u);
    // PLUT window word 15: entries 30 (high half) and 31 (low half), one per register word.
    EXPECT_EQ(madam->cel.regs[0xFC / 4], 0xABCDu);
    EXPECT_EQ(madam->cel.regs[0xF8 / 4], 0u);
    EXPECT_EQ(madam->read(0x1FC), 0xABCDu);
    // A read of 0x028 returns the CEL state word rather than the stored register, which still
    // holds 0x99.
    madam->write(0x028, 0x99);
    EXPECT_EQ(madam->read(0x028), 0u);
    madam->cel.setState(gfxCELEngine::Pause);
    EXPECT_EQ(madam->read(0x028), 48u);
    EXPECT_EQ(madam->regs[0x028 / 4], 0x99u);
}

// writeDirect and readDirect skip the masks and the +8 side effect, but they still route the 0x5A0
// window to the CEL DMA words.
TEST_F(Madam, RawAccess)
{
    madam->writeDirect(0x450, 0xFFFFFFFF);
    EXPECT_EQ(madam->readDirect(0x450), 0xFFFFFFFFu);   // no mask
    madam->writeDirect(0x448, 0x77);
    madam->writeDirect(0x440, 0x1);                     // no +8 side effect
    EXPECT_EQ(madam->readDirect(0x448), 0x77u);
    madam->writeDirect(0x5BC, 0xFFFFFFFF);
    EXPECT_EQ(madam->cel.dmaWords[7], 0xFFFFFFFFu);
    EXPECT_EQ(madam->readDirect(0x5BC), 0xFFFFFFFFu);
    EXPECT_EQ(madam->regs[0x5BC / 4], 0u);
    const uint32_t before = madam->regs[0];
    // The REGS block is 2048 bytes, so offsets from 0x800 up read 0 and store nothing. 0xFFFFFFFC
    // shows that the offset does not wrap around onto regs[0].
    for (uint32_t off : {0x800u, 0x804u, 0xFFFFFFFCu}) {
        madam->writeDirect(off, 0x5555);
        EXPECT_EQ(madam->readDirect(off), 0u);
    }
    EXPECT_EQ(madam->regs[0], before);
}

TEST_F(Madam, ResetValuesAndChildren)
{
    for (uint32_t o = 0; o < 0x800; o += 4)
        madam->writeDirect(o, 0xA5A5A5A5);
    madam->write(0x140, 5);
    madam->cel.setState(gfxCELEngine::Busy);
    // reset also clears the CEL child: its registers (0x140 was written through the window) and
    // its state.
    madam->reset();
    for (uint32_t o = 0; o < 0x800; o += 4) {
        uint32_t want = 0;
        if (o == 0x000) want = 0x01020000;
        if (o == 0x004) want = 0x29;
        if (o == 0x574) want = 0xFFFFFFFC;
        ASSERT_EQ(madam->readDirect(o), want) << std::hex << o;
    }
    EXPECT_EQ(madam->cel.regs[0x40 / 4], 0u);
    EXPECT_EQ(madam->cel.state, 0u);
}

// ---- matrix ---------------------------------------------------------------------------

namespace {

// Reference model in 128-bit arithmetic. A command first moves the pending words into R, which is
// what the result registers show, and then computes new pending words. A result therefore becomes
// visible one command later.
struct MatrixOracle
{
    int32_t pending[4] = {0, 0, 0, 0};
    int32_t R[4] = {0, 0, 0, 0};

    // Keeps the low 64 bits of the wide sum, shifts them arithmetically and keeps the low 32 bits.
    // For example, 0x10000 * 0x20000 = 0x200000000, and shifting by 16 gives 0x20000.
    static int32_t cut(__int128 sum, int shift)
    {
        const int64_t w = int64_t(uint64_t((unsigned __int128)sum));   // 64-bit wrap
        return int32_t(uint32_t(uint64_t(w >> shift)));
    }
    void run(uint32_t c, const int32_t M[4][4], const int32_t V[4], int64_t N)
    {
        // Commands above 3 return before the copy, so both R and the pending words stay as they
        // were.
        if (c > 3)
            return;
        for (int i = 0; i < 4; ++i)
            R[i] = pending[i];
        auto row = [&](int i, int n) {
            __int128 s = 0;
            for (int j = 0; j < n; ++j)
                s += __int128(M[i][j]) * V[j];
            return s;
        };
        // Command 1 runs the full 4x4 product. Command 2 computes rows 0 to 2 over three columns
        // and keeps pending[3].
        if (c == 1)
            for (int i = 0; i < 4; ++i) pending[i] = cut(row(i, 4), 16);
        if (c == 2)
            for (int i = 0; i < 3; ++i) pending[i] = cut(row(i, 3), 16);
        // Command 3 takes z from row 2 and divides N by z, using N itself when z is 0. The
        // division is 128-bit, so INT64_MIN / -1 gives 2^63, which wraps to INT64_MIN in q64. Rows
        // 0 and 1 are then scaled by q and shifted by 32.
        if (c == 3) {
            const int32_t z = cut(row(2, 3), 16);
            pending[2] = z;
            __int128 q = z == 0 ? __int128(N) : __int128(N) / z;
            const int64_t q64 = int64_t(uint64_t((unsigned __int128)q));
            for (int i = 0; i < 2; ++i)
                pending[i] = cut(__int128(cut(row(i, 3), 16)) * q64, 32);
        }
    }
};

// The matrix goes in row-major order from 0x600 (16 bytes per row) and the vector at 0x640. N is
// split into a high word at 0x680 and a low word at 0x684.
void load(devMADAM &m, const int32_t M[4][4], const int32_t V[4], int64_t N)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            m.write(0x600 + 16 * uint32_t(i) + 4 * uint32_t(j), uint32_t(M[i][j]));
        m.write(0x640 + 4 * uint32_t(i), uint32_t(V[i]));
    }
    m.write(0x680, uint32_t(uint64_t(N) >> 32));
    m.write(0x684, uint32_t(uint64_t(N)));
}

// The four result registers at 0x660 to 0x66C.
std::vector<uint32_t> results(devMADAM &m)
{
    return {m.read(0x660), m.read(0x664), m.read(0x668), m.read(0x66C)};
}

}  // namespace

// In 16.16, 0x10000 * 0x10000 >> 16 = 0x10000, so the identity matrix returns V unchanged. Writing
// 7 to a result register has no effect, since it still reads 0.
TEST_F(Madam, MatrixIdentityOneCommandLate)
{
    const int32_t M[4][4] = {{0x10000, 0, 0, 0}, {0, 0x10000, 0, 0}, {0, 0, 0x10000, 0}, {0, 0, 0, 0x10000}};
    const int32_t V[4] = {0x10000, 0x20000, 0x30000, 0x40000};
    load(*madam, M, V, 0);
    madam->write(0x660, 7);
    madam->write(0x7FC, 1);
    EXPECT_EQ(madam->read(0x7FC), 0u);
    EXPECT_EQ(results(*madam), (std::vector<uint32_t>{0, 0, 0, 0}));   // old pending words
    // Command 0 computes nothing, but it moves the pending words into view.
    madam->write(0x7FC, 0);
    EXPECT_EQ(results(*madam), (std::vector<uint32_t>{0x10000, 0x20000, 0x30000, 0x40000}));
    // Command 2 keeps pending[3]; "other" keeps R0..R3.
    const int32_t V2[4] = {0x20000, 0x20000, 0x20000, 0x70000};
    // After command 2, the pending words are 0x20000 for rows 0 to 2 and the old 0x40000 for row
    // 3. Command 9 moves nothing, so the results still show what command 2 moved into view.
    load(*madam, M, V2, 0);
    madam->write(0x7FC, 2);
    madam->write(0x7FC, 9);
    EXPECT_EQ(results(*madam), (std::vector<uint32_t>{0x10000, 0x20000, 0x30000, 0x40000}));
    madam->write(0x7FC, 0);
    EXPECT_EQ(results(*madam), (std::vector<uint32_t>{0x20000, 0x20000, 0x20000, 0x40000}));
}

// Each case compares command 3 against the oracle, including a zero divisor and the single
// quotient that overflows 64 bits.
TEST_F(Madam, MatrixDivideEdges)
{
    struct Case { const char *what; int32_t z; int64_t N; };
    const Case cases[] = {
        {"z = 0 keeps N", 0, 0x0000000500000000ll},
        {"N = INT64_MIN, z = -1", -1, INT64_MIN},
        {"z = -1 plain", -1, 0x0000000300000000ll},
        {"z = 2", 2, -0x0000000800000000ll},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Row 2 yields z, rows 0 and 1 yield 1 and -3 (16.16 products of 1.0).
        const int32_t M[4][4] = {{0x10000, 0, 0, 0}, {0, 0x10000, 0, 0}, {0, 0, 0x10000, 0}, {0, 0, 0, 0}};
        const int32_t V[4] = {1, -3, c.z, 0};
        load(*madam, M, V, c.N);
        // The oracle starts from the device's current pending words, so both sides share the same
        // history.
        MatrixOracle o;
        for (int i = 0; i < 4; ++i)
            o.pending[i] = madam->matrixPending[i];
        o.run(3, M, V, c.N);
        madam->write(0x7FC, 3);
        madam->write(0x7FC, 0);
        EXPECT_EQ(results(*madam)[2], uint32_t(c.z));
        EXPECT_EQ(results(*madam)[0], uint32_t(o.pending[0]));
        EXPECT_EQ(results(*madam)[1], uint32_t(o.pending[1]));
    }
    // q = N for z = 0: pending[0] = (1 * N) >> 32.
    const int32_t M[4][4] = {{0x10000, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const int32_t V[4] = {1, 0, 0, 0};
    load(*madam, M, V, 0x0000000500000000ll);
    madam->write(0x7FC, 3);
    madam->write(0x7FC, 0);
    EXPECT_EQ(results(*madam)[0], 5u);
}

// Entries are either full-range 32-bit values or small values within ±0x20000. Every 7th round
// uses N = INT64_MIN, and every 11th round makes row 2 yield V[0], which is -1 in odd rounds and 0
// in even ones. The oracle persists across rounds, just as the device's state does.
TEST_F(Madam, MatrixAgainstWideOracle)
{
    std::mt19937 rng(12345);
    MatrixOracle o;
    for (int round = 0; round < 3000; ++round) {
        int32_t M[4][4], V[4];
        for (auto &r : M)
            for (auto &x : r)
                x = int32_t(rng() & 1 ? rng() : (rng() & 0x3FFFF) - 0x20000);
        for (auto &x : V)
            x = int32_t(rng() & 1 ? rng() : (rng() & 0x3FFFF) - 0x20000);
        int64_t N = int64_t((uint64_t(rng()) << 32) | rng());
        if (round % 7 == 0)
            N = INT64_MIN;
        if (round % 11 == 0) {   // z = -1 or 0
            M[2][0] = 0x10000; M[2][1] = 0; M[2][2] = 0;
            V[0] = round % 2 ? -1 : 0;
        }
        // The command range 0 to 4 includes one ignored command.
        const uint32_t c = rng() % 5;
        load(*madam, M, V, N);
        madam->write(0x7FC, c);
        o.run(c, M, V, N);
        // The comparison is against o.R, because a command exposes the previous pending words.
        ASSERT_EQ(results(*madam), (std::vector<uint32_t>{uint32_t(o.R[0]), uint32_t(o.R[1]), uint32_t(o.R[2]),
                                                         uint32_t(o.R[3])}))
            << "round " << round << " command " << c;
    }
}

// The pending words travel in the MatrixPending block. The snapshot holds the identity results,
// the second command 1 overwrites them, and the restore brings them back.
TEST_F(Madam, MatrixPendingSurvivesSaveAndLoad)
{
    const int32_t M[4][4] = {{0x10000, 0, 0, 0}, {0, 0x10000, 0, 0}, {0, 0, 0x10000, 0}, {0, 0, 0, 0x10000}};
    const int32_t V[4] = {0x10000, 0x20000, 0x30000, 0x40000};
    load(*madam, M, V, 0);
    madam->write(0x7FC, 1);
    const ATHash<AString, AData> saved = snapshot(*madam);
    const int32_t V2[4] = {5, 6, 7, 8};
    load(*madam, M, V2, 0);
    madam->write(0x7FC, 1);   // other pending words
    ASSERT_TRUE(madam->restoreState(saved, madam->version()));
    madam->write(0x7FC, 0);
    EXPECT_EQ(results(*madam), (std::vector<uint32_t>{0x10000, 0x20000, 0x30000, 0x40000}));

    // A state without the block keeps the live pending words.
    ATHash<AString, AData> old;
    old.insert("REGS", saved.valueAt(saved.indexOf("REGS")));
    madam->write(0x7FC, 1);
    ASSERT_TRUE(madam->restoreState(old, madam->version()));
    madam->write(0x7FC, 0);
    EXPECT_EQ(results(*madam), (std::vector<uint32_t>{0x10000, 0x20000, 0x30000, 0x40000}));
}

// ---- player bus -----------------------------------------------------------------------

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> l)
{
    std::vector<uint8_t> v;
    for (int x : l)
        v.push_back(uint8_t(x));
    return v;
}

// Pads to n with 0xFF, which the expected streams show in every unused byte.
std::vector<uint8_t> withFill(std::vector<uint8_t> v, size_t n)
{
    v.resize(n, 0xFF);
    return v;
}

}  // namespace

// Each case sets its words field to length / 4, for example 64 / 4 = 16. The expected stream
// covers the bytes after the leading zero word. When bit 15 is clear, nothing is written and no
// interrupt is raised; a length of 0 or less also writes nothing, but still raises the interrupt.
TEST_F(Madam, PlayerBusEdgeCases)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeFrontend &)> input;
        int32_t length;
        bool request;
        std::vector<uint8_t> stream;   // expected bytes after the zero word (60 bytes)
        int words;                     // words written, -1: none
        int irqs;
    };
    auto joys = [](int n) {
        return [n](FakeFrontend &f) {
            for (int p = 0; p < n; ++p)
                f.setInput(p, 4, 0, false, 0);   // Joy, nothing pressed
        };
    };
    // In the expected streams, each Joy takes two bytes, 0x80 0x00, and a Flightstick takes nine.
    std::vector<uint8_t> fourJoys, fourteenJoys, elevenJoys;
    for (int i = 0; i < 4; ++i) { fourJoys.push_back(0x80); fourJoys.push_back(0x00); }
    for (int i = 0; i < 14; ++i) { fourteenJoys.push_back(0x80); fourteenJoys.push_back(0x00); }
    for (int i = 0; i < 11; ++i) { elevenJoys.push_back(0x80); elevenJoys.push_back(0x00); }
    std::vector<uint8_t> joysThenStick = fourJoys;
    for (int b : {0x01, 0x00, 0x00, 0x80, 0x20, 0x0F, 0xFF, 0x00, 0x00})
        joysThenStick.push_back(uint8_t(b));

    const Case cases[] = {
        {"Joy Up + A", [](FakeFrontend &f) { f.setInput(0, 0, 1); f.setInput(0, 4, 1); }, 8, true,
         withFill(bytes({0x89, 0x00}), 4), 2, 1},
        {"Mouse +3, -2, left", [](FakeFrontend &f) {
             f.setInput(0, 0, 1, false, 1); f.setInput(0, 3, 3, true, 1); f.setInput(0, 4, -2, true, 1); },
         64, true, withFill(bytes({0x49, 0x8F, 0xF8, 0x03}), 60), 16, 1},
        {"Mouse +700 clamps to 511", [](FakeFrontend &f) { f.setInput(0, 3, 700, true, 1); }, 8, true,
         withFill(bytes({0x49, 0x00, 0x01, 0xFF}), 4), 2, 1},
        {"four Joys", joys(4), 64, true, withFill(fourJoys, 60), 16, 1},
        {"sixteen Joys send fourteen", joys(16), 64, true, withFill(fourteenJoys, 60), 16, 1},
        {"Flightstick after four Joys", [&](FakeFrontend &f) { joys(4)(f); f.setInput(4, 0, 0, false, 4); },
         64, true, withFill(joysThenStick, 60), 16, 1},
        {"Flightstick after eleven Joys ends the stream",
         [&](FakeFrontend &f) { joys(11)(f); f.setInput(11, 0, 0, false, 4); f.setInput(12, 0, 0, false, 0); },
         64, true, withFill(elevenJoys, 60), 16, 1},
        {"length 68 adds a 0xFFFFFFFF word", joys(0), 68, true, withFill({}, 64), 17, 1},
        {"unknown types send nothing", [](FakeFrontend &f) { f.setInput(0, 0, 1, false, 7); f.setInput(1, 0, 1, false, -1); },
         8, true, withFill({}, 4), 2, 1},
        {"bit 15 clear", joys(1), 8, false, {}, -1, 0},
        {"length 0", joys(1), 0, true, {}, -1, 1},
        {"length negative", joys(1), -4, true, {}, -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case clears the inputs, plants one crosshair at x = 7 to show whether the transfer
        // empties the list, and fills RAM with 0x5A5A5A5A so untouched words stand out.
        fe.inputs = ATArray<feInputData>();
        c.input(fe);
        fe.crosshairs.clear();
        feCrosshair mark;
        mark.x = 7;
        fe.crosshairs.append(mark);
        std::fill(ram.words.begin(), ram.words.end(), 0x5A5A5A5A);
        sink = Sink();
        bindAll();
        transfer(c.length, 0x1000, c.request);
        // When nothing is written, the length register keeps the programmed value instead of
        // taking 0xFFFFFFFC.
        if (c.words < 0) {
            EXPECT_EQ(ram.at(0x1000), 0x5A5A5A5Au);
            EXPECT_TRUE(sink.written.empty());
            EXPECT_EQ(madam->reg(0x574), uint32_t(c.length));
            EXPECT_EQ(fe.crosshairs.length(), c.request ? 1 : 1);
        } else {
            EXPECT_EQ(ram.at(0x1000), 0u);
            // The first word written is 0, so the stream holds (words - 1) * 4 bytes, capped at
            // the 60 expected bytes. Length 68 gives 17 words, and the last one, at 0x1040, is
            // 0xFFFFFFFF.
            const int n = (c.words - 1) * 4;
            EXPECT_EQ(streamBytes(n > 60 ? 60 : n), std::vector<uint8_t>(c.stream.begin(), c.stream.begin() + (n > 60 ? 60 : n)));
            if (c.words == 17) {
                EXPECT_EQ(ram.at(0x1040), 0xFFFFFFFFu);
            }
            // The word just past the transfer keeps the fill, which shows the write stops at the
            // length.
            EXPECT_EQ(ram.at(0x1000 + 4 * uint32_t(c.words)), 0x5A5A5A5Au);
            ASSERT_EQ(sink.written.size(), 1u);
            EXPECT_EQ(sink.written[0], std::make_pair(0x1000u, 4u * uint32_t(c.words)));
            EXPECT_EQ(madam->reg(0x574), 0xFFFFFFFCu);
            EXPECT_EQ(madam->reg(0x570), 0x1000u + 4 * uint32_t(c.words));
            EXPECT_EQ(madam->reg(0x578), 0x100u + 4 * uint32_t(c.words));
            EXPECT_EQ(fe.crosshairs.length(), 0);
        }
        // Bit 15 of 0x008 is cleared in every case, whether or not a transfer ran.
        EXPECT_EQ(madam->reg(0x008) & 0x8000, 0u) ;
        EXPECT_EQ(int(sink.irqs.size()), c.irqs);
        if (c.irqs) {
            EXPECT_EQ(sink.irqs[0], std::make_pair(0u, 1u));
        }
    }
}

// The transfer zeroes the motion values in the host array it reads, but leaves the button state
// alone. The copy taken earlier still holds 3 and -2, and the second transfer sends no motion.
TEST_F(Madam, MouseMotionIsConsumedInTheHostArrayOnly)
{
    bindAll();
    fe.setInput(0, 3, 3, true, 1);
    fe.setInput(0, 4, -2, true, 1);
    fe.setInput(0, 0, 1, false, 1);
    const ATArray<feInputData> held = fe.inputs;   // a copy shares the block
    transfer(8);
    EXPECT_EQ(ram.at(0x1004), 0x498FF803u);
    EXPECT_EQ(fe.inputs[0].values[3].state, 0);
    EXPECT_EQ(fe.inputs[0].values[4].state, 0);
    EXPECT_EQ(fe.inputs[0].values[0].state, 1);   // buttons are not consumed
    ATArray<feInputData> copy = held;
    EXPECT_EQ(copy[0].values[3].state, 3);
    EXPECT_EQ(copy[0].values[4].state, -2);
    transfer(8);
    EXPECT_EQ(ram.at(0x1004), 0x49800000u);
}

// Element 0 is set first to give the player its type, and then each element of the case is set.
// Length 16 is 4 words, which leaves 12 stream bytes, enough for the longest packet of 9 bytes.
TEST_F(Madam, OrbAtakAndFlightstickFields)
{
    struct Case { const char *what; std::vector<std::pair<int, int>> elements; int type; std::vector<uint8_t> packet; };
    const Case cases[] = {
        {"OrbAtak all", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, 3, bytes({0xC0, 0x00, 0x37})},
        {"OrbAtak left coin", {{1, 1}}, 3, bytes({0xC0, 0x00, 0x20})},
        {"OrbAtak right start", {{4, 1}}, 3, bytes({0xC0, 0x00, 0x04})},
        // X -1.0 -> 0, Y 0 -> 512, throttle 0 -> 1023
        {"stick -1.0 / 0 / idle", {{12, -0x10000}, {13, 0}, {14, 0}}, 4,
         bytes({0x01, 0x00, 0x00, 0x00, 0x20, 0x0F, 0xFF, 0x00, 0x00})},
        // X +1.0 -> 1023, Y huge negative -> 0, throttle 1.0 -> 0, Fire + Up + R
        {"stick +1.0, full throttle, buttons", {{12, 0x10000}, {13, INT32_MIN}, {14, -0x10000}, {11, 1}, {0, 1}, {10, 1}}, 4,
         bytes({0x01, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x03, 0x88, 0x10})},
        {"stick half throttle", {{12, 0}, {13, 0x7FFFFFFF}, {14, 0x8000}}, 4,
         bytes({0x01, 0x00, 0x00, 0x80, 0x3F, 0xF7, 0xFF, 0x00, 0x00})},
    };
    bindAll();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fe.inputs = ATArray<feInputData>();
        fe.setInput(0, 0, 0, false, c.type);
        for (auto e : c.elements)
            fe.setInput(0, e.first, e.second, false, c.type);
        transfer(16);
        EXPECT_EQ(streamBytes(int(c.packet.size())), c.packet);
    }
}

namespace {

// The beam counter written out from the formula, in 64-bit arithmetic.
uint32_t counterOracle(int64_t x, int64_t y, int64_t W, int64_t H)
{
    // Widths 320 and 640 scale to 640 columns by 480 lines; every other width scales to 768 by
    // 576. The column is cut to 16 bits. For 320x240 at (0,0): line = 0 and col = 0, so v =
    // 813451, v / 5 = 162690, adding 351948 gives 514638, and 514638 >> 10 = 502.
    const bool narrow = W == 320 || W == 640;
    const int64_t line = y * (narrow ? 480 : 576) / H;
    const int64_t col = uint16_t(x * (narrow ? 640 : 768) / W);
    const int64_t v = col * 1024 + (narrow ? ((line + 2) >> 1) : ((line - 40) >> 1)) * 813451;
    return uint32_t(((v / 5 + (narrow ? 351948 : 14028)) >> 10) & 0x1FFFF);
}

}  // namespace

TEST_F(Madam, LightGunCounterAndCrosshair)
{
    struct Size { int W, H; };
    // The aim points include both picture edges, the centre and a point next to each edge.
    for (Size sz : {Size{320, 240}, Size{640, 480}, Size{384, 288}, Size{768, 576}}) {
        for (int x : {0, 1, 100, sz.W / 2, sz.W - 1})
            for (int y : {0, 1, 50, sz.H / 2, sz.H - 1}) {
                SCOPED_TRACE(testing::Message() << sz.W << "x" << sz.H << " at " << x << "," << y);
                EXPECT_EQ(devMADAM::lightGunCounter(x, y, sz.W, sz.H), counterOracle(x, y, sz.W, sz.H));
            }
    }
    // Far outside the picture and a picture size of 0: no trap, no overflow report.
    for (int32_t far : {INT32_MIN >> 16, (INT32_MAX >> 16), -30000, 30000})
        for (Size sz : {Size{320, 240}, Size{384, 288}, Size{0, 0}, Size{320, 0}, Size{0, 240}, Size{-1, -1}})
            (void)devMADAM::lightGunCounter(far, far, sz.W, sz.H);
    // Size 0: line and column 0, whatever the aim.
    EXPECT_EQ(devMADAM::lightGunCounter(100, 100, 0, 0), devMADAM::lightGunCounter(0, 0, 0, 0));
    EXPECT_EQ(devMADAM::lightGunCounter(100, 100, 320, 0), devMADAM::lightGunCounter(100, 0, 320, 0));

    // Packet: trigger from Reload, coordinates in 16.16, crosshair only when pressed.
    bindAll();
    // The picture size set here is the one the packet's counter uses. Coordinates are given in
    // 16.16, so 160 << 16 aims at pixel 160.
    madam->setPictureSize(320, 240);
    fe.setInput(0, 1, 1, false, 2);                 // Reload
    fe.setInput(0, 2, 160 << 16, false, 2);
    fe.setInput(0, 3, 120 << 16, false, 2);
    transfer(12);
    const uint32_t counter = counterOracle(160, 120, 320, 240);
    // With Reload held, the second byte carries 0x80 above the counter bits, and no crosshair is
    // added.
    EXPECT_EQ(streamBytes(5), bytes({0x4D, int(0x80 | (counter >> 16)), int((counter >> 8) & 0xFF),
                                     int(counter & 0xFF), 0x00}));
    EXPECT_EQ(fe.crosshairs.length(), 0);
    fe.setInput(0, 1, 0, false, 2);
    fe.setInput(0, 8, 1, false, 2);                 // Crosshair
    fe.setInput(0, 6, 1, false, 2);                 // Start
    transfer(12);
    // With Start and Crosshair held, the flag becomes 0x10, the last byte becomes 0x1F, and one
    // crosshair of kind 0 is added at 160,120.
    EXPECT_EQ(streamBytes(5), bytes({0x4D, int(0x10 | (counter >> 16)), int((counter >> 8) & 0xFF),
                                     int(counter & 0xFF), 0x1F}));
    ASSERT_EQ(fe.crosshairs.length(), 1);
    EXPECT_EQ(fe.crosshairs.at(0).kind, 0);
    EXPECT_EQ(fe.crosshairs.at(0).x, 160);
    EXPECT_EQ(fe.crosshairs.at(0).y, 120);
    // The next transfer empties and refills the list.
    fe.setInput(0, 8, 0, false, 2);
    transfer(12);
    EXPECT_EQ(fe.crosshairs.length(), 0);
}

TEST_F(Madam, DestinationAtTheEndOfRam)
{
    bindAll();
    fe.setInput(0, 0, 1);
    // Only two words fit below the end of guest RAM, yet both addresses advance by the full 16
    // bytes: 0x2FFFF8 + 16 = 0x300008, and 0x100 + 16 = 0x110.
    transfer(16, 0x2FFFF8);
    EXPECT_EQ(ram.at(0x2FFFF8), 0u);
    EXPECT_EQ(ram.at(0x2FFFFC), 0x8800FFFFu);
    ASSERT_EQ(sink.written.size(), 1u);
    EXPECT_EQ(sink.written[0], std::make_pair(0x2FFFF8u, 16u));
    EXPECT_EQ(madam->reg(0x570), 0x300008u);
    EXPECT_EQ(madam->reg(0x578), 0x110u);
    // Entirely outside: nothing stored, registers still advance.
    transfer(8, 0xFFFFF0);
    EXPECT_EQ(madam->reg(0x570), 0xFFFFF8u);
    EXPECT_EQ(sink.written.back(), std::make_pair(0xFFFFF0u, 8u));
}
