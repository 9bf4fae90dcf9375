// The hex editor's input: mouse placement and drag, the standard keys,
// select all, copy, paste and typing.
#include "hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCodec>
#include <QUndoStack>

#include <algorithm>

int64_t HexEdit::positionAt(const QPoint &pos, bool hexSideWanted, int64_t size, bool *hexColumn,
                            int64_t *rowOut, int64_t *columnOut)
{
    // Turns a viewport point into a nibble position. Row and column include the scroll and are
    // clamped: the row to the last row, which holds the end position, and the column to the line
    // width D + 69.
    const int64_t D = addressDigits;
    int64_t column = pos.x() / charWidth + scrollColumn;
    int64_t row = pos.y() / lineHeight + scrollRow;
    row = std::max<int64_t>(0, std::min(row, rowsFor(size) - 1));
    column = std::max<int64_t>(0, std::min(column, D + 69));
    // Columns before D + 51 count as the hex side. When hexColumn is given, the side follows the
    // column. Without it, as in a drag, hexSideWanted decides, so a selection keeps its side.
    if (hexColumn)
        *hexColumn = column < D + 51;
    if (rowOut)
        *rowOut = row;
    if (columnOut)
        *columnOut = column;
    const bool hex = hexColumn ? *hexColumn : hexSideWanted;
    int64_t position;
    if (hex) {
        if (column < D + 2) {
            position = row * 32;
        } else if (column < D + 49) {
            const int64_t j = column - (D + 2);
            // Three columns per byte: j / 3 is the byte and j % 3 the nibble. The gap after a byte
            // (j % 3 == 2) counts as the next byte's high nibble. With D = 4, column 13 gives j =
            // 7 and position row * 32 + 5.
            position = row * 32 + 2 * (j / 3) + (j % 3);
        } else {
            // Past the hex digits, the low nibble of the row's last byte is taken.
            position = row * 32 + 31;
        }
    } else {
        const int64_t j = column - (D + 52);
        // Character side: one column per byte from D + 52, whole bytes only. Past byte 15 it takes
        // the row's last nibble.
        if (j < 1)
            position = row * 32;
        else if (j <= 15)
            position = row * 32 + 2 * j;
        else
            position = row * 32 + 31;
    }
    // The end position 2 * size can be clicked, as the place after the last byte, but nothing
    // beyond it.
    return std::min(position, 2 * size);
}

void HexEdit::mousePressEvent(QMouseEvent *event)
{
    const int64_t size = sizeNow();
    bool hexColumn = true;
    const int64_t position = positionAt(event->pos(), hexSide, size, &hexColumn, nullptr, nullptr);
    // A click moves the cursor to the clicked side and collapses the selection onto it.
    hexSide = hexColumn;
    typing = false;
    cursorShown = false;
    cursor = selectionAnchor = selectionEnd = position;
    view->update();
}

void HexEdit::mouseMoveEvent(QMouseEvent *event)
{
    const int64_t size = sizeNow();
    // Moving the mouse drags the selection only while the left button is held. The side set by the
    // press is kept.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    cursorShown = false;
    int64_t row = 0, column = 0;
    selectionEnd = positionAt(event->pos(), hexSide, size, nullptr, &row, &column);
    // Scrolls so that the cell under the mouse stays visible.
    scrollTo(row, column);
    view->update();
}

void HexEdit::mouseDoubleClickEvent(QMouseEvent *)
{
    typing = false;
    view->update();
}

void HexEdit::keyReleaseEvent(QKeyEvent *)
{
    view->update();
}

void HexEdit::finishKey(bool edit, bool selecting, int64_t size)
{
    const int64_t limit = 2 * size;
    // Moves can overshoot: cursor 4 moved up a row gives -28, which is clamped here to 0.
    cursor = std::max<int64_t>(0, std::min(cursor, limit));
    // typing stays true only after edits. The next typed digit then joins the same run and adds no
    // history entry.
    typing = edit;
    selectionEnd = cursor;
    // With a select key the anchor stays put and only the selection end follows the cursor.
    if (!selecting)
        selectionAnchor = cursor;
    scrollTo(cursor >> 5, cursorColumnOf(cursor));
    cursorShown = true;
}

