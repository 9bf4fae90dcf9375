// The view, statistics, sound and settings commands of the main window:
// zoom, overlay and mute switches with their stored attributes, the settings
// dialog and what it applies, screenshots and full screen.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <AL/al.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "atranslation.h"
#include "audio_output.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "file_faults.h"
#include "golden.h"
#include "mainwindow_view.h"
#include "prompt.h"
#include "qfsettings.h"
#include "shell_fixture.h"
#include "test_machine.h"

namespace {

class ViewCommandsTest : public ShellTest
{
protected:
    // Clears the clock that some tests set, so later tests do not keep the fixed instant.
    ~ViewCommandsTest() override { screenshotClock = nullptr; }

    MainWindow *shown()
    {
        // makeWindow also makes the view's GL context current.
        MainWindow *w = makeWindow();
        w->show();
        return w;
    }

    // Runs the settings command and closes its dialog as soon as it shows.
    void runSettings(MainWindow *w, bool accept)
    {
        // slot_Settings returns only once its dialog closes, so this timer, firing every 10 ms
        // inside the dialog's own event loop, closes it as soon as it is visible.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [w, accept] {
            if (w->settings->isVisible())
                accept ? w->settings->accept() : w->settings->reject();
        });
        closer.start(10);
        w->slot_Settings();
    }

    // A machine on the view with one frame shown; power counts as on.
    void powerOnTestMachine(MainWindow *w)
    {
        // The machine is owned by the fixture and must outlive its use by the view, which TearDown
        // ends.
        machine = std::make_unique<TestMachine>();
        w->frontend->setPlatform(machine.get());
        // One frame, so the view has a picture for screenshots.
        machine->runFrame();
        // Blocks signals so checking power marks it as on without running the power command
        // itself.
        QSignalBlocker block(w->actPower);
        w->actPower->setChecked(true);
    }

    // Runs before the destructors: the view lets go of the machine while both still exist, then
    // the machine goes, and only later does the base destructor destroy the window.
    void TearDown() override
    {
        if (window && machine)
            window->frontend->releasePlatform();
        machine.reset();
    }

    // Set only by powerOnTestMachine.
    std::unique_ptr<TestMachine> machine;
};

QDateTime fixedInstant()
{
    // A fixed instant in UTC, so the name of a quick screenshot can be predicted.
    return QDateTime(QDate(2026, 12, 13), QTime(20, 15, 42, 123), Qt::UTC);
}

float sourceGain()
{
    // Stays -1 if the query writes no value.
    ALfloat gain = -1;
    alGetSourcef(audioSource(), AL_GAIN, &gain);
    return gain;
}

TEST_F(ViewCommandsTest, ZoomStaysWithinItsRangeAndHeedsOnlyItsActions)
{
    MainWindow *w = shown();
    // Far more clicks than the range, to show zoom stops at 75.
    for (int i = 0; i < 80; ++i)
        w->actZoomIn->trigger();
    EXPECT_EQ(w->frontend->zoom, 75);
    // Called directly, with no sending action, the slot changes nothing.
    w->slot_Zoom(); // no sender
    EXPECT_EQ(w->frontend->zoom, 75);
    for (int i = 0; i < 80; ++i)
        w->actZoomOut->trigger();
    EXPECT_EQ(w->frontend->zoom, 0);
    // One click from 0 gives 1, so each click moves zoom by one.
    w->actZoomIn->trigger();
    EXPECT_EQ(w->frontend->zoom, 1);
}

TEST_F(ViewCommandsTest, HighlightFollowsTheActionAndIsNotStored)
{
    MainWindow *w = shown();
    w->actHighpol->trigger();
    EXPECT_EQ(w->frontend->highlightPolygons, w->actHighpol->isChecked());
    EXPECT_TRUE(w->frontend->highlightPolygons);
    w->actHighpol->trigger();
    EXPECT_FALSE(w->frontend->highlightPolygons);
}

