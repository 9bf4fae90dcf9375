// The skin: the tint rule, the colours of "style.ini" and the drawn shapes.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell_main.h"
#include "skin.h"

namespace {

// Renders the icon at size by size pixels and converts the result to ARGB32, so every pixel reads
// back as one unpremultiplied ARGB value that qAlpha and exact comparisons can use.
QImage pictureOf(const QIcon &icon, int size = 30)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The colour of the icon's most opaque pixel.
QRgb solidColour(const QIcon &icon)
{
    // Renders at 64 pixels, larger than the other probes, so thin strokes still have fully opaque
    // pixels.
    const QImage img = pictureOf(icon, 64);
    // Starts at alpha 0, so only a pixel with some opacity can replace it, and a blank icon gives
    // 0; on equal alpha the first pixel found in row order is kept.
    QRgb best = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > qAlpha(best))
                best = img.pixel(x, y);
    // Drops the alpha byte so the result compares with the 24-bit colours in the rows of
    // ColoursOfStyleIni.
    return best & 0xFFFFFFu;
}

class SkinTest : public ::testing::Test
{
protected:
    // Points the skin at a folder the test never creates, so the next test does not inherit the
    // colours of this test's style.ini.
    ~SkinTest() override { loadSkin(folder.path() + QStringLiteral("/none")); }

    // A skin folder of its own per call (QSettings caches files by path).
    void loadWithIni(const QByteArray &ini)
    {
        // The counter gives each call a new folder (skin1, skin2, ...), so a cached settings file
        // from an earlier row is never reused.
        const QString skin = folder.path() + QStringLiteral("/skin%1").arg(++skins);
        QDir().mkpath(skin);
        // An empty text makes a skin folder with no style.ini at all, which is the "no file" row.
        if (!ini.isEmpty()) {
            QFile f(skin + QStringLiteral("/style.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(ini);
        }
        // Loads the skin only after style.ini is written and closed, so loadSkin reads the new
        // colours.
        loadSkin(skin);
    }

    // Number of skin folders made so far in this test; used only to name them.
    int skins = 0;

    QTemporaryDir folder;
};

TEST_F(SkinTest, TintFollowsTheGreyOfEachPixel)
{
    // Four pixels, one for each case of the tint rule.
    QImage source(4, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(255, 255, 255, 255));   // white
    source.setPixel(1, 0, qRgba(0, 0, 0, 255));         // black
    source.setPixel(2, 0, qRgba(100, 100, 100, 255));   // grey 100
    source.setPixel(3, 0, qRgba(0, 0, 0, 0));           // black, own alpha ignored
    const QString file = folder.path() + QStringLiteral("/glyph.png");
    ASSERT_TRUE(source.save(file));

    // Opacity follows the inverse of each pixel's grey and the colour comes from the tint, so grey
    // 100 gives alpha 255 - 100 = 155 and the RGB channels are always 12, 34, 56.
    const QImage tinted = pictureOf(makeTintedIcon(file.toUtf8().constData(), 0xFF123456u), 4);
    ASSERT_EQ(tinted.size(), QSize(4, 1));
    // White becomes fully transparent.
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);
    EXPECT_EQ(tinted.pixel(1, 0), qRgba(0x12, 0x34, 0x56, 255));
    EXPECT_EQ(qAlpha(tinted.pixel(2, 0)), 155);
    // This pixel was black with alpha 0 and still comes out opaque, so only the grey counts, never
    // the source alpha.
    EXPECT_EQ(tinted.pixel(3, 0), qRgba(0x12, 0x34, 0x56, 255));
    // No developer dump beside a path without "x:/".
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("x.png")));

    // A picture that cannot be read gives an icon that draws nothing.
    EXPECT_TRUE(makeTintedIcon("/no/such/picture.png", 0xff).pixmap(16, 16).isNull());
}

