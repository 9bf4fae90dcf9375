// The text view's input: placing and clamping, selecting, keys from the
// platform's bindings, copy, the link jump, zoom and the context menu.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "editory_rig.h"
#include "fake_frontend.h"
#include "vdlp_tms99xxa.h"

namespace {

// The first binding of a standard key on this platform, sent to the view.
bool pressStandard(QWidget *w, QKeySequence::StandardKey key)
{
    // Returns false when the platform binds nothing to the key, so tests that need the key wrap
    // the call in ASSERT_TRUE and stop there.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    if (bindings.isEmpty())
        return false;
    // Only the first key of the first binding is sent, as one int that holds both the key code and
    // the modifier bits.
    const int k = bindings.first()[0];
    // The masks split that int: for a binding such as Ctrl+C, k is ControlModifier plus Key_C, and
    // this line keeps only Key_C.
    const Qt::Key code = Qt::Key(k & ~int(Qt::KeyboardModifierMask));
    const Qt::KeyboardModifiers mods = Qt::KeyboardModifiers(k & int(Qt::KeyboardModifierMask));
    QTest::keyClick(w, code, mods);
    return true;
}

// The centre of the left or right half of a text cell.
QPoint cellPoint(InteractiveProbe &probe, int64_t column, int64_t line, bool rightHalf = false)
{
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    // The left-half point is one pixel into the cell. The right-half point is one pixel past its
    // middle: with cw 8 and column 2 that gives x 17 and x 21. The y value is the line's vertical
    // centre.
    return QPoint(int(column * cw + (rightHalf ? cw / 2 + 1 : 1)), int(line * lh + lh / 2));
}

void doubleClickAt(QWidget *viewport, QPoint pos)
{
    // The event is built by hand and sent synchronously, so the checks that follow already see its
    // effect. The global point comes from mapToGlobal so both positions agree.
    QMouseEvent e(QEvent::MouseButtonDblClick, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

void wheel(QWidget *viewport, int delta, Qt::KeyboardModifiers mods)
{
    const QPoint pos(5, 5);
    // A vertical angle delta of 120 is one wheel notch. The modifiers decide whether the view
    // zooms or scrolls.
    QWheelEvent e(QPointF(pos), QPointF(viewport->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
}

QString clipboardText()
{
    // Reads the main clipboard and not the selection buffer.
    return QApplication::clipboard()->text(QClipboard::Clipboard);
}

void setSentinel()
{
    // A known text lets a test tell a copy that left the clipboard alone from one that wrote an
    // empty string.
    QApplication::clipboard()->setText(QStringLiteral("sentinel"), QClipboard::Clipboard);
}

TableModel textModel(const QStringList &lines)
{
    // One single-row record per string, each holding one text cell made from the UTF-8 bytes.
    TableModel m;
    for (const QString &l : lines)
        m.add({textCell(l.toUtf8().constData())});
    return m;
}

} // namespace

TEST(InteractiveInput, PressPlacesAndClamps)
{
    TableModel model = textModel({"abcdef", "ab", "abcdefghij"});
    Interactive view(nullptr, &model);
    shapeView(view, 40, 10);
    InteractiveProbe probe(view);
    (void)grabView(view); // measures the widest record: 10 columns
    // The three lines are 6, 2 and 10 characters wide, so the paint measures 10.
    ASSERT_EQ(probe.measuredWidth(), 10);
    QWidget *vp = probe.viewport();
    struct Case
    {
        const char *what;
        QPoint pos;
        // The cursor is clamped to the data, while the mouse position is kept raw, as the last two
        // cases show.
        int64_t column, line;      // cursor
        int64_t mouseColumn, mouseLine;
    };
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    // At y = 7*lh + 2 the mouse line is 7 but the cursor stops at the last line, 2. At 30 columns
    // the cursor stops at the measured width, 10, while the mouse column stays 30.
    const std::vector<Case> cases = {
        {"left half of column 2", cellPoint(probe, 2, 0), 2, 0, 2, 0},
        {"right half of column 2", cellPoint(probe, 2, 0, true), 3, 0, 3, 0},
        {"exact half rounds up", QPoint(2 * cw + cw / 2, 1), 3, 0, 3, 0},
        {"below the last line", QPoint(cw, 7 * lh + 2), 1, 2, 1, 7},
        {"right of the longest line", QPoint(30 * cw, lh + 2), 10, 1, 30, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, c.pos);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, c.pos);
        // Each press collapses the anchor and head onto the new cursor and hides the blinking
        // cursor.
        EXPECT_EQ(probe.cursorColumn(), c.column);
        EXPECT_EQ(probe.cursorLine(), c.line);
        EXPECT_EQ(probe.mouseColumn(), c.mouseColumn);
        EXPECT_EQ(probe.mouseLine(), c.mouseLine);
        EXPECT_EQ(probe.anchorColumn(), c.column);
        EXPECT_EQ(probe.headLine(), c.line);
        EXPECT_FALSE(probe.cursorVisible());
    }
    // The cursor cell follows the placement.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(probe, 1, 1));
    EXPECT_EQ(probe.cursorCell().content.toString(), AString("ab"));
    // The model's own column count wins over the measured width.
    model.cols = 4;
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(30 * cw, 2));
    EXPECT_EQ(probe.cursorColumn(), 4);

    TableModel empty;
    Interactive none(nullptr, &empty);
    shapeView(none, 10, 5);
    InteractiveProbe np(none);
    QTest::mousePress(np.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3 * cw, 3 * lh));
    EXPECT_EQ(np.cursorLine(), 0);
    EXPECT_EQ(np.cursorColumn(), 0);
    EXPECT_TRUE(np.cursorCell().content.isNone());
}

TEST(InteractiveInput, DragSelectsAndCopies)
{
    TableModel model = textModel({"0123456789", "abcdefghij", "ABCDEFGHIJ"});
    model.cols = 10;
    Interactive view(nullptr, &model);
    shapeView(view, 20, 5);
    InteractiveProbe probe(view);
    QWidget *vp = probe.viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(probe, 3, 0));
    QMouseEvent move(QEvent::MouseMove, cellPoint(probe, 5, 2), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(probe.anchorLine(), 0);
    EXPECT_EQ(probe.anchorColumn(), 3);
    EXPECT_EQ(probe.headLine(), 2);
    EXPECT_EQ(probe.headColumn(), 5);
    setSentinel();
    view.copySelection();
    EXPECT_EQ(clipboardText(), "3456789\nabcdefghij\nABCDE");
    // A move without the button changes nothing of the selection.
    QMouseEvent hover(QEvent::MouseMove, cellPoint(probe, 9, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Without a held button the move only updates the mouse position.
    QApplication::sendEvent(vp, &hover);
    EXPECT_EQ(probe.headColumn(), 5);
    EXPECT_EQ(probe.mouseColumn(), 9);
}

TEST(InteractiveInput, CopySpans)
{
    TableModel model;
    model.add({textCell("ab"), blankCell(3), textCell("cd")});                  // "ab   cd"
    // The expected text has five spaces between "xyz" and "!" even though the run is given as -8.
    model.add({blankCell(2), textCell("xyz"), blankCell(-8), textCell("!")});   // "  xyz     !"
    interactiveCell pic;
    pic.content = AVariant(AData("\0\0\0\0", 4));
    pic.attributes = AVariant(attrs({{"count", AVariant(2)}}));
    model.add({textCell("p"), pic, textCell("q")});                              // "p..q"
    model.add({textCell("two rows")}, 0, 2);
    Interactive view(nullptr, &model);
    shapeView(view, 20, 8);
    InteractiveProbe probe(view);
    struct Case
    {
        int64_t al, ac, hl, hc;
        const char *text; // nullptr: the clipboard is left alone
    };
    const std::vector<Case> cases = {
        {0, 1, 0, 6, "b   c"},
        {0, 6, 0, 1, "b   c"},                  // ends in either order
        {0, 4, 1, 4, " cd\n  xy"},
        {0, 0, 2, 9, "ab   cd\n  xyz     !\npq"}, // three lines, no line feed at the end; pictures give nothing
        {2, 1, 2, 3, nullptr},                   // only the picture's columns: nothing
        {0, 3, 0, 3, nullptr},                   // empty selection
        {3, 0, 4, 3, "two rows\ntwo"},          // a record of two rows, once per row
        {5, 0, 6, 4, nullptr},                   // no records: one line feed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.al) + ":" + std::to_string(c.ac) + "-" + std::to_string(c.hl) + ":"
                     + std::to_string(c.hc));
        setSentinel();
        probe.select(c.al, c.ac, c.hl, c.hc);
        view.copySelection();
        if (c.text)
            EXPECT_EQ(clipboardText(), QString::fromUtf8(c.text));
        else if (c.al == 5)
            EXPECT_EQ(clipboardText(), "\n");
        else
            EXPECT_EQ(clipboardText(), "sentinel");
    }
}

TEST(InteractiveInput, DoubleClickSelectsAToken)
{
    TableModel model;
    interactiveCell pic;
    pic.content = AVariant(AData("\0\0\0\0", 4));
    pic.attributes = AVariant(attrs({{"count", AVariant(3)}}));
    // Only the second cell carries attributes. Its letters "abc" sit at columns 6 to 8 inside the
    // piece at 4 to 9.
    model.add({textCell("abcd"), textCell("  abc ", AVariant(int64_t(0x10)))}); // piece at 4..9
    model.add({textCell("abcd"), textCell("  abc ")});                          // no attributes
    model.add({blankCell(12)});
    model.add({textCell("ab"), pic, textCell("   ", AVariant(int64_t(1)))});     // picture 2..4, spaces 5..7
    Interactive view(nullptr, &model);
    shapeView(view, 20, 6);
    InteractiveProbe probe(view);
    QWidget *vp = probe.viewport();
    struct Case
    {
        int64_t column, line;
        int64_t anchor, head;
    };
    // Anchor and head bound the token with an exclusive head: the letters at 6, 7 and 8 give 6 and
    // 9. A picture at 2 to 4 gives 2 and 5.
    const std::vector<Case> cases = {
        {7, 0, 6, 9}, // the letters only
        {4, 0, 6, 9}, // "abcd" covers column 4 too, but has no attributes
        {7, 1, 7, 7}, // without attributes: collapsed at the cursor
        {5, 2, 5, 5}, // a blank run never decides
        {3, 3, 2, 5}, // a picture: its columns
        {6, 3, 5, 5}, // only white space: both at the piece's start
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.line));
        // A double click leaves the cursor where it was clicked and keeps the selection on that
        // line.
        doubleClickAt(vp, cellPoint(probe, c.column, c.line));
        EXPECT_EQ(probe.cursorColumn(), c.column);
        EXPECT_EQ(probe.cursorLine(), c.line);
        EXPECT_EQ(probe.anchorColumn(), c.anchor);
        EXPECT_EQ(probe.headColumn(), c.head);
        EXPECT_EQ(probe.anchorLine(), c.line);
        EXPECT_EQ(probe.headLine(), c.line);
    }
}

