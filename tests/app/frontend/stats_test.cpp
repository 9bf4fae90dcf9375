// The view's own drawing: the statistics text (with clocks the test sets),
// the overlay and the light-gun crosshairs, the no-machine screen with the
// selected game's information, and the screen grab.
#include <GL/gl.h>

#include <QBuffer>
#include <QDate>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <vector>

#include "acodec.h"
#include "alloc_count.h"
#include "golden.h"
#include "test_machine.h"
#include "view_fixture.h"

namespace {

// Clock values the view reads through clockMicros and clockTicks, which the fixture points at
// testMicros and testTicks; a test sets them just before each drawStatistics call, so the length
// of a period is exact.
int64_t gMicros = 0;
uint64_t gTicks = 0;
int64_t testMicros()
{
    return gMicros;
}
uint64_t testTicks()
{
    return gTicks;
}

// Gives the machine a fixed status text, so PlatformStatusOnlyWhenAsked can look for it at the end
// of the statistics.
class StatusMachine : public TestMachine
{
public:
    AString statusText() override { return AString("status: running"); }
};

// Makes initializeGL public, so the date-picture tests can rerun it after changing dateSource.
class StatsView : public CountingView
{
public:
    using CountingView::CountingView;
    using QFrontend::initializeGL;
};

class Stats : public ::testing::Test
{
protected:
    // The loopback opener is installed before the view is built and removed only after the view is
    // gone. gFrontend points at this view for the whole test; the old value is kept in previous.
    Stats()
    {
        audioSetDeviceOpener(loopback::open);
        view = std::make_unique<StatsView>(QStringLiteral("."));
        view->clockMicros = testMicros;
        view->clockTicks = testTicks;
        view->makeCurrent();
        keepGLDriverLoaded();
        previous = gFrontend;
        gFrontend = view.get();
        audioSetChannelSwap(true);
    }
    // gFrontend is restored before the view is destroyed, so it never points at a freed view. The
    // view's context is made current first, so any GL work done during destruction goes to that
    // context.
    ~Stats() override
    {
        gFrontend = previous;
        if (view)
            view->makeCurrent();
        view.reset();
        audioSetDeviceOpener(nullptr);
    }
    // After exposure the context is made current again, because pixel reads and drawing in the
    // tests go to this view. The width check stops a test whose pixel coordinates would not match
    // the window.
    void show(int w, int h)
    {
        view->resize(w, h);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->makeCurrent();
        keepGLDriverLoaded();
        ASSERT_EQ(view->width(), w);
    }
    // Back to a known period start: time 0, ticks 0.
    void reset()
    {
        gMicros = 0;
        gTicks = 0;
        view->resetStatistics();
    }
    std::string text() const { return view->statisticsText.toStdString(); }
    // The audio-buffer-use sum the next frame completes (it adds the
    // output's current use, which the loopback device never plays down).
    void audioSum(int64_t sum) { view->statAudioBuffers = sum - audioBufferUse(); }
    // One call of drawStatistics at the given time and counter value.
    void frameAt(int64_t micros, uint64_t ticks = 0)
    {
        gMicros = micros;
        gTicks = ticks;
        view->drawStatistics();
    }
    // The back buffer, top row first, as QImage.
    QImage read()
    {
        const int W = view->width(), H = view->height();
        QImage img(W, H, QImage::Format_RGBA8888);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
        return img.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
    }
    void setMode(int w, int h)
    {
        feScreenMode mode;
        mode.width = w;
        mode.height = h;
        mode.format = 0x8888;
        view->xSetScreenMode(0, &mode);
        view->xUpdateLines(0, 0, h, std::vector<uint32_t>(size_t(w) * h, 0xFF000000u).data());
    }
    QImage presented()
    {
        view->suppressSwap = true;
        view->xShowFrame(0, nullptr);
        view->suppressSwap = false;
        return read();
    }