TEST_F(SkinTest, ColoursOfStyleIni)
{
    // One row per style.ini: the RGB expected for each of the six colour groups.
    struct Row
    {
        const char *what;
        const char *ini;
        QRgb standard, help, error, warning, noPicture, duplicate;
    };
    // "dublicate" and "noico" are the key names as written and read; a row with a value that is
    // not plain hexadecimal gives 0.
    const Row rows[] = {
        {"no file", "", 0x0000ff, 0x00ff00, 0xff0000, 0xff8000, 0x000000, 0xc8c8c8},
        {"std magenta", "[colors]\nstd=ff00ff\n", 0xff00ff, 0x00ff00, 0xff0000, 0xff8000, 0x000000, 0xc8c8c8},
        {"a leading # is not hexadecimal", "[colors]\nstd=\"#ff\"\n", 0x000000, 0x00ff00, 0xff0000, 0xff8000,
         0x000000, 0xc8c8c8},
        {"every key", "[colors]\nhelp=1\nstd=2\nerror=3\nwarning=4\nnoico=5\ndublicate=6\n", 2, 1, 3, 4, 5, 6},
        {"higher bits dropped", "[colors]\nstd=7f00000f\n", 0x00000f, 0x00ff00, 0xff0000, 0xff8000, 0, 0xc8c8c8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        loadWithIni(QByteArray(r.ini));
        // Icons that take the std colour.
        for (const QIcon *icon : {&iconPower, &iconRecordPlay, &iconZoomIn, &iconRom, &iconCartridge})
            EXPECT_EQ(solidColour(*icon), r.standard);
        // Icons that take the help colour.
        for (const QIcon *icon : {&iconHelpHighlight, &iconSaveHighlight, &iconSearch, &iconPowerHelp})
            EXPECT_EQ(solidColour(*icon), r.help);
        // Icons that take the error colour.
        for (const QIcon *icon : {&iconRecord, &iconExit, &iconProblemError})
            EXPECT_EQ(solidColour(*icon), r.error);
        EXPECT_EQ(solidColour(iconProblemWarning), r.warning);
        // Icons that take the noico colour.
        for (const QIcon *icon : {&iconDiscAbsent, &iconCartridgeAbsent, &iconRomAbsent, &iconNvramAbsent})
            EXPECT_EQ(solidColour(*icon), r.noPicture);
        // The plain colour values are also checked, and they are always fully opaque whatever bits
        // the file held.
        EXPECT_EQ(skinColorError, QColor(QRgb(0xFF000000u | r.error)));
        EXPECT_EQ(skinColorDuplicate, QColor(QRgb(0xFF000000u | r.duplicate)));
        EXPECT_EQ(skinColorError.alpha(), 255);
    }
}

TEST_F(SkinTest, EveryTintedIconHasItsPicture)
{
    // This folder has no style.ini, so every icon is drawn in its default colour.
    loadSkin(folder.path());
    const QIcon *icons[] = {
        &iconRecord, &iconRecordPlay, &iconPower, &iconPowerHelp, &iconPause, &iconPlay, &iconEject, &iconReset,
        &iconHelpHighlight, &iconHelp, &iconAudio, &iconCartridge, &iconDisc, &iconDiscAbsent,
        &iconCartridgeAbsent, &iconConfig, &iconFolder, &iconExit, &iconExtraProf, &iconFile, &iconFullscreen,
        &iconInput, &iconLoad, &iconMute, &iconNvram, &iconNvramAbsent, &iconProblemWarning, &iconProblemError,
        &iconQuickScreen, &iconProf, &iconRom, &iconRomAbsent, &iconSave, &iconSaveHighlight, &iconSaves,
        &iconScreenshot, &iconSearch, &iconState, &iconVideo, &iconZoomIn, &iconZoomOut, &iconDebug, &iconStep,
        &iconBuket, &iconRemsep, &iconRizVer, &iconRizHor};
    // Each icon is rendered at 32 by 32, 1024 pixels; more than 20 opaque and more than 100 clear
    // pixels mean a real shape, neither blank nor a filled square.
    for (size_t i = 0; i < sizeof icons / sizeof icons[0]; ++i) {
        const QImage img = pictureOf(*icons[i], 32);
        // The index identifies the icon in the list above.
        ASSERT_FALSE(img.isNull()) << i;
        int opaque = 0, clear = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                opaque += qAlpha(img.pixel(x, y)) == 255;
                clear += qAlpha(img.pixel(x, y)) == 0;
            }
        EXPECT_GT(opaque, 20) << "icon " << i;
        EXPECT_GT(clear, 100) << "icon " << i;
    }
}

// The logo is an SVG picture: it needs Qt's SVG icon plugin at run time.
TEST_F(SkinTest, LogoAndBadgesLoad)
{
    // The logo needs the SVG plugin; the other pictures are read straight from the built-in
    // resources.
    EXPECT_FALSE(logoIcon().pixmap(64, 64).isNull());
    for (const char *path : {":/res/logos/3DO_Logo.png", ":/res/logos/colecovision_logo.png",
                             ":/res/logos/SMS_logo.png", ":/res/logos/jaguar_logo.png", ":/res/promo/velkorin.png",
                             ":/res/promo/dusvandel.png", ":/res/promo/ombrathis.png", ":/res/9may.png"})
        EXPECT_FALSE(QImage(QString::fromUtf8(path)).isNull()) << path;
}

TEST_F(SkinTest, DrawnShapes)
{
    // One pixel to check: the colour expected there, or 0 for a transparent pixel.
    struct Probe
    {
        int x, y;
        QRgb colour;   // 0: transparent
    };
    struct Row
    {
        const char *what;
        QIcon icon;
        QList<Probe> probes;
    };
    loadSkin(folder.path());
    // Centre pixels lie inside each shape and corner or edge pixels outside it; the red circle is
    // opaque at (6,15), 9 pixels from the centre, and clear at (27,15), 12 pixels away.
    const Row rows[] = {
        {"red circle", iconDotRed, {{15, 15, 0xff0000}, {6, 15, 0xff0000}, {6, 6, 0}, {2, 2, 0}, {27, 15, 0}}},
        {"yellow circle", iconDotYellow, {{15, 15, 0xffff00}, {24, 24, 0}}},
        {"green circle", iconDotGreen, {{15, 15, 0x00ff00}, {0, 0, 0}}},
        {"blue square", iconSquareBlue, {{5, 5, 0x0000ff}, {24, 24, 0x0000ff}, {15, 15, 0x0000ff}, {4, 4, 0}, {27, 27, 0}}},
        {"green up", iconArrowUpGreen, {{15, 20, 0x00ff00}, {15, 6, 0x00ff00}, {6, 8, 0}, {24, 8, 0}}},
        {"orange down", iconArrowDownOrange, {{15, 10, 0xff7f00}, {15, 24, 0xff7f00}, {6, 22, 0}, {24, 22, 0}}},
    };
    for (const Row &r : rows) {
        const QImage img = pictureOf(r.icon);
        // Each drawn icon has a 30 by 30 picture at this size, so the probe coordinates stay
        // inside it.
        ASSERT_EQ(img.size(), QSize(30, 30)) << r.what;
        for (const Probe &p : r.probes) {
            const QRgb px = img.pixel(p.x, p.y);
            // For 0 only the alpha is checked, since a transparent pixel may carry any RGB.
            if (p.colour == 0)
                EXPECT_EQ(qAlpha(px), 0) << r.what << " at " << p.x << "," << p.y;
            else
                EXPECT_EQ(px, 0xFF000000u | p.colour) << r.what << " at " << p.x << "," << p.y;
        }
    }
}

}  // namespace
