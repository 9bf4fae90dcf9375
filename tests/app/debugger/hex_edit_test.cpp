// The hex editor: layout and look, typing, copy and paste, undo, mouse and
// keys, the position history, and the bounds of every access.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "fake_frontend.h"
#include "golden.h"
#include "hex_edit.h"
#include "vdlp_tms99xxa.h"

// Reaches the editor's fields (a friend of HexEdit).
class HexEditProbe
{
public:
    explicit HexEditProbe(HexEdit &e) : edit(e) {}
    HexEdit &edit;
    int32_t addressDigits() const { return edit.addressDigits; }
    QWidget *view() const { return edit.view; }
    int32_t charWidth() const { return edit.charWidth; }
    int32_t lineHeight() const { return edit.lineHeight; }
    int32_t descent() const { return edit.descent; }
    int64_t &scrollRow() { return edit.scrollRow; }
    int64_t &scrollColumn() { return edit.scrollColumn; }
    int64_t &cursor() { return edit.cursor; }
    int64_t &selectionAnchor() { return edit.selectionAnchor; }
    int64_t &selectionEnd() { return edit.selectionEnd; }
    bool &cursorShown() { return edit.cursorShown; }
    bool &hexSide() { return edit.hexSide; }
    bool &typing() { return edit.typing; }
    QTimer &blinkTimer() { return edit.blinkTimer; }
    const ATArray<uint64_t> &history() const { return edit.history; }
    int32_t historyIndex() const { return edit.historyIndex; }
    void select(int64_t anchor, int64_t end)
    {
        edit.selectionAnchor = anchor;
        edit.selectionEnd = end;
    }
    std::vector<uint64_t> historyList() const
    {
        std::vector<uint64_t> out;
        for (int i = 0; i < edit.history.length(); ++i)
            out.push_back(edit.history.at(i));
        return out;
    }
};

namespace {

// Bytes behind a recording access; any index outside 0..size-1 fails the test.
class Memory
{
public:
    explicit Memory(size_t size, uint64_t base_ = 0) : bytes(size, 0), base(base_) {}
    std::vector<uint8_t> bytes;
    uint64_t base;
    std::map<uint64_t, uint32_t> colours;
    std::map<uint32_t, int> calls; // per operation
    int goneAway = 0;