    // Owned by the fixture and destroyed in the destructor, after gFrontend has been restored from
    // previous.
    std::unique_ptr<StatsView> view;
    Frontend *previous = nullptr;
};

// ---- the text ------------------------------------------------------------------------

TEST_F(Stats, FirstSecondThenFigures)
{
    // After reset, a period must run for more than one second before any text appears. The first
    // complete period yields only " ".
    reset();
    frameAt(500000);
    EXPECT_EQ(text(), "");
    frameAt(1000000);                 // exactly one second: not yet
    EXPECT_EQ(text(), "");
    frameAt(1000001);
    EXPECT_EQ(text(), " ");

    // 60 frames in 1.002 s, 14,400 uploads, audio sum 3,000.
    view->statFrames = 59;
    view->lineUploads = 14400;
    audioSum(3000);
    frameAt(1000001 + 1002000);
    // The frame call makes 60 frames. Then 60 / 1.002 = 59.88 is shown as 59, 14400 / 1.002 =
    // 14371.26 as 14371, and 3000 / 60 frames = 50%.
    EXPECT_EQ(text(), "FPS: 59, Lineup 14371\nSndBuff used by 50%");
    // The per-period counts are cleared once the figures are made.
    EXPECT_EQ(view->statFrames, 0);
    EXPECT_EQ(view->lineUploads, 0);

    // Unchanged until the next second is complete.
    frameAt(1000001 + 1002000 + 999999);
    // 999,999 µs after the last update the period is not over, so the text is kept.
    EXPECT_EQ(text(), "FPS: 59, Lineup 14371\nSndBuff used by 50%");

    // reset also empties the counter list, not just the text.
    reset();
    EXPECT_EQ(text(), "");
    EXPECT_EQ(view->counters.length(), 0);
}

// Over 2 s and 1,200 ticks the figures work out as follows. FPS is 60 / 2 = 30. HW FPS is 30 VDLP
// events / 2 = 15. DMA gives 1,000,000 / 2 units and 100 / 2 events. CPU use is total over ticks:
// 300/1200 = 25%, 240/1200 = 20%, 400/1200 = 33.3%.
TEST_F(Stats, CountersAddLinesAndAreResetAfterThem)
{
    reset();
    frameAt(1000001, 1000);   // the first second: " "; ticks start at 1000
    const int vdlp = view->xAddCounter(AString("VDLP"), false);
    const int dma = view->xAddCounter(AString("DMA"), true);
    const int quarter = view->xAddCounter(AString("ARM"), false);
    const int fifth = view->xAddCounter(AString("DSP"), false);
    const int third = view->xAddCounter(AString("CEL"), false);
    view->xAddCounter(AString("VDLP"), false);   // only the first counts for HW FPS
    qfCounter *c = view->counters.data();
    c[vdlp].events = 30;
    c[dma].amount = 1000000;
    c[dma].events = 100;
    c[quarter].total = 300;
    c[fifth].total = 240;
    c[third].total = 400;
    view->statFrames = 59;
    audioSum(0);
    frameAt(1000001 + 2000000, 1000 + 1200);   // 2.0 s, 1,200 ticks
    const std::string t = text();
    EXPECT_EQ(t.rfind("HW FPS 15, FPS: 30, Lineup 0\nSndBuff used by 0%\n", 0), 0u) << t;
    EXPECT_NE(t.find("\nDMA\tTraffic = 500000 units, by 50 events"), std::string::npos) << t;
    EXPECT_NE(t.find("\nARM\tCPU usage = 25%, by 0 events"), std::string::npos) << t;
    EXPECT_NE(t.find("\nDSP\tCPU usage = 20%, by 0 events"), std::string::npos) << t;
    EXPECT_NE(t.find("\nCEL\tCPU usage = 33.3%, by 0 events"), std::string::npos) << t;
    EXPECT_NE(t.find("\nVDLP\tCPU usage = 0%, by 15 events"), std::string::npos) << t;
    // Each counter restarts at the tick value of the update (1000 + 1200), with its sums cleared.
    for (const qfCounter &k : view->counters) {
        EXPECT_EQ(k.start, 2200);
        EXPECT_EQ(k.total, 0);
        EXPECT_EQ(k.amount, 0);
        EXPECT_EQ(k.events, 0);
    }
    EXPECT_EQ(view->statStartTicks, 2200u);
}

// 30 VDLP events over 1.002 s is 29.94, shown as 29: hardware frames are cut down to a whole
// number, like FPS.
TEST_F(Stats, HardwareFramesOfTheVdlpCounter)
{
    reset();
    frameAt(1000001);
    const int vdlp = view->xAddCounter(AString("VDLP"), false);
    view->counters.data()[vdlp].events = 30;
    view->statFrames = 59;
    frameAt(1000001 + 1002000);
    EXPECT_EQ(text().rfind("HW FPS 29, FPS: 59, ", 0), 0u) << text();
}

// The status is added after a blank line, and only while showPlatformStatus is set. The first two
// frames (the " " period and a figures period) leave it out.
TEST_F(Stats, PlatformStatusOnlyWhenAsked)
{
    StatusMachine machine;
    view->setPlatform(&machine);
    reset();
    frameAt(1000001);
    frameAt(2000002);
    EXPECT_EQ(text().find("status"), std::string::npos);
    view->showPlatformStatus = true;
    frameAt(3000003);
    const std::string t = text();
    // 17 is the length of "\n\nstatus: running".
    ASSERT_GE(t.size(), 17u);
    EXPECT_EQ(t.substr(t.size() - 17), "\n\nstatus: running");
    // The platform is released before the machine on the stack goes out of scope.
    view->releasePlatform();
}

// ---- overlay and crosshairs ------------------------------------------------------------

bool bright(QRgb p)
{
    // All three channels above 100; the crosshair pixels pass this, the black picture does not.
    return qRed(p) > 100 && qGreen(p) > 100 && qBlue(p) > 100;
}

// The text " " gives a small block at the top left, and (12, 12) lies inside it. gMicros stays
// inside the period, so the text does not change between the two passes. (200, 200) is outside the
// block either way.
TEST_F(Stats, OverlayBlockOnlyWhenShown)
{
    show(640, 480);
    setMode(320, 240);
    reset();
    frameAt(1000001);   // " ": a block one space wide
    for (bool shown : {false, true}) {
        view->showStatistics = shown;
        gMicros = 1500000;
        const QImage img = presented();
        const QRgb p = img.pixel(12, 12);
        if (shown)
            EXPECT_NEAR(qRed(p), 0x80 * 0x60 / 255, 2);
        else
            EXPECT_EQ(p & 0xFFFFFF, 0u);
        EXPECT_EQ(img.pixel(200, 200) & 0xFFFFFF, 0u);
    }
}

// The window is 960 x 480 and the mode 320 x 240. With keepAspect, the scale is min(3, 2) = 2 and
// the 640-wide picture is centred at (960 - 640) / 2, so (100, 100) maps to (360, 200). Without
// it, x scales by 3 and y by 2, giving (300, 200). Arm offsets are in picture pixels times the
// scale: 3 picture pixels is 6 window rows vertically, and 8 picture pixels is past the arm.
TEST_F(Stats, CrosshairsFollowTheMapping)
{
    show(960, 480);
    setMode(320, 240);
    feCrosshair c;
    c.x = 100;
    c.y = 100;
    view->crosshairs.append(c);
    const struct { bool keep; int cx, cy, kx; } cases[] = {
        {true, 100 * 2 + 160, 200, 2},   // m = 2, ox = 160
        {false, 300, 200, 3},            // kx = 3, ky = 2
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.keep);
        view->keepAspect = k.keep;
        const QImage img = presented();
        EXPECT_TRUE(bright(img.pixel(k.cx - 3 * k.kx, k.cy)));   // horizontal arm
        EXPECT_TRUE(bright(img.pixel(k.cx + 3 * k.kx, k.cy)));
        EXPECT_TRUE(bright(img.pixel(k.cx, k.cy - 6)));           // vertical arm
        EXPECT_FALSE(bright(img.pixel(k.cx + 8 * k.kx, k.cy)));   // beyond 5 picture pixels
        EXPECT_FALSE(bright(img.pixel(k.cx + 20, k.cy + 20)));
    }
    // Without a screen mode nothing is mapped (and nothing divides by zero).
    view->setupView(960, 480, false);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view->screenMode.width = 0;
    view->drawStatistics();
    const QImage none = read();
    int lit = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 960; x += 2)
            lit += bright(none.pixel(x, y));
    EXPECT_EQ(lit, 0);
}

