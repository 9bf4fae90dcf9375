// The developer tools of the main window: source arrays from files, the
// platform banner from the annotations' banners, 68000 test files and the
// grey-value text of a picture.
#include <QAction>
#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

#include "golden.h"
#include "m68k_test_reader.h"
#include "mainwindow_view.h"
#include "prompt.h"
#include "shell_fixture.h"

namespace {

// Fixture whose helpers write fixture files into the work folder, trigger the window's developer
// actions and read back what they leave.
class DevToolsTest : public ShellTest
{
protected:
    // Tests ignore the returned pointer and reach the window through the fixture's window member,
    // as every helper below does.
    MainWindow *shown()
    {
        MainWindow *w = makeWindow();
        w->show();
        return w;
    }

    // Runs the source-array command on the answered file.
    void genArray(const QString &file)
    {
        // The prompt answers the single open-file dialog the action raises; an empty answer plays
        // a cancel.
        ScriptedPrompt prompt;
        prompt.answers = {{file}};
        window->actGenCPPArray->trigger();
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_EQ(prompt.count(ScriptedPrompt::OpenFileName), 1);
        EXPECT_EQ(prompt.calls.at(0).caption, QString::fromUtf8("Открыть файл"));
        EXPECT_EQ(prompt.calls.at(0).filter, QString::fromUtf8("Произвольный файл (*.*)"));
    }

    // An annotation with the picture (PNG, Base64) as its banner, or with
    // the raw text when given.
    void annotate(const QString &slot, const QString &name, const QImage &picture, const QByteArray &raw = {})
    {
        // raw defaults to a null QByteArray, the only case in which the picture is encoded; any
        // raw given goes into the banner node as it stands.
        QByteArray text = raw;
        if (text.isNull()) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            text = buffer.data().toBase64();
        }
        // mkpath also succeeds when the folder already exists, so several annotations can share
        // one slot.
        ASSERT_TRUE(QDir(work.path()).mkpath(window->platformName + "/" + slot));
        writeFile(window->platformName + "/" + slot + "/" + name,
                  "<?xml version=\"1.0\"?>\n<anno><banner>" + text + "</banner></anno>\n");
    }

