// The hex editor: construction, byte access within the size, scrolling, the
// blink, the position history and the undo command.
#include "hex_edit.h"

#include <QScrollBar>
#include <QTextCodec>
#include <QUndoStack>

#include <algorithm>

#include "debug_look.h"

QTextCodec *hexEditCodec()
{
    // Looked up once. When Windows-1251 is not available, ISO-8859-1 is used instead.
    static QTextCodec *codec = [] {
        QTextCodec *c = QTextCodec::codecForName("windows-1251");
        return c ? c : QTextCodec::codecForName("ISO-8859-1");
    }();
    return codec;
}

HexEdit::HexEdit(QWidget *parent, const deviceBlockAccessor &access_) : QAbstractScrollArea(parent)
{
    access = access_;
    undoStack = new QUndoStack(this);
    undoStack->setUndoLimit(100);
    typing = false;
    historyIndex = 0;
    addressDigits = 1;
    if (access.isBound()) {
        // The address column is as wide as the hex digits of base address plus size, cut to 32
        // bits. Base 0x1000 and size 0x100 give 0x1100, so four digits. An end of 0 still gets one
        // digit.
        const uint32_t end = uint32_t(uint64_t(access.callWithData(4, 0, 0)) + uint64_t(access.callWithData(0, 0, 0)));
        addressDigits = end ? int32_t(QString::number(end, 16).size()) : 1;
    }
    hexSide = true;
    view = new QWidget(this);
    setViewport(view);
    view->setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::ClickFocus);
    view->setFont(debuglook::font());
    const debuglook::Metrics m = debuglook::metrics(view->font());
    charWidth = m.charWidth;
    lineHeight = m.lineHeight;
    descent = m.descent;
    scrollColumn = scrollRow = 0;
    selectionEnd = selectionAnchor = cursor = 0;
    view->setFocusPolicy(Qt::ClickFocus);
    cursorShown = false;
    // Each tick toggles cursorShown and repaints around the cursor, which makes it blink.
    connect(&blinkTimer, &QTimer::timeout, this, &HexEdit::updateCursor);
    blinkTimer.start(debuglook::kBlinkMs);
}

HexEdit::~HexEdit()
{
    blinkTimer.stop();
    // Operation 5 is sent only when a source is bound.
    if (access.isBound())
        access.callWithData(5, 0, 0);
    history.clear();
    deleteHexEditTexts(texts_);
}

int64_t HexEdit::sizeNow() const
{
    // A negative size from the source counts as 0, so every range check sees 0..size-1 as empty.
    const int64_t s = access.isBound() ? access.callWithData(0, 0, 0) : 0;
    return s < 0 ? 0 : s;
}

uint8_t HexEdit::readByte(int64_t index, int64_t size) const
{
    // Reads out of range give 0 without calling the accessor.
    if (index < 0 || index >= size)
        return 0;
    return uint8_t(access.callWithData(1, uint64_t(index), 0));
}

void HexEdit::writeByte(int64_t index, uint8_t value, int64_t size)
{
    if (index < 0 || index >= size)
        return;
    access.callWithData(2, uint64_t(index), value);
}

int64_t HexEdit::visibleRows() const
{
    // Only whole rows count; a partly visible last line does not.
    return view->height() / lineHeight;
}

int64_t HexEdit::visibleColumns() const
{
    return view->width() / charWidth;
}

int64_t HexEdit::cursorColumnOf(int64_t position) const
{
    // k is the byte within the 16-byte row, and the low bit picks the nibble. The hex side is the
    // address, two spaces, then three columns per byte; the character side starts at column D +
    // 52. With D = 4, position 5 (byte 2, low nibble) is column 4 + 2 + 6 + 1 = 13.
    const int64_t k = (position & 31) / 2;
    return hexSide ? addressDigits + 2 + 3 * k + (position & 1) : addressDigits + 52 + k;
}

void HexEdit::updateRanges(int64_t size)
{
    verticalScrollBar()->setRange(0, debuglook::toInt(std::max<int64_t>(0, rowsFor(size) - visibleRows())));
    // The full line is D + 69 columns wide.
    horizontalScrollBar()->setRange(0, debuglook::toInt(std::max<int64_t>(0, addressDigits + 69 - visibleColumns())));
}

// Scrolls so that the row and column are visible.
void HexEdit::scrollTo(int64_t row, int64_t column)
{
    const int64_t rows = visibleRows();
    const int64_t cols = visibleColumns();
    // Scrolls by the least amount: a row above the view becomes the top row, and a row below it
    // becomes the bottom row.
    if (row < scrollRow)
        scrollRow = row;
    else if (row >= scrollRow + rows)
        scrollRow = row + 1 - rows;
    if (column < scrollColumn)
        scrollColumn = column;
    else if (column >= scrollColumn + cols)
        scrollColumn = column + 1 - cols;
    updateRanges(sizeNow());
    verticalScrollBar()->setValue(debuglook::toInt(scrollRow));
    horizontalScrollBar()->setValue(debuglook::toInt(scrollColumn));
}

