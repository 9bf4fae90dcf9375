// The debugger's read-only text view over an AEditory model.
//
// Interactive asks its model for the records of the visible lines while it
// paints and draws their cells (text pieces, blank runs, pictures), the
// model's markers (squares, circles, triangles, jump arrows between lines), a
// blinking cursor and an inverted selection. The owner creates it with a model
// that outlives it and repaints it (update()) when the model changes; the
// user places the cursor, selects, copies, follows links with Control and a
// click and zooms with Control and the wheel. signalContextMenu asks the owner
// for a menu; the view has none of its own.
//
// Nothing of the layout is cached between paints except the widest record
// seen (measuredWidth): a paint lays out only the records that meet the dirty
// rectangle. Records of fewer than one row count as one. A Bytes picture is
// drawn only when its bytes cover w x h pixels with 32-bit aligned rows; a
// Pointer picture is the model's own memory and is trusted. With fewer than
// two visible lines jump arrows are not drawn.
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <cstdint>

#include "aeditory.h"

// Lays a record's cells out left to right from column 0.
struct interactiveCellLayout
{
    enum Kind { None, Blank, Text, Picture };

    int64_t column = 0;     // where the next cell starts
    int64_t prevWidth = 0;  // of the previous laid-out cell
    bool first = true;      // the next cell is the array's first

    // The kind and width of the next cell (text gets its UTF-16 text); moves
    // column on. Cells of kind None take no room and are not "previous".
    Kind next(const interactiveCell &cell, int64_t *width, QString *text = nullptr);
};

class Interactive : public QAbstractScrollArea
{
    Q_OBJECT
public:
    Interactive(QWidget *parent, AEditory *model);
    ~Interactive() override;

    // The cell of the line whose columns hold column; three none values when
    // no record or cell covers it.
    interactiveCell cellAt(int64_t column, int64_t line);
    // Places the cursor without clamping and collapses the selection onto it.
    void setCursorPosition(int64_t column, int64_t line);
    // Brings line to the middle of the view and puts the cursor on it.
    void goToLine(int64_t line);
    // Puts the selected text on the clipboard (nothing when it is empty).
    void copySelection();

signals:
    void signalContextMenu(QWidget *w, QPoint p);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private slots:
    void updateCursor();

private:
    friend class InteractiveProbe; // the debugger's tests

    // interactive_paint.cpp
    void drawRecord(QPainter &p, const editoryLine &rec, int64_t rel, const QRect &dirty,
                    int viewWidth, int64_t *recordWidth);
    void drawMarkers(QPainter &p, const ATArray<interactiveLine> &markers, int64_t V, int viewHeight);
    void drawMarker(QPainter &p, const interactiveLine &m, int64_t V, int viewHeight);
    void drawSelection(QPainter &p, int viewWidth);

    // interactive_input.cpp
    int64_t lines();
    int64_t columns();
    int64_t visibleLines() const;
    int64_t visibleColumns() const;
    void storeMouse(QMouseEvent *event);
    void clampCursor();
    void placeCursor(int64_t column, int64_t line);
    void scrollCursorIntoView();
    bool selectionEmpty() const
    {
        return headLine == anchorLine && headColumn == anchorColumn;
    }
    void takeMetrics();

    AEditory *model;
    QWidget *viewport;
    interactiveCell cursorCell;
    int64_t mouseColumn;
    int64_t mouseLine;
    uint32_t modifiers;
    int32_t charWidth;
    int32_t lineHeight;
    int32_t descent;
    int64_t leftColumn;
    int64_t topLine;
    int32_t measuredWidth;
    int64_t headLine;
    int64_t anchorLine;
    int64_t headColumn;
    int64_t anchorColumn;
    int64_t cursorColumn;
    int64_t cursorLine;
    bool cursorVisible;
    QTimer blinkTimer;
};
