/*
 * Renders characters for the GL font through Qt. Each call rebuilds a QFont from the stored
 * description string. glyph sizes the character by its advance and the line height, records the
 * drawing in a QPicture, replays it antialiased onto a transparent ARGB image, and copies the rows
 * into an AImage. exportGlyphs runs glyph over codes 0 to 127.
 */
#include "glfontattractor.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QString>

#include <algorithm>

namespace {

QFont describedFont(const AString &description)
{
    QFont font;
    font.fromString(description.toQString());
    return font;
}

}  // namespace

glFontAttractor::glFontAttractor() : AGLFont(AString("Courier"), 16)
{
    // 75 is QFont's bold weight; the whole description string replaces the base's family so that
    // describedFont can restore size and weight.
    family = AString(QFont(QStringLiteral("Courier"), 14, 75, false).toString());
}

AImage glFontAttractor::glyph(uint16_t code)
{
    const QFont font = describedFont(family);
    const QString text{QChar(ushort(code))};
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    if (width <= 0 || height <= 0)
        return AImage();

    QPicture picture;
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 255));
        painter.drawText(QRect(0, 0, width, height), 0, text);
    }
    QImage image(width, height, QImage::Format_ARGB32);
    // Uncovered pixels stay white with zero alpha, so only the glyph's coverage shows.
    image.fill(QColor(255, 255, 255, 0));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPicture(0, 0, picture);
    }
    AImage result(width, height);
    result.detach();
    uint32_t *out = result.pixels();
    for (int y = 0; y < height; ++y) {
        // Format_ARGB32 rows are 32-bit words, so each row copies straight into the AImage at
        // offset y * width; the 64-bit product keeps large images from overflowing.
        const auto *row = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        std::copy(row, row + width, out + int64_t(y) * width);
    }
    return result;
}

float glFontAttractor::letterSpacing()
{
    return float(describedFont(family).letterSpacing());
}

bool glFontAttractor::fixedAdvance()
{
    return describedFont(family).letterSpacingType() == QFont::AbsoluteSpacing;
}

AString glFontAttractor::exportGlyphs()
{
    AString out("const static char *MainGlypths[]={\n");
    for (int code = 0; code < 128; ++code) {
        out += "\t\"";
        // Codes without width, such as 0, give empty images.
        out += glyph(uint16_t(code)).pack(-1, false).toHex();
        out += "\",\n";
    }
    out += "};";
    return out;
}