// Each switch stores a bool in its node, the view follows, and a new
// window over the written configuration comes back with it.
TEST_F(ViewCommandsTest, StatisticsAndMuteAreStoredAndRestored)
{
    // Pointers to members let one loop check three switches, each with its node, attribute, action
    // and view flag.
    struct Case
    {
        const char *node;
        const char *attribute;
        QAction *MainWindow::*action;
        bool QFrontend::*member;
    };
    const Case cases[] = {
        {"Debug", "Prof", &MainWindow::actProf, &QFrontend::showStatistics},
        {"Debug", "ProfExtra", &MainWindow::actProfExtra, &QFrontend::showPlatformStatus},
        {"Audio", "Mute", &MainWindow::actMute, &QFrontend::muted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        MainWindow *w = shown();
        QAction *action = w->*c.action;
        ASSERT_FALSE(action->isChecked());
        action->trigger();
        EXPECT_TRUE(w->frontend->*c.member);
        // Stored as a real Bool, not as text.
        AVariant &stored = w->config->node(c.node)->attribute(c.attribute);
        EXPECT_EQ(stored.type, AVariant::Bool);
        EXPECT_TRUE(stored.toBool());
        // Destroying the window writes marlith.config.xml into the working folder.
        closeWindow();

        AXObject written;
        ASSERT_TRUE(written.load(AString(path(QStringLiteral("marlith.config.xml")).toUtf8().constData())));
        EXPECT_EQ(written.node(c.node)->attribute(c.attribute).toString(), AString("true"));

        // A new window reads the written file back and comes up with the switch on.
        w = shown();
        EXPECT_TRUE((w->*c.action)->isChecked());
        EXPECT_TRUE(w->frontend->*c.member);
        (w->*c.action)->trigger();
        EXPECT_FALSE(w->frontend->*c.member);
        closeWindow();
        ASSERT_TRUE(written.load(AString(path(QStringLiteral("marlith.config.xml")).toUtf8().constData())));
        // Switching off is written too, as "false".
        EXPECT_EQ(written.node(c.node)->attribute(c.attribute).toString(), AString("false"));
    }
}

TEST_F(ViewCommandsTest, SettingsApplyAfterOkAndAfterCancelAlike)
{
    // Both the OK and the Cancel path must apply the settings.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        MainWindow *w = shown();
        AXObject *video = w->config->node("Settings/Video");
        AXObject *audio = w->config->node("Settings/Audio");
        AXObject *others = w->config->node("Settings/Others");
        // Start from nodes without any key: the command must add them all.
        video->attributes.clear();
        video->attributeOrder.clear();
        others->attributes.clear();
        others->attributeOrder.clear();
        audio->attributes.clear();
        audio->attributeOrder.clear();
        // Volume 50 is expected to give an audio source gain of 0.5, that is 50 / 100.
        audio->setAttribute("volume", AVariant(int64_t(50)));
        others->setAttribute("key-frame", AVariant(int64_t(7)));
        // Values opposite to those the command should set, so applying them shows.
        w->frontend->ignoreOverscan = false;
        w->frontend->keyFrameSeconds = 1;

        runSettings(w, accept);

        for (const char *key : {"keep-aspect", "vsynk", "exback", "borders", "screen-shader-proc", "screen-shader",
                                "texture-script-proc", "texture-scale", "fbo-scale", "texture-filter"})
            EXPECT_TRUE(video->attributes.contains(AString(key))) << key;
        EXPECT_TRUE(audio->attributes.contains(AString("swap-chennels")));
        EXPECT_EQ(audio->attribute("volume").toInt(), 50);
        // With no "borders" key, borders count as off, which means overscan is ignored.
        EXPECT_TRUE(w->frontend->ignoreOverscan); // "borders" absent: off
        EXPECT_EQ(w->frontend->keyFrameSeconds, 7);
        EXPECT_FLOAT_EQ(sourceGain(), 0.5f);
        closeWindow();
    }
}

