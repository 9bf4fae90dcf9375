// The text view's input: mouse placement and drag selection, word selection,
// the standard keys, copy, the link jump, Control+wheel zoom, context menu.
#include "interactive.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "debug_look.h"

int64_t Interactive::lines()
{
    return model ? model->lineCount() : 0;
}

int64_t Interactive::columns()
{
    // With no model or a negative count, this falls back to measuredWidth, the widest record
    // painting has met so far, so the value can grow as more lines are painted.
    const int64_t c = model ? model->columnCount() : -1;
    return c < 0 ? measuredWidth : c;
}

int64_t Interactive::visibleLines() const
{
    // Counts whole lines only; a bottom line that is partly shown does not count.
    return viewport->height() / lineHeight;
}

int64_t Interactive::visibleColumns() const
{
    return viewport->width() / charWidth;
}

void Interactive::storeMouse(QMouseEvent *event)
{
    // Halves round upward, unlike qRound's symmetric rounding.
    const int64_t x = int64_t(std::floor(event->localPos().x() + 0.5));
    const int64_t y = int64_t(std::floor(event->localPos().y() + 0.5));
    // Adding half a character rounds to the nearest character boundary. With charWidth 8, x 3
    // gives column 0 and x 4 gives column 1, so a click on the right half of a character puts the
    // cursor after it. Lines use plain division.
    mouseColumn = (x + charWidth / 2) / charWidth + leftColumn;
    mouseLine = y / lineHeight + topLine;
    modifiers = uint32_t(event->modifiers());
}

void Interactive::clampCursor()
{
    const int64_t n = lines();
    // The line is kept in [0, n-1], and with no lines the second test leaves it at 0. The column
    // may reach columns(), one past the last, so the cursor can sit at the end of a line.
    if (cursorLine >= n)
        cursorLine = n - 1;
    if (cursorLine < 0)
        cursorLine = 0;
    const int64_t c = columns();
    if (cursorColumn > c)
        cursorColumn = c;
    if (cursorColumn < 0)
        cursorColumn = 0;
}

void Interactive::placeCursor(int64_t column, int64_t line)
{
    cursorColumn = column;
    cursorLine = line;
    clampCursor();
    // The cell under the cursor is cached; mousePressEvent reads its link.
    cursorCell = cellAt(cursorColumn, cursorLine);
}

void Interactive::scrollCursorIntoView()
{
    const int64_t V = visibleLines();
    const int64_t N = visibleColumns();
    topLine = std::min(topLine, cursorLine);
    if (cursorLine >= topLine + V)
        topLine = cursorLine + 1 - V;
    leftColumn = std::min(leftColumn, cursorColumn);
    if (cursorColumn >= leftColumn + N)
        leftColumn = cursorColumn + 1 - N;
    verticalScrollBar()->setValue(debuglook::toInt(topLine));
    horizontalScrollBar()->setValue(debuglook::toInt(leftColumn));
}

void Interactive::setCursorPosition(int64_t column, int64_t line)
{
    // Unlike placeCursor, this does no clamping.
    cursorColumn = column;
    cursorLine = line;
    headColumn = anchorColumn = column;
    headLine = anchorLine = line;
    cursorCell = cellAt(column, line);
    viewport->update();
}

void Interactive::goToLine(int64_t line)
{
    if (line < 0)
        return;
    const int64_t V = visibleLines();
    const int64_t maximum = std::max<int64_t>(0, lines() - V);
    int64_t top = line - V / 2;
    if (top > maximum)
        top = maximum;
    if (top < 0)
        top = 0;
    topLine = top;
    QScrollBar *bar = verticalScrollBar();
    // The maximum is set before setValue, so the new top is not cut down to an old maximum.
    bar->setMaximum(debuglook::toInt(maximum));
    setCursorPosition(cursorColumn, line);
    // The bar moves only when the line is at or above the bar's current top, or on or below the
    // last visible line; otherwise the current scroll stays.
    if (line <= bar->value() || line >= int64_t(bar->value()) + V - 1)
        bar->setValue(debuglook::toInt(top));
}

