// OpenGL start-up of the view: the capability report, the user's screen
// shaders and scaling scripts found in a temporary working folder, the
// idle-screen pictures, and the selection of the screen filter and scaling.
#include <GL/gl.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "agltexture.h"
#include "golden.h"
#include "keep_gl_driver.h"
#include "loopback_audio.h"
#include "qfrontend.h"
#include "test_machine.h"

namespace {

// Collects the text of every Qt message logged while a fixture is alive; each fixture's
// constructor clears it, so a test sees only its own messages.
QStringList gDebug;

// Installed as Qt's message handler: the type and context are ignored, so the tests can match
// whole logged strings such as the quoted file names the view writes.
void captureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    gDebug.append(text);
}

// Re-exports the constructor and initializeGL, so a test can run GL start-up a second time on the
// same view, as a recreated context would.
class StartupView : public QFrontend
{
public:
    using QFrontend::QFrontend;
    using QFrontend::initializeGL;
};

// Each test runs with a fresh temporary folder as the current directory, so relative paths such as
// "shaders/good.frag" and "opengl.log" are created there and vanish with it.
class Startup : public ::testing::Test
{
protected:
    Startup()
    {
        // The old folder must be saved before switching; the destructor restores it.
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        audioSetDeviceOpener(loopback::open);
        gDebug.clear();
        previousHandler = qInstallMessageHandler(captureDebug);
    }
    // Undoes the constructor in reverse order: the view is made current first so its GL objects
    // are released with their own context. The current folder is restored before the member dir is
    // removed, so the removed folder is never the current one.
    ~Startup() override
    {
        if (view)
            view->makeCurrent();
        view.reset();
        qInstallMessageHandler(previousHandler);
        audioSetDeviceOpener(nullptr);
        QDir::setCurrent(oldCwd);
    }

    // Creates parent folders first; a failed ASSERT_TRUE here returns only from write, not from
    // the test.
    static void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Returns "<missing>" for a file that cannot be opened, which keeps an absent log distinct
    // from an empty one (good.as.log is expected to be "").
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Makes the view (its GL start-up runs when it is first shown).
    void make(const QString &workFolder = QStringLiteral("."))
    {
        // The spies are attached before show, because both lists are emitted during GL start-up,
        // which runs only when the view is first shown.
        view = std::make_unique<StartupView>(workFolder);
        shaders = std::make_unique<QSignalSpy>(view.get(), &QFrontend::signalShaderList);
        scalers = std::make_unique<QSignalSpy>(view.get(), &QFrontend::signalScalerList);
    }
    // Makes a default view when the test has not made one. Waiting for exposure ensures
    // initializeGL has run, and makeCurrent lets the test's own GL calls, such as glGetString,
    // reach the view's context.
    void show(int w = 640, int h = 480)
    {
        if (!view)
            make();
        view->resize(w, h);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->makeCurrent();
        keepGLDriverLoaded();
    }
    // The list argument of the first emission, or an empty list when the signal never fired.
    QStringList offered(QSignalSpy &spy)
    {
        return spy.isEmpty() ? QStringList() : spy.at(0).at(0).toStringList();
    }

    QTemporaryDir dir;
    QString oldCwd;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<StartupView> view;
    std::unique_ptr<QSignalSpy> shaders, scalers;
};

// A valid shader that samples screenTexture at the fixed-function texture coordinate; kBadFrag
// uses an undeclared name, so it fails to compile and leaves an error log.
const char *kGoodFrag = "#version 120\nuniform sampler2D screenTexture;\n"
                        "void main() { gl_FragColor = texture2D(screenTexture, gl_TexCoord[0].st); }\n";
const char *kBadFrag = "#version 120\nvoid main() { gl_FragColor = undeclared_thing; }\n";

// ---- capabilities ------------------------------------------------------------------

TEST_F(Startup, CapabilitiesOfTheDriverAndTheLog)
{
    show();
    EXPECT_TRUE(view->multiTexSupported);
    EXPECT_TRUE(view->shadersSupported);
    const QByteArray extensions(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)));
    // With every feature present, the log holds exactly the driver's extension string.
    EXPECT_EQ(read("opengl.log"), extensions);
}

