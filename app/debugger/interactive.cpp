// The text view: construction, the cell layout, cellAt and the blink.
#include "interactive.h"

#include <QFontMetrics>

#include <algorithm>

#include "debug_look.h"

namespace {

// Widths are kept within a range where sums of columns cannot overflow.
constexpr int64_t kMaxRun = int64_t(1) << 40;

// Keeps a width within [0, 2^40], so adding up many widths stays far from int64 overflow.
inline int64_t clampRun(int64_t w)
{
    return w < 0 ? 0 : w > kMaxRun ? kMaxRun : w;
}

} // namespace

interactiveCellLayout::Kind interactiveCellLayout::next(const interactiveCell &cell, int64_t *width,
                                                        QString *text)
{
    const bool isFirst = first;
    first = false;
    const AVariant &c = cell.content;
    Kind kind;
    int64_t w = 0;
    switch (c.type) {
    case AVariant::Int:
    case AVariant::Real: {
        kind = Blank;
        const int64_t n = c.toInt();
        // A number that is zero or more is a blank run of that many columns.
        if (n >= 0) {
            w = clampRun(n);
        } else {
            // A negative number -t asks for a stop. An Int makes the blank plus the previous cell
            // span t columns; a Real ends the blank at column t. For example, Real -10 at column 4
            // gives a width of 6, and Int -10 after a cell of width 3 gives 7. A stop that is
            // already passed, or one in the first cell, gives a width of 1.
            const int64_t target = n < -kMaxRun ? kMaxRun : -n;
            w = c.type == AVariant::Int ? target - prevWidth : target - column;
            if (w <= 0 || isFirst)
                w = 1;
        }
        break;
    }
    case AVariant::String: {
        kind = Text;
        const QString s = c.toString().toQString();
        w = s.size();
        if (text)
            *text = s;
        break;
    }
    case AVariant::Bytes:
    case AVariant::Pointer: {
        kind = Picture;
        // A picture's width comes from a "count" entry in its hash attributes; without one the
        // width is 0.
        if (cell.attributes.type == AVariant::Hash) {
            static const AString countKey("count");
            const AVariant::HashType h = cell.attributes.toHash();
            const int i = h.indexOf(countKey);
            if (i >= 0)
                w = clampRun(h.valueAt(i).toInt());
        }
        break;
    }
    // Other content types leave column and prevWidth as they were.
    default:
        *width = 0;
        return None;
    }
    *width = w;
    prevWidth = w;
    column += w;
    return kind;
}

Interactive::Interactive(QWidget *parent, AEditory *model_)
    : QAbstractScrollArea(parent), model(model_)
{
    viewport = new QWidget(this);
    // Mouse tracking on both the viewport and the widget delivers move events with no button held,
    // which the Control-hover repaint in mouseMoveEvent relies on.
    viewport->setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_MouseTracking);
    setViewport(viewport);
    setFocusPolicy(Qt::ClickFocus);

    measuredWidth = 0;
    viewport->setFont(debuglook::font());
    // The metrics must be taken after the font is set; the input code divides by charWidth and
    // lineHeight.
    takeMetrics();

    mouseColumn = mouseLine = 0;
    modifiers = 0;
    leftColumn = topLine = 0;
    headLine = anchorLine = headColumn = anchorColumn = 0;
    cursorColumn = cursorLine = 0;
    viewport->setFocusPolicy(Qt::ClickFocus);
    cursorVisible = false;

    // The blink runs from construction on, and each tick toggles the cursor's visibility.
    connect(&blinkTimer, &QTimer::timeout, this, &Interactive::updateCursor);
    blinkTimer.setInterval(debuglook::kBlinkMs);
    blinkTimer.start();
}

Interactive::~Interactive()
{
    blinkTimer.stop();
}

void Interactive::takeMetrics()
{
    const debuglook::Metrics m = debuglook::metrics(viewport->font());
    charWidth = m.charWidth;
    lineHeight = m.lineHeight;
    descent = m.descent;
}

void Interactive::updateCursor()
{
    cursorVisible = !cursorVisible;
    // Only a 2-by-2 character area starting one column left of the cursor is repainted, not the
    // whole viewport.
    viewport->update(debuglook::px((cursorColumn - leftColumn - 1) * charWidth),
                     debuglook::px((cursorLine - topLine) * lineHeight), 2 * charWidth, 2 * lineHeight);
}

interactiveCell Interactive::cellAt(int64_t column, int64_t line)
{
    const editoryLine *rec = model ? model->line(line) : nullptr;
    if (!rec)
        return interactiveCell();
    // The cells are laid out from column 0 and each one covers [x, x+w-1]. The first cell that
    // holds column wins, and cells of zero width never match.
    interactiveCellLayout layout;
    const int32_t n = rec->cells.length();
    for (int32_t i = 0; i < n; ++i) {
        const interactiveCell &cell = rec->cells.at(i);
        const int64_t x = layout.column;
        int64_t w = 0;
        if (layout.next(cell, &w) == interactiveCellLayout::None)
            continue;
        if (w > 0 && column >= x && column <= x + w - 1)
            return cell;
    }
    return interactiveCell();
}