TEST(InteractiveInput, ControlClickFollowsALink)
{
    TableModel model;
    // 1000 lines with only two records, so every line past 1 is empty.
    model.lines = 1000;
    // Every line is a record of its own; line 0 links to 500, line 1 has a text link.
    model.add({blankCell(3), textCell("go", AVariant(), AVariant(int64_t(500)))});
    model.add({blankCell(3), textCell("no", AVariant(), AVariant(AString("500")))});
    Interactive view(nullptr, &model);
    shapeView(view, 20, 40);
    InteractiveProbe probe(view);
    (void)grabView(view);
    // 1000 lines less a 40-line view gives a scroll maximum of 960.
    ASSERT_EQ(view.verticalScrollBar()->maximum(), 960);
    QWidget *vp = probe.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellPoint(probe, 4, 1));
    EXPECT_EQ(probe.cursorLine(), 1); // a text link does not jump
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellPoint(probe, 4, 0));
    EXPECT_EQ(probe.cursorLine(), 0); // no jump without Control
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellPoint(probe, 4, 0));
    // The jump puts the target 20 lines below the top: 500 - 20 = 480, the middle of a 40-line
    // view. The cursor keeps the clicked column.
    EXPECT_EQ(probe.topLine(), 480);
    EXPECT_EQ(view.verticalScrollBar()->value(), 480);
    EXPECT_EQ(probe.cursorLine(), 500);
    EXPECT_EQ(probe.cursorColumn(), 4);
    EXPECT_EQ(probe.anchorLine(), 500);
    // A line already inside the view does not scroll it.
    view.goToLine(490);
    EXPECT_EQ(view.verticalScrollBar()->value(), 480);
    EXPECT_EQ(probe.cursorLine(), 490);
    // A negative line is ignored and the cursor stays on 490.
    view.goToLine(-3);
    EXPECT_EQ(probe.cursorLine(), 490);
    // 990 - 20 = 970 is past the maximum, so the top stops at 960.
    view.goToLine(990); // near the end: the top stops at the maximum
    EXPECT_EQ(view.verticalScrollBar()->value(), 960);
    EXPECT_EQ(probe.topLine(), 960);
}