TEST_F(Startup, MissingFeaturesAreReportedAndNoShaderIsOffered)
{
    write("shaders/good.frag", kGoodFrag);
    make();
    // The override is set between make and show so the first start-up sees the forced gaps. Each
    // missing feature adds one line ahead of the extensions, and the shader list is still emitted
    // once but empty, even though good.frag exists.
    view->capabilityOverride.active = true;
    view->capabilityOverride.multiTexture = false;
    view->capabilityOverride.shaders = false;
    show();
    EXPECT_FALSE(view->multiTexSupported);
    EXPECT_FALSE(view->shadersSupported);
    const QByteArray extensions(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)));
    EXPECT_EQ(read("opengl.log"), "!!! Unsupport MultiTex !!!\n!!! Unsupport Shaders !!!\n" + extensions);
    ASSERT_EQ(shaders->count(), 1);
    EXPECT_TRUE(offered(*shaders).isEmpty());
    EXPECT_TRUE(view->screenPrograms.isEmpty());

    // A second check rewrites the log from its start, with the glTexSubImage2D line ahead of the
    // others.
    view->capabilityOverride.texSubImage = false;
    view->checkGLCapabilities();
    EXPECT_TRUE(read("opengl.log").startsWith("!!! Unsupport glTexSubImage2D !!!\n!!! Unsupport MultiTex !!!\n"));
}

// ---- screen shaders ------------------------------------------------------------------

TEST_F(Startup, ShadersAreBuiltNamedAndLogged)
{
    write("shaders/good.frag", kGoodFrag);
    write("shaders/bad.frag", kBadFrag);
    write("shaders/crt.frag", kGoodFrag);
    // Names are the text before the first dot, so crt.frag and crt.new.frag both offer "crt". The
    // list keeps the duplicate, while screenPrograms, keyed by name, holds one "crt" beside
    // "good".
    write("shaders/crt.new.frag", kGoodFrag);
    show();

    // Built from the same unsorted directory listing, so the comparison also checks order; only
    // the shader that failed to compile is left out.
    QStringList expected;
    for (const QString &f : QDir("shaders").entryList({"*.frag"}, QDir::Files, QDir::Unsorted))
        if (f != "bad.frag")
            expected.append(f.section('.', 0, 0));
    ASSERT_EQ(shaders->count(), 1);
    EXPECT_EQ(offered(*shaders), expected);
    EXPECT_EQ(offered(*shaders).count("crt"), 2);
    EXPECT_EQ(view->screenPrograms.size(), 2);
    EXPECT_TRUE(view->screenPrograms.contains("good"));
    EXPECT_TRUE(view->screenPrograms.contains("crt"));

    // Every shader leaves a .log beside it; the failed one contains the compiler's error text.
    EXPECT_TRUE(read("shaders/bad.frag.log").toLower().contains("error")) << read("shaders/bad.frag.log").constData();
    EXPECT_NE(read("shaders/good.frag.log"), "<missing>");
    EXPECT_TRUE(gDebug.contains("Load \"good.frag\""));
    EXPECT_TRUE(gDebug.contains("Fragment shader load error... \"bad.frag\""));
}

TEST_F(Startup, NoFoldersGiveEmptyListsOncePerView)
{
    show();
    ASSERT_EQ(shaders->count(), 1);
    ASSERT_EQ(scalers->count(), 1);
    EXPECT_TRUE(offered(*shaders).isEmpty());
    EXPECT_TRUE(offered(*scalers).isEmpty());
    // A recreated context builds again but announces nothing new.
    write("shaders/good.frag", kGoodFrag);
    view->makeCurrent();
    view->initializeGL();
    EXPECT_EQ(shaders->count(), 1);
    EXPECT_EQ(scalers->count(), 1);
    EXPECT_TRUE(view->screenPrograms.contains("good"));
}