    QImage solid(QRgb colour)
    {
        QImage image(80, 60, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

    QString bannerName() const { return window->platformName + QStringLiteral("_banner.png"); }

    // The colour at the centre of each of the 54 tiles.
    std::vector<QRgb> tileCentres(const QImage &banner)
    {
        // Row j holds tiles i = j..9 on each side, at x = 1 + 65i and its mirror 1381 - 65i, so 20
        // + 18 + 16 = 54. For j = 0, i = 0 the samples are (33, 25) and (1413, 25); the innermost
        // tiles end at x = 650 and start at 796, leaving the gap the logo check scans.
        std::vector<QRgb> out;
        for (int j = 0; j < 3; ++j)
            for (int i = j; i < 10; ++i)
                for (int x : {1 + 65 * i, 1381 - 65 * i})
                    out.push_back(banner.pixel(x + 32, 1 + 49 * j + 24));
        return out;
    }

    QString firstSlot() const { return window->platformInfo.media.at(0).name.toQString(); }
};

TEST_F(DevToolsTest, SourceArrayOfBytes)
{
    // Bytes 0xA0..0xB0: sixteen values fill one line and the 17th starts a new tab-indented one,
    // with CRLF endings. The name drops the last suffix and turns dots into underscores, so
    // a.b.c.bin gives a_b_c.
    shown();
    QByteArray bytes;
    for (int i = 0; i < 17; ++i)
        bytes.append(char(0xA0 + i));
    writeFile(QStringLiteral("a.b.c.bin"), bytes);
    // Longer than the result, so a leftover tail would remain if the output were not truncated.
    writeFile(QStringLiteral("a.b.c.bin.h"), QByteArray(4000, 'x')); // overwritten
    genArray(path(QStringLiteral("a.b.c.bin")));
    EXPECT_EQ(readFile(QStringLiteral("a.b.c.bin.h")),
              QByteArray("static const uint8 a_b_c[] =\r\n{\r\n\t"
                         "0xa0,0xa1,0xa2,0xa3,0xa4,0xa5,0xa6,0xa7,0xa8,0xa9,0xaa,0xab,0xac,0xad,0xae,0xaf,"
                         "\r\n\t0xb0\r\n};\r\n"));

    writeFile(QStringLiteral("empty"), QByteArray());
    genArray(path(QStringLiteral("empty")));
    // An empty input still gets the braces, with no value line between them.
    EXPECT_EQ(readFile(QStringLiteral("empty.h")), QByteArray("static const uint8 empty[] =\r\n{\r\n};\r\n"));
}

TEST_F(DevToolsTest, SourceArrayWritesNothingForAnUnreadableInputOrCancel)
{
    shown();
    // A missing file and a folder are both unreadable inputs; neither may leave a .h beside it.
    genArray(path(QStringLiteral("missing.bin")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing.bin.h"))));
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("folder.bin")));
    genArray(path(QStringLiteral("folder.bin")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("folder.bin.h"))));
    genArray(QString()); // cancelled
    // A cancel names no file, so the whole folder is checked for headers.
    EXPECT_EQ(QDir(work.path()).entryList({"*.h"}, QDir::Files), QStringList());
}

TEST_F(DevToolsTest, BannerOfOneGameFillsEveryTile)
{
    shown();
    const QRgb red = qRgb(200, 10, 20);
    annotate(firstSlot(), QStringLiteral("game.anno"), solid(red));
    std::srand(5);
    window->actGenBanner->trigger();
    const QImage banner(bannerName());
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(banner.size(), QSize(1447, 148));
    EXPECT_TRUE(banner.hasAlphaChannel());
    const std::vector<QRgb> tiles = tileCentres(banner);
    ASSERT_EQ(tiles.size(), 54u);
    for (QRgb c : tiles)
        EXPECT_EQ(c, red);
    // Outside the rows at the sides: transparent; the logo is drawn in its gap.
    EXPECT_EQ(qAlpha(banner.pixel(10, 140)), 0);
    // The gap between the innermost tiles, x 651..794, is scanned for the logo. The transparent
    // sample (10, 140) lies in row 2, whose left tiles start only at x = 131.
    int logoPixels = 0;
    for (int y = 2; y < 146; ++y)
        for (int x = 651; x < 795; ++x)
            logoPixels += qAlpha(banner.pixel(x, y)) != 0;
    EXPECT_GT(logoPixels, 1000);
}

TEST_F(DevToolsTest, BannerTilesAlwaysComeFromTheGamesWhateverTheSeed)
{
    shown();
    const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int g = 0; g < 3; ++g)
        annotate(firstSlot(), QStringLiteral("g%1.anno").arg(g), solid(colours[g]));
    // Seeds include 0 and both ends of the unsigned range; every tile centre must still be one of
    // the three game colours, never empty.
    for (unsigned seed : {0u, 1u, 7u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu, 99u, 2026u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        window->actGenBanner->trigger();
        const QImage banner(bannerName());
        ASSERT_FALSE(banner.isNull());
        for (QRgb c : tileCentres(banner))
            EXPECT_TRUE(c == colours[0] || c == colours[1] || c == colours[2]) << std::hex << c;
    }
}

TEST_F(DevToolsTest, BannerNeedsAnnotationsAndKeepsTilesOfUndecodableOnesEmpty)
{
    shown();
    window->actGenBanner->trigger();
    EXPECT_FALSE(QFile::exists(path(bannerName())));
    // No banner node or no annotation at all: skipped.
    ASSERT_TRUE(QDir(work.path()).mkpath(window->platformName + "/" + firstSlot()));
    writeFile(window->platformName + "/" + firstSlot() + "/plain.anno", "<anno><title>x</title></anno>");
    // One annotation lacks a banner node and one is not well-formed; both are skipped.
    writeFile(window->platformName + "/" + firstSlot() + "/broken.anno", "<anno><banner>");
    window->actGenBanner->trigger();
    EXPECT_FALSE(QFile::exists(path(bannerName())));
    // A broken annotation is left as it was (no ".bak" renaming).
    EXPECT_TRUE(QFile::exists(path(window->platformName + "/" + firstSlot() + "/broken.anno")));

    // Banner text that is no picture: a banner is written, but all its tiles stay transparent.
    annotate(firstSlot(), QStringLiteral("undecodable.anno"), QImage(), QByteArray("bm90IGEgcGljdHVyZQ=="));
    window->actGenBanner->trigger();
    const QImage banner(bannerName());
    ASSERT_FALSE(banner.isNull());
    for (QRgb c : tileCentres(banner))
        EXPECT_EQ(qAlpha(c), 0);
}

// Three fixture games with a fixed seed, as a person looked at it.
TEST_F(DevToolsTest, BannerOfThreeGamesMatchesItsGolden)
{
    shown();
    // A white diagonal per game shows the scaling in the golden; seed 2026 fixes the picks it was
    // made with.
    const QRgb colours[3] = {qRgb(220, 40, 40), qRgb(40, 180, 60), qRgb(50, 70, 230)};
    for (int g = 0; g < 3; ++g) {
        QImage game = solid(colours[g]);
        for (int d = 0; d < 60; ++d)
            game.setPixel(d, d, qRgb(255, 255, 255)); // a diagonal shows the scaling
        annotate(firstSlot(), QStringLiteral("g%1.anno").arg(g), game);
    }
    std::srand(2026);
    window->actGenBanner->trigger();
    const QImage banner(bannerName());
    ASSERT_FALSE(banner.isNull());
    // MARLITH_KEEP_BANNER names a file to save the banner to for viewing; the comparison runs
    // either way.
    if (const char *keep = std::getenv("MARLITH_KEEP_BANNER"))
        banner.save(QString::fromUtf8(keep));
    EXPECT_TRUE(golden::matches(banner, "shell_banner_three_games", 0xd8c42be7bc06e1d2ull));
}

// A Qt message handler is a bare function, so the log it fills is reached through this global;
// while null, messages are dropped.
std::vector<std::string> *capturedLog = nullptr;

void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (capturedLog)
        capturedLog->push_back(text.toStdString());
}

