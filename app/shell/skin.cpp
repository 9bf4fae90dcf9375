/*
 * Reads the skin's colours from style.ini in the given folder and builds every global icon from
 * them. Status dots, a square and arrows are drawn in fixed colours on a 30 x 30 transparent
 * canvas. Tool glyphs are made by recolouring the program's resource pictures. loadSkin first
 * makes sure the resources are registered through initShellResources, then parses each colour with
 * colourValue, stores the two colour globals through opaque and fills the icon globals one by one.
 * ShapeCanvas holds the image and painter a shape is drawn with; its icon method ends painting and
 * must be called before the canvas goes.
 */
#include "skin.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QSettings>

#include <cstring>

static void initResourcesOnce()
{
    Q_INIT_RESOURCE(marlith);
}

void initShellResources()
{
    // The flag makes repeated calls harmless: loadSkin calls this on every load, but
    // Q_INIT_RESOURCE runs only on the first.
    static bool done = false;
    if (!done) {
        initResourcesOnce();
        done = true;
    }
}

QColor skinColorError;
QColor skinColorDuplicate;

QIcon iconDotRed, iconDotYellow, iconDotGreen, iconSquareBlue, iconArrowUpGreen,
    iconArrowDownOrange;

QIcon iconRecord, iconRecordPlay, iconPower, iconPowerHelp, iconPause, iconPlay, iconEject,
    iconReset, iconHelpHighlight, iconHelp, iconAudio, iconCartridge, iconDisc, iconDiscAbsent,
    iconCartridgeAbsent, iconConfig, iconFolder, iconExit, iconExtraProf, iconFile,
    iconFullscreen, iconInput, iconLoad, iconMute, iconNvram, iconNvramAbsent,
    iconProblemWarning, iconProblemError, iconQuickScreen, iconProf, iconRom, iconRomAbsent,
    iconSave, iconSaveHighlight, iconSaves, iconScreenshot, iconSearch, iconState, iconVideo,
    iconZoomIn, iconZoomOut, iconDebug, iconStep, iconBuket, iconRemsep, iconRizVer, iconRizHor;

namespace {

// Keeps the low 24 bits and forces alpha to 255, so 0x12345678 becomes the opaque colour
// 0xFF345678; any high byte in a setting is ignored.
QColor opaque(uint32_t rgb)
{
    return QColor::fromRgb(QRgb(0xFF000000u | (rgb & 0xFFFFFFu)));
}

// A 30 x 30 transparent picture with pen and solid brush of the colour.
struct ShapeCanvas
{
    // picture is declared before painter, so it exists when the body starts painting on it; pen
    // and brush share one opaque colour, so outline and fill match.
    explicit ShapeCanvas(uint32_t rgb) : picture(30, 30, QImage::Format_ARGB32_Premultiplied)
    {
        picture.fill(Qt::transparent);
        painter.begin(&picture);
        painter.setPen(opaque(rgb));
        painter.setBrush(QBrush(opaque(rgb), Qt::SolidPattern));
    }
    // Ends the painter before copying the image into a pixmap, so it belongs after all drawing and
    // is called once per canvas.
    QIcon icon()
    {
        painter.end();
        return QIcon(QPixmap::fromImage(picture));
    }
    QImage picture;
    QPainter painter;
};

// The fallback is a string, so it goes through the same hexadecimal parse as a stored value:
// "ff8000" gives 0xFF8000, while "#ff8000" or any non-hexadecimal text fails and gives 0, black.
uint32_t colourValue(QSettings &ini, const char *key, const char *fallback)
{
    bool ok = false;
    const uint value = ini.value(QLatin1String(key), QLatin1String(fallback)).toString().toUInt(&ok, 16);
    return ok ? value : 0;
}

}  // namespace

QIcon makeTintedIcon(const char *path, uint32_t rgb)
{
    // RGBA8888 fixes the byte order in memory as red, green, blue, alpha, which the loop relies
    // on; a picture that fails to load is null, so the loops run zero times and the icon is empty.
    QImage picture = QImage(QString::fromUtf8(path)).convertToFormat(QImage::Format_RGBA8888);
    const uint32_t colour = rgb & 0xFFFFFFu;
    const uchar red = uchar(colour >> 16), green = uchar(colour >> 8), blue = uchar(colour);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 4) {
            // The tint replaces the colour and the alpha comes from brightness alone: black (0, 0,
            // 0) gives alpha 255, white gives 0, and mid grey 128 gives 127.
            const int grey = (p[0] + p[1] + p[2]) / 3;
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = uchar(255 - grey);
        }
    }
    if (std::strstr(path, "x:/"))
        picture.save(QString::fromUtf8(path) + QStringLiteral("x.png"));
    return QIcon(QPixmap::fromImage(picture));
}

QIcon makeCircleIcon(uint32_t rgb)
{
    ShapeCanvas canvas(rgb);
    // A QRect built from two corners includes both, so (5, 5) to (24, 24) is 20 x 20, leaving a
    // 5-pixel border in the 30 x 30 canvas.
    canvas.painter.drawEllipse(QRect(QPoint(5, 5), QPoint(24, 24)));
    return canvas.icon();
}

QIcon makeTriangleIcon(uint32_t rgb, bool up)
{
    ShapeCanvas canvas(rgb);
    QPolygon triangle;
    if (up)
        triangle << QPoint(5, 25) << QPoint(15, 5) << QPoint(25, 25);
    else
        triangle << QPoint(5, 5) << QPoint(15, 25) << QPoint(25, 5);
    canvas.painter.drawPolygon(triangle, Qt::OddEvenFill);
    return canvas.icon();
}

