// The real program in a fresh folder: its window, its exit by Ctrl+Q, the
// configuration it leaves, its first picture and its refusal without sound.
//
// Each case runs a small script under an X server of its own
// (tests/support/with-xvfb), so no keyboard or focus state is shared with
// other cases. The program runs with leak checking off: the GL driver it
// unloads at exit would be reported as a leak of an unknown module.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include "axobject.h"
#include "golden.h"

namespace {

// The exact title as a POSIX regular expression for xdotool.
const char kTitlePattern[] = "^Проект эмуляции - «Марлит» в\\.2\\.8\\.J$";

class ProgramTest : public ::testing::Test
{
protected:
    // Runs the program under the script's steps; returns the script's output.
    //   fakeTime: a libfaketime time the program runs at (empty: the real one)
    //   shot:   grab the screen into first.png once the view has drawn and nothing changes
    QString run(const QString &audioDriver, bool interact, bool shot = false, const QString &fakeTime = QString())
    {
        const QString script = work.path() + QStringLiteral("/run.sh");
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        QByteArray text =
            "set -u\n"
            // A program started in the background of a script without job
            // control ignores SIGINT; with it, it starts as from a terminal.
            "if [ -n \"$SIG$NOHUP\" ]; then set -m; fi\n"
            // nohup's way: SIGHUP ignored from the start.
            "if [ -n \"$NOHUP\" ]; then trap '' HUP; fi\n"
            "cd \"$WORK\"\n"
            "export LANG=C.UTF-8 XDG_DATA_HOME=\"$WORK/data\" ALSOFT_DRIVERS=\"$AUDIO\"\n"
            // The allocator never asks the time: under libfaketime that call
            // comes back into malloc and deadlocks a statically linked runtime.
            "export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1\n"
            "if [ -n \"$FAKE\" ]; then set -- faketime -f \"$FAKE\" \"$PROGRAM\"; else set -- \"$PROGRAM\"; fi\n"
            // The file-size limit applies to the program alone.
            "( if [ -n \"$LIMIT\" ]; then ulimit -f \"$LIMIT\"; fi; exec \"$@\" ) </dev/null >/dev/null 2>\"$WORK/stderr.log\" &\n"
            "pid=$!\n";
        if (interact) {
            // A window search that dies is tried again (tests/support/wait-window);
            // its failures and a program that ends first are told on stderr.
            text += "id=$(\"$WAIT_WINDOW\" --pid $pid 180 \"$TITLE\")\n"
                    "echo \"window=$id\"\n";
            if (shot)
                // The picture once the view has drawn its first frame and
                // nothing changes any more (a busy machine paints late).
                text += "sleep 2.5\nlast=\n"
                        "for i in $(seq 1 60); do\n"
                        "  import -window root \"$WORK/first.png\"\n"
                        "  now=$(convert \"$WORK/first.png\" -format '%#' info:)\n"
                        "  lit=$(convert \"$WORK/first.png\" -crop 300x380+650+340 -format '%[fx:mean>0.05]' info:)\n"
                        "  [ \"$lit\" = 1 ] && [ \"$now\" = \"$last\" ] && break\n"
                        "  last=$now; sleep 1\n"
                        "done\n";
            if (!fileLimitKb.isEmpty())
                // The first configuration write fails and is told in a box;
                // it is answered, and the quit waits until the box is gone:
                // while it is up the window takes no keys.
                text += "box=$(\"$WAIT_WINDOW\" --pid $pid 120 '^Настройки$')\n"
                        "echo \"box=$box\"\n"
                        "[ -n \"$box\" ] && xdotool windowfocus --sync \"$box\" && xdotool key --window \"$box\" Return\n"
                        "\"$WAIT_WINDOW\" --pid $pid --gone 120 '^Настройки$'\n";
            if (!quitSignal.isEmpty())
                // The signal ends the program in place of Ctrl+Q.
                text += "[ -n \"$id\" ] && kill -s \"$SIG\" $pid\n";
            else
                text += "if [ -n \"$NOHUP\" ] && [ -n \"$id\" ]; then\n"
                        "  grep -E '^Sig(Ign|Cgt):' /proc/$pid/status | tr -d ':\\t' | tr 'A-Z' 'a-z' | sed 's/^sigign/sigign=/; s/^sigcgt/sigcgt=/'\n"
                        "  kill -s HUP $pid\n"
                        "fi\n"
                        "[ -n \"$id\" ] && xdotool windowfocus --sync \"$id\" && xdotool key --window \"$id\" ctrl+q\n";
            // Without a window: whether the program still runs (one that
            // ended is a zombie until reaped); it is not waited for any
            // longer.
            text += "if [ -z \"$id\" ]; then\n"
                    "  state=$(sed 's/.*) //' /proc/$pid/stat 2>/dev/null | cut -d' ' -f1)\n"
                    "  case \"$state\" in ''|Z|X) echo running=no ;; *) echo running=yes; kill $pid ;; esac\n"
                    "else\n"
                    // A program that does not quit is stopped; the watchdog
                    // ends with it, since its number is soon another
                    // process's (another test's X server, say).
                    "  ( sleep 180; kill $pid 2>/dev/null ) &\n"
                    "  watchdog=$!\n"
                    "fi\n";
        }
        text += "wait $pid\necho \"status=$?\"\n"
                "[ -n \"${watchdog:-}\" ] && kill $watchdog 2>/dev/null\n"
                "exit 0\n";
        f.write(text);
        f.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WORK"), work.path());
        env.insert(QStringLiteral("AUDIO"), audioDriver);
        env.insert(QStringLiteral("FAKE"), fakeTime);
        env.insert(QStringLiteral("LIMIT"), fileLimitKb);
        env.insert(QStringLiteral("SIG"), quitSignal);
        env.insert(QStringLiteral("NOHUP"), hangUpIgnored ? QStringLiteral("1") : QString());
        env.insert(QStringLiteral("PROGRAM"), QStringLiteral(MARLITH_PROGRAM));
        env.insert(QStringLiteral("WAIT_WINDOW"), QStringLiteral(WAIT_WINDOW));
        env.insert(QStringLiteral("TITLE"), QString::fromUtf8(kTitlePattern));
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral(WITH_XVFB), {QStringLiteral("bash"), script});
        if (!shell.waitForFinished(400000))
            return QString();
        const QString out = QString::fromUtf8(shell.readAllStandardOutput());
        scriptErrors = QString::fromUtf8(shell.readAllStandardError());
        scriptOutput = out;
        return out;
    }