// Renders one frame and reads it back, with pictures set through the same calls a running machine
// uses.
class ScreenFilter : public Startup
{
protected:
    // The back buffer after one drawScreen of the w x h picture, top row first.
    std::vector<uint32_t> present(int W, int H)
    {
        view->makeCurrent();
        // Swapping is suppressed around the frame, so the picture is still in the back buffer when
        // glReadPixels reads it.
        view->suppressSwap = true;
        view->xShowFrame(0, nullptr);
        view->suppressSwap = false;
        std::vector<uint32_t> out(size_t(W) * H);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint32_t> raw(out.size());
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        // GL returns rows bottom-up; copying row H-1-y into row y gives the top-first order the
        // tests index.
        for (int y = 0; y < H; ++y)
            std::copy_n(raw.data() + size_t(H - 1 - y) * W, W, out.data() + size_t(y) * W);
        return out;
    }
    void setPicture(int w, int h, const std::vector<uint32_t> &pixels)
    {
        feScreenMode mode;
        mode.width = w;
        mode.height = h;
        mode.format = 0x8888;
        view->xSetScreenMode(0, &mode);
        // The mode is set before the lines are uploaded; all h rows go in one call.
        view->xUpdateLines(0, 0, h, pixels.data());
    }
};

TEST_F(ScreenFilter, ModesPickNearestLinearOrTheNamedProgram)
{
    write("shaders/good.frag", kGoodFrag);
    show();
    setPicture(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    // Counts pixels whose low (red) byte is neither 0 nor 255. A picture of one black and one
    // white pixel can only produce such greys by interpolation.
    const auto greys = [&] {
        int n = 0;
        for (uint32_t p : present(640, 480)) {
            const int r = int(p & 0xFF);
            n += r != 0 && r != 255;
        }
        return n;
    };
    // An unknown name yields no program and linear sampling; mode 0 gives nearest, mode 2 the
    // named program, and mode 1 again no program.
    view->setScreenShader(5, "missing");
    EXPECT_EQ(view->screenProgram, nullptr);
    EXPECT_GT(greys(), 0);           // linear
    view->setScreenShader(0, "good");
    EXPECT_EQ(view->screenProgram, nullptr);
    EXPECT_EQ(greys(), 0);           // nearest
    view->setScreenShader(2, "good");
    EXPECT_EQ(view->screenProgram, view->screenPrograms.value("good"));
    EXPECT_EQ(greys(), 0);           // the program samples nearest texels
    view->setScreenShader(1, "good");
    EXPECT_EQ(view->screenProgram, nullptr);
}

TEST_F(ScreenFilter, UniformsReachTheProgram)
{
    // Each uniform is written into one colour channel, scaled to fit 0..1. For a 320-wide picture
    // the test expects a textureSize.x of 512, read back as 512 x 255 / 1024 = 127.5 within 1.
    write("shaders/uni.frag",
          "#version 120\nuniform vec2 textureSize, usedTextureSize, screenSize;\n"
          "void main() { gl_FragColor = vec4(textureSize.x / 1024.0, usedTextureSize.x / 1024.0,"
          " screenSize.x / 2048.0, 1.0); }\n");
    show();
    view->setScreenShader(2, "uni");
    setPicture(320, 240, std::vector<uint32_t>(320 * 240, 0xFF000000u));
    const auto channels = [](uint32_t p) { return std::vector<int>{int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)}; };
    std::vector<int> c = channels(present(640, 480)[240 * 640 + 320]);
    EXPECT_NEAR(c[0], 512 * 255 / 1024.0, 1);
    EXPECT_NEAR(c[1], 320 * 255 / 1024.0, 1);
    EXPECT_NEAR(c[2], 640 * 255 / 2048.0, 1);
    // A resize with a machine attached updates "screenSize".
    TestMachine machine;
    view->setPlatform(&machine);
    view->resize(800, 600);
    QCoreApplication::processEvents();
    view->updateGL();
    c = channels(present(800, 600)[300 * 800 + 400]);
    EXPECT_NEAR(c[2], 800 * 255 / 2048.0, 1);
    view->releasePlatform();
}

