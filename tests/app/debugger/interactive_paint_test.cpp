// The line and log models, the cell layout, and the text view's painting.
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editory_rig.h"
#include "fake_frontend.h"
#include "golden.h"
#include "vdlp_tms99xxa.h"

namespace {

QColor at(const QImage &img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// A model with a million numbered lines that counts the records asked for.
class CountingModel : public AEditory
{
public:
    int64_t count = 1000000;
    int calls = 0;
    editoryLine rec;
    int64_t lineCount() override { return count; }
    const editoryLine *line(int64_t n) override
    {
        ++calls;
        if (n < 0 || n >= count)
            return nullptr;
        rec.first = n;
        rec.rows = 1;
        rec.cells.clear(false);
        interactiveCell c;
        c.content = AVariant(AString(QString::number(n).toUtf8().constData()));
        rec.cells.append(c);
        return &rec;
    }
};

void saveDiff(const QImage &a, const QImage &b, const char *name)
{
    if (a.size() != b.size())
        return;
    QImage d(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            d.setPixel(x, y, a.pixel(x, y) == b.pixel(x, y) ? 0xff000000u : 0xffff00ffu);
    golden::writeCandidate(d, std::string(name) + "-diff");
}

// Compares with the golden. On a mismatch a diff image (magenta where the
// pixels differ) is written beside the candidate, against the picture that was
// checked by eye (kept in data/golden) or, failing that, the caller's reference.
::testing::AssertionResult matchesGolden(const QImage &img, const char *name, uint64_t hash,
                                         const QImage &reference = QImage())
{
    ::testing::AssertionResult r = golden::matches(img, name, hash);
    if (r)
        return r;
    QImage checked(QStringLiteral(MARLITH_DEBUGGER_DATA "/golden/") + name + QStringLiteral(".png"));
    if (!checked.isNull() && golden::pixelHash(checked) == hash)
        saveDiff(img.convertToFormat(QImage::Format_RGB32), checked.convertToFormat(QImage::Format_RGB32), name);
    else if (!reference.isNull())
        saveDiff(img, reference, name);
    return r;
}

} // namespace

TEST(LogEditory, Ring)
{
    AEditory base;
    EXPECT_EQ(base.columnCount(), -1);
    EXPECT_EQ(base.lineCount(), 0);
    EXPECT_EQ(base.background(), 0u);
    EXPECT_EQ(base.textColor(), 0u);
    EXPECT_EQ(base.line(0), nullptr);
    EXPECT_EQ(base.markers(0, 10), nullptr);

    logEditory fresh(4);
    EXPECT_EQ(fresh.size, 5);
    EXPECT_EQ(fresh.lineCount(), 0);
    EXPECT_EQ(fresh.line(0), nullptr);
    EXPECT_EQ(fresh.columnCount(), -1);
    EXPECT_EQ(fresh.markers(0, 1), nullptr);

    // Capacity 4, read 3, write 1: lines 0..2 are slots 3, 4, 0.
    logEditory log(4);
    for (int i = 0; i < 5; ++i) {
        log.entries[i].text = AString(QString("slot%1").arg(i));
        log.entries[i].color = uint32_t(i * 0x10);
    }
    log.readIndex = 3;
    log.writeIndex = 1;
    EXPECT_EQ(log.lineCount(), 3);
    const int slotOf[3] = {3, 4, 0};
    for (int n = 0; n < 3; ++n) {
        const editoryLine *rec = log.line(n);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec, &log.current);
        EXPECT_EQ(rec->first, n);
        EXPECT_EQ(rec->rows, 1);
        ASSERT_EQ(rec->cells.length(), 1);
        EXPECT_EQ(rec->cells.at(0).content.toString(), AString(QString("slot%1").arg(slotOf[n])));
        EXPECT_EQ(rec->fill, uint32_t(slotOf[n] * 0x10));
        EXPECT_TRUE(rec->cells.at(0).link.isNone());
        EXPECT_TRUE(rec->cells.at(0).attributes.isNone());
    }
    EXPECT_EQ(log.line(3), nullptr);
    EXPECT_EQ(log.line(-1), nullptr);
    EXPECT_EQ(log.line(INT64_MIN), nullptr);

    // A caller holding a share of the cells keeps them; the record starts afresh.
    const ATArray<interactiveCell> held = log.line(0)->cells;
    const editoryLine *again = log.line(1);
    EXPECT_EQ(again->cells.length(), 1);
    EXPECT_EQ(held.length(), 1);
    EXPECT_EQ(held.at(0).content.toString(), AString("slot3"));

    logEditory none(0);
    EXPECT_EQ(none.size, 1);
    none.append(AString("lost"));
    EXPECT_EQ(none.lineCount(), 0);
    EXPECT_EQ(none.line(0), nullptr);
}

TEST(LogEditory, AppendDropsTheOldestWhenFull)
{
    logEditory log(3);
    log.append(AString("a"), 0);
    log.append(AString("b"), 0xFF);
    EXPECT_EQ(log.lineCount(), 2);
    log.append(AString("c"));
    log.append(AString("d"));
    log.append(AString("e"));
    EXPECT_EQ(log.lineCount(), 3);
    QStringList texts;
    for (int n = 0; n < 3; ++n)
        texts << log.line(n)->cells.at(0).content.toString().toQString();
    EXPECT_EQ(texts, QStringList({"c", "d", "e"}));
    for (int i = 0; i < 20; ++i)
        log.append(AString(QString::number(i)));
    EXPECT_EQ(log.lineCount(), 3);
    EXPECT_EQ(log.line(0)->cells.at(0).content.toString(), AString("17"));
    EXPECT_EQ(log.line(2)->cells.at(0).content.toString(), AString("19"));
}

TEST(CellLayout, Widths)
{
    AVariant::HashType pic4 = attrs({{"count", AVariant(4)}});
    interactiveCell picture;
    picture.content = AVariant(AData("\0\0\0\0", 4));
    picture.attributes = AVariant(pic4);
    interactiveCell bare;
    bare.content = AVariant(AData("\0\0\0\0", 4));
    interactiveCell none;
    interactiveCell flag;
    flag.content = AVariant(true);
    struct Case
    {
        const char *what;
        std::vector<interactiveCell> cells;
        std::vector<int64_t> widths;
    };
    const std::vector<Case> cases = {
        {"-8 pads a width-3 text", {textCell("abc"), blankCell(-8)}, {3, 5}},
        {"-20.0 from column 7", {textCell("abcdefg"), tabCell(-20.0L)}, {7, 13}},
        {"-2 after 3", {textCell("abc"), blankCell(-2)}, {3, 1}},
        {"negative first int", {blankCell(-8)}, {1}},
        {"negative first real", {tabCell(-20.0L)}, {1}},
        {"real rounds half up", {tabCell(2.5L)}, {3}},
        {"accented letter", {textCell("\xc3\xa9")}, {1}},
        {"outside the BMP", {textCell("\xf0\x9f\x98\x80")}, {2}},
        {"picture with count", {picture}, {4}},
        {"picture without count", {bare}, {0}},
        {"none between text and -8", {textCell("abc"), none, blankCell(-8)}, {3, 0, 5}},
        {"bool takes nothing", {flag, blankCell(-2)}, {0, 2}}, // not first; no previous: 2 - 0
        {"zero run then pad", {textCell("abcd"), blankCell(0), blankCell(-3)}, {4, 0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        interactiveCellLayout layout;
        std::vector<int64_t> got;
        for (const interactiveCell &cell : c.cells) {
            int64_t w = -1;
            layout.next(cell, &w);
            got.push_back(w);
        }
        EXPECT_EQ(got, c.widths);
    }
}

TEST(CellLayout, CellAt)
{
    TableModel model;
    AVariant::HashType pic4 = attrs({{"count", AVariant(4)}});
    interactiveCell picture;
    picture.content = AVariant(AData("\0\0\0\0", 4));
    picture.attributes = AVariant(pic4);
    interactiveCell none;
    // columns: "ab" 0-1, a zero run (the previous cell for the pad), -5 -> 2-6,
    // none, picture 7-10, "x" 11
    model.add({textCell("ab", AVariant(1)), blankCell(0), blankCell(-5, AVariant(7)), none, picture,
               textCell("x")});
    Interactive view(nullptr, &model);
    struct Case
    {
        int64_t column;
        int kind; // 0 none, 1 text ab, 2 run, 3 picture, 4 text x
    };
    const std::vector<Case> cases = {{0, 1}, {1, 1}, {2, 2}, {6, 2}, {7, 3}, {10, 3}, {11, 4}, {12, 0}, {-1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        const interactiveCell cell = view.cellAt(c.column, 0);
        switch (c.kind) {
        case 0: EXPECT_TRUE(cell.content.isNone()); break;
        case 1: EXPECT_EQ(cell.content.toString(), AString("ab")); EXPECT_EQ(cell.attributes.toInt(), 1); break;
        case 2: EXPECT_EQ(cell.content.toInt(), -5); EXPECT_EQ(cell.attributes.toInt(), 7); break;
        case 3: EXPECT_EQ(cell.content.type, int(AVariant::Bytes)); break;
        default: EXPECT_EQ(cell.content.toString(), AString("x")); break;
        }
    }
    EXPECT_TRUE(view.cellAt(0, 1).content.isNone()); // no record
}

TEST(InteractiveView, Construction)
{
    TableModel model;
    Interactive view(nullptr, &model);
    InteractiveProbe probe(view);
    EXPECT_EQ(Interactive::staticMetaObject.method(Interactive::staticMetaObject.methodOffset()).methodSignature(),
              "signalContextMenu(QWidget*,QPoint)");
    EXPECT_EQ(Interactive::staticMetaObject.method(Interactive::staticMetaObject.methodOffset() + 1).methodSignature(),
              "updateCursor()");
    EXPECT_EQ(probe.viewport(), static_cast<QAbstractScrollArea &>(view).viewport());
    EXPECT_EQ(probe.viewport()->font().family(), "Courier");
    EXPECT_EQ(probe.viewport()->font().pointSize(), 10);
    EXPECT_EQ(probe.viewport()->font().weight(), 75);
    EXPECT_TRUE(QFontInfo(probe.viewport()->font()).fixedPitch());
    EXPECT_EQ(probe.charWidth(), QFontMetrics(probe.viewport()->font()).horizontalAdvance('W'));
    EXPECT_EQ(probe.charWidth(), 8);
    EXPECT_EQ(probe.lineHeight(), 17);
    // Text pieces stay on the column grid: n characters are n columns wide.
    const QFontMetricsF exact(probe.viewport()->font());
    EXPECT_EQ(exact.horizontalAdvance(QString(40, QLatin1Char('0'))), 40.0 * probe.charWidth());
    EXPECT_EQ(exact.horizontalAdvance(QString::fromUtf8("йцукенгшщз")), 10.0 * probe.charWidth());
    EXPECT_EQ(view.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(probe.viewport()->focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(probe.viewport()->hasMouseTracking());
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_FALSE(probe.cursorVisible());
    EXPECT_TRUE(probe.blinkTimer().isActive());
    EXPECT_EQ(probe.blinkTimer().interval(), 500);
    EXPECT_TRUE(probe.cursorCell().content.isNone());
    EXPECT_EQ(probe.measuredWidth(), 0);
}

// A paint-event recorder on the viewport: the rectangles that were repainted.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget *w) { w->installEventFilter(this); }
    std::vector<QRect> rects;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(e)->rect());
        return false;
    }
};

TEST(InteractiveView, CostPerPaint)
{
    CountingModel model;
    Interactive view(nullptr, &model);
    shapeView(view, 40, 40);
    InteractiveProbe probe(view);
    view.verticalScrollBar()->setValue(500000);
    model.calls = 0;
    (void)grabView(view);
    EXPECT_GE(model.calls, 40);
    EXPECT_LE(model.calls, 42);
    EXPECT_EQ(probe.topLine(), 500000);

    // A blink step repaints a 2 x 2 cell rectangle around the cursor.
    probe.blinkTimer().stop();
    PaintSpy spy(probe.viewport());
    probe.cursorColumn() = 5;
    probe.cursorLine() = 500003;
    QApplication::processEvents();
    spy.rects.clear();
    model.calls = 0;
    probe.blink();
    QApplication::processEvents();
    ASSERT_EQ(spy.rects.size(), 1u);
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    EXPECT_EQ(spy.rects[0], QRect(4 * cw, 3 * lh, 2 * cw, 2 * lh));
    // The walk starts at the top line and stops below the dirty rows: lines 0-4.
    EXPECT_EQ(model.calls, 5);
}

TEST(InteractiveView, ScrollRanges)
{
    CountingModel model;
    model.count = 1000;
    Interactive view(nullptr, &model);
    shapeView(view, 30, 40);
    (void)grabView(view);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 960);
    EXPECT_EQ(view.verticalScrollBar()->pageStep(), 40);
    EXPECT_EQ(view.horizontalScrollBar()->pageStep(), 30);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0); // "999" is 3 wide

    TableModel wide;
    wide.add({textCell("short")});
    for (int i = 0; i < 60; ++i)
        wide.add({textCell("x")});
    wide.add({textCell("a record of forty-five columns, far below....")});
    Interactive w(nullptr, &wide);
    shapeView(w, 20, 10);
    InteractiveProbe probe(w);
    (void)grabView(w);
    EXPECT_EQ(probe.measuredWidth(), 5);
    EXPECT_EQ(w.horizontalScrollBar()->maximum(), 0);
    w.verticalScrollBar()->setValue(60);
    (void)grabView(w);
    EXPECT_EQ(probe.measuredWidth(), 45);
    EXPECT_EQ(w.horizontalScrollBar()->maximum(), 25);
    w.verticalScrollBar()->setValue(0);
    (void)grabView(w);
    EXPECT_EQ(probe.measuredWidth(), 45); // never shrinks
    EXPECT_EQ(w.horizontalScrollBar()->maximum(), 25);
    wide.cols = 100;
    (void)grabView(w);
    EXPECT_EQ(w.horizontalScrollBar()->maximum(), 80);
}

TEST(InteractiveView, RecordColours)
{
    TableModel model;
    model.add({textCell("a"), blankCell(10)});                // 0: plain
    model.add({textCell("b"), blankCell(10)}, 0x00FF00);      // 1: own fill (green)
    model.add({textCell("c"), blankCell(3, AVariant(0xFF0000)), blankCell(4)}); // 2: blue run, plain run
    Interactive view(nullptr, &model);
    shapeView(view, 20, 5);
    InteractiveProbe probe(view);
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    const QColor base = view.palette().color(QPalette::Base);
    const QColor currentLine(160, 208, 208);

    // Cursor on line 0, empty selection: the current-line colour on line 0 only.
    QImage img = grabView(view);
    EXPECT_EQ(at(img, 5 * cw, lh / 2), currentLine);
    EXPECT_EQ(at(img, 5 * cw, lh + lh / 2), QColor(0, 255, 0));
    EXPECT_EQ(at(img, 2 * cw, 2 * lh + lh / 2), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 5 * cw, 2 * lh + lh / 2), base); // a run without attributes draws nothing
    EXPECT_EQ(at(img, 5 * cw, 4 * lh), base);          // below the records