TEST(InteractiveInput, Keys)
{
    // Each line is "line NNN", 8 characters, and cols is 8, so End goes to column 8, just past the
    // text.
    TableModel model;
    for (int i = 0; i < 100; ++i)
        model.add({textCell(QString("line %1").arg(i, 3, 10, QChar('0')).toUtf8().constData())});
    model.cols = 8;
    Interactive view(nullptr, &model);
    shapeView(view, 20, 10);
    InteractiveProbe probe(view);
    struct Case
    {
        QKeySequence::StandardKey key;
        int64_t fromLine, fromColumn;
        int64_t line, column;
        bool selecting;
    };
    const std::vector<Case> cases = {
        {QKeySequence::MoveToNextChar, 5, 2, 5, 3, false},
        {QKeySequence::MoveToPreviousChar, 5, 0, 5, 0, false},     // clamped
        {QKeySequence::MoveToEndOfLine, 5, 2, 5, 8, false},
        {QKeySequence::MoveToStartOfLine, 5, 2, 5, 0, false},
        {QKeySequence::MoveToNextLine, 99, 2, 99, 2, false},       // clamped
        {QKeySequence::MoveToPreviousLine, 5, 2, 4, 2, false},
        {QKeySequence::MoveToNextPage, 5, 2, 14, 2, false},        // V - 1 = 9
        {QKeySequence::MoveToPreviousPage, 5, 2, 0, 2, false},
        {QKeySequence::MoveToEndOfDocument, 5, 2, 99, 8, false},
        {QKeySequence::MoveToStartOfDocument, 5, 2, 0, 0, false},
        {QKeySequence::SelectNextPage, 5, 2, 14, 2, true},
        {QKeySequence::SelectPreviousChar, 5, 2, 5, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.key));
        // Column comes first, then line. Clearing cursorVisible lets the check below prove that
        // each key shows the cursor again.
        view.setCursorPosition(c.fromColumn, c.fromLine);
        probe.cursorVisible() = false;
        ASSERT_TRUE(pressStandard(&view, c.key));
        EXPECT_EQ(probe.cursorLine(), c.line);
        EXPECT_EQ(probe.cursorColumn(), c.column);
        EXPECT_EQ(probe.headLine(), c.line);
        EXPECT_EQ(probe.headColumn(), c.column);
        // The Select keys leave the anchor at the starting position; the Move keys bring it along
        // with the head.
        EXPECT_EQ(probe.anchorLine(), c.selecting ? c.fromLine : c.line);
        EXPECT_EQ(probe.anchorColumn(), c.selecting ? c.fromColumn : c.column);
        EXPECT_TRUE(probe.cursorVisible());
        // Scrolled into view.
        EXPECT_LE(probe.topLine(), c.line);
        EXPECT_GT(probe.topLine() + 10, c.line);
        EXPECT_EQ(view.verticalScrollBar()->value(), probe.topLine());
        // Columns 0 to 7 fall in the single text cell; column 8 is past it.
        if (c.column < 8) {
            EXPECT_EQ(probe.cursorCell().content.toString(),
                      AString(QString("line %1").arg(c.line, 3, 10, QChar('0')).toUtf8().constData()));
        } else {
            EXPECT_TRUE(probe.cursorCell().content.isNone()); // past the text
        }
    }

    // SelectAll does not move the cursor; Copy then copies every line in full.
    view.setCursorPosition(3, 7);
    ASSERT_TRUE(pressStandard(&view, QKeySequence::SelectAll));
    EXPECT_EQ(probe.cursorLine(), 7);
    EXPECT_EQ(probe.cursorColumn(), 3);
    EXPECT_EQ(probe.anchorLine(), 0);
    EXPECT_EQ(probe.anchorColumn(), 0);
    EXPECT_EQ(probe.headLine(), 99);
    EXPECT_EQ(probe.headColumn(), 8);
    setSentinel();
    ASSERT_TRUE(pressStandard(&view, QKeySequence::Copy));
    QStringList expected;
    for (int i = 0; i < 100; ++i)
        expected << QString("line %1").arg(i, 3, 10, QChar('0'));
    // Every line in full, joined by line feeds with none after the last.
    EXPECT_EQ(clipboardText(), expected.join('\n'));

    // Shift+Left and Shift+Right over the same columns copy the same text.
    view.setCursorPosition(6, 3);
    for (int i = 0; i < 4; ++i)
        pressStandard(&view, QKeySequence::SelectPreviousChar);
    view.copySelection();
    const QString leftward = clipboardText();
    view.setCursorPosition(2, 3);
    for (int i = 0; i < 4; ++i)
        pressStandard(&view, QKeySequence::SelectNextChar);
    view.copySelection();
    EXPECT_EQ(leftward, "ne 0");
    EXPECT_EQ(clipboardText(), leftward);

    // Other keys only take the modifiers.
    view.setCursorPosition(2, 3);
    // Alt+X has no movement binding, so the cursor stays and the view only records the modifiers.
    QTest::keyPress(&view, Qt::Key_X, Qt::AltModifier);
    EXPECT_EQ(probe.cursorColumn(), 2);
    EXPECT_EQ(probe.modifiers(), uint32_t(Qt::AltModifier));
}