// The raster filter's seven steps on the CPU, for one window pixel.
uint32_t rasterFilterCpu(const std::vector<uint32_t> &pic, int tw, int th, int storageW, int storageH, double s,
                         double t)
{
    // Clamps to the last column and row, so a neighbour past the picture repeats the edge texel.
    const auto texel = [&](double x, double y, double rgb[3]) {
        const int ix = std::min(int(x), tw - 1), iy = std::min(int(y), th - 1);
        const uint32_t p = pic[size_t(iy) * tw + ix];
        for (int k = 0; k < 3; ++k)
            rgb[k] = ((p >> (8 * k)) & 0xFF) / 255.0;
    };
    // Shifts by half a texel to texel centres and clamps at 0. h and v drop to 0 when the next
    // texel lies past the picture, collapsing the pair onto the edge texel.
    const double px = std::max(s * storageW - 0.5, 0.0), py = std::max(t * storageH - 0.5, 0.0);
    const double bx = std::floor(px), by = std::floor(py), fx = px - bx, fy = py - by;
    const double h = bx + 1.5 > tw ? 0 : 1, v = by + 1.5 > th ? 0 : 1;
    const auto weight = [](double dx, double dy) { return std::max(0.0, 1.0 - std::hypot(dx, dy)); };
    // Cone weights, 1 minus the distance. For fx = 0.25, fy = 0.5: wUL = 1 - 0.559 = 0.441 and wUR
    // = 1 - hypot(-0.75, 0.5) = 0.099.
    double wUL = weight(fx, fy), wUR = weight(fx - h, fy), wLR = weight(fx - h, fy - v), wLL = weight(fx, fy - v);
    double UL[3], UR[3], LR[3], LL[3];
    texel(bx, by, UL);
    texel(bx + h, by, UR);
    texel(bx + h, by + v, LR);
    texel(bx, by + v, LL);
    const auto len = [](const double a[3], const double b[3]) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    const double dMain = len(UL, LR), dAnti = len(UR, LL), dTop = len(UL, UR), dBottom = len(LR, LL),
                 dLeft = len(UL, LL), dRight = len(UR, LR);
    // The rule applies only when the pixel lies in a band around the chosen diagonal (0.6 <= s <
    // 1.4), its ends are close in colour (below 0.2) and a side or the other diagonal agrees.
    const double s1 = 1 - fx + fy, s2 = fx + fy;
    if ((dMain < 0.2 && (dTop < 0.2 || dLeft < 0.2 || dAnti > 0.3) && s1 >= 0.6 && s1 < 1.4) ||
        (dAnti < 0.2 && (dBottom < 0.2 || dRight < 0.2 || dMain > 0.3) && s2 >= 0.6 && s2 < 1.4)) {
        // The closer diagonal gets the larger factor. With dMain = 0 and dAnti = 1: n = 1.1045, dx
        // = 1.1 - 0.0905 = 1.0095, dy = 1.1 - 0.996 = 0.104, so the anti-diagonal pair nearly
        // drops out.
        const double nx = dMain + 0.1, ny = dAnti + 0.1, n = std::hypot(nx, ny);
        const double dx = 1.1 - nx / n, dy = 1.1 - ny / n;
        wUL *= dx;
        wLR *= dx;
        wUR *= dy;
        wLL *= dy;
    }
    const double sum = wUL + wUR + wLR + wLL;
    uint32_t out = 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        // When all weights are zero, UL is used instead of dividing by zero.
        const double c = sum > 0 ? (UL[k] * wUL + UR[k] * wUR + LR[k] * wLR + LL[k] * wLL) / sum : UL[k];
        out |= uint32_t(std::lround(c * 255)) << (8 * k);
    }
    return out;
}