// The figures are built at 2000002. The frames at 2200000 + i stay inside that period, so no text
// is rebuilt, and the drawing of two crosshairs and the overlay must not allocate.
TEST_F(Stats, FramesBetweenUpdatesAllocateNothing)
{
    show(640, 480);
    setMode(320, 240);
    feCrosshair c;
    c.x = 10;
    c.y = 10;
    view->crosshairs.append(c);
    view->crosshairs.append(c);
    view->showStatistics = true;
    reset();
    view->xAddCounter(AString("ARM"), false);
    frameAt(1000001);
    frameAt(2000002);   // the figures
    frameAt(2100000);   // pages warm
    testsupport::AllocationScope scope;
    for (int i = 0; i < 5; ++i)
        frameAt(2200000 + i);
    EXPECT_EQ(scope.count(), 0);
}

// ---- the no-machine screen ------------------------------------------------------------------

QString pngBase64(const QImage &img)
{
    // PNG bytes in base64: the form of the banner value that info() builds.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

AString annotationValue(const char *text)
{
    const AData packed = compressPacked(reinterpret_cast<const uint8_t *>(text), int(strlen(text)));
    return AString(QByteArray(reinterpret_cast<const char *>(packed.constData()), packed.size()).toBase64().constData());
}

// Fixture information tree: legend, a 40 x 20 green banner, report entries, annotation.
AXObject info(int entries, bool banner = true, bool annotation = true, bool legend = true)
{
    // A negative number of entries leaves out the bugreport node; entry 0 has type video and the
    // rest sound.
    AXObject root(AString("info"));
    if (legend) {
        AXObject *l = root.addChild(AString("legend"));
        l->setAttribute(AString("name"), AVariant(AString("Test Game Title")));
        l->setAttribute(AString("dev"), AVariant(AString("Studio")));
        l->setAttribute(AString("year"), AVariant(AString("1994")));
        l->setAttribute(AString("genre"), AVariant(AString("Puzzle")));
        l->setAttribute(AString("players"), AVariant(AString("2")));
        l->setAttribute(AString("mark"), AVariant(AString("4")));
        l->setAttribute(AString("emulevel"), AVariant(AString("95")));
    }
    if (banner) {
        QImage green(40, 20, QImage::Format_RGB32);
        green.fill(qRgb(0, 255, 0));
        root.addChild(AString("banner"))->setValue(AVariant(AString(pngBase64(green))));
    }
    if (entries >= 0) {
        AXObject *r = root.addChild(AString("bugreport"));
        for (int i = 0; i < entries; ++i) {
            AXObject *e = r->addChild(AString("entry"));
            e->setAttribute(AString("type"), AVariant(AString(i ? "sound" : "video")));
            e->setAttribute(AString("info"), AVariant(AString("a problem")));
        }
    }
    if (annotation)
        root.addChild(AString("annotation"))
            ->setValue(AVariant(annotationValue("An annotation of the game, long enough to wrap across the view.")));
    return root;
}

class IdleScreen : public Stats
{
protected:
    QImage idle(const AXObject &tree)
    {
        // A copy is passed, so the same fixture tree can be shown again in a later call.
        AXObject copy = tree;
        view->slot_InfoUpdated(&copy);
        view->makeCurrent();
        view->drawIdleScreen();
        return read();
    }
    float titleHeight()
    {
        view->font.family = AString(QFont(QStringLiteral("Courier"), 16, 75).toString());
        return view->font.textSize(AString("Test Game Title")).height;
    }
    static int count(const QImage &img, QRect r, bool (*test)(QRgb))
    {
        // Both edges of the rectangle are included.
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += test(img.pixel(x, y));
        return n;
    }
    static bool white(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
    static bool red(QRgb p) { return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60; }
    static bool green(QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }
};

TEST_F(IdleScreen, DetailsOnlyWiderThan500)
{
    // Details appear only for a width of at least 501, in the area right of x = 340 below the
    // title. The title at the top left is drawn at both widths.
    for (int w : {500, 501}) {
        SCOPED_TRACE(w);
        show(w, 480);
        const int th = int(titleHeight());
        const QImage img = idle(info(-1, false, false));
        EXPECT_EQ(count(img, QRect(340, th + 10, w - 350, 240), white) > 0, w > 500);
        EXPECT_GT(count(img, QRect(10, 10, 150, th), white), 0);   // the title either way
    }
}

TEST_F(IdleScreen, ReportEntriesAreRedLines)
{
    show(800, 600);
    const QImage img = idle(info(2, false, false));
    // A band is counted on each change from a row with no red to a row with some red, so two
    // entries must give two separate red lines.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < 600; ++y) {
        const bool any = count(img, QRect(10, y, 780, 1), red) > 0;
        bands += any && !inBand;
        inBand = any;
    }
    EXPECT_EQ(bands, 2);
}

TEST_F(IdleScreen, LogoBrighterWithoutLegend)
{
    show(640, 480);
    // Logo at 0.75 x 480 / 256 = 1.40625 per pixel, centred; (128, 40) of the
    // logo lies in its white disc.
    const int x = int(320 + (128 - 128) * 1.40625), y = int(240 + (40 - 128) * 1.40625);
    const int dim = qRed(idle(info(-1, false, false)).pixel(x, y));
    const int lit = qRed(idle(info(-1, false, false, false)).pixel(x, y));
    // With a legend the logo is drawn at about 0.3 brightness; without one, at about 0.9.
    EXPECT_NEAR(dim, 0.3 * 255, 3);
    EXPECT_NEAR(lit, 0.9 * 255, 3);
}

TEST_F(IdleScreen, BannerAtItsOwnSizeUnderTheTitle)
{
    show(640, 480);
    const int th = int(titleHeight());
    QImage img = idle(info(-1, true, false));
    // The banner fills exactly 40 x 20 pixels at (10, th + 10): nothing green to its right or
    // below it, so it is not scaled.
    EXPECT_EQ(count(img, QRect(10, th + 10, 40, 20), green), 40 * 20);
    EXPECT_EQ(count(img, QRect(50, th + 10, 10, 20), green), 0);
    EXPECT_EQ(count(img, QRect(10, th + 30, 40, 5), green), 0);

    // A banner value that does not load as a picture draws nothing green anywhere.
    AXObject bad = info(-1, false, false);
    bad.addChild(AString("banner"))->setValue(AVariant(AString("bm90IGEgcGljdHVyZQ==")));
    img = idle(bad);
    EXPECT_EQ(count(img, QRect(0, 0, 640, 480), green), 0);
}

TEST_F(IdleScreen, AnnotationOnlyWithRoomForIt)
{
    show(640, 480);
    const int th = int(titleHeight());
    const QRect below(10, th + 262, 620, 480 - th - 272);
    EXPECT_GT(count(idle(info(-1, false, true)), below, white), 0);
    // H - y = 100 exactly: no annotation.
    view->resize(640, th + 360);
    // Events are processed so that the resize is applied before the height is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(view->height(), th + 360);
    EXPECT_EQ(count(idle(info(-1, false, true)), QRect(10, th + 262, 620, 90), white), 0);
}

// Fixed days for dateSource, so the idle screen does not depend on the day the test runs.
QDate ninthOfMay()
{
    return QDate(2026, 5, 9);
}
QDate eleventhOfMay()
{
    return QDate(2026, 5, 11);
}
QDate ordinaryDay()
{
    return QDate(2026, 3, 3);
}

TEST_F(IdleScreen, DatePictureOnItsDays)
{
    show(640, 480);
    // Sets the day, reruns initializeGL so the view reads it, and returns the bottom-left 256 x
    // 256 square of the idle screen.
    const auto corner = [&](QDate (*day)()) {
        view->dateSource = day;
        view->initializeGL();
        const QImage img = idle(info(-1, false, false, false));
        return img.copy(0, 480 - 256, 256, 256);
    };
    const QImage may9 = corner(ninthOfMay);
    const QImage may11 = corner(eleventhOfMay);
    EXPECT_NE(may9, may11);
    EXPECT_EQ(view->datePicture, nullptr);
}

TEST_F(IdleScreen, GoldenIdleScreenWithInformation)
{
    // A fixed ordinary day keeps the golden picture free of any date picture.
    view->dateSource = ordinaryDay;
    show(1024, 768);
    view->initializeGL();
    EXPECT_TRUE(golden::matches(idle(info(2)), "idle_screen_info", 0x9c9fe224139e1770ull));
}

// ---- grabs ----------------------------------------------------------------------------

TEST_F(Stats, GrabCutsToThePictureAndScalesToTheScreen)
{
    // Without a platform, the grab is null.
    show(640, 400);
    EXPECT_TRUE(view->grabScreen().isNull());
    TestMachine machine;
    view->setPlatform(&machine);
    machine.runFrame();
    view->keepAspect = true;
    QImage grab = view->grabScreen();
    // A 320 x 240 picture in a 640 x 400 window scales by 400 / 240. 320 * 1.667 = 533.3 gives
    // width 533, centred at (640 - 533) / 2 = 53.5, cut to 53.
    EXPECT_EQ(grab.size(), QSize(533, 400));
    // The cut starts at x = 53: its first column is picture, the one before is border.
    const QImage whole = [&] {
        view->keepAspect = false;
        QImage g = view->grabScreen();
        view->keepAspect = true;
        return g;
    }();
    EXPECT_EQ(whole.size(), QSize(640, 400));
    // With true, the grab is the picture at its own 320 x 240 size, whatever the window size.
    EXPECT_EQ(view->grabScreen(true).size(), QSize(320, 240));

    // The redraw read from the back buffer agrees with the window on the X server.
    view->keepAspect = false;
    view->xShowFrame(0, nullptr);
    QCoreApplication::processEvents();
    // ImageMagick's import captures the window as PNG on stdout; its pixel hash must equal the
    // grab's. The wait is up to 20 s.
    QProcess import;
    import.start("import", {"-window", QString::number(view->winId()), "png:-"});
    ASSERT_TRUE(import.waitForFinished(20000));
    const QImage shot = QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(golden::pixelHash(shot), golden::pixelHash(view->grabScreen().convertToFormat(QImage::Format_RGB32)));
    view->releasePlatform();
    // After release the grab is null again.
    EXPECT_TRUE(view->grabScreen().isNull());
}

TEST_F(Stats, GoldenRunningPictureWithStatisticsAndCrosshairs)
{
    show(640, 480);
    TestMachine machine;
    view->setPlatform(&machine);
    view->turbo = true;
    machine.runFrame();   // the picture
    reset();
    // ARM has 300 of 1,200 ticks (25%). There is no VDLP counter, so the text has no HW FPS part.
    const int arm = view->xAddCounter(AString("ARM"), false);
    frameAt(1000001, 0);
    view->counters.data()[arm].total = 300;
    view->statFrames = 59;
    view->lineUploads = 14400;
    audioSum(3000);
    frameAt(2002001, 1200);
    ASSERT_EQ(text(), "FPS: 59, Lineup 14371\nSndBuff used by 50%\nARM\tCPU usage = 25%, by 0 events");
    view->showStatistics = true;
    feCrosshair a, b;
    a.x = 80;
    a.y = 60;
    b.x = 250;
    b.y = 170;
    view->crosshairs.append(a);
    view->crosshairs.append(b);
    // This time is inside the period, so the statistics text stays as asserted while the frame is
    // presented.
    gMicros = 2500000;
    const QImage img = presented();
    EXPECT_TRUE(golden::matches(img, "running_statistics_crosshairs", 0x030d173a8295c83dull));
    view->releasePlatform();
}

}  // namespace