TEST_F(ViewCommandsTest, SettingsHandOptionsOnButNotThoseLockedByARecording)
{
    MainWindow *w = shown();
    // Nothing to hand on when the platform defines no options.
    if (w->platformInfo.options.length() == 0)
        GTEST_SKIP() << "the platform has no options";
    powerOnTestMachine(w);
    // Even after Cancel, every option is handed to the machine.
    runSettings(w, false);
    EXPECT_EQ(machine->options.size(), size_t(w->platformInfo.options.length()));

    // Free options are those flagged neither Recorded nor ForcedOff.
    std::vector<int> free;
    for (int i = 0; i < w->platformInfo.options.length(); ++i)
        if (!(w->platformInfo.options.at(i).flags & (OptionInfo::Recorded | OptionInfo::ForcedOff)))
            free.push_back(i);
    // At least one option must be locked, or the comparison below could not tell locked options
    // from free ones.
    ASSERT_LT(free.size(), size_t(w->platformInfo.options.length())) << "no option is locked by a recording";
    // Cleared so that only the options of the next run are counted.
    machine->options.clear();
    int fakeStream = 0;
    // A non-null recording stream makes a recording count as running; it is set back to null right
    // after the command.
    w->frontend->recStream = reinterpret_cast<Streamer *>(&fakeStream);
    runSettings(w, true);
    w->frontend->recStream = nullptr;
    std::vector<int> passed;
    // Option indices in the order they were handed to the machine; they must equal the free ones
    // exactly.
    for (const auto &o : machine->options)
        passed.push_back(o.first);
    EXPECT_EQ(passed, free);
}

TEST_F(ViewCommandsTest, QuickScreenshotIsNamedByGameAndUtcTime)
{
    // The fixed clock makes the file name predictable.
    screenshotClock = fixedInstant;
    MainWindow *w = shown();
    // The platform folder inside the work folder is where quick screenshots go.
    ASSERT_TRUE(QDir(w->workDir).mkpath(w->platformName));
    // With power off the command writes nothing.
    w->actQuickScreen->trigger(); // power off: nothing
    EXPECT_TRUE(QDir(w->workDir + "/" + w->platformName).entryList(QDir::Files).isEmpty());

    powerOnTestMachine(w);
    w->actQuickScreen->trigger();
    const QStringList files = QDir(w->workDir + "/" + w->platformName).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // Qt names days and months in the host's language ("Sun December" under
    // LANG=C); the instant is taken in UTC whatever TZ says.
    const QLocale host = QLocale::system();
    // The name is "@", the short day name, the long month name, the day, the year and the time
    // with dashes including milliseconds, then ".jpg".
    EXPECT_EQ(files.first(), "@" + host.dayName(7, QLocale::ShortFormat) + " " +
                                 host.monthName(12, QLocale::LongFormat) + " 13 2026 20-15-42-123.jpg");
    const QImage shot(w->workDir + "/" + w->platformName + "/" + files.first());
    // The picture has the size of a screen grab of the view.
    EXPECT_EQ(shot.size(), w->frontend->grabScreen(false).size());
    EXPECT_FALSE(shot.isNull());
}

