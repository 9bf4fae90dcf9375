// The look the debugger's text view and hex editor share: a bold "Courier"
// 10-point font (fixed pitch), one column as wide as the letter W, a cursor
// that blinks every 500 ms, colour values decoded from the model's encoding,
// and a selection shown by inverting the pixels it covers.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <climits>
#include <cstdint>

namespace debuglook {

constexpr int kBlinkMs = 500;
constexpr int kPointSize = 10;

// Full hinting keeps every glyph advance a whole number of pixels, so a text
// of n characters is exactly n columns wide (unhinted, a 10-point bold column
// is 8.42 pixels and a 40-character text would end two columns late).
inline QFont font(int pointSize = kPointSize)
{
    QFont f(QStringLiteral("Courier"), pointSize, 75);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

struct Metrics
{
    int charWidth = 1;
    int lineHeight = 1;
    int descent = 0;
};

// Column width is the advance of "W"; never below one pixel.
inline Metrics metrics(const QFont &f)
{
    const QFontMetrics fm(f);
    Metrics m;
    m.charWidth = fm.horizontalAdvance(QLatin1Char('W'));
    m.lineHeight = fm.height();
    m.descent = fm.descent();
    if (m.charWidth < 1)
        m.charWidth = 1;
    if (m.lineHeight < 1)
        m.lineHeight = 1;
    return m;
}

// Red in bits 0-7, green 8-15, blue 16-23; always opaque.
inline QColor color(uint32_t value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// A pixel coordinate computed in 64 bits, clipped to a range QPainter handles.
inline int px(int64_t v)
{
    constexpr int64_t lim = int64_t(1) << 24;
    return int(v < -lim ? -lim : v > lim ? lim : v);
}
inline double pxf(double v)
{
    constexpr double lim = double(1 << 24);
    return v < -lim ? -lim : v > lim ? lim : v;
}

// Clamps a 64-bit value into int (scroll maxima).
inline int toInt(int64_t v)
{
    return int(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// Inverts every pixel of the rectangle.
inline void invert(QPainter &p, const QRect &r)
{
    const QPainter::CompositionMode old = p.compositionMode();
    p.setCompositionMode(QPainter::RasterOp_SourceAndNotDestination);
    p.fillRect(r, Qt::white);
    p.setCompositionMode(old);
}

} // namespace debuglook