TEST_F(ScreenFilter, RasterFilterMatchesTheCpuVersionAndTheGolden)
{
    // The built-in filter is copied into the working shaders folder, so the view builds it like
    // any user shader.
    QFile frag(":/shaders/raster_filter.frag");
    ASSERT_TRUE(frag.open(QIODevice::ReadOnly));
    write("shaders/raster.frag", frag.readAll());
    show(960, 720);
    ASSERT_TRUE(view->screenPrograms.contains("raster")) << read("shaders/raster.frag.log").constData();
    view->setScreenShader(2, "raster");

    // Diagonal bands of four colours far apart, and a small square.
    const auto picture = [](int tw, int th) {
        std::vector<uint32_t> pic(size_t(tw) * th);
        const uint32_t colours[4] = {0xFF401010u, 0xFFF0F0F0u, 0xFF10C0F0u, 0xFF2060FFu};
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                // Bit 0 is the parity of (x + y) / 16 and bit 1 that of (x - y + 512) / 32; the
                // 512 keeps the shifted value non-negative. For x = 20, y = 0: 20 >> 4 = 1 and 532
                // >> 5 = 16, so k = 1.
                int k = (((x + y) >> 4) & 1) | ((((x - y + 512) >> 5) & 1) << 1);
                if (x >= 200 && x < 260 && y >= 60 && y < 120)
                    k = 1;
                pic[size_t(y) * tw + x] = colours[k];
            }
        return pic;
    };

    // 300 x 225 into 960 x 720: no pixel centre falls on a texel centre or on
    // a threshold of the diagonal rule, where float rounding could go either way.
    {
        const int tw = 300, th = 225;
        const std::vector<uint32_t> pic = picture(tw, th);
        setPicture(tw, th, pic);
        const std::vector<uint32_t> shown = present(960, 720);
        int worst = 0, bad = 0;
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 960; ++x) {
                // Window pixel centres mapped into a texture of 512 x 256 storage of which tw x th
                // is used.
                const double s = (x + 0.5) / 960 * (double(tw) / 512), t = (y + 0.5) / 720 * (double(th) / 256);
                const uint32_t want = rasterFilterCpu(pic, tw, th, 512, 256, s, t);
                const uint32_t got = shown[size_t(y) * 960 + x];
                int d = 0;
                for (int k = 0; k < 3; ++k)
                    d = std::max(d, std::abs(int((want >> (8 * k)) & 0xFF) - int((got >> (8 * k)) & 0xFF)));
                // Allows one step per channel; only the first four larger differences are
                // reported, and the rest are counted in bad.
                if (d > 1 && ++bad < 5)
                    ADD_FAILURE() << x << "," << y << " want " << std::hex << want << " got " << got;
                worst = std::max(worst, d);
            }
        EXPECT_LE(worst, 1) << bad << " pixels differ";
    }

    setPicture(320, 240, picture(320, 240));
    const std::vector<uint32_t> shown = present(960, 720);
    QImage image(960, 720, QImage::Format_RGB32);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 960; ++x) {
            const uint32_t p = shown[size_t(y) * 960 + x];
            // The low byte is red, as in the other readbacks.
            image.setPixel(x, y, qRgb(int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)));
        }
    // Switching back to the starting folder means candidate images are written there rather than
    // into the temporary folder.
    QDir::setCurrent(oldCwd);   // candidates go to the build folder
    EXPECT_TRUE(golden::matches(image, "raster_filter", 0x95ea928d54f1decfull));
}

// ---- scaling scripts -------------------------------------------------------------