void loadSkin(const QString &folder)
{
    initShellResources();
    // A missing file or key falls back to the defaults below; nothing here reports an error.
    QSettings ini(folder + QStringLiteral("/style.ini"), QSettings::IniFormat);
    // The default "ff00" reads as 0x00FF00, green, and "ff" as 0x0000FF, blue; the "0" default for
    // noico makes the absent variants black.
    const uint32_t help = colourValue(ini, "colors/help", "ff00");
    const uint32_t standard = colourValue(ini, "colors/std", "ff");
    const uint32_t error = colourValue(ini, "colors/error", "ff0000");
    const uint32_t warning = colourValue(ini, "colors/warning", "ff8000");
    const uint32_t noico = colourValue(ini, "colors/noico", "0");
    skinColorError = opaque(error);
    skinColorDuplicate = opaque(colourValue(ini, "colors/dublicate", "C8C8C8"));

    // The status dots, the square and the arrows use fixed colours, not the skin's.
    iconDotRed = makeCircleIcon(0xff0000);
    iconDotYellow = makeCircleIcon(0xffff00);
    iconDotGreen = makeCircleIcon(0x00ff00);
    {
        ShapeCanvas canvas(0x0000ff);
        canvas.painter.drawRect(QRect(QPoint(5, 5), QPoint(24, 24)));
        iconSquareBlue = canvas.icon();
    }
    iconArrowUpGreen = makeTriangleIcon(0x00ff00, true);
    iconArrowDownOrange = makeTriangleIcon(0xff7f00, false);

    // Several pictures are tinted twice (power, help, save, cd, cart, nvram, rom, problem), so one
    // glyph gives a normal variant and a highlighted, absent, warning or error one.
    iconRecord = makeTintedIcon(":/res/record.png", error);
    iconRecordPlay = makeTintedIcon(":/res/videorc.png", standard);
    iconPower = makeTintedIcon(":/res/power.png", standard);
    iconPowerHelp = makeTintedIcon(":/res/power.png", help);
    iconPause = makeTintedIcon(":/res/pause.png", standard);
    iconPlay = makeTintedIcon(":/res/play.png", standard);
    iconEject = makeTintedIcon(":/res/eject.png", standard);
    iconReset = makeTintedIcon(":/res/reset.png", standard);
    iconHelpHighlight = makeTintedIcon(":/res/help.png", help);
    iconHelp = makeTintedIcon(":/res/help.png", standard);
    iconAudio = makeTintedIcon(":/res/audio.png", standard);
    iconCartridge = makeTintedIcon(":/res/cart.png", standard);
    iconDisc = makeTintedIcon(":/res/cd.png", standard);
    iconDiscAbsent = makeTintedIcon(":/res/cd.png", noico);
    iconCartridgeAbsent = makeTintedIcon(":/res/cart.png", noico);
    iconConfig = makeTintedIcon(":/res/config.png", standard);
    iconFolder = makeTintedIcon(":/res/dir.png", standard);
    iconExit = makeTintedIcon(":/res/exit.png", error);
    iconExtraProf = makeTintedIcon(":/res/extraprof.png", standard);
    iconFile = makeTintedIcon(":/res/file.png", standard);
    iconFullscreen = makeTintedIcon(":/res/fullscreen.png", standard);
    iconInput = makeTintedIcon(":/res/input.png", standard);
    iconLoad = makeTintedIcon(":/res/load.png", standard);
    iconMute = makeTintedIcon(":/res/mute.png", standard);
    iconNvram = makeTintedIcon(":/res/nvram.png", standard);
    iconNvramAbsent = makeTintedIcon(":/res/nvram.png", noico);
    iconProblemWarning = makeTintedIcon(":/res/problem.png", warning);
    iconProblemError = makeTintedIcon(":/res/problem.png", error);
    iconQuickScreen = makeTintedIcon(":/res/quikscreen.png", standard);
    iconProf = makeTintedIcon(":/res/prof.png", standard);
    iconRom = makeTintedIcon(":/res/rom.png", standard);
    iconRomAbsent = makeTintedIcon(":/res/rom.png", noico);
    iconSave = makeTintedIcon(":/res/save.png", standard);
    iconSaveHighlight = makeTintedIcon(":/res/save.png", help);
    iconSaves = makeTintedIcon(":/res/saves.png", standard);
    iconScreenshot = makeTintedIcon(":/res/screenshot.png", standard);
    iconSearch = makeTintedIcon(":/res/search.png", help);
    iconState = makeTintedIcon(":/res/state.png", standard);
    iconVideo = makeTintedIcon(":/res/video.png", standard);
    iconZoomIn = makeTintedIcon(":/res/zoom_in.png", standard);
    iconZoomOut = makeTintedIcon(":/res/zoom_out.png", standard);
    iconDebug = makeTintedIcon(":/res/debug.png", standard);
    iconStep = makeTintedIcon(":/res/step.png", standard);
    iconBuket = makeTintedIcon(":/res/buket.png", standard);
    iconRemsep = makeTintedIcon(":/res/remsep.png", standard);
    iconRizVer = makeTintedIcon(":/res/riz_ver.png", standard);
    iconRizHor = makeTintedIcon(":/res/riz_hor.png", standard);
}