TEST_F(ViewCommandsTest, DialogScreenshotHasTheMachineResolutionAndCancelWritesNothing)
{
    MainWindow *w = shown();
    powerOnTestMachine(w);
    ScriptedPrompt prompt;
    // The first dialog is cancelled with an empty answer; the second chooses shot.png.
    prompt.answers = {{}, {path(QStringLiteral("shot.png"))}};
    w->actScreen->trigger();
    w->actScreen->trigger();
    // Both triggers opened the save dialog.
    ASSERT_EQ(prompt.count(ScriptedPrompt::SaveFileName), 2);
    EXPECT_EQ(prompt.calls.at(0).caption, QString::fromUtf8("Сохранить снимок экрана в файл"));
    EXPECT_EQ(prompt.calls.at(0).filter, QString::fromUtf8("JPEG формат (*.jpg);;PNG формат (*.png)"));
    // The dialog starts in the platform folder.
    EXPECT_EQ(prompt.calls.at(0).dir, w->workDir + "/" + w->platformName);
    // Only the accepted dialog wrote a file; the cancelled one wrote nothing.
    EXPECT_EQ(QDir(work.path()).entryList({"*.png", "*.jpg"}, QDir::Files), QStringList{"shot.png"});
    const QImage shot(path(QStringLiteral("shot.png")));
    // The shot has the machine's resolution, not the size of the window.
    EXPECT_EQ(shot.size(), QSize(TestMachine::kWidth, TestMachine::kHeight));

    // The filter is one text of the translation table.
    const AString filter("JPEG формат (*.jpg);;PNG формат (*.png)");
    // A pair for the whole filter text changes the filter shown by the next dialog.
    addTranslation(filter, AString("JPEG (*.jpg);;PNG (*.png)"));
    w->actScreen->trigger();
    // An empty translation is set right after the command, before any assertion could end the
    // test.
    addTranslation(filter, AString());
    ASSERT_EQ(prompt.count(ScriptedPrompt::SaveFileName), 3);
    EXPECT_EQ(prompt.calls.at(2).filter, QStringLiteral("JPEG (*.jpg);;PNG (*.png)"));
}