TEST_F(Startup, ScriptsAreBuiltLoggedAndSelected)
{
    write("scalers/good.as", "void filter(int scale, uint w, uint h) {}\n");
    write("scalers/bad.as", "void filter(int scale, uint w, uint h) { nope = 1; }\n");
    // A script without filter still builds, so it is offered; only the script that fails to build
    // is left out.
    write("scalers/nofilter.as", "void other() {}\n");
    show();

    QStringList expected;
    for (const QString &f : QDir("scalers").entryList({"*.as"}, QDir::Files, QDir::Unsorted))
        if (f != "bad.as")
            expected.append(f.section('.', 0, 0));
    ASSERT_EQ(scalers->count(), 1);
    EXPECT_EQ(offered(*scalers), expected);
    // Errors are logged as name (row, column) followed by the message, then the closing advice.
    EXPECT_TRUE(read("scalers/bad.as.log").contains("bad (1, 42) : ERR  : No matching symbol 'nope'\n")) << read("scalers/bad.as.log").constData();
    EXPECT_TRUE(read("scalers/bad.as.log").endsWith("Please correct the errors in the script and try again.\n"));
    EXPECT_EQ(read("scalers/good.as.log"), "");
    EXPECT_TRUE(gDebug.contains("Registration error \"bad.as\""));

    // The empty filter leaves plain replication: each source pixel fills a 2 x 2 block, so 7, 9
    // becomes two rows of 7 7 9 9.
    view->zSetScalingMode(2, "good");
    EXPECT_EQ(view->xGetTextureScale(), 2);
    const uint32_t src[2] = {7, 9};
    uint32_t dst[8] = {};
    EXPECT_EQ(view->xScaleTexture(dst, src, 2, 1, 2), 0);
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 8), (std::vector<uint32_t>{7, 7, 9, 9, 7, 7, 9, 9}));

    gDebug.clear();
    // A failed selection is reported through the debug output and falls back to scale 1; scaling
    // then returns -1.
    view->zSetScalingMode(3, "nofilter");
    EXPECT_EQ(view->xGetTextureScale(), 1);
    EXPECT_EQ(gDebug.join("|").toStdString(),
              "The script must have the function 'void filter(int scale, uint w, uint h)'. Please add it and try "
              "again.\n");
    EXPECT_EQ(view->xScaleTexture(dst, src, 2, 1, 3), -1);

    gDebug.clear();
    view->zSetScalingMode(2, "");
    EXPECT_EQ(view->xGetTextureScale(), 1);
    EXPECT_EQ(gDebug.join("|").toStdString(), "Can't find module \n");
    view->zSetScalingMode(2, "bad");
    EXPECT_EQ(view->xGetTextureScale(), 1);

    // A hand-edited factor below 1 is stored as 1.
    view->zSetScalingMode(0, "good");
    EXPECT_EQ(view->xGetTextureScale(), 1);
    view->zSetScalingMode(-4, "good");
    EXPECT_EQ(view->xGetTextureScale(), 1);
}

TEST_F(Startup, ScriptThatCannotBeOpenedIsSkipped)
{
    // Listed under the working folder, opened relative to the current one.
    QTemporaryDir work;
    // The script is listed under the work folder but opened relative to the current one, where it
    // does not exist, so it is logged and not offered.
    QDir(work.path()).mkpath("scalers");
    {
        QFile f(work.path() + "/scalers/away.as");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("void filter(int scale, uint w, uint h) {}\n");
    }
    make(work.path());
    show();
    EXPECT_TRUE(gDebug.contains("Can't open \"away.as\""));
    EXPECT_TRUE(offered(*scalers).isEmpty());
}

// ---- idle-screen pictures --------------------------------------------------------------

QDate ninthOfMay()
{
    // A fixed day on which the date picture is expected.
    return QDate(2026, 5, 9);
}
QDate eleventhOfMay()
{
    // A fixed day on which no date picture is expected.
    return QDate(2026, 5, 11);
}

TEST_F(Startup, LogoAlwaysDatePictureOnlyOnItsDays)
{
    make();
    // The date source is set before show, so the first start-up uses it; the logo is made
    // regardless of the day.
    view->dateSource = ninthOfMay;
    show();
    ASSERT_NE(view->logoTexture, nullptr);
    ASSERT_NE(view->logoTexture->d, nullptr);
    EXPECT_EQ(view->logoTexture->d->width, 256);
    EXPECT_EQ(view->logoTexture->d->height, 256);
    EXPECT_EQ(view->logoTexture->d->format, 0x200000);
    ASSERT_NE(view->datePicture, nullptr);
    EXPECT_EQ(view->datePicture->d->width, 256);

    // Rerunning start-up on another day drops the date picture while keeping the logo.
    view->dateSource = eleventhOfMay;
    view->makeCurrent();
    view->initializeGL();
    EXPECT_EQ(view->datePicture, nullptr);
    EXPECT_NE(view->logoTexture, nullptr);
}

}  // namespace