    // The cursor on a record with its own fill: the fill wins.
    probe.cursorLine() = 1;
    img = grabView(view);
    EXPECT_EQ(at(img, 5 * cw, lh / 2), base);
    EXPECT_EQ(at(img, 5 * cw, lh + lh / 2), QColor(0, 255, 0));

    // A selection hides the current-line colour.
    probe.cursorLine() = 0;
    probe.select(3, 0, 3, 1);
    img = grabView(view);
    EXPECT_EQ(at(img, 5 * cw, lh / 2), base);
    probe.select(0, 0, 0, 0);

    // The model background, then the record fill.
    model.bg = 0x0000FF; // red
    img = grabView(view);
    EXPECT_EQ(at(img, 5 * cw, lh / 2), currentLine);
    EXPECT_EQ(at(img, 5 * cw, lh + lh / 2), QColor(0, 255, 0));
    EXPECT_EQ(at(img, 5 * cw, 2 * lh + lh / 2), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 5 * cw, 4 * lh), base);

    // A disabled view paints only its background.
    view.setEnabled(false);
    img = grabView(view);
    const QColor disabledBase = view.palette().color(QPalette::Disabled, QPalette::Base);
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            ASSERT_EQ(at(img, x, y), disabledBase) << x << "," << y;
}

TEST(InteractiveView, LinkLookAndSameTextMark)
{
    TableModel model;
    model.add({blankCell(2), textCell("WWWW", AVariant(), AVariant(int64_t(7))), blankCell(2),
               textCell("WWWW", AVariant(), AVariant(int64_t(9)))});
    model.add({textCell(" tok ", AVariant(0x000001)), blankCell(1), textCell("tok", AVariant(0x000001)),
               blankCell(1), textCell("tok")});
    model.lines = 2;
    Interactive view(nullptr, &model);
    shapeView(view, 20, 4);
    InteractiveProbe probe(view);
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    probe.cursorLine() = 3; // no current-line colour on the rows under test
    auto blueIn = [&](const QImage &img, int col0, int col1, int row) {
        int n = 0;
        for (int y = row * lh; y < (row + 1) * lh; ++y)
            for (int x = col0 * cw; x < col1 * cw; ++x)
                n += at(img, x, y) == QColor(0, 0, 255);
        return n;
    };
    QImage img = grabView(view);
    EXPECT_EQ(blueIn(img, 2, 6, 0), 0);
    // Control and Shift: every link blue and underlined.
    probe.modifiers() = Qt::ControlModifier | Qt::ShiftModifier;
    img = grabView(view);
    EXPECT_GT(blueIn(img, 2, 6, 0), 20);
    EXPECT_GT(blueIn(img, 8, 12, 0), 20);
    // The underline one pen width below the baseline (antialiased over two rows).
    const int underline = lh - probe.descent() + 1;
    EXPECT_EQ(at(img, 2 * cw + 1, underline).blue(), 255);
    EXPECT_LT(at(img, 2 * cw + 1, underline).red(), 160);
    EXPECT_EQ(at(img, 2 * cw + 1, underline + 2), view.palette().color(QPalette::Base));
    // Control alone: only under the mouse.
    probe.modifiers() = Qt::ControlModifier;
    probe.mouseLine() = 0;
    probe.mouseColumn() = 9;
    img = grabView(view);
    EXPECT_EQ(blueIn(img, 2, 6, 0), 0);
    EXPECT_GT(blueIn(img, 8, 12, 0), 20);
    probe.modifiers() = 0;

    // Same-text mark: the cursor on the attributed "tok" darkens attributed
    // pieces whose trimmed text is "tok", not the plain one.
    probe.cursorCell() = model.records[1].cells.at(2);
    img = grabView(view);
    const QColor base = view.palette().color(QPalette::Base);
    const QColor marked = at(img, 0, lh + 1);
    EXPECT_NE(marked, base);
    EXPECT_EQ(marked, QColor(base.red() * 191 / 255, base.green() * 191 / 255, base.blue() * 191 / 255));
    EXPECT_EQ(at(img, 6 * cw + 1, lh + 1), marked);
    EXPECT_EQ(at(img, 10 * cw + 1, lh + 1), base);
    probe.cursorCell() = model.records[1].cells.at(4); // plain text under the cursor: no mark
    img = grabView(view);
    EXPECT_EQ(at(img, 0, lh + 1), base);
}

