// Guest debug output, log lines, dumps and breakpoints.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <tuple>
#include <vector>

#include "test_machine.h"
#include "view_fixture.h"

namespace {

// Collects the debug messages while it lives.
class MessageLog
{
public:
    // Sets itself as the current log before installing the handler, because the handler is a
    // capture-free lambda (qInstallMessageHandler takes a plain function pointer) and can reach
    // this object only through current(). Only QtDebugMsg text is kept; warnings and other types
    // are dropped.
    MessageLog()
    {
        current() = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtDebugMsg)
                current()->lines << text;
        });
    }
    // Puts back the handler saved at construction, then clears current(), so messages after this
    // log ends go to that earlier handler again.
    ~MessageLog()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    // One static pointer is shared by every instance: the constructor writes it and the installed
    // handler reads it.
    static MessageLog *&current()
    {
        static MessageLog *log = nullptr;
        return log;
    }
    QStringList lines;

private:
    QtMessageHandler previous;
};

class Diagnostics : public ViewTest
{
protected:
    // Hands the guest's output over one character at a time and stops at the terminating NUL. Text
    // without a newline, such as "part", stays pending.
    void printDebug(const char *text)
    {
        for (const char *p = text; *p; ++p)
            view->xPrintfNativeDebug(*p);
    }
};

// With no platform the prefix tick is 00000000. With TestMachine it is tickCounter in eight
// lowercase hex digits, so 0x1A2B gives "00001a2b: ". Only '\n' ends a line, so '\r' stays inside
// it, and byte 0xE9 is read as Latin-1 to give é.
TEST_F(Diagnostics, DebugLinesCarryTheMachineTick)
{
    MessageLog log;
    printDebug("hi\n");
    EXPECT_EQ(log.lines, QStringList{"00000000: hi"});

    TestMachine machine;
    view->setPlatform(&machine);
    const struct { uint32_t tick; const char *text; const char *line; } cases[] = {
        {0x1A2B, "hi\n", "00001a2b: hi"},
        {0xFEDCBA98, "a\rb\n", "fedcba98: a\rb"},
        {0x10, "\n", "00000010: "},
        {0x10, "\xe9\n", "00000010: \u00e9"},   // Latin-1
    };
    for (const auto &c : cases) {
        log.lines.clear();
        machine.tickCounter = c.tick;
        printDebug(c.text);
        EXPECT_EQ(log.lines, QStringList{QString::fromUtf8(c.line)}) << c.text;
    }

    log.lines.clear();
    printDebug("part");
    // xLog emits its UTF-8 line at once and leaves the pending "part" alone. That text comes out
    // only when the newline below arrives.
    view->xLog("log line \xc3\xa9");                  // UTF-8, at once, buffer untouched
    EXPECT_EQ(log.lines, QStringList{QString::fromUtf8("00000010: log line \u00e9")});
    printDebug("\n");
    EXPECT_EQ(log.lines.last(), "00000010: part");
    // Detaches the TestMachine set above, which is destroyed when the test returns.
    view->releasePlatform();
}

// 4106 characters arrive with no newline: a full line of 4096 is written on its own, and the
// remaining 10 wait for the newline.
TEST_F(Diagnostics, AnEndlessDebugLineIsWrittenInPieces)
{
    MessageLog log;
    for (int i = 0; i < 4096 + 10; ++i)
        view->xPrintfNativeDebug('x');
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0], "00000000: " + QString(4096, 'x'));
    view->xPrintfNativeDebug('\n');
    EXPECT_EQ(log.lines.last(), "00000000: " + QString(10, 'x'));
}

// Gives an empty array when the file cannot be opened, so a missing dump compares unequal to any
// expected content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Mode 1 reverses every group of four bytes (11 22 33 44 becomes 44 33 22 11), and mode 0 writes
// them as given. A ninth byte does not fill a word and is copied unchanged.
TEST_F(Diagnostics, DataDumpsReverseWordsInMode1)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString old = QDir::currentPath();
    // Until a dumps folder is set, relative names land in the working directory, so it is moved
    // into the temporary folder and restored at the end.
    QDir::setCurrent(dir.path());
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

    view->xSaveData("madam.bin", bytes, 8, 1);
    EXPECT_EQ(readFile("madam.bin"), QByteArray("\x44\x33\x22\x11\x88\x77\x66\x55"));
    view->xSaveData("plain.bin", bytes, 8, 0);
    EXPECT_EQ(readFile("plain.bin"), QByteArray("\x11\x22\x33\x44\x55\x66\x77\x88"));
    view->xSaveData("ragged.bin", bytes, 9, 1);   // the tail byte is written as it is
    EXPECT_EQ(readFile("ragged.bin"), QByteArray("\x44\x33\x22\x11\x88\x77\x66\x55\x99"));

    QDir().mkdir("dumps");
    // From here names resolve inside "dumps". bytes+4 with mode 1 turns 55 66 77 88 into 88 77 66
    // 55.
    view->slot_setCurrentDebugDumpsDir("dumps");
    view->xSaveData("madam.bin", bytes + 4, 4, 1);
    EXPECT_EQ(readFile("dumps/madam.bin"), QByteArray("\x88\x77\x66\x55"));
    view->xSaveData("missing/x.bin", bytes, 4, 0);  // cannot be created: skipped
    EXPECT_FALSE(QFile::exists("dumps/missing/x.bin"));
    QDir::setCurrent(old);
}