TEST_F(DevToolsTest, M68kTestFilesRunWithTheirLinesInTheProgramLog)
{
    shown();
    const QString file = path(QStringLiteral("one nop.tm68k"));
    {
        // Twenty words per state; the scope closes the file before the action reads it.
        m68kTestReader writer(20);
        writer.create(AString(file.toUtf8().constData()));
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < 20; ++i) {
                // Words 0..7 are 0x100 + i, words 8..15 step by 0x10 from 0x2000 (i = 10 gives
                // 0x2020); word 16 goes from 0x400 to 0x402, the only difference between the
                // states.
                uint64_t v = i < 8 ? 0x100 + i : i < 16 ? 0x2000 + 0x10 * (i - 8) : 0;
                if (i == 16)
                    v = e ? 0x402 : 0x400;
                if (i == 18)
                    v = 0x2700;
                if (i == 19)
                    v = 0x9000;
                e ? writer.setExpectedWord(i, v) : writer.setInitialWord(i, v);
            }
        writer.appendAccess(0x010, 0x400, 0x4E71);
        writer.writeRecord();
        writer.close();
    }
    std::vector<std::string> log;
    capturedLog = &log;
    // Only the action's messages are captured; the previous handler is put back afterwards.
    QtMessageHandler previous = qInstallMessageHandler(captureLog);
    {
        ScriptedPrompt prompt;
        prompt.answers = {{file}};
        window->actTestM68K->trigger();
        ASSERT_EQ(prompt.count(ScriptedPrompt::OpenFileNames), 1);
        EXPECT_EQ(prompt.calls.at(0).caption, QString::fromUtf8("Открыть тест"));
        EXPECT_EQ(prompt.calls.at(0).filter, QString::fromUtf8("Файл теста (*.tm68k);;Произвольный файл (*.*)"));
    }
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"Start test \"" + file.toStdString() + "\"",
                                             "Total tests = 1, errors = 0"}));
}

TEST(ImageToHexText, InvertedGreyPerPixelWithATabPerRow)
{
    // Each value is 255 less the pixel's grey, in unpadded lowercase hex: white gives 0x0, black
    // 0xff; each row begins with a tab and ends with a newline.
    QTemporaryDir dir;
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(1, 0, qRgb(0, 0, 0));
    image.setPixel(0, 1, qRgb(10, 20, 31)); // grey 20 -> 235
    image.setPixel(1, 1, qRgb(254, 254, 255)); // grey 254 -> 1
    const QString file = dir.path() + "/p.png";
    ASSERT_TRUE(image.save(file));
    EXPECT_EQ(imageToHexText(file.toUtf8().constData()), QStringLiteral("\t0x0,0xff,\n\t0xeb,0x1,\n"));
    // A file that cannot be loaded gives an empty string.
    EXPECT_EQ(imageToHexText((dir.path() + "/none.png").toUtf8().constData()), QString());
}

} // namespace
