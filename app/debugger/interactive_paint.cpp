// The text view's painting: records and their cells, the cursor bar, markers
// and jump arrows, and the inverted selection.
#include "interactive.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "debug_look.h"

using debuglook::px;
using debuglook::pxf;

namespace {

// Band fill for the record holding the cursor, used only when the record has no fill of its own
// and nothing is selected.
const QColor kCurrentLine(160, 208, 208);
// Pen for link cells while they are shown as links, with Ctrl+Shift held or with Ctrl held and the
// mouse on the cell.
const QColor kLink(0, 0, 255);

// The hash value of a key, or none.
bool hashInt(const AVariant::HashType &h, const AString &key, int64_t *out)
{
    // Looks the key up by index, so an absent key leaves *out untouched and callers keep their
    // defaults, such as bpp staying 32.
    const int i = h.indexOf(key);
    if (i < 0)
        return false;
    *out = h.valueAt(i).toInt();
    return true;
}

// Passes a coordinate through pxf and truncates the result to int, for QRect and the integer
// overloads of QPainter.
inline int ti(double v)
{
    return int(pxf(v));
}

} // namespace

// Paints in a fixed order: clear the dirty rect, records, scroll ranges, cursor bar, markers, then
// the selection inversion over everything else; a disabled view gets only the clear.
void Interactive::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect dirty = event->rect();
    p.fillRect(dirty, palette().brush(QPalette::Base));
    p.setBackgroundMode(Qt::TransparentMode);
    if (!isEnabled())
        return;

    // The scroll position is read again on every paint, so every draw helper below works from the
    // current topLine and leftColumn.
    topLine = verticalScrollBar()->value();
    leftColumn = horizontalScrollBar()->value();
    const int viewWidth = viewport->width();
    const int viewHeight = viewport->height();
    const int64_t dirtyTop = dirty.top();
    // Summed in 64 bits so that top plus height cannot overflow int.
    const int64_t dirtyBottom = int64_t(dirty.top()) + dirty.height();

    // Records: from the one holding the top line down to the first below the dirty rows.
    if (model) {
        const editoryLine *rec = model->line(topLine);
        int64_t rel = rec ? rec->first - topLine : 0;
        while (rec) {
            const int64_t first = rec->first;
            // A record with zero rows still counts as one, so the walk always advances and the
            // record still gets a band.
            const int64_t rows = std::max<int64_t>(1, rec->rows);
            const int64_t y0 = rel * lineHeight;
            const int64_t y1 = (rel + rows) * lineHeight;
            // Records that do not meet the dirty rows are still walked, because the walk is what
            // advances rel, but they are not drawn.
            if (y1 > dirtyTop && y0 < dirtyBottom) {
                int64_t width = 0;
                drawRecord(p, *rec, rel, dirty, viewWidth, &width);
                // measuredWidth only ever grows, clamped to int32, and sizes the horizontal scroll
                // range when the model reports no column count.
                if (width > measuredWidth)
                    measuredWidth = int32_t(std::min<int64_t>(width, INT32_MAX));
            }
            rel += rows;
            if (rel * lineHeight >= dirtyBottom)
                break;
            // The next record is the one holding the line just after this record's last row.
            rec = model->line(first + rows);
        }
    }

    // Scroll ranges from the visible lines and columns.
    const int64_t V = visibleLines();
    const int64_t N = visibleColumns();
    const int64_t lineCount = model ? model->lineCount() : 0;
    // The vertical range lets the last line reach the bottom: 100 lines with 30 visible give
    // 0..70, and a short model gives 0..0.
    verticalScrollBar()->setRange(0, debuglook::toInt(std::max<int64_t>(0, lineCount - V)));
    verticalScrollBar()->setPageStep(debuglook::toInt(V));
    // A negative column count means none is known, so the widest record painted so far is used,
    // and the range can grow as more records get painted.
    int64_t cols = model ? model->columnCount() : -1;
    if (cols < 0)
        cols = measuredWidth;
    horizontalScrollBar()->setRange(0, debuglook::toInt(std::max<int64_t>(0, cols - N)));
    horizontalScrollBar()->setPageStep(debuglook::toInt(N));

    // Cursor bar.
    if (cursorVisible && hasFocus() && cursorColumn >= leftColumn && cursorColumn <= leftColumn + N
        && cursorLine >= topLine && cursorLine <= topLine + V) {
        p.fillRect(px((cursorColumn - leftColumn) * charWidth), px((cursorLine - topLine) * lineHeight), 2,
                   lineHeight, palette().color(QPalette::WindowText));
    }

    // Markers over the visible lines.
    if (model) {
        // V + 1 lines are requested so that a partly visible last line still gets its markers.
        const ATArray<interactiveLine> *markers = model->markers(topLine, V + 1);
        if (markers) {
            p.setBackgroundMode(Qt::OpaqueMode);
            drawMarkers(p, *markers, V, viewHeight);
        }
    }

    if (!selectionEmpty())
        drawSelection(p, viewWidth);
}

