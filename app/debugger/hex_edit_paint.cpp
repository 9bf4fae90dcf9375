// The hex editor's painting: rows, edit marks, the cursor bar and the selection.
#include "hex_edit.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintEvent>
#include <QStaticText>
#include <QPainter>
#include <QScrollBar>
#include <QTextCodec>
#include <QUndoStack>

#include <algorithm>

#include "debug_look.h"

using debuglook::px;

namespace {

} // namespace

// Laid-out texts of the 256 digit pairs and characters ('.' up to 0x1F) and
// of the separator, for the view's font.
struct HexEditTexts
{
    QString fontKey;
    // Both arrays are indexed by byte value, so drawing a byte is a lookup: hex[0xa5] holds "a5"
    // and chars[0xa5] holds its one-character form.
    QStaticText hex[256];
    QStaticText chars[256];
    QStaticText bar;
};

// Frees a set made by makeTexts. Deleting a null pointer does nothing, so paintEvent can call this
// before the first set exists.
void deleteHexEditTexts(HexEditTexts *t)
{
    delete t;
}

// Returns a new heap set that the caller owns and must free with deleteHexEditTexts.
static HexEditTexts *makeTexts(const QFont &font)
{
    auto *t = new HexEditTexts;
    t->fontKey = font.key();
    static const char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        const QString pair = QString(QLatin1Char(digits[b >> 4])) + QLatin1Char(digits[b & 15]);
        QString ch(QLatin1Char('.'));
        // Each byte above 0x1F is decoded alone. An empty result becomes U+FFFD and a longer one
        // keeps only its first character, so each byte still takes exactly one column.
        if (b > 0x1F) {
            const char c = char(b);
            const QString s = hexEditCodec()->toUnicode(&c, 1);
            ch = s.isEmpty() ? QString(QChar(0xFFFD)) : s.left(1);
        }
        for (QStaticText *st : {&t->hex[b], &t->chars[b]}) {
            st->setTextFormat(Qt::PlainText);
            st->setPerformanceHint(QStaticText::AggressiveCaching);
        }
        t->hex[b].setText(pair);
        t->chars[b].setText(ch);
        // Preparing against the font lays the glyphs out once here, so a paint only has to place
        // them.
        t->hex[b].prepare(QTransform(), font);
        t->chars[b].prepare(QTransform(), font);
    }
    t->bar.setTextFormat(Qt::PlainText);
    t->bar.setText(QStringLiteral("|"));
    t->bar.prepare(QTransform(), font);
    return t;
}

// Shades the bytes from row sr, byte column sc up to row er, byte column ec, with the end not
// included, in both the hex area and the character area. The address digits and ": " put the hex
// area at column D+2, where byte k takes the three columns "xx "; each band leaves out the final
// space, so it is 3n-1 columns wide. The character area starts at D+52 with one column per byte.
// For example, sc 2 and ec 5 on one row shade hex columns D+8 to D+15 and character columns D+54
// to D+56.
void HexEdit::drawBand(QPainter &p, int64_t sr, int64_t sc, int64_t er, int64_t ec, bool invert)
{
    const int64_t D = addressDigits;
    const int64_t cw = charWidth, lh = lineHeight;
    auto rect = [&](int64_t row0, int64_t row1, int64_t col, int64_t cols) {
        if (cols <= 0 || row1 < row0)
            return;
        // Only the rows that can show.
        const int64_t vis0 = std::max(row0, scrollRow - 1);
        const int64_t vis1 = std::min(row1, scrollRow + visibleRows() + 1);
        if (vis1 < vis0)
            return;
        const int x0 = px((col - scrollColumn) * cw);
        const int x1 = px((col + cols - scrollColumn) * cw);
        const int y0 = px((vis0 - scrollRow) * lh);
        const int y1 = px((vis1 + 1 - scrollRow) * lh);
        const QRect r(x0, y0, x1 - x0, y1 - y0);
        if (invert)
            debuglook::invert(p, r);
        else
            p.fillRect(r, QColor(187, 187, 187));
    };
    // On a single row an ec that is not greater than sc gives a width of zero or less, so nothing
    // is drawn.
    if (sr == er) {
        rect(sr, sr, D + 2 + 3 * sc, 3 * (ec - sc) - 1);
        rect(sr, sr, D + 52 + sc, ec - sc);
        return;
    }
    // The first row runs from sc to the end of the row and the middle rows are full width (16*3-1
    // = 47 hex columns). The last row is drawn only when ec > 0, because an end at column 0 stops
    // at the start of that row.
    rect(sr, sr, D + 2 + 3 * sc, 3 * (16 - sc) - 1);
    rect(sr, sr, D + 52 + sc, 16 - sc);
    rect(sr + 1, er - 1, D + 2, 47);
    rect(sr + 1, er - 1, D + 52, 16);
    if (ec > 0) {
        rect(er, er, D + 2, 3 * ec - 1);
        rect(er, er, D + 52, ec);
    }
}