    // Why a window was not found, for a failure message: the window
    // searches' own failures, whether the program still ran when the search
    // gave up (it is stopped then) or its exit status, and its log.
    std::string noWindow() const
    {
        const QString running = field(scriptOutput, QStringLiteral("running"));
        const QString program = running == QStringLiteral("yes")
                                    ? QStringLiteral("still running (stopped)")
                                    : QStringLiteral("ended with status ") +
                                          field(scriptOutput, QStringLiteral("status"));
        return ("no window titled as expected; the searches said: " + scriptErrors.trimmed() +
                "\nthe program: " + program + "\nits log: " + QString::fromUtf8(errorLog()))
            .toStdString();
    }

    static QString field(const QString &output, const QString &name)
    {
        for (const QString &line : output.split(QLatin1Char('\n')))
            if (line.startsWith(name + QLatin1Char('=')))
                return line.mid(name.size() + 1);
        return QString();
    }

    QByteArray errorLog() const
    {
        QFile f(work.path() + QStringLiteral("/stderr.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString configPath() const { return work.path() + QStringLiteral("/marlith.config.xml"); }

    QTemporaryDir work;
    QString scriptOutput, scriptErrors;
    // A file-size limit for the program (ulimit -f, KiB); empty: none.
    QString fileLimitKb;
    // A signal that ends the program in place of Ctrl+Q ("TERM", ...).
    QString quitSignal;
    // The program starts with SIGHUP ignored, as nohup starts it; its
    // ignored and caught signals are reported before Ctrl+Q.
    bool hangUpIgnored = false;
};

TEST_F(ProgramTest, StartsShowsItsWindowAndQuitsOnCtrlQ)
{
    const QString out = run(QStringLiteral("null"), true);
    ASSERT_FALSE(field(out, QStringLiteral("window")).isEmpty()) << noWindow();
    EXPECT_EQ(field(out, QStringLiteral("status")), QStringLiteral("0")) << errorLog().toStdString();
    const QString log = QString::fromUtf8(errorLog());
    EXPECT_TRUE(log.contains(QStringLiteral("Text map self test = true"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Memory mapper self test = true"))) << log.toStdString();

    AXObject config;
    ASSERT_TRUE(config.load(AString(configPath().toUtf8().constData())));
    EXPECT_EQ(config.attribute("Platform").toString(), AString("3DO"));
    for (const char *node : {"Window/MainGeometry", "Window/MainState"}) {
        AXObject *n = config.find(node);
        ASSERT_NE(n, nullptr) << node;
        const QByteArray text(n->value.toString().constData());
        EXPECT_FALSE(text.isEmpty()) << node;
        EXPECT_EQ(text, text.toLower()) << node;
    }
    const struct
    {
        const char *node;
        const char *attribute;
        const char *value;
    } defaults[] = {
        {"Audio", "Mute", "false"},           {"Debug", "Prof", "false"},
        {"Debug", "ProfExtra", "false"},      {"Settings/Video", "keep-aspect", "false"},
        {"Settings/Video", "vsynk", "false"}, {"Settings/Video", "exback", "false"},
        {"Settings/Video", "borders", "false"}, {"Settings/Video", "screen-shader-proc", ""},
        {"Settings/Video", "screen-shader", "1"}, {"Settings/Video", "texture-script-proc", ""},
        {"Settings/Video", "texture-scale", "1"}, {"Settings/Video", "fbo-scale", "1"},
        {"Settings/Video", "texture-filter", "0"}, {"Settings/Others", "key-frame", "1"},
        {"Settings/Audio", "swap-chennels", "false"}, {"Settings/Audio", "volume", "100"},
    };
    for (const auto &d : defaults) {
        AXObject *n = config.find(d.node);
        ASSERT_NE(n, nullptr) << d.node;
        EXPECT_TRUE(n->attributes.contains(d.attribute)) << d.node << " " << d.attribute;
        EXPECT_EQ(n->attribute(d.attribute).toString(), AString(d.value)) << d.node << " " << d.attribute;
    }
}

TEST_F(ProgramTest, NoSoundDeviceEndsWithCode95AndWritesNothing)
{
    const QString out = run(QStringLiteral("nosuchdriver"), false);
    EXPECT_EQ(field(out, QStringLiteral("status")), QStringLiteral("95"));   // -161 as an exit status
    EXPECT_FALSE(QFile::exists(configPath()));
}

// With a file-size limit smaller than the configuration (ulimit -f), its
// writes fail and are told, once, instead of the signal ending the program
// (which would end it with status 153); the exit status says so.
TEST_F(ProgramTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram)
{
    fileLimitKb = QStringLiteral("1");
    const QString out = run(QStringLiteral("null"), true);
    ASSERT_FALSE(field(out, QStringLiteral("window")).isEmpty()) << noWindow();
    EXPECT_FALSE(field(out, QStringLiteral("box")).isEmpty()) << scriptErrors.toStdString() << errorLog().toStdString();
    EXPECT_EQ(field(out, QStringLiteral("status")), QStringLiteral("1")) << errorLog().toStdString();
    // Nothing half written is left.
    EXPECT_FALSE(QFile::exists(configPath()));
    EXPECT_TRUE(QDir(work.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A log-out (SIGTERM), Ctrl+C in the terminal (SIGINT) or the terminal
// closed (SIGHUP) ends the program as its close button does: the settings
// and the layout written, the folder's lock given back, exit status 0.
TEST_F(ProgramTest, ATerminationSignalEndsTheProgramAsItsCloseDoes)
{
    for (const char *sig : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(sig);
        QFile::remove(configPath());
        quitSignal = QString::fromLatin1(sig);
        const QString out = run(QStringLiteral("null"), true);
        ASSERT_FALSE(field(out, QStringLiteral("window")).isEmpty()) << noWindow();
        EXPECT_EQ(field(out, QStringLiteral("status")), QStringLiteral("0")) << errorLog().toStdString();
        AXObject config;
        ASSERT_TRUE(config.load(AString(configPath().toUtf8().constData())));
        EXPECT_FALSE(config.find("Window/MainGeometry")->value.toString().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(work.path() + QStringLiteral("/marlith.config.xml.lock")));
    }
}

// Started as nohup starts it, the program leaves SIGHUP ignored (a closed
// terminal does not end it) and still catches SIGTERM and SIGINT.
TEST_F(ProgramTest, AHangUpIgnoredAtStartStaysIgnored)
{
    hangUpIgnored = true;
    const QString out = run(QStringLiteral("null"), true);
    ASSERT_FALSE(field(out, QStringLiteral("window")).isEmpty()) << noWindow();
    bool read = false;
    const qulonglong ignored = field(out, QStringLiteral("sigign")).toULongLong(&read, 16);
    ASSERT_TRUE(read) << out.toStdString();
    const qulonglong caught = field(out, QStringLiteral("sigcgt")).toULongLong(&read, 16);
    ASSERT_TRUE(read) << out.toStdString();
    const auto bit = [](int sig) { return 1ull << (sig - 1); };
    EXPECT_TRUE(ignored & bit(SIGHUP));
    EXPECT_FALSE(caught & bit(SIGHUP));
    EXPECT_TRUE(caught & bit(SIGTERM));
    EXPECT_TRUE(caught & bit(SIGINT));
    // It quits on Ctrl+Q as ever.
    EXPECT_EQ(field(out, QStringLiteral("status")), QStringLiteral("0")) << errorLog().toStdString();
}

// The first picture a person sees on the 1280 x 1024 screen, on a fixed
// date (the idle view shows a date picture on some days); "@" starts the
// clock there and lets it run.
TEST_F(ProgramTest, FirstWindowPicture)
{
    const QString out = run(QStringLiteral("null"), true, true, QStringLiteral("@2024-01-15 12:00:00"));
    ASSERT_FALSE(field(out, QStringLiteral("window")).isEmpty()) << noWindow();
    const QImage image(work.path() + QStringLiteral("/first.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 1024));
    EXPECT_TRUE(golden::matches(image, "shell_first_window", 0xcadee37407a2192eull));
    EXPECT_EQ(field(out, QStringLiteral("status")), QStringLiteral("0"));
}

}  // namespace
