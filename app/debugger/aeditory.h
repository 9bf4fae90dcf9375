// The line model behind the debugger's text view, and the log model.
//
// An AEditory is a source of numbered lines that the view (Interactive) asks
// for while it paints and handles input: the line count, the text width in
// columns, model-wide colours, the record that covers a line and the markers
// over a range of lines. Every operation has a default, so a plain AEditory is
// a valid empty model. A record is a list of cells: text pieces, blank runs and
// small pictures (see interactiveCell).
//
// Colour values hold red in bits 0-7, green 8-15 and blue 16-23 and are drawn
// opaque; 0 means none (the default of the place applies).
//
// logEditory is a fixed-capacity ring of log lines, oldest first, one entry per
// line. The GUI thread appends (a full ring drops its oldest entry); readers
// take one snapshot of both indexes per call, so a count and a slot always
// come from the same state. Lines outside 0..count-1 give null.
#pragma once

#include <cstdint>

#include "astring.h"
#include "atarray.h"
#include "avariant.h"

// One piece of a line record.
//   content: Int n >= 0 a blank run n columns wide; Int -n pads the previous
//            cell to n columns; Real -n tabs to absolute column n; String text
//            (one column per UTF-16 unit); Bytes or Pointer a picture; any
//            other kind takes no room.
//   link:    none, or the Int line the cell links to.
//   attributes: none; an Int colour (text colour, or a blank run's fill); or a
//            hash with "color", "fill", "count" (picture columns), "w", "h"
//            (picture pixels) and "bpp" (24: RGB bytes, else 32-bit ARGB words).
struct interactiveCell
{
    AVariant content;
    AVariant link;
    AVariant attributes;
};

// A record covering rows lines from first.
struct editoryLine
{
    int64_t first = 0;
    int64_t rows = 1;
    uint32_t fill = 0;
    ATArray<interactiveCell> cells;
};

// One marker: kind 0 jump arrow (line -> line2 in the band col0..col1),
// 1 square, 2 circle, 3 triangle up, 4 triangle down.
struct interactiveLine
{
    int64_t kind = 0;
    int64_t line = 0;
    int64_t line2 = 0;
    int64_t col0 = 0;
    int64_t col1 = 0;
    AVariant extra;
};

class AEditory
{
public:
    virtual ~AEditory();
    // Text width in columns; -1: the view measures the records it draws.
    virtual int64_t columnCount();
    virtual int64_t lineCount();
    // Fills every drawn record before its own fill; 0 none.
    virtual uint32_t background();
    // Default text colour; 0 the palette's.
    virtual uint32_t textColor();
    // The record covering line n, or null. Valid until the next call.
    virtual const editoryLine *line(int64_t n);
    // Markers over count lines from first, or null.
    virtual const ATArray<interactiveLine> *markers(int64_t first, int64_t count);
};

struct logEntry
{
    AString text;
    uint32_t color = 0;
};

class logEditory : public AEditory
{
public:
    explicit logEditory(int32_t capacity);
    ~logEditory() override;

    logEditory(const logEditory &) = delete;
    logEditory &operator=(const logEditory &) = delete;

    int64_t lineCount() override;
    const editoryLine *line(int64_t n) override;

    // Adds a line (GUI thread); a full ring drops its oldest entry first.
    void append(const AString &text, uint32_t color = 0);

    logEntry *entries;
    int32_t size;        // capacity + 1 slots
    int32_t writeIndex;  // slot of the next entry
    int32_t readIndex;   // slot of the oldest entry
    editoryLine current;
};