// Layers a record's band: the model background, then the record's fill or the current-line
// highlight, then each cell as laid out by interactiveCellLayout; the layout's final column
// becomes the record's width in columns.
void Interactive::drawRecord(QPainter &p, const editoryLine &rec, int64_t rel, const QRect &dirty,
                             int viewWidth, int64_t *recordWidth)
{
    static const AString colorKey("color"), fillKey("fill"), wKey("w"), hKey("h"), bppKey("bpp");
    const int64_t rows = std::max<int64_t>(1, rec.rows);
    const int bandY = px(rel * lineHeight);
    const int bandH = px(rows * lineHeight);
    const QRect band(0, bandY, viewWidth, bandH);
    if (const uint32_t bg = model->background())
        p.fillRect(band, debuglook::color(bg));
    if (rec.fill)
        p.fillRect(band, debuglook::color(rec.fill));
    else if (cursorLine >= rec.first && cursorLine <= rec.first + rows - 1 && selectionEmpty())
        p.fillRect(band, kCurrentLine);

    const uint32_t modelText = model->textColor();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool ctrlShift = ctrl && (modifiers & Qt::ShiftModifier);
    const bool mouseOnRecord = mouseLine >= rec.first && mouseLine <= rec.first + rows - 1;
    // Centres the baseline in a band of several rows; with rows 3, lineHeight 16 and descent 4 it
    // lands at bandY + 16 + 16 - 4 = bandY + 28.
    const int64_t baseline = int64_t(bandY) + (int64_t(lineHeight) * (rows - 1)) / 2 + lineHeight - descent;
    // The trimmed cursor text, for the same-text mark.
    const bool markSame = cursorCell.content.type == AVariant::String && !cursorCell.attributes.isNone();
    const QString cursorText = markSame ? cursorCell.content.toString().toQString().trimmed() : QString();

    interactiveCellLayout layout;
    const int32_t n = rec.cells.length();
    for (int32_t i = 0; i < n; ++i) {
        const interactiveCell &cell = rec.cells.at(i);
        // The column is read before next() because next() advances the layout past this cell.
        const int64_t col = layout.column;
        int64_t w = 0;
        QString text;
        const interactiveCellLayout::Kind kind = layout.next(cell, &w, &text);
        // Cells of no kind or no width are skipped for drawing but have already advanced the
        // layout.
        if (kind == interactiveCellLayout::None || w <= 0)
            continue;
        const int64_t x0 = (col - leftColumn) * charWidth;
        const int64_t x1 = (col + w - leftColumn) * charWidth;
        // Cells lying wholly outside the dirty rect horizontally are not drawn.
        if (x1 <= dirty.left() || x0 > dirty.right())
            continue;
        const QRect box(px(x0), bandY, px(x1) - px(x0), bandH);
        switch (kind) {
        case interactiveCellLayout::Blank:
            // A blank cell is filled only when its attributes hold a single integer colour.
            if (cell.attributes.type == AVariant::Int)
                p.fillRect(box, debuglook::color(uint32_t(cell.attributes.toInt())));
            break;
        case interactiveCellLayout::Text: {
            uint32_t textColor = modelText;
            // With Ctrl+Shift held every cell with a link shows as a link; with Ctrl alone only
            // the cell under the mouse on this record does.
            const bool link = !cell.link.isNone()
                && (ctrlShift || (ctrl && mouseOnRecord && mouseColumn >= col && mouseColumn <= col + w - 1));
            uint32_t fill = 0;
            // Integer attributes set the text colour; hash attributes may set "color" and "fill";
            // a colour left at 0 falls back to the palette's text colour.
            if (cell.attributes.type == AVariant::Int) {
                textColor = uint32_t(cell.attributes.toInt());
            } else if (cell.attributes.type == AVariant::Hash) {
                const AVariant::HashType h = cell.attributes.toHash();
                int64_t v;
                if (hashInt(h, colorKey, &v))
                    textColor = uint32_t(v);
                if (hashInt(h, fillKey, &v))
                    fill = uint32_t(v);
            }
            QPen pen(link ? kLink : textColor ? debuglook::color(textColor) : palette().color(QPalette::Text));
            p.setPen(pen);
            if (fill)
                p.fillRect(box, debuglook::color(fill));
            const int by = px(baseline);
            p.drawText(QPoint(box.left(), by), text);
            // The underline sits one pen width below the baseline and runs to box.right() + 1,
            // since QRect::right() is one less than left plus width.
            if (link)
                p.drawLine(box.left(), by + pen.width(), box.right() + 1, by + pen.width());
            // The translucent overlay is drawn after the text so that it darkens both the text and
            // its fill.
            if (markSame && !cell.attributes.isNone() && text.trimmed() == cursorText)
                p.fillRect(box, QColor(0, 0, 0, 64));
            break;
        }
        case interactiveCellLayout::Picture: {
            if (cell.attributes.type != AVariant::Hash)
                break;
            const AVariant::HashType h = cell.attributes.toHash();
            int64_t pw = 0, ph = 0, bpp = 32;
            // A picture needs hash attributes with "w" and "h" between 1 and 65536; otherwise
            // nothing is drawn.
            if (!hashInt(h, wKey, &pw) || !hashInt(h, hKey, &ph) || pw <= 0 || ph <= 0 || pw > 1 << 16
                || ph > 1 << 16)
                break;
            hashInt(h, bppKey, &bpp);
            // A "bpp" of 24 selects 3-byte RGB pixels; any other value, or none, selects 4-byte
            // ARGB pixels.
            const bool rgb = bpp == 24;
            // Rows are padded to a multiple of 4 bytes: a 5-pixel RGB row of 15 bytes becomes (15
            // + 3) & ~3 = 16.
            const int64_t stride = (pw * (rgb ? 3 : 4) + 3) & ~int64_t(3);
            const uchar *bits = nullptr;
            AData bytes;
            if (cell.content.type == AVariant::Bytes) {
                bytes = cell.content.toData();
                // Byte content must hold stride × height bytes or the picture is skipped; content
                // of any other type is read through the variant's data pointer.
                if (int64_t(bytes.size()) < stride * ph)
                    break; // too few bytes for the picture
                bits = bytes.constData();
            } else {
                AVariant ptr = cell.content;
                bits = static_cast<const uchar *>(ptr.dataPointer());
            }
            if (!bits)
                break;
            // QImage built over an existing buffer does not copy it, so bytes stays in scope until
            // drawImage has returned.
            const QImage img(bits, int(pw), int(ph), int(stride),
                             rgb ? QImage::Format_RGB888 : QImage::Format_ARGB32);
            p.drawImage(box, img);
            break;
        }
        default:
            break;
        }
    }
    *recordWidth = layout.column;
}