// A screenshot that cannot be written says which file and the reason in
// the user's words, once per attempt, and leaves no file behind.  A link
// planted at the picture's name is replaced, never written through.
TEST_F(ViewCommandsTest, AFailedScreenshotSaysWhatFailedAndWhy)
{
    screenshotClock = fixedInstant;
    MainWindow *w = shown();
    powerOnTestMachine(w);
    const QString folder = w->workDir + "/" + w->platformName;
    // A first quick shot gives the file name the fixed clock produces; every attempt below aims at
    // that same name.
    w->actQuickScreen->trigger();
    const QStringList first = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(first.size(), 1);
    const QString shot = folder + "/" + first.first();
    // Removed so the folder starts empty for each case.
    ASSERT_TRUE(QFile::remove(shot));
    struct Case
    {
        const char *what;
        std::function<void()> arrange, undo;
        const char *reason;
    };
    std::unique_ptr<FileSizeLimit> limit;
    std::unique_ptr<SaveFileFault> fault;
    // Builds an arrange step that makes saving fail at the given step with the given errno.
    auto inject = [&](ASaveFile::Step step, int error) {
        return [&fault, step, error] { fault.reset(new SaveFileFault(step, error)); };
    };
    // The undo step for the fault and file size cases.
    auto clear = [&] {
        fault.reset();
        limit.reset();
    };
    const Case cases[] = {
        {"name of 250 characters", [w] { w->library->gameName = AString(std::string(250, 'g').c_str()); },
         [w] { w->library->gameName = AString(); }, "слишком длинное имя файла"},
        {"no platform folder", [folder] { QDir(folder).removeRecursively(); }, [folder] { QDir().mkpath(folder); },
         "нет папки, в которой он должен лежать"},
        {"a folder at the name", [shot] { QDir().mkpath(shot); }, [shot] { QDir().rmdir(shot); },
         "на его месте папка"},
        {"a link loop in the path",
         [folder] {
             // The platform folder becomes a link to itself, so the path cannot be resolved.
             QDir(folder).removeRecursively();
             QFile::link(folder, folder);
         },
         [folder] {
             QFile::remove(folder);
             QDir().mkpath(folder);
         },
         "в его пути слишком много символических ссылок"},
        // The process may write small files only (ulimit -f).
        {"no room for the picture", [&] { limit.reset(new FileSizeLimit(64)); }, clear,
         "файл больше, чем этому процессу разрешено записывать"},
        {"a full disk", inject(ASaveFile::Write, ENOSPC), clear, "нет места на диске"},
        {"a quota", inject(ASaveFile::Write, EDQUOT), clear, "исчерпана дисковая квота"},
        {"a read-only disk", inject(ASaveFile::Create, EROFS), clear, "диск доступен только для чтения"},
        // The superuser writes into any folder: the refusal is injected then.
        {"no permission",
         [&] {
             // Clearing write permission stops any user but the superuser, so root gets an
             // injected EACCES instead.
             if (geteuid() != 0)
                 QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
             else
                 fault.reset(new SaveFileFault(ASaveFile::Create, EACCES));
         },
         [&] {
             // Restores the permissions and drops any fault, which covers both branches.
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             fault.reset();
         },
         "нет прав на запись"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is undone right after its attempt, before any assertion can stop the loop.
        c.arrange();
        ScriptedPrompt prompt;
        w->actQuickScreen->trigger();
        c.undo();
        // Exactly one message per failed attempt.
        ASSERT_EQ(prompt.calls.size(), 1);
        const QString text = prompt.calls[0].text;
        // The message names the file in the platform folder.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("Не удалось записать снимок экрана ") + folder + "/"))
            << text.toStdString();
        // The reason comes last, on its own line.
        EXPECT_TRUE(text.endsWith("\n" + QString::fromUtf8(c.reason))) << text.toStdString();
        // Hidden files count too, so a temporary file left behind would fail the case.
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // A link at the picture's name: replaced by the picture.
    QTemporaryDir outside;
    // A file outside the platform folder whose contents must survive.
    const QString victim = outside.filePath("victim.jpg");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // The link sits at the name the next quick shot will use.
    ASSERT_TRUE(QFile::link(victim, shot));
    ScriptedPrompt prompt;
    w->actQuickScreen->trigger();
    // Replacing the link is a success, so no message is shown.
    EXPECT_EQ(prompt.calls.size(), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    // The picture took the link's place instead of being written through it.
    EXPECT_FALSE(QFileInfo(shot).isSymLink());
    EXPECT_FALSE(QImage(shot).isNull());
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The link's target still holds its old bytes.
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
}

// A picture chosen into a folder that stands but where no file can be made
// is not said to be missing: the folder refuses it.
TEST_F(ViewCommandsTest, AScreenshotWhereNoFileCanBeMadeSaysSo)
{
    MainWindow *w = shown();
    powerOnTestMachine(w);
    // A file chosen in the dialog and the reason the message must end with.
    const struct
    {
        QString file;
        const char *reason;
    } cases[] = {
        {QStringLiteral("/proc/x.png"), "в этой папке нельзя создать файл"},
        {path("none/x.png"), "нет папки, в которой он должен лежать"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ScriptedPrompt prompt;
        prompt.answers = {{c.file}};
        w->actScreen->trigger();
        // One call for the save dialog and one for the message.
        ASSERT_EQ(prompt.calls.size(), 2);
        EXPECT_EQ(prompt.calls[1].text, QString::fromUtf8("Не удалось записать снимок экрана %1.\n%2")
                                            .arg(c.file, QString::fromUtf8(c.reason)));
        // The failed save left no file at the chosen path.
        EXPECT_FALSE(QFileInfo::exists(c.file));
    }
}

// A name typed without an extension gets the format of the filter chosen
// (JPEG unless PNG was chosen), as a save dialog does.
TEST_F(ViewCommandsTest, ADialogNameWithoutExtensionGetsTheChosenFormat)
{
    MainWindow *w = shown();
    powerOnTestMachine(w);
    ScriptedPrompt prompt;
    const QString png = QString::fromUtf8("PNG формат (*.png)");
    // Dialog answers in order: a name alone, a name with the PNG filter, a name whose dot is not
    // an image extension, a name already ending in .png, and a name ending in a bare dot with PNG.
    prompt.answers = {{path("shot")}, {path("plain"), png}, {path("v1.2")}, {path("kept.png")},
                      {path("dot."), png}};
    for (int i = 0; i < 5; ++i)
        w->actScreen->trigger();
    // Every save worked, so no message was shown.
    EXPECT_EQ(prompt.count(ScriptedPrompt::Message), 0);
    struct Case
    {
        const char *file, *format;
    };
    // The expected names and formats: "v1.2" still gets ".jpg" and "dot." becomes "dot.png".
    const Case cases[] = {
        {"shot.jpg", "jpeg"}, {"plain.png", "png"}, {"v1.2.jpg", "jpeg"}, {"kept.png", "png"},
        {"dot.png", "png"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QImageReader reader(path(QString::fromLatin1(c.file)));
        // The reader's format and size show each file is a picture of the machine's resolution in
        // the format its name says.
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        EXPECT_EQ(reader.read().size(), QSize(TestMachine::kWidth, TestMachine::kHeight));
    }
}

TEST_F(ViewCommandsTest, FullScreenHidesTheBarsAndLeavingShowsThemAgain)
{
    for (bool hideCursor : {false, true}) {
        SCOPED_TRACE(hideCursor ? "hide-cursor" : "cross");
        MainWindow *w = shown();
        // hide-cursor is a per-platform input setting.
        w->config->node(AString(("Settings/Global/Platform-" + w->platformName + "/Input").toUtf8().constData()))
            ->setAttribute("hide-cursor", AVariant(hideCursor));
        // Closed before full screen, yet expected to be shown again when full screen ends.
        w->libraryDock->close(); // the user closed it before
        // The task dock's state is remembered so both directions can be checked against it.
        const bool taskDockHidden = w->taskDock->isHidden();
        w->actFullscreen->trigger();
        EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
        for (QWidget *bar : std::initializer_list<QWidget *>{w->statusBar(), w->menuBar(), w->libraryDock,
                                                             w->mainBar, w->platformBar, w->promoBar})
            EXPECT_TRUE(bar->isHidden()) << bar->metaObject()->className();
        // The cursor is blank in full screen only when hide-cursor is set.
        EXPECT_EQ(w->frontend->cursor().shape(), hideCursor ? Qt::BlankCursor : Qt::CrossCursor);
        EXPECT_EQ(w->taskDock->isHidden(), taskDockHidden);
        // The save action is on the window itself, so its shortcut still works with the menu bar
        // hidden.
        EXPECT_TRUE(w->actions().contains(w->actSave)); // F5 still reaches the window

        w->actFullscreen->trigger();
        EXPECT_FALSE(w->windowState() & Qt::WindowFullScreen);
        for (QWidget *bar : std::initializer_list<QWidget *>{w->statusBar(), w->menuBar(), w->libraryDock,
                                                             w->mainBar, w->platformBar, w->promoBar})
            EXPECT_FALSE(bar->isHidden()) << bar->metaObject()->className();
        EXPECT_EQ(w->frontend->cursor().shape(), Qt::CrossCursor);
        EXPECT_EQ(w->taskDock->isHidden(), taskDockHidden);
        closeWindow();
    }
}

// The real window in full screen with the test machine's picture at zoom
// 20, as a person looked at it.
TEST_F(ViewCommandsTest, FullScreenPictureAtZoomMatchesItsGolden)
{
    MainWindow *w = shown();
    powerOnTestMachine(w);
    w->actFullscreen->trigger();
    // Twenty zoom-in steps give zoom 20.
    for (int i = 0; i < 20; ++i)
        w->actZoomIn->trigger();
    // Lets events run, at most 20 rounds of 20 ms, until the view has taken the full-screen
    // window's size.
    for (int i = 0; i < 20 && w->frontend->size() != w->size(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // A new frame and repaint after the resize, so the grab shows the final layout.
    machine->runFrame();
    w->frontend->repaint();
    const QImage shot = w->frontend->grabFrameBuffer();
    // Setting this variable to a file path saves the grab there for a person to look at.
    if (const char *keep = std::getenv("MARLITH_KEEP_FULLSCREEN"))
        shot.save(QString::fromUtf8(keep));
    // The grab is compared with the stored picture of this name and its hash.
    EXPECT_TRUE(golden::matches(shot, "shell_fullscreen_zoom20", 0x8d26d8a17400e224ull));
}

} // namespace