void Interactive::mousePressEvent(QMouseEvent *event)
{
    storeMouse(event);
    cursorVisible = false;
    // A press collapses the selection at the clamped position. A Control-click on a cell whose
    // link is an Int goes to that line, keeping the cursor's column.
    placeCursor(mouseColumn, mouseLine);
    headColumn = anchorColumn = cursorColumn;
    headLine = anchorLine = cursorLine;
    if ((modifiers & Qt::ControlModifier) && cursorCell.link.type == AVariant::Int)
        goToLine(cursorCell.link.toInt());
    viewport->update();
}

void Interactive::mouseMoveEvent(QMouseEvent *event)
{
    storeMouse(event);
    // Dragging moves only the head, so the anchor stays where the press put it, and the view
    // follows the cursor.
    if (event->buttons() & Qt::LeftButton) {
        cursorVisible = false;
        placeCursor(mouseColumn, mouseLine);
        headColumn = cursorColumn;
        headLine = cursorLine;
        scrollCursorIntoView();
        viewport->update();
    } else if (modifiers & Qt::ControlModifier) {
        viewport->update();
    }
}

void Interactive::mouseDoubleClickEvent(QMouseEvent *event)
{
    storeMouse(event);
    cursorVisible = false;
    placeCursor(mouseColumn, mouseLine);
    bool decided = false;
    if (const editoryLine *rec = model ? model->line(cursorLine) : nullptr) {
        interactiveCellLayout layout;
        const int32_t n = rec->cells.length();
        for (int32_t i = 0; i < n && !decided; ++i) {
            const interactiveCell &cell = rec->cells.at(i);
            const int64_t x = layout.column;
            int64_t w = 0;
            QString text;
            const auto kind = layout.next(cell, &w, &text);
            // The right edge x+w counts as inside, so a cursor on a boundary matches the left cell
            // first. Blank cells and Text cells without attributes decide nothing, so the next
            // cell can still match.
            if (x > cursorColumn || cursorColumn > x + w)
                continue;
            if (kind == interactiveCellLayout::Picture) {
                anchorColumn = x;
                headColumn = x + w;
                decided = true;
            } else if (kind == interactiveCellLayout::Text && !cell.attributes.isNone()) {
                // The word is the text without its leading and trailing spaces: "  foo " at x 10
                // selects columns 12 to 15.
                int64_t lead = 0, trail = 0;
                while (lead < text.size() && text.at(int(lead)).isSpace())
                    ++lead;
                while (trail < text.size() && text.at(text.size() - 1 - int(trail)).isSpace())
                    ++trail;
                anchorColumn = x + lead;
                headColumn = x + w - trail;
                // Text made only of spaces gives an empty selection at x.
                if (headColumn < anchorColumn)
                    anchorColumn = headColumn = x;
                decided = true;
            }
            if (decided)
                anchorLine = headLine = cursorLine;
        }
    }
    if (!decided) {
        // When no cell decides, the selection collapses onto the cursor.
        headColumn = anchorColumn = cursorColumn;
        headLine = anchorLine = cursorLine;
    }
    viewport->update();
}