// One edit of bytes at byteIndex: the command with the old bytes, the history
// entry unless typing goes on, then the new bytes.
void HexEdit::applyEdit(int64_t byteIndex, const QByteArray &bytes, int64_t size)
{
    // The old bytes are read before anything is written; the command keeps them for undo.
    QByteArray old(bytes.size(), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        old[i] = char(readByte(byteIndex + i, size));
    // push calls the command's redo, which skips its first call, so the bytes are written only
    // once, below.
    undoStack->push(new HexEditUndoPaste(access, this, byteIndex, int32_t(bytes.size()), old));
    // Only the first edit of a typing run records its place in the history.
    if (!typing)
        pushNavi(uint64_t(byteIndex));
    for (int i = 0; i < bytes.size(); ++i)
        writeByte(byteIndex + i, uint8_t(bytes[i]), size);
}

void HexEdit::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    const int64_t size = sizeNow();
    const int64_t limit = 2 * size;
    const int64_t rows = visibleRows();
    struct Row
    {
        QKeySequence::StandardKey moveKey, selectKey;
        int effect;
    };
    // Each row pairs a move key with its select form. effect picks how the cursor changes, and
    // finishKey does the clamping.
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
        const bool selecting = event->matches(row.selectKey);
        if (!selecting && !event->matches(row.moveKey))
            continue;
        switch (row.effect) {
        // Right and left step one nibble on the hex side and a whole byte on the character side.
        case 0: cursor += hexSide ? 1 : 2; break;
        case 1: cursor -= hexSide ? 1 : 2; break;
        // End of line goes to the low nibble of the row's last byte; start of line goes to the
        // row's first nibble.
        case 2: cursor |= 31; break;
        case 3: cursor &= ~int64_t(31); break;
        case 4: cursor -= 32; break;
        case 5: cursor += 32; break;
        // A page is one row less than the visible rows.
        case 6: cursor += (rows - 1) * 32; break;
        case 7: cursor -= (rows - 1) * 32; break;
        // End of document is the position after the last byte.
        case 8: cursor = limit; break;
        default: cursor = 0; break;
        }
        finishKey(false, selecting, size);
        view->update();
        return;
    }

    QTextCodec *codec = hexEditCodec();
    const bool bound = access.isBound();
    if (event->matches(QKeySequence::SelectAll)) {
        selectionAnchor = 0;
        selectionEnd = limit;
    } else if (event->matches(QKeySequence::Copy)) {
        if (selectionAnchor != selectionEnd) {
            const int64_t lo = std::min(selectionAnchor, selectionEnd);
            const int64_t hi = std::max(selectionAnchor, selectionEnd);
            // Only below the current size: it may have shrunk since the selection.
            const int64_t from = lo / 2;
            // Copies from the byte holding lo up to the byte holding hi, with an odd hi rounding
            // up. Anchor 3 and end 8 copy bytes 1 to 3.
            const int64_t to = std::min((hi + (hi & 1)) / 2, size);
            QByteArray bytes;
            for (int64_t i = from; i < to; ++i)
                bytes.append(char(readByte(i, size)));
            QString text;
            if (hexSide) {
                // The hex side copies lowercase hex pairs; the character side stops at the first
                // zero byte.
                text = QString::fromLatin1(bytes.toHex());
            } else {
                const int zero = bytes.indexOf('\0');
                text = codec->toUnicode(zero < 0 ? bytes : bytes.left(zero));
            }
            QApplication::clipboard()->setText(text, QClipboard::Clipboard);
        }
    } else if (event->matches(QKeySequence::Paste)) {
        const QByteArray encoded = codec->fromUnicode(QApplication::clipboard()->text(QClipboard::Clipboard));
        // On the hex side the clipboard text is read as hex digits; otherwise it is read as
        // code-page bytes.
        QByteArray bytes = hexSide ? QByteArray::fromHex(encoded) : encoded;
        // The paste starts at the byte holding the cursor, whichever nibble the cursor is on.
        const int64_t b = cursor / 2;
        if (bound) {
            // Never past the end: the paste is cut to the bytes that remain.
            const int64_t room = std::max<int64_t>(0, size - b);
            if (bytes.size() > room)
                bytes.truncate(int(room));
        }
        if (!bytes.isEmpty()) {
            applyEdit(b, bytes, size);
            // The cursor goes to the high nibble of the byte after the paste: cursor 7 with two
            // bytes gives 6 + 4 = 10.
            cursor = (cursor & ~int64_t(1)) + 2 * int64_t(bytes.size());
            finishKey(true, false, size);
        }
    } else {
        const QByteArray encoded = codec->fromUnicode(event->text());
        // Only the first byte of the key's text counts. Keys with no text give '\0' and do
        // nothing.
        const char c = encoded.isEmpty() ? '\0' : encoded.at(0);
        const int64_t b = cursor / 2;
        // No edit at or past the end of the data.
        const bool inside = !bound || b < size;
        if (c != '\0' && inside) {
            if (hexSide) {
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d >= 0) {
                    const uint8_t old = readByte(b, size);
                    // A digit replaces only the nibble under the cursor. Old byte 0x3C with digit
                    // A gives 0xAC when the cursor is even, and 0x3A when it is odd.
                    const uint8_t now = (cursor & 1) ? uint8_t((old & 0xF0) | d) : uint8_t((old & 0x0F) | (d << 4));
                    applyEdit(b, QByteArray(1, char(now)), size);
                    cursor += 1;
                    finishKey(true, false, size);
                }
            } else {
                // The character side writes the key's code-page byte and moves on a whole byte.
                applyEdit(b, QByteArray(1, c), size);
                cursor += 2;
                finishKey(true, false, size);
            }
        }
    }
    // Every key repaints, including keys that matched nothing.
    view->update();
}