TEST(InteractiveInput, ReleasingControlEndsTheLinkLook)
{
    TableModel model;
    // A link attribute on wide letters gives many coloured pixels to count.
    model.add({textCell("WWWW", AVariant(), AVariant(int64_t(0)))});
    model.add({blankCell(1)});
    Interactive view(nullptr, &model);
    shapeView(view, 10, 3);
    InteractiveProbe probe(view);
    probe.cursorLine() = 1;
    auto blue = [&] {
        const QImage img = grabView(view);
        int n = 0;
        for (int y = 0; y < probe.lineHeight(); ++y)
            for (int x = 0; x < 4 * probe.charWidth(); ++x)
                n += QColor(img.pixel(x, y)) == QColor(0, 0, 255);
        return n;
    };
    // The key is Shift, but the Control modifier alone turns on the blue link look.
    QTest::keyPress(&view, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_GT(blue(), 20);
    // Releasing Control while Shift is still held clears the link look.
    QTest::keyRelease(&view, Qt::Key_Control, Qt::ShiftModifier);
    EXPECT_EQ(blue(), 0);
}

TEST(InteractiveInput, WheelZoomAndContextMenu)
{
    TableModel model = textModel({"abc"});
    Interactive view(nullptr, &model);
    shapeView(view, 10, 3);
    InteractiveProbe probe(view);
    QWidget *vp = probe.viewport();
    // The character width at the starting size, used as the reference for the bounds below.
    const int w10 = probe.charWidth();
    wheel(vp, 120, Qt::ControlModifier);
    // One Control notch up gives 11 points in a bold font, with the character width measured again
    // from the new font.
    EXPECT_EQ(vp->font().pointSize(), 11);
    EXPECT_EQ(vp->font().weight(), 75);
    EXPECT_EQ(probe.charWidth(), QFontMetrics(vp->font()).horizontalAdvance('W'));
    // 31 more notches up stop at 30 points.
    for (int i = 0; i < 30; ++i)
        wheel(vp, 120, Qt::ControlModifier);
    EXPECT_EQ(vp->font().pointSize(), 30);
    EXPECT_GT(probe.charWidth(), w10 * 2);
    // 40 notches down stop at 5 points, and the line height is measured again as well.
    for (int i = 0; i < 40; ++i)
        wheel(vp, -120, Qt::ControlModifier);
    EXPECT_EQ(vp->font().pointSize(), 5);
    EXPECT_LT(probe.charWidth(), w10);
    EXPECT_EQ(probe.lineHeight(), QFontMetrics(vp->font()).height());
    // Without Control the wheel does not zoom.
    wheel(vp, -120, Qt::NoModifier);
    EXPECT_EQ(vp->font().pointSize(), 5);

    QSignalSpy spy(&view, &Interactive::signalContextMenu);
    // The local point (4, 4) and the global point (321, 654) differ, so the signal can be checked
    // for carrying the global one.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(4, 4), QPoint(321, 654));
    QApplication::sendEvent(vp, &menu);
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the view itself and the global point, and the event is accepted.
    EXPECT_EQ(spy.at(0).at(0).value<QWidget *>(), &view);
    EXPECT_EQ(spy.at(0).at(1).toPoint(), QPoint(321, 654));
    EXPECT_TRUE(menu.isAccepted());
}

namespace {

// The video chip's VRAM as lines of 16 hex bytes, read through the block accessor.
class VramLines : public AEditory
{
public:
    explicit VramLines(deviceBlockAccessor a) : access(a) {}
    deviceBlockAccessor access;
    editoryLine rec;
    // Two digits for each of 16 bytes plus a separating space, without a trailing one: 16*3 - 1 =
    // 47.
    int64_t columnCount() override { return 16 * 3 - 1; }
    // Operation 0 gives the size, rounded up to whole lines of 16: the test expects 1024 lines,
    // which is what 0x4000 bytes gives.
    int64_t lineCount() override { return (access.callWithData(0, 0, 0) + 15) / 16; }
    const editoryLine *line(int64_t n) override
    {
        // Lines outside 0..lineCount-1 get no record.
        if (n < 0 || n >= lineCount())
            return nullptr;
        // The record is a member that each call refills, so the returned pointer holds only until
        // the next call.
        rec.first = n;
        rec.rows = 1;
        rec.cells.clear(false);
        QStringList bytes;
        for (int64_t i = n * 16; i < n * 16 + 16; ++i)
            bytes << QString("%1").arg(access.callWithData(1, uint64_t(i), 0), 2, 16, QChar('0'));
        interactiveCell c;
        c.content = AVariant(AString(bytes.join(' ')));
        rec.cells.append(c);
        return &rec;
    }
};

} // namespace

TEST(InteractiveInput, CopiesDeviceMemory)
{
    FakeFrontend host;
    vdlpTMS99XXA vdp(AString("VDP"), nullptr, 0, 0);
    VramLines model(vdp.block(AString("VRAM")));
    Interactive view(nullptr, &model);
    shapeView(view, 50, 4);
    // The low address byte goes first, then the high byte with 0x40 set for a write.
    vdp.writeControl(0x10);
    vdp.writeControl(0x40 | 0x3F); // write address 0x3F10: the last line but one
    // The expected line shows the three bytes at consecutive addresses, 0x3F10 to 0x3F12.
    for (int i = 0; i < 3; ++i)
        vdp.writeData(uint8_t(0xC0 + i));
    ASSERT_TRUE(pressStandard(&view, QKeySequence::SelectAll));
    ASSERT_TRUE(pressStandard(&view, QKeySequence::Copy));
    const QStringList lines = clipboardText().split('\n');
    // Select all and copy read every VRAM line through the accessor, one text line per record.
    ASSERT_EQ(lines.size(), 1024);
    EXPECT_EQ(lines[0x3F1], "c0 c1 c2 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[0], "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

// Odd records (no rows, huge and negative runs, pictures without pixels,
// markers far away) under a random stream of presses, drags, keys, zoom and
// paints: nothing hangs and the sanitizers stay quiet.
TEST(InteractiveInput, RandomSessionOverOddRecords)
{
    TableModel model;
    interactiveCell shortPic;
    shortPic.content = AVariant(AData("\x01\x02\x03", 3));
    shortPic.attributes = AVariant(attrs({{"count", AVariant(3)}, {"w", AVariant(100)}, {"h", AVariant(100)}}));
    // A run of 2^62 columns, which pushes the later cell far to the right.
    interactiveCell hugeRun = blankCell(int64_t(1) << 62, AVariant(0x123456));
    // The most negative run that can still be negated without overflow.
    interactiveCell negRun = blankCell(INT64_MIN + 1);
    interactiveCell realTab = tabCell(-1e30L);
    // A record of zero rows, with a negative link.
    model.add({textCell("zero rows", AVariant(int64_t(5)), AVariant(int64_t(-4)))}, 0, 0);
    model.add({negRun, textCell("x"), realTab, shortPic}, 0xFF, -3);
    model.add({hugeRun, textCell("far")});
    // A blank piece whose link is the largest line number.
    model.add({textCell("  ", AVariant(int64_t(1)), AVariant(int64_t(INT64_MAX)))}, 0, 4);
    model.lines = 5000;
    interactiveLine far;
    far.kind = 0;
    far.line = 2;
    // A marker whose line and column range reach toward both ends of int64.
    far.line2 = INT64_MAX;
    far.col0 = INT64_MIN / 2;
    far.col1 = INT64_MAX / 2;
    model.marks.append(far);
    interactiveLine sq;
    sq.kind = 2;
    sq.line = -100000000000LL;
    model.marks.append(sq);
    model.hasMarks = true;
    Interactive view(nullptr, &model);
    shapeView(view, 30, 6);
    InteractiveProbe probe(view);
    QWidget *vp = probe.viewport();
    const QKeySequence::StandardKey keys[] = {
        QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectPreviousPage, QKeySequence::MoveToNextLine, QKeySequence::SelectEndOfLine,
    };
    // A fixed seed gives the same sequence of steps on every run. Shifting right by 8 drops the
    // low bits, which cycle quickly in this kind of generator.
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int step = 0; step < 300; ++step) {
        // Points run from -20 to 279 across and -10 to 119 down, so some fall outside the
        // viewport.
        const QPoint at(int(next() % 300) - 20, int(next() % 130) - 10);
        switch (next() % 7) {
        case 0:
            QTest::mouseClick(vp, Qt::LeftButton, next() % 2 ? Qt::ControlModifier : Qt::NoModifier, at);
            break;
        case 1: {
            QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
            break;
        }
        case 2:
            doubleClickAt(vp, at);
            break;
        case 3:
            // Keys are picked from the list above using the generator's next value.
            pressStandard(&view, keys[next() % (sizeof keys / sizeof keys[0])]);
            break;
        case 4:
            // Zoom steps either way, so the font bounds at 5 and 30 are hit repeatedly.
            wheel(vp, next() % 2 ? 120 : -120, Qt::ControlModifier);
            break;
        case 5:
            // Targets run from -100 to 5899, past both ends of the 5000 lines. Negative ones are
            // ignored, as shown in the link test.
            view.goToLine(int64_t(next() % 6000) - 100);
            break;
        default:
            (void)grabView(view);
            break;
        }
    }
    // goToLine places without clamping; nothing ever places the cursor above line 0.
    EXPECT_GE(probe.cursorLine(), 0);
}
