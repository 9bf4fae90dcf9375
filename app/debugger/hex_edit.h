// The debugger's hex editor over bytes it does not hold.
//
// HexEdit shows rows of 16 bytes (address, hex digits, characters) and edits
// them through an access delegate: callWithData(operation, index, value) with
// 0 size, 1 read, 2 write, 3 a byte's text colour, 4 the base address and 5
// "the editor goes away" (sent once by the destructor). A device block's own
// accessor (Device::block) plugs in directly; a source that also answers 3-5
// binds a member of its own with the same signature. The cursor stands on a
// nibble (hex side) or a byte (character side); positions count nibbles,
// 2 x size being the end. Each edit (a typed digit or character, a paste) is
// one HexEditUndoPaste on undoStack, which the host drives; applied edits are
// marked grey. The host also drives the position history (goToOffset with
// remember, naviBack, naviForward), told by signalNaviChanged.
//
// The size is asked afresh in every paint, key press and mouse press or move,
// and no read or write is ever made outside 0..size-1: typing at the end does
// nothing, a paste running past the end is cut, undo after the size shrank
// exchanges only the bytes still inside, offsets past the end are clamped to
// it. With nothing bound every byte reads 0 and writes go nowhere (edits still
// push their commands). The character side, copy, paste and typing use one
// fixed single-byte code page (hexEditCodec: Windows-1251).
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QTimer>
#include <QUndoCommand>

#include <cstdint>

#include "atarray.h"
#include "device.h"

class QTextCodec;
class QUndoStack;
struct HexEditTexts;
void deleteHexEditTexts(HexEditTexts *texts);

// The code page of the character side.
QTextCodec *hexEditCodec();

class HexEdit : public QAbstractScrollArea
{
    Q_OBJECT
public:
    HexEdit(QWidget *parent, const deviceBlockAccessor &access);
    ~HexEdit() override;

    // Moves the cursor to byte p's high nibble (p clamped to the size); with
    // remember the old and the new byte go to the history first.
    void goToOffset(uint64_t p, bool remember);
    void naviBack();
    void naviForward();
    bool canNavi(bool back) const;
    void pushNavi(uint64_t p);

    // The edits, one command each (undo limit 100); the host offers undo and redo.
    QUndoStack *undoStack;

signals:
    void signalNaviChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void updateCursor();

private:
    friend class HexEditProbe; // the debugger's tests
    friend class HexEditUndoPaste;

    // hex_edit.cpp
    int64_t sizeNow() const;
    uint8_t readByte(int64_t index, int64_t size) const;
    void writeByte(int64_t index, uint8_t value, int64_t size);
    int64_t rowsFor(int64_t size) const { return (size + 16) / 16; }
    int64_t visibleRows() const;
    int64_t visibleColumns() const;
    int64_t cursorColumnOf(int64_t position) const;
    void updateRanges(int64_t size);
    void scrollTo(int64_t row, int64_t column);
    // hex_edit_paint.cpp
    void drawBand(QPainter &p, int64_t sr, int64_t sc, int64_t er, int64_t ec, bool invert);
    // hex_edit_input.cpp
    int64_t positionAt(const QPoint &pos, bool hexSideWanted, int64_t size, bool *hexColumn,
                       int64_t *row, int64_t *column);
    void finishKey(bool edit, bool selecting, int64_t size);
    void applyEdit(int64_t byteIndex, const QByteArray &bytes, int64_t size);

    deviceBlockAccessor access;
    int32_t addressDigits;
    QWidget *view;
    int32_t charWidth;
    int32_t lineHeight;
    int32_t descent;
    int64_t scrollColumn;
    int64_t scrollRow;
    int64_t selectionEnd;
    int64_t selectionAnchor;
    int64_t cursor;
    bool cursorShown;
    bool hexSide;
    QTimer blinkTimer;
    ATArray<uint64_t> history;
    int32_t historyIndex;
    bool typing;
    HexEditTexts *texts_ = nullptr; // laid-out digits and characters (paint)
};

// One edit: the bytes at offset that are not in the data at the moment.
class HexEditUndoPaste : public QUndoCommand
{
public:
    HexEditUndoPaste(const deviceBlockAccessor &access, HexEdit *edit, int64_t offset, int32_t count,
                     const QByteArray &bytes, QUndoCommand *parent = nullptr);
    ~HexEditUndoPaste() override;
    void undo() override;
    void redo() override;

    HexEdit *edit;
    deviceBlockAccessor access;
    int64_t offset;
    int32_t count;
    QByteArray data;
    bool firstRedo;

private:
    void exchange();
};