TEST(InteractiveView, SelectionInverts)
{
    TableModel model;
    for (int i = 0; i < 5; ++i)
        model.add({blankCell(20, AVariant(0x204060))});
    Interactive view(nullptr, &model);
    shapeView(view, 20, 5);
    InteractiveProbe probe(view);
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    probe.cursorLine() = 4;
    const QColor run(0x60, 0x40, 0x20);
    const QColor inverted(255 - 0x60, 255 - 0x40, 255 - 0x20);
    probe.select(1, 3, 1, 7);
    const QImage ltr = grabView(view);
    probe.select(1, 7, 1, 3);
    const QImage rtl = grabView(view);
    EXPECT_EQ(ltr, rtl);
    EXPECT_EQ(at(ltr, 3 * cw, lh + 1), inverted);
    EXPECT_EQ(at(ltr, 7 * cw - 1, lh + 1), inverted);
    EXPECT_EQ(at(ltr, 7 * cw, lh + 1), run);
    EXPECT_EQ(at(ltr, 3 * cw - 1, lh + 1), run);
    // Several lines: from the first end's column to the right edge, whole lines
    // between, and up to the last end's column.
    probe.select(3, 2, 1, 5);
    const QImage multi = grabView(view);
    EXPECT_EQ(at(multi, 5 * cw - 1, lh + 1), run);
    EXPECT_EQ(at(multi, 5 * cw, lh + 1), inverted);
    EXPECT_EQ(at(multi, 20 * cw - 1, lh + 1), inverted);
    EXPECT_EQ(at(multi, 0, 2 * lh + 1), inverted);
    EXPECT_EQ(at(multi, 2 * cw - 1, 3 * lh + 1), inverted);
    EXPECT_EQ(at(multi, 2 * cw, 3 * lh + 1), run);
    EXPECT_EQ(at(multi, 0, lh - 1), run);
}

