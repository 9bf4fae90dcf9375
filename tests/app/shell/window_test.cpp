// The main window's life: what the first show restores and applies, what a
// close stores, and the configuration file written at destruction.
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QStatusBar>

#include <functional>
#include <memory>
#include <utility>

#include <unistd.h>

#include <AL/al.h>

#include "audio_output.h"
#include "axobject.h"
#include "file_faults.h"
#include "prompt.h"
#include "shell_fixture.h"

namespace {

class WindowTest : public ShellTest
{
protected:
    // Shows a window over the given configuration text.
    MainWindow *showWith(const QByteArray &config)
    {
        // An empty argument writes nothing, so the window starts over whatever configuration file
        // the folder already holds, or none.
        if (!config.isEmpty())
            writeFile(QStringLiteral("marlith.config.xml"), config);
        MainWindow *w = makeWindow();
        // Settings are applied at the show, not at construction: ConstructionBuildsTheDocksAndView
        // still sees an empty platformName before any show.
        w->show();
        return w;
    }

    // The configuration as written by the window's destructor.
    AXObject writtenConfig()
    {
        // The file is written only when the window is destroyed, so reading it before closeWindow
        // would return the previous contents.
        closeWindow();
        AXObject tree;
        tree.load(AString(path(QStringLiteral("marlith.config.xml")).toUtf8().constData()));
        return tree;
    }
};

// Starts at -1 so that a query which sets nothing gives a gain that no volume setting in these
// tests expects.
float sourceGain()
{
    ALfloat gain = -1;
    alGetSourcef(audioSource(), AL_GAIN, &gain);
    return gain;
}

TEST_F(WindowTest, ConstructionBuildsTheDocksAndView)
{
    // Kept so the test can check that the window's frontend replaces gFrontend while it lives, and
    // that closing the window restores it.
    Frontend *before = gFrontend;
    MainWindow *w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Проект эмуляции - «Марлит» в.2.8.J"));
    EXPECT_EQ(gFrontend, static_cast<Frontend *>(w->frontend));
    EXPECT_EQ(w->centralWidget(), w->frontend);
    EXPECT_EQ(w->frontend->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(w->libraryDock->objectName(), QStringLiteral("file-lib"));
    EXPECT_EQ(w->taskDock->objectName(), QStringLiteral("task-lib"));
    EXPECT_EQ(w->dockWidgetArea(w->libraryDock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w->dockWidgetArea(w->taskDock), Qt::RightDockWidgetArea);
    EXPECT_TRUE(w->taskDock->isHidden());
    EXPECT_EQ(w->statusBar()->currentMessage(), QString::fromUtf8("Проект «Марлит»"));
    EXPECT_EQ(w->statusBar()->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(w->minimumSize(), QSize(640, 480));
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(w->platformName.isEmpty());
    EXPECT_EQ(w->breakAccess, -1);
    EXPECT_EQ(w->pendingLoadIndex, -1);
    EXPECT_FALSE(w->dataDir.isEmpty());

    closeWindow();
    EXPECT_EQ(gFrontend, before) << "the previous host is back";
}

TEST_F(WindowTest, FirstStartWritesEveryDefault)
{
    // With no file, every value below comes from the window's built-in defaults.
    MainWindow *w = showWith(QByteArray());
    EXPECT_EQ(w->platformName, QStringLiteral("3DO"));
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(w->frontend->muted);
    EXPECT_FALSE(w->frontend->showStatistics);
    // Gain is volume over 100: the default volume of 100 gives 1.0, and the stored volume of 50 in
    // StoredSettingsAreApplied gives 0.5.
    EXPECT_FLOAT_EQ(sourceGain(), 1.0f);
    // The pages loaded at the platform switch leave the main window its own
    // defaults: linear filter, scales of 1, a key frame a second.
    EXPECT_EQ(w->frontend->screenShaderMode, 1);
    EXPECT_EQ(w->frontend->fboScale, 1);
    EXPECT_EQ(w->frontend->textureScale, 1);
    EXPECT_EQ(w->frontend->keyFrameSeconds, 1);
    // Closing stores the geometry and dock state, and writtenConfig then destroys the window so
    // that it writes the file.
    w->close();

    AXObject tree = writtenConfig();
    EXPECT_EQ(tree.name, AString("root"));
    EXPECT_EQ(tree.attribute("Platform").toString(), AString("3DO"));
    // Both nodes must hold non-empty lowercase hex that decodes back to bytes.
    for (const char *node : {"Window/MainGeometry", "Window/MainState"}) {
        AXObject *n = tree.find(node);
        ASSERT_NE(n, nullptr) << node;
        const QByteArray text(n->value.toString().constData());
        EXPECT_FALSE(text.isEmpty()) << node;
        EXPECT_EQ(text, text.toLower()) << node;
        EXPECT_FALSE(QByteArray::fromHex(text).isEmpty()) << node;
    }
    const struct
    {
        const char *node;
        const char *attribute;
        const char *value;
    } defaults[] = {
        {"Audio", "Mute", "false"},
        {"Debug", "Prof", "false"},
        {"Debug", "ProfExtra", "false"},
        {"Settings/Video", "keep-aspect", "false"},
        {"Settings/Video", "vsynk", "false"},
        {"Settings/Video", "exback", "false"},
        {"Settings/Video", "borders", "false"},
        {"Settings/Video", "screen-shader-proc", ""},
        {"Settings/Video", "screen-shader", "1"},
        {"Settings/Video", "texture-script-proc", ""},
        {"Settings/Video", "texture-scale", "1"},
        {"Settings/Video", "fbo-scale", "1"},
        {"Settings/Video", "texture-filter", "0"},
        {"Settings/Others", "key-frame", "1"},
        {"Settings/Audio", "swap-chennels", "false"},
        {"Settings/Audio", "volume", "100"},
    };
    // Presence is checked apart from the value, so rows that expect an empty string still prove
    // the attribute was written.
    for (const auto &d : defaults) {
        AXObject *n = tree.find(d.node);
        ASSERT_NE(n, nullptr) << d.node;
        EXPECT_TRUE(n->attributes.contains(d.attribute)) << d.node << " " << d.attribute;
        EXPECT_EQ(n->attribute(d.attribute).toString(), AString(d.value)) << d.node << " " << d.attribute;
    }
}

TEST_F(WindowTest, StoredSettingsAreApplied)
{
    struct Row
    {
        const char *what;
        const char *config;
        std::function<void(MainWindow *)> check;
    };
    // The borders attribute sets the inverse flag: only the exact text "true" clears
    // ignoreOverscan, and any other text, such as "1", leaves it set.
    const Row rows[] = {
        {"borders true keeps the overscan", "<root><Settings><Video borders=\"true\"/></Settings></root>",
         [](MainWindow *w) { EXPECT_FALSE(w->frontend->ignoreOverscan); }},
        {"borders 1 is not true", "<root><Settings><Video borders=\"1\"/></Settings></root>",
         [](MainWindow *w) { EXPECT_TRUE(w->frontend->ignoreOverscan); }},
        {"volume 50 is half gain", "<root><Settings><Audio volume=\"50\"/></Settings></root>",
         [](MainWindow *) { EXPECT_FLOAT_EQ(sourceGain(), 0.5f); }},
        {"view flags",
         "<root><Audio Mute=\"true\"/><Debug Prof=\"true\" ProfExtra=\"true\"/>"
         "<Settings><Video keep-aspect=\"true\" exback=\"true\" fbo-scale=\"3\" texture-filter=\"2\""
         " screen-shader=\"4\" screen-shader-proc=\"crt\" texture-scale=\"2\"/>"
         "<Others key-frame=\"5\"/></Settings></root>",
         [](MainWindow *w) {
             // Each stored flag must reach both the frontend's field and the checked state of its
             // menu action.
             EXPECT_TRUE(w->frontend->muted);
             EXPECT_TRUE(w->actMute->isChecked());
             EXPECT_TRUE(w->frontend->showStatistics);
             EXPECT_TRUE(w->actProf->isChecked());
             EXPECT_TRUE(w->frontend->showPlatformStatus);
             EXPECT_TRUE(w->actProfExtra->isChecked());
             EXPECT_TRUE(w->frontend->keepAspect);
             EXPECT_TRUE(w->frontend->useBackColor);
             EXPECT_EQ(w->frontend->fboScale, 3);
             EXPECT_EQ(w->frontend->textureFilter, 2);
             EXPECT_EQ(w->frontend->screenShaderMode, 4);
             EXPECT_EQ(w->frontend->screenShaderName, QStringLiteral("crt"));
             EXPECT_EQ(w->frontend->keyFrameSeconds, 5);
         }},
        {"saved platform", "<root Platform=\"Jaguar\"/>",
         [](MainWindow *w) {
             EXPECT_EQ(w->platformName, QStringLiteral("Jaguar"));
             EXPECT_TRUE(w->actPlJaguar->isChecked());
         }},
        {"unknown platform", "<root Platform=\"sms\"/>",
         [](MainWindow *w) {
             // A platform name the window does not know falls back to 3DO, and the configuration
             // node itself is rewritten to say so.
             EXPECT_EQ(w->platformName, QStringLiteral("3DO"));
             EXPECT_EQ(w->config->attribute("Platform").toString(), AString("3DO"));
         }},
    };
    // Each row writes its own file again before its window starts. Whatever the previous row's
    // window wrote at destruction therefore does not carry into the next row.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.check(showWith(QByteArray(r.config)));
        // Closing before the next row keeps at most one window alive at a time.
        closeWindow();
    }
}

TEST_F(WindowTest, LayoutSurvivesARestart)
{
    MainWindow *w = showWith(QByteArray());
    // The hidden dock is the state to be carried over. The close stores it and closeWindow writes
    // the file.
    w->libraryDock->hide();
    w->close();
    closeWindow();
    const QByteArray first = readFile(QStringLiteral("marlith.config.xml"));
    ASSERT_FALSE(first.isEmpty());

    // No file is written here, so the second window reads the one the first window left. Both
    // docks must come back hidden.
    w = showWith(QByteArray());
    EXPECT_TRUE(w->libraryDock->isHidden());
    EXPECT_TRUE(w->taskDock->isHidden());
}

// A broken configuration is kept aside, not overwritten at exit, and the
// user is told once where it went.
TEST_F(WindowTest, BrokenConfigurationIsKeptAndNamed)
{
    // Records each prompt, with its kind, caption and text, in calls, so the test can count
    // messages and read them.
    ScriptedPrompt prompts;
    // The Dump element is never closed, so the file cannot be parsed, and its SMS platform must
    // not be applied.
    const QByteArray broken("<root Platform=\"SMS\"><Library><Dump path=\"a\"></root>");
    // The plain .bak name is taken, so the broken file must go to .bak.1 and leave this older copy
    // untouched.
    writeFile(QStringLiteral("marlith.config.xml.bak"), "an older copy");
    MainWindow *w = showWith(broken);
    EXPECT_EQ(w->platformName, QStringLiteral("3DO"));
    ASSERT_EQ(prompts.count(ScriptedPrompt::Message), 1);
    EXPECT_EQ(prompts.calls.last().caption, QStringLiteral("Настройки"));
    EXPECT_EQ(prompts.calls.last().text,
              QStringLiteral("Файл настроек повреждён; настройки и коллекция начаты заново.\n"
                             "Его копия оставлена как %1.")
                  .arg(QDir::toNativeSeparators(path(QStringLiteral("marlith.config.xml.bak.1")))));
    // At exit a new file with defaults replaces the broken one, and the saved copy keeps the
    // broken bytes exactly.
    closeWindow();
    EXPECT_EQ(readFile(QStringLiteral("marlith.config.xml.bak.1")), broken);
    EXPECT_EQ(readFile(QStringLiteral("marlith.config.xml.bak")), QByteArray("an older copy"));
    EXPECT_TRUE(readFile(QStringLiteral("marlith.config.xml")).contains("Platform=\"3DO\""));
    // Zero because the save at exit succeeded.
    EXPECT_EQ(MainWindow::exitStatus, 0);

    // A sound file, or none at all, says nothing.
    showWith(QByteArray());
    // The second start reads the file written at the first exit, so the message count must stay at
    // one.
    closeWindow();
    EXPECT_EQ(prompts.count(ScriptedPrompt::Message), 1);
}

// A configuration that cannot be written: told with the file and the
// reason when a save fails, once until a save succeeds, and the exit status
// says so.
TEST_F(WindowTest, UnwritableConfigurationIsToldWithTheReason)
{
    ScriptedPrompt prompts;
    MainWindow *w = showWith(QByteArray());
    const QString file = path(QStringLiteral("marlith.config.xml"));
    struct Case
    {
        const char *what;
        std::function<void()> fault;
        const char *reason;
    };
    // Holds the fault injected by the current case; resetting it ends the fault.
    std::unique_ptr<SaveFileFault> injected;
    const Case cases[] = {
        {"read-only disk", [&] { injected.reset(new SaveFileFault(ASaveFile::Create, EROFS)); },
         "диск доступен только для чтения"},
        // The superuser writes into any folder: the refusal is injected.
        {"no permission",
         [&] {
             // As the superuser the folder's permissions would not stop the save, so the refusal
             // is injected instead.
             if (geteuid() != 0)
                 QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::ExeOwner);
             else
                 injected.reset(new SaveFileFault(ASaveFile::Create, EACCES));
         },
         "нет прав на запись"},
        {"full disk", [&] { injected.reset(new SaveFileFault(ASaveFile::Write, ENOSPC)); },
         "нет места на диске"},
        {"quota", [&] { injected.reset(new SaveFileFault(ASaveFile::Write, EDQUOT)); },
         "исчерпана дисковая квота"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = prompts.count(ScriptedPrompt::Message);
        c.fault();
        // Two failing saves in a row must produce only one message.
        EXPECT_FALSE(w->saveConfig());
        EXPECT_FALSE(w->saveConfig());
        injected.reset();
        // Restored for every case, since the no-permission case for an ordinary user took write
        // permission from the folder itself.
        QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_EQ(prompts.count(ScriptedPrompt::Message), before + 1) << "once until a save succeeds";
        EXPECT_EQ(prompts.calls.last().text,
                  QString::fromUtf8("Не удалось записать файл настроек.\n"
                                    "Изменения настроек и коллекции не сохранены в %1: %2.")
                      .arg(QDir::toNativeSeparators(file), QString::fromUtf8(c.reason)));
        // This success clears the told-once state, so the next case's failure is reported again.
        EXPECT_TRUE(w->saveConfig());
    }
    // The box runs an event loop of its own: a change made meanwhile tries
    // again, fails again and is not told a second time.
    {
        // Saves once more from inside the message box. The std::exchange clears window, so only
        // the first notice re-enters.
        struct Reentering : ScriptedPrompt
        {
            MainWindow *window = nullptr;
            void notice(QWidget *parent, const QString &title, const QString &text,
                        const QString &informative) override
            {
                ScriptedPrompt::notice(parent, title, text, informative);
                if (MainWindow *again = std::exchange(window, nullptr))
                    again->saveConfig();
            }
        } nested;
        nested.window = w;
        // The fault lasts to the end of this block, covering both the outer save and the nested
        // one.
        SaveFileFault full(ASaveFile::Write, ENOSPC);
        EXPECT_FALSE(w->saveConfig());
        // The nested save fails too but adds no second message.
        EXPECT_EQ(nested.count(ScriptedPrompt::Message), 1);
    }
    EXPECT_TRUE(w->saveConfig());
    // Each process may write files of a few bytes only (ulimit -f).
    {
        // A 16-byte limit is smaller than the configuration file, so the write fails partway.
        FileSizeLimit limit(16);
        EXPECT_FALSE(w->saveConfig());
    }
    // The message ends with the reason the size limit gives.
    EXPECT_TRUE(prompts.calls.last().text.endsWith(
        QString::fromUtf8("файл больше, чем этому процессу разрешено записывать.")))
        << prompts.calls.last().text.toStdString();
    EXPECT_TRUE(w->saveConfig());
    EXPECT_TRUE(QFileInfo(file).isFile());

    // A folder stands at the name: nothing written at exit either.
    ASSERT_TRUE(QFile::remove(file));
    // A folder at the file's name makes every save fail, including the one at exit.
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_FALSE(w->saveConfig());
    EXPECT_TRUE(prompts.calls.last().text.endsWith(QString::fromUtf8(": на его месте папка.")))
        << prompts.calls.last().text.toStdString();
    w->close();
    closeWindow();
    // A failed save at exit gives an exit status of 1. It is reset to 0 so later tests start from
    // zero.
    EXPECT_EQ(MainWindow::exitStatus, 1);
    MainWindow::exitStatus = 0;
    // The folder is left where it was: nothing replaced it at exit.
    EXPECT_TRUE(QFileInfo(file).isDir());
}

}  // namespace