// Markers on the cursor's line, at either end, are set aside and drawn last in red, in reverse
// order, so they lie on top of the rest; drawMarker then sets its own colours for kinds 1 to 4, so
// the red shows on arrows only.
void Interactive::drawMarkers(QPainter &p, const ATArray<interactiveLine> &markers, int64_t V, int viewHeight)
{
    const int32_t n = markers.length();
    QVarLengthArray<int32_t, 64> aside;
    const QPen normalPen(palette().color(QPalette::WindowText));
    const QBrush normalBrush(Qt::black, Qt::SolidPattern);
    for (int32_t i = 0; i < n; ++i) {
        const interactiveLine &m = markers.at(i);
        if (m.line == cursorLine || m.line2 == cursorLine) {
            aside.append(i);
            continue;
        }
        p.setPen(normalPen);
        p.setBrush(normalBrush);
        drawMarker(p, m, V, viewHeight);
    }
    const QColor red(255, 0, 0);
    for (int32_t k = aside.size() - 1; k >= 0; --k) {
        p.setPen(QPen(red));
        p.setBrush(QBrush(red, Qt::SolidPattern));
        drawMarker(p, markers.at(aside[k]), V, viewHeight);
    }
}

// Kinds 1 to 4 draw a small shape at col0 of m.line; kind 0 draws a jump arrow from m.line to
// m.line2 whose head points at col1; any other kind draws nothing.
void Interactive::drawMarker(QPainter &p, const interactiveLine &m, int64_t V, int viewHeight)
{
    const double cw = charWidth;
    const double lh = lineHeight;
    if (m.kind >= 1 && m.kind <= 4) {
        const double a = double(m.col0 - leftColumn);
        const double r = double(m.line - topLine);
        // Each shape is 0.8 character widths across, set 0.1 of a character in from its column and
        // centred in the line's height.
        const double s = 0.8 * cw;
        const double x0 = a * cw + 0.1 * cw;
        const double y0 = r * lh + (lh - s) / 2;
        static const QColor colours[4] = {QColor(0, 0, 255), QColor(255, 0, 0), QColor(0, 255, 0),
                                          QColor(255, 127, 0)};
        const QColor &c = colours[m.kind - 1];
        p.setPen(QPen(c));
        p.setBrush(QBrush(c, Qt::SolidPattern));
        const QRect square(ti(x0), ti(y0), ti(s), ti(s));
        // Kind 1 is a square, 2 a circle, 3 a triangle with its point up and 4 one with its point
        // down.
        switch (m.kind) {
        case 1:
            p.drawRect(square);
            break;
        case 2:
            p.drawEllipse(square);
            break;
        case 3: {
            const QPointF tri[3] = {{pxf(x0), pxf(y0 + s)}, {pxf(a * cw + 0.5 * cw), pxf(y0)},
                                    {pxf(a * cw + 0.9 * cw), pxf(y0 + s)}};
            p.drawPolygon(tri, 3);
            break;
        }
        default: {
            const QPointF tri[3] = {{pxf(x0), pxf(y0)}, {pxf(a * cw + 0.5 * cw), pxf(y0 + s)},
                                    {pxf(a * cw + 0.9 * cw), pxf(y0)}};
            p.drawPolygon(tri, 3);
            break;
        }
        }
        return;
    }
    if (m.kind != 0 || V < 2)
        return; // the depth divides by V - 1: no arrows in a view of one line

    const double a = double(m.col0 - leftColumn);
    const double b = double(m.col1 - leftColumn);
    const int64_t upper = std::min(m.line, m.line2);
    const int64_t lower = std::max(m.line, m.line2);
    const double rTop = double(upper - topLine);
    const double rBot = double(lower - topLine);
    const double yTop = (rTop + 0.5) * lh;
    const double yBot = (rBot + 0.5) * lh;
    // The distance is taken in unsigned arithmetic, so subtracting lines far apart cannot overflow
    // int64.
    const uint64_t apart = m.line2 > m.line ? uint64_t(m.line2) - uint64_t(m.line)
                                            : uint64_t(m.line) - uint64_t(m.line2);
    // Capping the distance at V makes arrows deepen with their length until they span a whole
    // view, then stay the same.
    const double d = double(std::min<uint64_t>(apart, uint64_t(V)));
    // The head goes on m.line2, the target line, whichever of the two lines is upper.
    const double yT = (double(m.line2 - topLine) + 0.5) * lh;
    const double bx = b * cw;
    auto head = [&] {
        const QPointF tri[3] = {{pxf(bx), pxf(yT)}, {pxf(bx - 0.6 * cw), pxf(yT + 0.3 * cw)},
                                {pxf(bx - 0.6 * cw), pxf(yT - 0.3 * cw)}};
        p.drawPolygon(tri, 3);
    };
    const int icw = charWidth;
    if (d > 0) {
        // The arrow's depth in columns grows with distance: with a = 2, b = 10, V = 21 and d = 10
        // it is 0.5 + 6.5 × 10 / 20 = 3.75, so the vertical stroke stands at 10 - 3.75 - 0.3 =
        // 5.95 columns.
        const double w = 0.5 + std::max(1.0, (b - a) - 1.5) * d / double(V - 1);
        const double xa = (b - w - 0.3) * cw;
        const int stubFrom = ti((b - 0.3) * cw);
        const int stubTo = ti((b - w + 0.2) * cw);
        // QPainter angles are in sixteenths of a degree; the top arc sweeps from 90° to 180° and
        // the bottom one from 180° to 270°, rounding the corners into the stubs.
        p.drawArc(QRect(ti(xa), ti(yTop), icw, icw), 90 * 16, 90 * 16);
        p.drawLine(stubFrom, ti(yTop), stubTo, ti(yTop));
        p.drawArc(QRect(ti(xa), ti(yBot - cw), icw, icw), 180 * 16, 90 * 16);
        p.drawLine(stubFrom, ti(yBot), stubTo, ti(yBot));
        // The vertical stroke joining the corners is drawn only when both ends lie within a view's
        // height of each other.
        const bool near = apart < uint64_t(V);
        if (near)
            p.drawLine(ti(xa), ti(yTop + 0.5 * cw), ti(xa), ti(yBot - 0.5 * cw));
        bool offScreen = false;
        double yA = 0, yB = 0;
        const double H = viewHeight;
        // An arrow whose far end lies off screen gets a small triangle on its stroke pointing that
        // way: at the view edge when the ends are near, otherwise next to the visible corner.
        if (m.line2 < m.line && rTop < 0) {
            offScreen = true;
            if (near) {
                yA = 0;
                yB = 0.6 * cw;
            } else {
                yA = yBot - 1.1 * cw;
                yB = yBot - 0.5 * cw;
            }
        } else if (m.line2 > m.line && yBot >= H) {
            offScreen = true;
            if (near) {
                yA = H;
                yB = H - 0.6 * cw;
            } else {
                yA = yTop + 1.1 * cw;
                yB = yTop + 0.5 * cw;
            }
        }
        if (offScreen) {
            const QPointF tri[3] = {{pxf(xa), pxf(yA)}, {pxf(xa - 0.3 * cw), pxf(yB)},
                                    {pxf(xa + 0.3 * cw), pxf(yB)}};
            p.drawPolygon(tri, 3);
        }
        head();
        return;
    }
    // For a jump to the same line a fixed-depth loop is drawn from the line round beneath it and
    // back into the head.
    const double w = 0.5;
    const double xa = (b - w - 0.3) * cw;
    p.drawArc(QRect(ti(xa), ti(yTop), icw, icw), 90 * 16, 180 * 16);
    p.drawLine(ti((b - 0.3) * cw), ti(yBot + cw), ti(bx), ti(yBot + cw));
    p.drawArc(QRect(ti((b - w) * cw), ti(yTop), icw, icw), 270 * 16, 90 * 16);
    head();
}