    int64_t access(deviceBlock *, uint32_t op, uint64_t index, int64_t value)
    {
        ++calls[op];
        switch (op) {
        case 0:
            return int64_t(bytes.size());
        case 1:
            if (index >= bytes.size()) {
                ADD_FAILURE() << "read outside the data at " << index;
                return 0;
            }
            return bytes[index];
        case 2:
            if (index >= bytes.size()) {
                ADD_FAILURE() << "write outside the data at " << index;
                return 0;
            }
            bytes[index] = uint8_t(value);
            return 0;
        case 3: {
            const auto it = colours.find(index);
            return it == colours.end() ? 0 : it->second;
        }
        case 4:
            return int64_t(base);
        case 5:
            ++goneAway;
            return 0;
        default:
            return 0;
        }
    }
    deviceBlockAccessor accessor()
    {
        deviceBlockAccessor a;
        a.bind<&Memory::access>(this, nullptr);
        return a;
    }
};

bool pressStandard(QWidget *w, QKeySequence::StandardKey key)
{
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    if (bindings.isEmpty())
        return false;
    const int k = bindings.first()[0];
    QTest::keyClick(w, Qt::Key(k & ~int(Qt::KeyboardModifierMask)),
                    Qt::KeyboardModifiers(k & int(Qt::KeyboardModifierMask)));
    return true;
}

// Shown offscreen without frame or visible scroll bars; the blink is stopped
// with the cursor hidden, so pictures never depend on the time a test takes.
void shape(HexEdit &edit, int columns, int rows)
{
    HexEditProbe probe(edit);
    probe.blinkTimer().stop();
    probe.cursorShown() = false;
    edit.setFrameShape(QFrame::NoFrame);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.resize(columns * probe.charWidth(), rows * probe.lineHeight());
    edit.show();
    QApplication::processEvents();
}

QImage grabEdit(HexEdit &edit)
{
    return HexEditProbe(edit).view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void setClipboard(const QString &text)
{
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString clipboard()
{
    return QApplication::clipboard()->text(QClipboard::Clipboard);
}

// The point inside the cell at (column, row) of the viewport.
QPoint cellPoint(HexEditProbe &probe, int64_t column, int64_t row)
{
    return QPoint(int(column * probe.charWidth() + 1), int(row * probe.lineHeight() + probe.lineHeight() / 2));
}

} // namespace

TEST(HexEdit, AddressDigitsRowsAndEnd)
{
    struct Case
    {
        size_t size;
        uint64_t base;
        int digits;
    };
    const std::vector<Case> cases = {
        {0x20, 0x1000, 4}, {0x100, 0, 3}, {0, 0, 1}, {0x10, 0xFFFFFFF0, 1}, {5, 0x7FFFFFFF, 8}, {1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "@" + std::to_string(c.base));
        Memory mem(c.size, c.base);
        HexEdit edit(nullptr, mem.accessor());
        HexEditProbe probe(edit);
        EXPECT_EQ(probe.addressDigits(), c.digits);
        EXPECT_EQ(mem.calls[4], 1);
    }
    Memory mem(0x20, 0x1000);
    {
        HexEdit edit(nullptr, mem.accessor());
        HexEditProbe probe(edit);
        EXPECT_EQ(probe.blinkTimer().interval(), 500);
        EXPECT_TRUE(probe.blinkTimer().isActive());
        shape(edit, 80, 5);
        ASSERT_TRUE(pressStandard(&edit, QKeySequence::MoveToEndOfDocument));
        EXPECT_EQ(probe.cursor(), 0x40);
        EXPECT_EQ(edit.verticalScrollBar()->maximum(), 0); // 3 rows in 5
        EXPECT_EQ(edit.undoStack->undoLimit(), 100);
        EXPECT_EQ(probe.view()->font().family(), "Courier");
        EXPECT_EQ(probe.view()->font().weight(), 75);
        EXPECT_EQ(probe.charWidth(), 8);
        EXPECT_EQ(HexEdit::staticMetaObject.method(HexEdit::staticMetaObject.methodOffset()).methodSignature(),
                  "signalNaviChanged()");
        EXPECT_EQ(mem.goneAway, 0);
    }
    EXPECT_EQ(mem.goneAway, 1); // operation 5 once from the destructor
}

TEST(HexEdit, Look)
{
    EXPECT_EQ(hexEditCodec()->toUnicode("\xe9"), QString::fromUtf8("й"));
    Memory mem(0x20, 0x1000);
    mem.bytes[0] = 0x41;
    mem.bytes[1] = 0x09;
    mem.bytes[2] = 0xE9;
    for (int i = 3; i < 0x20; ++i)
        mem.bytes[size_t(i)] = uint8_t(0x30 + i);
    mem.colours[4] = 0x0000FF; // red
    HexEdit edit(nullptr, mem.accessor());
    shape(edit, 74, 4);
    HexEditProbe probe(edit);
    probe.blinkTimer().stop();
    probe.cursorShown() = false;
    mem.calls.clear();
    const QImage img = grabEdit(edit);
    EXPECT_TRUE(golden::matches(img, "hex_edit_look", 0x9ed3b03920d49b54ull));
    // One paint: the size once, the base once, colour and byte once per shown byte.
    EXPECT_EQ(mem.calls[0], 1);
    EXPECT_EQ(mem.calls[4], 1);
    EXPECT_EQ(mem.calls[1], 0x20);
    EXPECT_EQ(mem.calls[3], 0x20);
    // Byte 4's digits are red.
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    int red = 0;
    for (int y = 0; y < lh; ++y)
        for (int x = (4 + 2 + 12) * cw; x < (4 + 4 + 12) * cw; ++x)
            red += QColor(img.pixel(x, y)) == QColor(255, 0, 0);
    EXPECT_GT(red, 10);
}

TEST(HexEdit, TypingOnBothSides)
{
    Memory mem(0x40);
    mem.bytes[5] = 0x3C;
    HexEdit edit(nullptr, mem.accessor());
    shape(edit, 80, 6);
    HexEditProbe probe(edit);
    QSignalSpy navi(&edit, &HexEdit::signalNaviChanged);
    edit.goToOffset(5, false);
    QTest::keyClick(&edit, 'a');
    EXPECT_EQ(mem.bytes[5], 0xAC);
    EXPECT_EQ(probe.cursor(), 11);
    EXPECT_TRUE(probe.typing());
    QTest::keyClick(&edit, 'F');
    EXPECT_EQ(mem.bytes[5], 0xAF);
    EXPECT_EQ(probe.cursor(), 12);
    EXPECT_EQ(edit.undoStack->count(), 2);
    EXPECT_EQ(probe.historyList(), std::vector<uint64_t>({5}));
    EXPECT_EQ(navi.count(), 1);
    // Not a hex digit: nothing.
    QTest::keyClick(&edit, 'g');
    EXPECT_EQ(mem.bytes[6], 0);
    EXPECT_EQ(edit.undoStack->count(), 2);
    // Character side.
    probe.hexSide() = false;
    QTest::keyClick(&edit, 'z');
    EXPECT_EQ(mem.bytes[6], 0x7A);
    EXPECT_EQ(probe.cursor(), 14);
    // A Cyrillic letter goes in as its code-page byte.
    QKeyEvent cyr(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("й"));
    QApplication::sendEvent(&edit, &cyr);
    EXPECT_EQ(mem.bytes[7], 0xE9);
    // Undo walks back through the typed bytes.
    edit.undoStack->undo();
    EXPECT_EQ(mem.bytes[7], 0);
    edit.undoStack->undo();
    EXPECT_EQ(mem.bytes[6], 0);
    edit.undoStack->undo();
    edit.undoStack->undo();
    EXPECT_EQ(mem.bytes[5], 0x3C);
    EXPECT_EQ(probe.cursor(), 10);
}

TEST(HexEdit, CopyAndPaste)
{
    Memory mem(0x40);
    for (int i = 0; i < 8; ++i)
        mem.bytes[size_t(i)] = uint8_t(0x10 + i);
    HexEdit edit(nullptr, mem.accessor());
    shape(edit, 80, 6);
    HexEditProbe probe(edit);
    struct Case
    {
        int64_t anchor, end;
        bool hex;
        const char *text;
    };
    const std::vector<Case> cases = {
        {3, 8, true, "111213"},   // byte 1's low nibble to byte 4's high nibble
        {8, 3, true, "111213"},
        {3, 9, true, "11121314"}, // ending on a low nibble includes the byte
        {0, 1, true, "10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        setClipboard("sentinel");
        probe.select(c.anchor, c.end);
        probe.hexSide() = c.hex;
        ASSERT_TRUE(pressStandard(&edit, QKeySequence::Copy));
        EXPECT_EQ(clipboard(), c.text);
    }
    // An empty selection leaves the clipboard.
    setClipboard("sentinel");
    probe.select(4, 4);
    pressStandard(&edit, QKeySequence::Copy);
    EXPECT_EQ(clipboard(), "sentinel");
    // Character side: up to the first zero byte, in the code page.
    mem.bytes[0x20] = 0x41;
    mem.bytes[0x21] = 0x00;
    mem.bytes[0x22] = 0x42;
    mem.bytes[0x30] = 0xE9;
    mem.bytes[0x31] = 0x41;
    probe.hexSide() = false;
    probe.select(0x40, 0x46);
    pressStandard(&edit, QKeySequence::Copy);
    EXPECT_EQ(clipboard(), "A");
    probe.select(0x60, 0x64);
    pressStandard(&edit, QKeySequence::Copy);
    EXPECT_EQ(clipboard(), QString::fromUtf8("йA"));

    // Hex paste: blanks and hyphens skipped, either case.
    probe.hexSide() = true;
    edit.goToOffset(8, false);
    setClipboard("de ad-BE EF");
    ASSERT_TRUE(pressStandard(&edit, QKeySequence::Paste));
    EXPECT_EQ(std::vector<uint8_t>(mem.bytes.begin() + 8, mem.bytes.begin() + 12),
              std::vector<uint8_t>({0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(probe.cursor(), 24);
    EXPECT_EQ(edit.undoStack->count(), 1);
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    const int D = probe.addressDigits();
    // The blank after byte 9's digits: grey while the paste is applied.
    auto markPixel = [&] { return QColor(grabEdit(edit).pixel((D + 4 + 3 * 9) * cw + cw / 2, lh / 2)); };
    const QColor base = edit.palette().color(QPalette::Base);
    probe.select(0x70, 0x70);
    EXPECT_EQ(markPixel(), QColor(187, 187, 187));
    EXPECT_EQ(QColor(grabEdit(edit).pixel((D + 4 + 3 * 12) * cw + cw / 2, lh / 2)), base); // not edited
    edit.undoStack->undo();
    EXPECT_EQ(std::vector<uint8_t>(mem.bytes.begin() + 8, mem.bytes.begin() + 12),
              std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(probe.cursor(), 16);
    EXPECT_EQ(markPixel(), base);
    edit.undoStack->redo();
    EXPECT_EQ(std::vector<uint8_t>(mem.bytes.begin() + 8, mem.bytes.begin() + 12),
              std::vector<uint8_t>({0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(markPixel(), QColor(187, 187, 187));
    // An odd number of digits: the leftover front digit is a byte of its own.
    edit.goToOffset(0x10, false);
    setClipboard("123");
    pressStandard(&edit, QKeySequence::Paste);
    EXPECT_EQ(mem.bytes[0x10], 0x01);
    EXPECT_EQ(mem.bytes[0x11], 0x23);
    // No digits: no edit.
    const int before = edit.undoStack->count();
    setClipboard("xyz");
    pressStandard(&edit, QKeySequence::Paste);
    EXPECT_EQ(edit.undoStack->count(), before);
    // Character-side paste: the code-page bytes.
    probe.hexSide() = false;
    edit.goToOffset(0x18, false);
    setClipboard(QString::fromUtf8("Aй"));
    pressStandard(&edit, QKeySequence::Paste);
    EXPECT_EQ(mem.bytes[0x18], 0x41);
    EXPECT_EQ(mem.bytes[0x19], 0xE9);
    EXPECT_EQ(probe.cursor(), 2 * 0x1A);
}

TEST(HexEdit, KeysAndMouse)
{
    Memory mem(0x100);
    HexEdit edit(nullptr, mem.accessor());
    shape(edit, 80, 8);
    HexEditProbe probe(edit);
    ASSERT_TRUE(pressStandard(&edit, QKeySequence::SelectNextLine));
    EXPECT_EQ(probe.selectionAnchor(), 0);
    EXPECT_EQ(probe.selectionEnd(), 32);
    EXPECT_EQ(probe.cursor(), 32);
    EXPECT_TRUE(probe.cursorShown());
    EXPECT_FALSE(probe.typing());
    ASSERT_TRUE(pressStandard(&edit, QKeySequence::MoveToNextChar));
    EXPECT_EQ(probe.cursor(), 33);
    EXPECT_EQ(probe.selectionAnchor(), 33);
    EXPECT_EQ(probe.selectionEnd(), 33);

    struct KeyCase
    {
        QKeySequence::StandardKey key;
        bool hex;
        int64_t from, to;
    };
    const std::vector<KeyCase> keys = {
        {QKeySequence::MoveToNextChar, false, 4, 6},
        {QKeySequence::MoveToPreviousChar, true, 4, 3},
        {QKeySequence::MoveToPreviousChar, true, 0, 0},      // clamped
        {QKeySequence::MoveToEndOfLine, true, 37, 63},
        {QKeySequence::MoveToStartOfLine, true, 37, 32},
        {QKeySequence::MoveToPreviousLine, true, 37, 5},
        {QKeySequence::MoveToNextPage, true, 5, 5 + 7 * 32},  // 8 visible rows
        {QKeySequence::MoveToEndOfDocument, true, 5, 0x200},
        {QKeySequence::MoveToStartOfDocument, true, 77, 0},
        {QKeySequence::MoveToNextLine, true, 0x1F0, 0x200},   // clamped to the end
    };
    for (const KeyCase &k : keys) {
        SCOPED_TRACE(int(k.key));
        probe.hexSide() = k.hex;
        probe.cursor() = k.from;
        ASSERT_TRUE(pressStandard(&edit, k.key));
        EXPECT_EQ(probe.cursor(), k.to);
        EXPECT_EQ(probe.selectionAnchor(), k.to);
    }
    // Page down scrolls the cursor's row into view.
    probe.cursor() = 0;
    edit.verticalScrollBar()->setValue(0);
    probe.scrollRow() = 0;
    pressStandard(&edit, QKeySequence::MoveToNextPage);
    pressStandard(&edit, QKeySequence::MoveToNextPage);
    EXPECT_EQ(probe.cursor(), 14 * 32);
    EXPECT_EQ(probe.scrollRow(), 7);
    EXPECT_EQ(edit.verticalScrollBar()->value(), 7);
    // SelectAll: anchor 0, end the limit, the cursor stays.
    pressStandard(&edit, QKeySequence::SelectAll);
    EXPECT_EQ(probe.selectionAnchor(), 0);
    EXPECT_EQ(probe.selectionEnd(), 0x200);
    EXPECT_EQ(probe.cursor(), 14 * 32);

    // Mouse: the side is chosen by the column, positions from the columns.
    edit.goToOffset(0, false);
    QApplication::processEvents();
    const int64_t D = probe.addressDigits();
    ASSERT_EQ(D, 3);
    struct MouseCase
    {
        int64_t column, row;
        bool hex;
        int64_t position;
    };
    const std::vector<MouseCase> mouse = {
        {0, 1, true, 32},                 // the address: the row's first position
        {D + 2, 0, true, 0},              // byte 0's high digit
        {D + 3, 0, true, 1},              // its low digit
        {D + 4, 0, true, 2},              // the blank after it: byte 1's high nibble
        {D + 2 + 3 * 15 + 1, 2, true, 95},
        {D + 49, 0, true, 31},
        {D + 50, 0, true, 31},
        {D + 51, 0, false, 0},            // the character side begins
        {D + 53, 0, false, 2},
        {D + 67, 1, false, 32 + 30},      // the 16th character
        {D + 68, 1, false, 32 + 31},      // just right of it: the row's last nibble
        {D + 200, 3, false, 96 + 31},     // far right: clamped
    };
    for (const MouseCase &m : mouse) {
        SCOPED_TRACE(std::to_string(m.column) + "," + std::to_string(m.row));
        probe.typing() = true;
        QTest::mousePress(probe.view(), Qt::LeftButton, Qt::NoModifier, cellPoint(probe, m.column, m.row));
        EXPECT_EQ(probe.hexSide(), m.hex);
        EXPECT_EQ(probe.cursor(), m.position);
        EXPECT_EQ(probe.selectionAnchor(), m.position);
        EXPECT_EQ(probe.selectionEnd(), m.position);
        EXPECT_FALSE(probe.typing());
        EXPECT_FALSE(probe.cursorShown());
        QTest::mouseRelease(probe.view(), Qt::LeftButton, Qt::NoModifier, cellPoint(probe, m.column, m.row));
    }
    // A drag keeps the side of the press and moves only the selection's end.
    QTest::mousePress(probe.view(), Qt::LeftButton, Qt::NoModifier, cellPoint(probe, D + 2, 0));
    QMouseEvent drag(QEvent::MouseMove, cellPoint(probe, D + 55, 2), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(probe.view(), &drag);
    EXPECT_TRUE(probe.hexSide());
    EXPECT_EQ(probe.cursor(), 0);
    EXPECT_EQ(probe.selectionAnchor(), 0);
    EXPECT_EQ(probe.selectionEnd(), 64 + 31);
    // A double click ends typing.
    probe.typing() = true;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, cellPoint(probe, D + 2, 0), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(probe.view(), &dbl);
    EXPECT_FALSE(probe.typing());
}

TEST(HexEdit, History)
{
    Memory mem(0x1000);
    HexEdit edit(nullptr, mem.accessor());
    shape(edit, 80, 8);
    HexEditProbe probe(edit);
    QSignalSpy navi(&edit, &HexEdit::signalNaviChanged);
    EXPECT_FALSE(edit.canNavi(true));
    EXPECT_FALSE(edit.canNavi(false));
    edit.naviBack(); // nothing while empty
    edit.naviForward();
    EXPECT_EQ(probe.cursor(), 0);

    edit.goToOffset(0x40, true);
    EXPECT_EQ(probe.historyList(), std::vector<uint64_t>({0, 0x40}));
    EXPECT_EQ(probe.historyIndex(), 1);
    EXPECT_EQ(navi.count(), 2);
    EXPECT_EQ(probe.cursor(), 0x80);
    EXPECT_TRUE(edit.canNavi(true));
    EXPECT_FALSE(edit.canNavi(false));
    edit.naviBack();
    EXPECT_EQ(probe.cursor(), 0);
    EXPECT_EQ(probe.historyIndex(), 0);
    EXPECT_TRUE(edit.canNavi(false));
    edit.naviForward();
    EXPECT_EQ(probe.cursor(), 0x80);
    // The same position twice is one entry, with no signal.
    const int signals0 = navi.count();
    edit.pushNavi(0x40);
    EXPECT_EQ(navi.count(), signals0);
    // Going back then remembering drops the entries after the current one; the
    // old position is compared with the last entry before that, so it is kept twice.
    edit.naviBack();
    edit.goToOffset(0x200, true);
    EXPECT_EQ(probe.historyList(), std::vector<uint64_t>({0, 0, 0x200}));
    // A far offset comes to the middle of the view.
    EXPECT_EQ(probe.scrollRow(), 0x20 - 4);
    // Only the newest 100 positions stay.
    for (uint64_t i = 1; i <= 101; ++i)
        edit.pushNavi(i * 8);
    EXPECT_EQ(probe.history().length(), 100);
    EXPECT_EQ(probe.history().at(0), 2 * 8u);
    EXPECT_EQ(probe.history().at(99), 101 * 8u);
    EXPECT_EQ(probe.historyIndex(), 99);
    // Offsets past the end are clamped to it.
    edit.goToOffset(0x5000, true);
    EXPECT_EQ(probe.cursor(), 2 * 0x1000);
    EXPECT_EQ(probe.history().at(99), 0x1000u);
}

TEST(HexEdit, NothingBound)
{
    HexEdit edit(nullptr, deviceBlockAccessor());
    shape(edit, 80, 4);
    HexEditProbe probe(edit);
    EXPECT_EQ(probe.addressDigits(), 1);
    (void)grabEdit(edit);
    EXPECT_EQ(edit.verticalScrollBar()->maximum(), 0);
    QTest::keyClick(&edit, 'a');
    EXPECT_EQ(edit.undoStack->count(), 1);
    setClipboard("0102");
    pressStandard(&edit, QKeySequence::Paste);
    EXPECT_EQ(edit.undoStack->count(), 2);
    EXPECT_EQ(probe.cursor(), 0); // clamped to the end of no data
    edit.undoStack->undo();
    edit.undoStack->undo();
    edit.undoStack->redo();
    EXPECT_EQ(probe.cursor(), 0);
}

// Each guarded edge: the recording access fails the test on any access outside the data.
TEST(HexEdit, NeverOutsideTheData)
{
    Memory mem(0x20);
    HexEdit edit(nullptr, mem.accessor());
    shape(edit, 80, 4);
    HexEditProbe probe(edit);
    // Typing at the end position: no edit.
    pressStandard(&edit, QKeySequence::MoveToEndOfDocument);
    ASSERT_EQ(probe.cursor(), 0x40);
    QTest::keyClick(&edit, 'a');
    probe.hexSide() = false;
    QTest::keyClick(&edit, 'z');
    EXPECT_EQ(edit.undoStack->count(), 0);
    // A paste running past the end is cut to the bytes left.
    probe.hexSide() = true;
    edit.goToOffset(0x1E, false);
    setClipboard("a1a2a3a4");
    pressStandard(&edit, QKeySequence::Paste);
    EXPECT_EQ(mem.bytes[0x1E], 0xA1);
    EXPECT_EQ(mem.bytes[0x1F], 0xA2);
    ASSERT_EQ(edit.undoStack->count(), 1);
    EXPECT_EQ(static_cast<const HexEditUndoPaste *>(edit.undoStack->command(0))->count, 2);
    EXPECT_EQ(probe.cursor(), 0x40);
    // Nothing at the end.
    pressStandard(&edit, QKeySequence::Paste);
    EXPECT_EQ(edit.undoStack->count(), 1);
    // Undo after the size shrank exchanges only the bytes still inside.
    edit.goToOffset(0x10, false);
    setClipboard("b1b2b3b4");
    pressStandard(&edit, QKeySequence::Paste);
    mem.bytes.resize(0x12);
    edit.undoStack->undo();
    EXPECT_EQ(mem.bytes[0x10], 0);
    EXPECT_EQ(mem.bytes[0x11], 0);
    mem.bytes.resize(0x20, 0x77);
    edit.undoStack->redo();
    EXPECT_EQ(mem.bytes[0x10], 0xB1);
    EXPECT_EQ(mem.bytes[0x11], 0xB2);
    // A press below the last row: the last row, and a position at most the end.
    QTest::mousePress(probe.view(), Qt::LeftButton, Qt::NoModifier, cellPoint(probe, 3 + 2 + 3 * 5, 3));
    EXPECT_EQ(probe.cursor(), 0x40);
    // Copy after the size shrank reads only below it.
    probe.select(0, 0x40);
    mem.bytes.resize(4);
    pressStandard(&edit, QKeySequence::Copy);
    EXPECT_EQ(clipboard().size(), 8);
    (void)grabEdit(edit);
    // A far offset is clamped.
    edit.goToOffset(0x100, false);
    EXPECT_EQ(probe.cursor(), 8);
}

TEST(HexEdit, OverVideoMemory)
{
    FakeFrontend host;
    vdlpTMS99XXA vdp(AString("VDP"), nullptr, 0, 0);
    HexEdit edit(nullptr, vdp.block(AString("VRAM")));
    shape(edit, 76, 6);
    HexEditProbe probe(edit);
    EXPECT_EQ(probe.addressDigits(), 4);
    auto readPort = [&](uint16_t address) {
        vdp.writeControl(uint8_t(address));
        vdp.writeControl(uint8_t(address >> 8) & 0x3F);
        return vdp.readData();
    };
    edit.goToOffset(0x100, false);
    for (char c : {'1', '2', 'a', 'b'})
        QTest::keyClick(&edit, c);
    EXPECT_EQ(readPort(0x100), 0x12);
    EXPECT_EQ(readPort(0x101), 0xAB);
    // A paste at the last two bytes writes two bytes and nothing beyond.
    const uint8_t before0 = readPort(0x3FFE);
    edit.goToOffset(0x3FFE, false);
    setClipboard("deadbeef");
    pressStandard(&edit, QKeySequence::Paste);
    EXPECT_EQ(readPort(0x3FFE), 0xDE);
    EXPECT_EQ(readPort(0x3FFF), 0xAD);
    edit.undoStack->undo();
    EXPECT_EQ(readPort(0x3FFE), before0);
    EXPECT_EQ(readPort(0x3FFF), 0x00);
    edit.goToOffset(0xF8, false);
    edit.verticalScrollBar()->setValue(0xF);
    // The cursor bar under byte 0xF8's high digit, when the editor has the focus.
    probe.blinkTimer().stop();
    probe.cursorShown() = true;
    edit.setFocus();
    ASSERT_TRUE(edit.hasFocus());
    EXPECT_TRUE(golden::matches(grabEdit(edit), "hex_edit_vram", 0x62ffd56cfc0580cbull));
}

// Keys, pastes, mouse presses, undo and redo in a random order while the data
// grows and shrinks: the recording access fails the test on any access
// outside the data.
TEST(HexEdit, RandomSessionStaysInsideTheData)
{
    Memory mem(0x40);
    HexEdit edit(nullptr, mem.accessor());
    shape(edit, 80, 4);
    HexEditProbe probe(edit);
    const QKeySequence::StandardKey keys[] = {
        QKeySequence::MoveToNextChar,    QKeySequence::SelectPreviousChar, QKeySequence::MoveToEndOfLine,
        QKeySequence::SelectNextLine,    QKeySequence::MoveToNextPage,     QKeySequence::SelectEndOfDocument,
        QKeySequence::MoveToStartOfDocument, QKeySequence::SelectAll,      QKeySequence::Copy,
        QKeySequence::Paste,
    };
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int step = 0; step < 600; ++step) {
        switch (next() % 9) {
        case 0:
            mem.bytes.resize(next() % 0x60);
            break;
        case 1:
            pressStandard(&edit, keys[next() % (sizeof keys / sizeof keys[0])]);
            break;
        case 2:
            setClipboard(next() % 2 ? QStringLiteral("0123456789abcdef0011") : QStringLiteral("xyzw"));
            probe.hexSide() = next() % 2;
            pressStandard(&edit, QKeySequence::Paste);
            break;
        case 3:
            QTest::keyClick(&edit, "0a7zF"[next() % 5]);
            break;
        case 4:
            if (edit.undoStack->canUndo())
                edit.undoStack->undo();
            break;
        case 5:
            if (edit.undoStack->canRedo())
                edit.undoStack->redo();
            break;
        case 6:
            QTest::mousePress(probe.view(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(int(next() % 640), int(next() % 68)));
            break;
        case 7:
            edit.goToOffset(next() % 0x80, next() % 2);
            break;
        default:
            (void)grabEdit(edit);
            break;
        }
    }
}