TEST_F(Diagnostics, ImageDumpsRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    view->slot_setCurrentDebugDumpsDir(dir.path());
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                              10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    // Pixels are RGBA, four bytes each, in rows of three. Pixel i sits at (i % 3, i / 3), and
    // alpha is not compared.
    view->xSaveImage("shot.png", 3, 2, pixels);
    const QImage back(dir.filePath("shot.png"));
    ASSERT_EQ(back.size(), QSize(3, 2));
    for (int i = 0; i < 6; ++i) {
        const QRgb p = back.pixel(i % 3, i / 3);
        EXPECT_EQ(qRed(p), pixels[4 * i]) << i;
        EXPECT_EQ(qGreen(p), pixels[4 * i + 1]) << i;
        EXPECT_EQ(qBlue(p), pixels[4 * i + 2]) << i;
    }
}

// ---- breakpoints -----------------------------------------------------------

using Signal = std::tuple<int, uint, int>;

// Each test gets one enabled memory space, and every signal_BreakPoint is recorded as (space,
// address, access). As the expectations show, each hold ends with a further {-1, 0, 0}.
class Breakpoints : public ViewTest
{
protected:
    Breakpoints()
    {
        space = view->xAddMemorySpace("", "RAM", false);
        view->xEnableMemorySpace(space);
        QObject::connect(view.get(), &QFrontend::signal_BreakPoint,
                         [this](int s, uint a, int acc) { signals_.emplace_back(s, a, acc); });
    }
    // Returns a reference into the view's memorySpaces, so edits made here change what the checks
    // see.
    MemorySpaceInfo &info() { return view->memorySpaces[space]; }
    void addRange(uint32_t first, uint32_t last, uint32_t mask)
    {
        BreakRangeInfo r;
        r.first = first;
        r.last = last;
        r.mask = mask;
        info().ranges.append(r);
    }
    // Ends the next hold from the event loop.
    void unlockSoon() { QTimer::singleShot(10, view.get(), &QFrontend::breakUnlock); }

    // Stays -1 until the constructor stores the index of the added space.
    int space = -1;
    std::vector<Signal> signals_;
};

// No signal is expected from any of these: debugging off, a disabled space, index 99, or index -1.
TEST_F(Breakpoints, NothingIsCheckedWhileDebuggingIsOff)
{
    info().breakpoints.insert(0x100, 3);
    view->xCheckBreakPoint(space, 0x100, 1);
    view->xCheckBreakRange(space, 0, 0x1000, 1);
    view->slotSetDebugMode(true, true);
    info().enabled = false;
    view->xCheckBreakPoint(space, 0x100, 1);
    view->xCheckBreakPoint(99, 0x100, 1);
    view->xCheckBreakPoint(-1, 0x100, 1);
    EXPECT_TRUE(signals_.empty());
}

TEST_F(Breakpoints, TheFirstContainingRangeDecides)
{
    view->slotSetDebugMode(false, true);
    addRange(0x100, 0x1FF, 1);
    addRange(0x180, 0x1FF, 2);
    view->xCheckBreakPoint(space, 0x190, 2);
    EXPECT_TRUE(signals_.empty());

    // The timer is armed before the check because a hit holds until breakUnlock runs from the
    // event loop.
    unlockSoon();
    view->xCheckBreakRange(space, 0x190, 0x191, 2);
    EXPECT_EQ(signals_, (std::vector<Signal>{{space, 0x190, 2}, {-1, 0, 0}}));
}

// The end address of a range check is exclusive for address breakpoints: 0x200..0x204 misses
// 0x204, while 0x200..0x205 hits it. The signal carries the range's first address, 0x200.
TEST_F(Breakpoints, RangeChecksLeaveOutTheLastAddressOfAddressBreakpoints)
{
    view->slotSetDebugMode(false, true);
    info().breakpoints.insert(0x204, 1);
    view->xCheckBreakRange(space, 0x200, 0x204, 1);
    EXPECT_TRUE(signals_.empty());

    unlockSoon();
    view->xCheckBreakRange(space, 0x200, 0x205, 1);
    EXPECT_EQ(signals_, (std::vector<Signal>{{space, 0x200, 1}, {-1, 0, 0}}));

    signals_.clear();
    view->xCheckBreakRange(space, 0x200, 0x205, 2);   // mask does not match
    view->xCheckBreakRange(space, 0, 0xFFFFFFFF, 2);  // the whole space, one look per breakpoint
    EXPECT_TRUE(signals_.empty());
}

// The entry at 0x150 has mask 2, so access 1 does not match it. The range 0x100..0x1FF with mask 1
// then decides.
TEST_F(Breakpoints, AnAddressEntryThatDoesNotMatchFallsThroughToTheRanges)
{
    view->slotSetDebugMode(false, true);
    info().breakpoints.insert(0x150, 2);
    addRange(0x100, 0x1FF, 1);
    unlockSoon();
    view->xCheckBreakPoint(space, 0x150, 1);
    EXPECT_EQ(signals_, (std::vector<Signal>{{space, 0x150, 1}, {-1, 0, 0}}));
}

// In stepping mode with breakOnAccess, access 1 passes and access 2 stops. After the unlock,
// breakLocked is false again.
TEST_F(Breakpoints, SteppingStopsOnAccessesWithBit2)
{
    info().breakOnAccess = true;
    view->slotSetDebugMode(true, true);
    view->xCheckBreakPoint(space, 0x42, 1);
    EXPECT_TRUE(signals_.empty());
    unlockSoon();
    view->xCheckBreakPoint(space, 0x42, 2);
    EXPECT_EQ(signals_, (std::vector<Signal>{{space, 0x42, 2}, {-1, 0, 0}}));
    EXPECT_FALSE(view->breakLocked);
}

}  // namespace