// Inverts the text between anchor and head; on one line only the columns between them, and across
// lines a first-line tail, full-width middle lines and a last-line head, with the ends ordered so
// that l0 is the upper line.
void Interactive::drawSelection(QPainter &p, int viewWidth)
{
    const int64_t cw = charWidth;
    const int64_t lh = lineHeight;
    if (headLine == anchorLine) {
        const int64_t c0 = std::min(anchorColumn, headColumn);
        const int64_t c1 = std::max(anchorColumn, headColumn);
        const int x0 = px((c0 - leftColumn) * cw);
        debuglook::invert(p, QRect(x0, px((headLine - topLine) * lh), px((c1 - leftColumn) * cw) - x0, int(lh)));
        return;
    }
    const bool headFirst = headLine < anchorLine;
    const int64_t l0 = headFirst ? headLine : anchorLine;
    const int64_t c0 = headFirst ? headColumn : anchorColumn;
    const int64_t l1 = headFirst ? anchorLine : headLine;
    const int64_t c1 = headFirst ? anchorColumn : headColumn;
    const int viewHeight = viewport->height();
    // First line: from its column (or the left edge) to the right edge.
    const int xFirst = std::max(0, px((c0 - leftColumn) * cw));
    const int64_t yFirst = (l0 - topLine) * lh;
    if (yFirst + lh > 0 && yFirst < viewHeight)
        debuglook::invert(p, QRect(xFirst, px(yFirst), viewWidth - xFirst, int(lh)));
    // Lines in between: the whole width (only the visible ones).
    const int64_t midFrom = std::max(l0 + 1, topLine - 1);
    const int64_t midTo = std::min(l1 - 1, topLine + viewHeight / lh + 1);
    if (midTo >= midFrom) {
        const int y0 = px((midFrom - topLine) * lh);
        const int y1 = px((midTo + 1 - topLine) * lh);
        debuglook::invert(p, QRect(0, y0, viewWidth, y1 - y0));
    }
    // Last line: from text column 0 to its column.
    const int64_t yLast = (l1 - topLine) * lh;
    if (yLast + lh > 0 && yLast < viewHeight) {
        // The last line is inverted from text column 0, which lies at a negative x when the view
        // is scrolled right.
        const int x0 = px(-leftColumn * cw);
        debuglook::invert(p, QRect(x0, px(yLast), px((c1 - leftColumn) * cw) - x0, int(lh)));
    }
}