void HexEdit::updateCursor()
{
    cursorShown = !cursorShown;
    const int64_t col = cursorColumnOf(cursor);
    const int64_t row = cursor >> 5;
    // Repaints two character cells by two lines, starting one column left of the cursor. That is
    // enough to draw or erase the caret without a full repaint.
    view->update(debuglook::px((col - scrollColumn - 1) * charWidth), debuglook::px((row - scrollRow) * lineHeight),
                 2 * charWidth, 2 * lineHeight);
}

void HexEdit::pushNavi(uint64_t p)
{
    const uint64_t size = uint64_t(sizeNow());
    // A position past the end of a bound source is clamped to the end.
    if (access.isBound() && p > size)
        p = size;
    const int32_t n = history.length();
    // A position equal to the newest entry is not added again.
    if (n > 0 && history.at(n - 1) == p)
        return;
    // Adding an entry while stepped back drops the entries ahead of the current one.
    if (historyIndex < n - 1)
        history.resize(historyIndex + 1);
    history.append(p);
    // At most 100 entries are kept; the oldest goes first.
    if (history.length() > 100)
        history.remove(0);
    historyIndex = history.length() - 1;
    emit signalNaviChanged();
}

void HexEdit::goToOffset(uint64_t p, bool remember)
{
    const int64_t size = sizeNow();
    if (access.isBound() && p > uint64_t(size))
        p = uint64_t(size);
    // The cap at 2^60 keeps 2 * p, the nibble position, within int64_t when no bound size limits
    // p.
    if (p > (uint64_t(1) << 60))
        p = uint64_t(1) << 60;
    if (remember) {
        // The current byte is stored first, so naviBack can return to where the jump started.
        pushNavi(uint64_t(cursor / 2));
        pushNavi(p);
    }
    cursor = selectionAnchor = selectionEnd = int64_t(2 * p);
    typing = false;
    const int64_t row = int64_t(p / 16);
    const int64_t rows = visibleRows();
    // Only an off-screen row moves the view, which then centres that row. Row 100 with 20 visible
    // rows gives top row 90.
    if (row < scrollRow || row >= scrollRow + rows)
        scrollRow = std::max<int64_t>(0, row - rows / 2);
    const int64_t col = cursorColumnOf(cursor);
    const int64_t cols = visibleColumns();
    if (col < scrollColumn)
        scrollColumn = col;
    else if (col >= scrollColumn + cols)
        scrollColumn = col + 1 - cols;
    updateRanges(size);
    verticalScrollBar()->setValue(debuglook::toInt(scrollRow));
    horizontalScrollBar()->setValue(debuglook::toInt(scrollColumn));
    view->update();
}

void HexEdit::naviBack()
{
    if (history.isEmpty())
        return;
    // When the cursor still stands on the current entry, back steps one entry. After the cursor
    // has moved away, back first returns to that entry itself.
    if (history.at(historyIndex) == uint64_t(cursor / 2) && historyIndex > 0)
        --historyIndex;
    goToOffset(history.at(historyIndex), false);
}

void HexEdit::naviForward()
{
    if (history.isEmpty())
        return;
    // At the newest entry, forward goes to that same entry again.
    if (historyIndex < history.length() - 1)
        ++historyIndex;
    goToOffset(history.at(historyIndex), false);
}

bool HexEdit::canNavi(bool back) const
{
    if (history.isEmpty())
        return false;
    // Back is offered whenever there is any history, since it can return to the current entry.
    // Forward is offered only when entries lie ahead.
    return back || historyIndex != history.length() - 1;
}

// data holds the bytes from before the edit; applyEdit writes the new bytes itself.
HexEditUndoPaste::HexEditUndoPaste(const deviceBlockAccessor &access_, HexEdit *edit_, int64_t offset_,
                                   int32_t count_, const QByteArray &bytes, QUndoCommand *parent)
    : QUndoCommand(parent), edit(edit_), access(access_), offset(offset_), count(count_), data(bytes),
      firstRedo(true)
{
}

HexEditUndoPaste::~HexEditUndoPaste() = default;

void HexEditUndoPaste::exchange()
{
    // Only the bytes still inside the data: the size may have shrunk since.
    const int64_t size = access.isBound() ? std::max<int64_t>(0, access.callWithData(0, 0, 0)) : 0;
    // Swaps bytes: it reads what is in the source, writes the stored bytes, and keeps the read
    // ones for the next swap. So undo and redo are the same call.
    QByteArray read(count, '\0');
    for (int32_t i = 0; i < count; ++i) {
        const int64_t at = offset + i;
        if (!access.isBound())
            continue; // reads 0, writes go nowhere
        if (at < 0 || at >= size) {
            // A position outside the current size keeps its stored byte untouched for a later
            // swap.
            read[i] = i < data.size() ? data[i] : '\0';
            continue;
        }
        read[i] = char(access.callWithData(1, uint64_t(at), 0));
        access.callWithData(2, uint64_t(at), i < data.size() ? uint8_t(data[i]) : 0);
    }
    data = read;
    if (edit)
        edit->goToOffset(uint64_t(std::max<int64_t>(0, offset)), false);
}

void HexEditUndoPaste::redo()
{
    // QUndoStack::push calls redo at once. That first call does nothing because applyEdit writes
    // the new bytes.
    if (firstRedo) {
        firstRedo = false;
        return;
    }
    exchange();
}

void HexEditUndoPaste::undo()
{
    // After an undo, any later redo has to swap back.
    firstRedo = false;
    exchange();
}