void HexEdit::paintEvent(QPaintEvent *event)
{
    const int64_t size = sizeNow();
    const int64_t rows = rowsFor(size);
    QPainter p(view);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect dirty = event->rect();
    // The dirty area is filled before the enabled check, so a disabled view paints blank.
    p.fillRect(dirty, palette().brush(QPalette::Base));
    p.setBackgroundMode(Qt::TransparentMode);
    if (!isEnabled())
        return;

    // The scroll position is read back from the bars on every paint, and drawBand uses the stored
    // values.
    scrollRow = verticalScrollBar()->value();
    scrollColumn = horizontalScrollBar()->value();
    const int64_t visRows = visibleRows();
    const int64_t visCols = visibleColumns();
    // Without a binding, addresses start at 0.
    const uint64_t base = access.isBound() ? uint64_t(access.callWithData(4, 0, 0)) : 0;
    const int64_t D = addressDigits;
    const int64_t cw = charWidth, lh = lineHeight;

    // Edit marks: the applied edits.
    for (int i = 0; i < undoStack->index(); ++i) {
        const auto *cmd = dynamic_cast<const HexEditUndoPaste *>(undoStack->command(i));
        if (!cmd || cmd->count <= 0)
            continue;
        const int64_t s = cmd->offset, e = cmd->offset + cmd->count;
        drawBand(p, s / 16, s % 16, e / 16, e % 16, false);
    }

    // Rows: every item at its own column (glyph advances need not be whole
    // pixels, so a row is never drawn as one string).
    if (!texts_ || texts_->fontKey != view->font().key()) {
        deleteHexEditTexts(texts_);
        texts_ = makeTexts(view->font());
    }
    const HexEditTexts &texts = *texts_;
    const QColor textColor = palette().color(QPalette::Text);
    const int64_t x0 = -scrollColumn * cw;
    const qreal ascent = QFontMetricsF(view->font()).ascent();
    // The loop stops after the last row of data, and rows that lie fully outside the dirty
    // rectangle are skipped.
    for (int64_t r = 0; r < visRows && scrollRow + r < rows; ++r) {
        const int64_t y0 = r * lh;
        if (y0 + lh <= dirty.top() || y0 > dirty.bottom())
            continue;
        const int64_t row = scrollRow + r;
        const int baseline = px((r + 1) * lh - descent);
        const qreal top = baseline - ascent;
        p.setPen(textColor);
        // The address is row*16 + base in hex, padded with zeros to D digits: with D 8, row 2 and
        // base 0 this gives "00000020".
        const uint64_t address = uint64_t(row) * 16 + base;
        QString addr = QString::number(address, 16);
        if (addr.size() < D)
            addr.prepend(QString(int(D) - addr.size(), QLatin1Char('0')));
        p.drawText(QPoint(px(x0), baseline), addr + QLatin1String(": "));
        // The separators fall at D+25, the space after byte 7, and at D+50, the space after byte
        // 15.
        p.drawStaticText(QPointF(px(x0 + (D + 25) * cw), top), texts.bar);
        p.drawStaticText(QPointF(px(x0 + (D + 50) * cw), top), texts.bar);
        // The last row stops at size, so a partial row leaves its trailing cells empty.
        for (int k = 0; k < 16 && row * 16 + k < size; ++k) {
            const int64_t index = row * 16 + k;
            const uint32_t colour = uint32_t(access.callWithData(3, uint64_t(index), 0)) & 0xFFFFFF;
            const uint8_t b = uint8_t(access.callWithData(1, uint64_t(index), 0));
            // A colour of 0, after masking to 24 bits, falls back to the palette's text colour.
            p.setPen(colour ? debuglook::color(colour) : textColor);
            p.drawStaticText(QPointF(px(x0 + (D + 2 + 3 * k) * cw), top), texts.hex[b]);
            p.drawStaticText(QPointF(px(x0 + (D + 52 + k) * cw), top), texts.chars[b]);
        }
    }

    // Cursor bar: one column wide, 2 pixels high, 1 pixel below the baseline.
    const int64_t curCol = cursorColumnOf(cursor);
    // The cursor counts half-bytes, 32 per row, so shifting right by 5 gives its row.
    const int64_t curRow = cursor >> 5;
    // The bar is drawn only in the blink's shown phase, while the view has focus and the cursor
    // lies inside the scrolled area.
    if (cursorShown && hasFocus() && curCol >= scrollColumn && curCol <= scrollColumn + visCols
        && curRow >= scrollRow && curRow <= scrollRow + visRows) {
        const int64_t baseline = (curRow - scrollRow + 1) * lh - descent;
        p.fillRect(px((curCol - scrollColumn) * cw), px(baseline + 1), int(cw), 2,
                   palette().color(QPalette::WindowText));
    }

    // Selection.
    if (selectionAnchor != selectionEnd) {
        const int64_t lo = std::min(selectionAnchor, selectionEnd);
        const int64_t hi = std::max(selectionAnchor, selectionEnd);
        // The selection ends are half-byte positions. lo rounds down to its byte, and hi rounds an
        // odd half up so the byte it falls in is covered: hi 35 gives row 1 and end column (3+1)/2
        // = 2, so byte 17 is included.
        drawBand(p, lo >> 5, (lo & 31) / 2, hi >> 5, ((hi & 31) + (hi & 1)) / 2, true);
    }

    updateRanges(size);
}