void Interactive::keyPressEvent(QKeyEvent *event)
{
    modifiers = uint32_t(event->modifiers());
    const int64_t V = visibleLines();
    bool move = false, selecting = false;
    struct Row
    {
        QKeySequence::StandardKey moveKey, selectKey;
        int effect;
    };
    // Pairs each standard move key with its Select variant; the Select variant extends the
    // selection, while the plain move collapses it below.
    static const Row table[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, 0},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, 1},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, 2},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, 3},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, 4},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, 5},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, 6},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, 7},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, 8},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, 9},
    };
    for (const Row &row : table) {
        const bool sel = event->matches(row.selectKey);
        if (!sel && !event->matches(row.moveKey))
            continue;
        move = true;
        selecting |= sel;
        switch (row.effect) {
        case 0: ++cursorColumn; break;
        case 1: --cursorColumn; break;
        case 2: cursorColumn = columns(); break;
        case 3: cursorColumn = 0; break;
        case 4: --cursorLine; break;
        case 5: ++cursorLine; break;
        // A page moves V-1 lines, so one line stays in view from the previous page.
        case 6: cursorLine += V - 1; break;
        case 7: cursorLine -= V - 1; break;
        // lines() is one past the last line; clampCursor brings the cursor back to the last line.
        case 8: cursorLine = lines(); cursorColumn = columns(); break;
        default: cursorLine = 0; cursorColumn = 0; break;
        }
    }
    if (event->matches(QKeySequence::SelectAll)) {
        anchorLine = 0;
        anchorColumn = 0;
        headLine = lines() - 1;
        headColumn = columns();
    }
    if (move) {
        clampCursor();
        headLine = cursorLine;
        headColumn = cursorColumn;
        if (!selecting) {
            anchorLine = cursorLine;
            anchorColumn = cursorColumn;
        }
        scrollCursorIntoView();
        cursorCell = cellAt(cursorColumn, cursorLine);
        // The cursor shows straight after a key, whatever the blink phase was.
        cursorVisible = true;
    }
    if (event->matches(QKeySequence::Copy))
        copySelection();
    viewport->update();
}

void Interactive::keyReleaseEvent(QKeyEvent *event)
{
    modifiers = uint32_t(event->modifiers());
    viewport->update();
}

void Interactive::copySelection()
{
    int64_t l0 = anchorLine, c0 = anchorColumn, l1 = headLine, c1 = headColumn;
    // The two ends are put in order, so (l0, c0) comes first whatever direction the selection was
    // made in.
    if (l1 < l0 || (l1 == l0 && c1 < c0)) {
        std::swap(l0, l1);
        std::swap(c0, c1);
    }
    QString out;
    for (int64_t l = l0; l <= l1; ++l) {
        // Each line after the first adds a newline even when it has no record, so the copied line
        // count matches the selection.
        if (l != l0)
            out += QLatin1Char('\n');
        const editoryLine *rec = model ? model->line(l) : nullptr;
        if (!rec)
            continue;
        // The first line starts at c0, the last line stops before c1, and lines in between are
        // taken whole.
        int64_t s0 = INT64_MIN, s1 = INT64_MAX;
        if (l == l0)
            s0 = c0;
        if (l == l1)
            s1 = c1;
        interactiveCellLayout layout;
        const int32_t n = rec->cells.length();
        for (int32_t i = 0; i < n; ++i) {
            const int64_t x = layout.column;
            int64_t w = 0;
            QString text;
            const auto kind = layout.next(rec->cells.at(i), &w, &text);
            const int64_t lo = std::max(x, s0);
            const int64_t hi = std::min(x + w, s1);
            if (hi <= lo)
                continue;
            // Blanks become spaces, at most 2^20 per cell; text is cut to the overlap, and
            // pictures add nothing. For example, "abcdefgh" at x 0 with columns 3 to 7 selected
            // gives "defg".
            if (kind == interactiveCellLayout::Blank)
                out += QString(int(std::min<int64_t>(hi - lo, 1 << 20)), QLatin1Char(' '));
            else if (kind == interactiveCellLayout::Text)
                out += text.mid(int(lo - x), int(hi - lo));
        }
    }
    // An empty result leaves the clipboard as it was.
    if (!out.isEmpty())
        QApplication::clipboard()->setText(out, QClipboard::Clipboard);
}

void Interactive::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Each wheel event changes the size by one point whatever the delta is, with a delta of 0
    // counting as up. The size stays within 5 to 30 points.
    int size = viewport->font().pointSize() + (event->angleDelta().y() >= 0 ? 1 : -1);
    size = std::max(5, std::min(30, size));
    viewport->setFont(debuglook::font(size));
    // The metrics must follow the font change, or the layout keeps the old character sizes.
    takeMetrics();
    event->accept();
    viewport->update();
}

void Interactive::contextMenuEvent(QContextMenuEvent *event)
{
    // Passes the view and the global position to the owner, and accepting the event stops it from
    // reaching the parent.
    emit signalContextMenu(this, event->globalPos());
    event->accept();
}