TEST(InteractiveView, MarkersOnTheCursorLine)
{
    TableModel model;
    for (int i = 0; i < 10; ++i)
        model.add({blankCell(20)});
    interactiveLine square;
    square.kind = 1;
    square.line = 2;
    square.col0 = 10;
    interactiveLine arrow;
    arrow.kind = 0;
    arrow.line = 2;
    arrow.line2 = 2;
    arrow.col0 = 6;
    arrow.col1 = 11; // its head ends at column 11, over the square's left part
    model.marks.append(arrow);
    model.marks.append(square);
    model.hasMarks = true;
    Interactive view(nullptr, &model);
    shapeView(view, 20, 10);
    InteractiveProbe probe(view);
    const int cw = probe.charWidth(), lh = probe.lineHeight();
    ASSERT_EQ(cw, 8);
    ASSERT_EQ(lh, 17);
    // The square covers x 80-86 and y 39-45 of line 2; the arrow's head (apex at
    // x 88, y 42.5) overlaps it around (84, 42) and its half circle (box from
    // x 81, y 42) its lower left; (81, 40) is the square's alone; the arrow's
    // own-line stub runs along y 50 to x 88, right of the square.
    const QPoint overlap(10 * cw + 4, 2 * lh + 8);
    const QPoint squareOnly(10 * cw + 1, 2 * lh + 6);
    const QPoint stub(11 * cw - 1, 2 * lh + 16);
    probe.cursorLine() = 5;
    QImage img = grabView(view);
    EXPECT_EQ(model.lastMarkerFirst, 0);
    EXPECT_EQ(model.lastMarkerCount, 11);
    // Not on the cursor line: array order, so the square (blue) lies over the
    // arrow (black, the pass colour).
    EXPECT_EQ(at(img, overlap.x(), overlap.y()), QColor(0, 0, 255));
    EXPECT_EQ(at(img, squareOnly.x(), squareOnly.y()), QColor(0, 0, 255));
    EXPECT_LT(at(img, stub.x(), stub.y()).lightness(), 100);
    // On the cursor line: the arrow is red and drawn last, the square keeps its blue.
    probe.cursorLine() = 2;
    img = grabView(view);
    EXPECT_EQ(at(img, overlap.x(), overlap.y()), QColor(255, 0, 0));
    EXPECT_EQ(at(img, squareOnly.x(), squareOnly.y()), QColor(0, 0, 255));
    // A one-line view draws no arrows (the depth divides by V - 1) but still the square.
    Interactive small(nullptr, &model);
    shapeView(small, 20, 1);
    InteractiveProbe sp(small);
    sp.cursorLine() = 9;
    small.verticalScrollBar()->setRange(0, 9);
    small.verticalScrollBar()->setValue(2);
    img = grabView(small);
    EXPECT_EQ(sp.topLine(), 2);
    EXPECT_EQ(at(img, squareOnly.x(), squareOnly.y() - 2 * lh), QColor(0, 0, 255));
    EXPECT_EQ(at(img, stub.x(), stub.y() - 2 * lh), small.palette().color(QPalette::Base));
}

