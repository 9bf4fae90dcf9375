// Models and helpers for the text-view tests: a table model of records and
// markers, cell builders, a probe that reaches the view's fields, and a view
// sized to whole lines and columns.
#pragma once

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <vector>

#include "aeditory.h"
#include "interactive.h"

// Reaches the view's fields (a friend of Interactive).
class InteractiveProbe
{
public:
    explicit InteractiveProbe(Interactive &v) : view(v) {}
    Interactive &view;
    QWidget *viewport() const { return view.viewport; }
    interactiveCell &cursorCell() { return view.cursorCell; }
    int64_t &mouseColumn() { return view.mouseColumn; }
    int64_t &mouseLine() { return view.mouseLine; }
    uint32_t &modifiers() { return view.modifiers; }
    int32_t charWidth() const { return view.charWidth; }
    int32_t lineHeight() const { return view.lineHeight; }
    int32_t descent() const { return view.descent; }
    int64_t &leftColumn() { return view.leftColumn; }
    int64_t &topLine() { return view.topLine; }
    int32_t &measuredWidth() { return view.measuredWidth; }
    int64_t &headLine() { return view.headLine; }
    int64_t &anchorLine() { return view.anchorLine; }
    int64_t &headColumn() { return view.headColumn; }
    int64_t &anchorColumn() { return view.anchorColumn; }
    int64_t &cursorColumn() { return view.cursorColumn; }
    int64_t &cursorLine() { return view.cursorLine; }
    bool &cursorVisible() { return view.cursorVisible; }
    QTimer &blinkTimer() { return view.blinkTimer; }
    AEditory *model() const { return view.model; }
    void blink() { view.updateCursor(); }
    void select(int64_t anchorL, int64_t anchorC, int64_t headL, int64_t headC)
    {
        view.anchorLine = anchorL;
        view.anchorColumn = anchorC;
        view.headLine = headL;
        view.headColumn = headC;
    }
};

inline AVariant::HashType attrs(std::initializer_list<std::pair<const char *, AVariant>> pairs)
{
    AVariant::HashType h;
    for (const auto &p : pairs)
        h[AString(p.first)] = p.second;
    return h;
}

inline interactiveCell textCell(const char *s, const AVariant &attributes = AVariant(),
                                const AVariant &link = AVariant())
{
    interactiveCell c;
    c.content = AVariant(AString(s));
    c.attributes = attributes;
    c.link = link;
    return c;
}

inline interactiveCell blankCell(int64_t n, const AVariant &attributes = AVariant())
{
    interactiveCell c;
    c.content = AVariant(n);
    c.attributes = attributes;
    return c;
}

inline interactiveCell tabCell(long double n)
{
    interactiveCell c;
    c.content = AVariant(n);
    return c;
}

// Records and markers given by the test; counts its calls.
class TableModel : public AEditory
{
public:
    std::vector<editoryLine> records; // sorted by first
    int64_t lines = -1;               // -1: the end of the last record
    int64_t cols = -1;
    uint32_t bg = 0;
    uint32_t fg = 0;
    ATArray<interactiveLine> marks;
    bool hasMarks = false;
    int lineCalls = 0;
    int markerCalls = 0;
    int64_t lastMarkerFirst = 0, lastMarkerCount = 0;

    editoryLine &add(std::initializer_list<interactiveCell> cells, uint32_t fill = 0, int64_t rows = 1)
    {
        editoryLine r;
        r.first = records.empty() ? 0 : records.back().first + std::max<int64_t>(1, records.back().rows);
        r.rows = rows;
        r.fill = fill;
        for (const interactiveCell &c : cells)
            r.cells.append(c);
        records.push_back(r);
        return records.back();
    }

    int64_t columnCount() override { return cols; }
    int64_t lineCount() override
    {
        if (lines >= 0)
            return lines;
        return records.empty() ? 0 : records.back().first + std::max<int64_t>(1, records.back().rows);
    }
    uint32_t background() override { return bg; }
    uint32_t textColor() override { return fg; }
    const editoryLine *line(int64_t n) override
    {
        ++lineCalls;
        for (const editoryLine &r : records)
            if (n >= r.first && n < r.first + std::max<int64_t>(1, r.rows))
                return &r;
        return nullptr;
    }
    const ATArray<interactiveLine> *markers(int64_t first, int64_t count) override
    {
        ++markerCalls;
        lastMarkerFirst = first;
        lastMarkerCount = count;
        return hasMarks ? &marks : nullptr;
    }
};

// A view without frame or visible scroll bars whose viewport is exactly
// columns x lines cells, shown offscreen. The blink is stopped with the cursor
// hidden, so pictures never depend on the time a test takes.
inline void shapeView(Interactive &view, int columns, int lines)
{
    InteractiveProbe probe(view);
    probe.blinkTimer().stop();
    probe.cursorVisible() = false;
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(columns * probe.charWidth(), lines * probe.lineHeight());
    view.show();
    QApplication::processEvents();
}

inline QImage grabView(Interactive &view)
{
    InteractiveProbe probe(view);
    return probe.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