TEST(InteractiveView, RowsBelowOneCountAsOne)
{
    TableModel model;
    model.add({textCell("zero")}, 0, 0);
    model.add({textCell("neg")}, 0, -5);
    model.add({textCell("ok")});
    Interactive view(nullptr, &model);
    shapeView(view, 10, 5);
    InteractiveProbe probe(view);
    model.lineCalls = 0;
    (void)grabView(view); // would never end if a record of 0 rows were asked for again
    EXPECT_LE(model.lineCalls, 5);
    EXPECT_EQ(probe.measuredWidth(), 4);
}

TEST(InteractiveView, Goldens)
{
    // A coloured log.
    {
        logEditory log(16);
        const uint32_t colours[] = {0, 0xC0C0FF, 0xC0FFC0, 0, 0xFFC0C0, 0x80FFFF};
        for (int i = 0; i < 12; ++i)
            log.append(AString(QString("%1: log line number %2").arg(i, 2).arg(i * 37).toUtf8().constData()),
                       colours[i % 6]);
        Interactive view(nullptr, &log);
        shapeView(view, 32, 14);
        InteractiveProbe probe(view);
        probe.cursorLine() = 3;
        EXPECT_TRUE(matchesGolden(grabView(view), "interactive_log", 0x0439d2df22ee5593ull));
    }
    // Arrows both ways, off screen and to their own line, with the other markers.
    {
        TableModel model;
        for (int i = 0; i < 100; ++i)
            model.add({textCell(QString("%1").arg(i, 4, 10, QChar('0')).toUtf8().constData())});
        auto marker = [&](int64_t kind, int64_t line, int64_t line2, int64_t c0, int64_t c1) {
            interactiveLine m;
            m.kind = kind;
            m.line = line;
            m.line2 = line2;
            m.col0 = c0;
            m.col1 = c1;
            model.marks.append(m);
        };
        marker(0, 12, 16, 6, 12);   // down
        marker(0, 19, 13, 6, 14);   // up
        marker(0, 14, 14, 6, 12);   // own line
        marker(0, 15, 2, 13, 20);   // target above the view
        marker(0, 18, 60, 13, 22);  // target far below
        marker(1, 11, 0, 25, 0);
        marker(2, 12, 0, 25, 0);
        marker(3, 13, 0, 25, 0);
        marker(4, 14, 0, 25, 0);
        marker(7, 15, 0, 25, 0);   // unknown kind: nothing
        model.hasMarks = true;
        Interactive view(nullptr, &model);
        shapeView(view, 30, 12);
        InteractiveProbe probe(view);
        view.verticalScrollBar()->setRange(0, 88);
        view.verticalScrollBar()->setValue(10);
        probe.cursorLine() = 19;
        EXPECT_TRUE(matchesGolden(grabView(view), "interactive_arrows", 0x5ab4922c5c1c61b1ull));
    }
    // Pictures in both formats (3-byte rows padded to 32 bits), scaled into their boxes.
    {
        const int w = 5, h = 4;
        QByteArray rgb, argb;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                rgb.append(char(x * 60)).append(char(y * 80)).append(char(200));
                const uint32_t px = 0xFF000000u | uint32_t(y * 80) << 16 | uint32_t(x * 60) << 8 | 0x40;
                argb.append(reinterpret_cast<const char *>(&px), 4);
            }
            while (rgb.size() % 4)
                rgb.append('\0');
        }
        interactiveCell p24, p32, shortPic;
        p24.content = AVariant(AData(rgb.constData(), rgb.size()));
        p24.attributes = AVariant(attrs({{"count", AVariant(4)}, {"w", AVariant(w)}, {"h", AVariant(h)},
                                         {"bpp", AVariant(24)}}));
        p32.content = AVariant(static_cast<void *>(argb.data()));
        p32.attributes = AVariant(attrs({{"count", AVariant(6)}, {"w", AVariant(w)}, {"h", AVariant(h)}}));
        shortPic.content = AVariant(AData(rgb.constData(), rgb.size() - 1)); // one byte short: not drawn
        shortPic.attributes = p24.attributes;
        TableModel model;
        model.add({textCell("rgb"), p24, textCell("argb"), p32, textCell("short"), shortPic}, 0, 3);
        model.add({textCell("end")});
        Interactive view(nullptr, &model);
        shapeView(view, 30, 5);
        InteractiveProbe probe(view);
        probe.cursorLine() = 4;
        const QImage img = grabView(view);
        EXPECT_TRUE(matchesGolden(img, "interactive_pictures", 0x6c1fad1036056284ull));
        const int cw = probe.charWidth(), lh = probe.lineHeight();
        EXPECT_EQ(at(img, 26 * cw - 1, lh), view.palette().color(QPalette::Base)); // the short one
    }
}

namespace {

// Hex lines of a device block: 16 bytes a line.
class BlockHexModel : public AEditory
{
public:
    explicit BlockHexModel(deviceBlockAccessor a) : access(a) {}
    deviceBlockAccessor access;
    editoryLine rec;
    int64_t columnCount() override { return 6 + 16 * 3; }
    int64_t lineCount() override { return (access.callWithData(0, 0, 0) + 15) / 16; }
    const editoryLine *line(int64_t n) override
    {
        const int64_t size = access.callWithData(0, 0, 0);
        if (n < 0 || n * 16 >= size)
            return nullptr;
        rec.first = n;
        rec.rows = 1;
        rec.cells.clear(false);
        QString text = QString("%1:").arg(n * 16, 4, 16, QChar('0'));
        for (int64_t i = n * 16; i < std::min(size, n * 16 + 16); ++i)
            text += QString(" %1").arg(access.callWithData(1, uint64_t(i), 0), 2, 16, QChar('0'));
        interactiveCell c;
        c.content = AVariant(AString(text));
        rec.cells.append(c);
        return &rec;
    }
};

} // namespace

TEST(InteractiveView, DeviceMemory)
{
    FakeFrontend host;
    vdlpTMS99XXA vdp(AString("VDP"), nullptr, 0, 0);
    BlockHexModel model(vdp.block(AString("VRAM")));
    EXPECT_EQ(model.lineCount(), 1024);
    Interactive view(nullptr, &model);
    shapeView(view, 56, 6);
    InteractiveProbe probe(view);
    probe.cursorLine() = 5;
    const QImage before = grabView(view);
    // Write 12 bytes from address 0x0004 through the chip's data port.
    vdp.writeControl(0x04);
    vdp.writeControl(0x40);
    for (int i = 0; i < 12; ++i)
        vdp.writeData(uint8_t(0xA0 + i));
    const QImage after = grabView(view);
    EXPECT_NE(before, after);
    EXPECT_TRUE(matchesGolden(after, "interactive_vram", 0xc65c0cb3e189ad92ull, before));
}
