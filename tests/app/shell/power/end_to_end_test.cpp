// A user's round on the Master System test cartridge: pick the platform, add
// the cartridge, attach it, power on, play, save twice, load, load the older
// state, power off (the automatic quick save); then the real program in the
// same folder: F8 powers on from the newest state, F5 saves, Ctrl+Q quits.
// States are counted by walking the file's chunk heads (states_walk.py).
#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QToolBar>
#include <QtTest/QTest>

#include "dumplibrary.h"
#include "prompt.h"
#include "shell_fixture.h"
#include "wait_events.h"

namespace {

class EndToEnd : public ShellTest
{
protected:
    void runFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(window->tick());
        QCoreApplication::processEvents();
    }

    QTreeWidgetItem *child(QTreeWidgetItem *top, int kind, const QString &key = QString())
    {
        for (int i = 0; top && i < top->childCount(); ++i)
            if (dumpLibrary::itemKind(top->child(i)) == kind &&
                (key.isNull() || dumpLibrary::itemKey(top->child(i)) == key))
                return top->child(i);
        return nullptr;
    }
    QTreeWidgetItem *top(int kind)
    {
        dumpLibrary *l = window->library;
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            if (dumpLibrary::itemKind(l->topLevelItem(i)) == kind)
                return l->topLevelItem(i);
        return nullptr;
    }

    void doubleClick(QTreeWidgetItem *item)
    {
        dumpLibrary *l = window->library;
        l->scrollToItem(item);
        const QPoint at = l->visualItemRect(item).center();
        l->setCurrentItem(item);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    void key(int qtKey, quint32 scan, QEvent::Type type)
    {
        QKeyEvent e(type, qtKey, Qt::NoModifier, scan, 0, 0);
        QCoreApplication::sendEvent(window->frontend, &e);
    }

    // The first byte of the machine's RAM copy of pad port DCh (C006h).
    int padCopy()
    {
        const ATHash<AString, deviceBlock> &blocks = window->machine->blocks();
        const int32_t at = blocks.indexOf(AString("RAM"));
        return at < 0 ? -1 : blocks.valueAt(at).data[6];
    }

    QString walk(const QString &file)
    {
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(STATES_WALK), file});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QString statesFile() const { return path(QStringLiteral("SMS/Machine-Save-States/cart1.states")); }

    void playRound();
};

// The in-process round; leaves the folder with two normal states and one
// quick state and the configuration written.
void EndToEnd::playRound()
{
    ScriptedPrompt prompts;
    QFile::copy(QStringLiteral(MARLITH_SMS_TEST_CART), path(QStringLiteral("cart1.sms")));
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    QTest::mouseClick(window->platformBar->widgetForAction(window->actPlSMS), Qt::LeftButton);
    ASSERT_EQ(window->platformName, QStringLiteral("SMS"));

    prompts.answers << QStringList{path(QStringLiteral("cart1.sms"))};
    window->fileDataActions.at(0)->trigger();
    ASSERT_TRUE(waitForEvents([this] { return child(top(dumpLibrary::slotItem), dumpLibrary::dumpItem) != nullptr; }));
    doubleClick(child(top(dumpLibrary::slotItem), dumpLibrary::dumpItem));
    EXPECT_EQ(window->library->slotNode(0)->attribute("attach").toString().toQString(),
              path(QStringLiteral("cart1.sms")));

    QTest::mouseClick(window->mainBar->widgetForAction(window->actPower), Qt::LeftButton);
    ASSERT_NE(window->machine, nullptr);
    window->actTurbo->trigger();
    runFrames(30);

    // A key bound to "Up" of the first pad (element 0): held, it clears bit 0
    // of the program's copy of port DCh; released, the bit comes back.
    window->frontend->bindings.clear();
    window->frontend->bindings.insert(QStringLiteral("vk38"), QStringLiteral("0@0@0"));
    window->frontend->inputs.clear();
    feInputData pad;
    pad.values.insert(0, feInputValue());
    window->frontend->inputs.append(pad);
    ASSERT_EQ(padCopy() & 1, 1);
    key(Qt::Key_Up, 111, QEvent::KeyPress);
    runFrames(3);
    EXPECT_EQ(padCopy() & 1, 0);
    key(Qt::Key_Up, 111, QEvent::KeyRelease);
    runFrames(3);
    EXPECT_EQ(padCopy() & 1, 1);

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F5);
    runFrames(5);
    QTest::keyClick(window.get(), Qt::Key_F5);
    runFrames(5);
    QTest::keyClick(window.get(), Qt::Key_F8);
    ASSERT_NE(window->machine, nullptr);
    runFrames(5);
    EXPECT_EQ(walk(statesFile()), QStringLiteral("normal=2 quick=0 whole=1"));

    QTreeWidgetItem *older = child(top(dumpLibrary::savesItem), dumpLibrary::stateItem, QStringLiteral("0"));
    ASSERT_NE(older, nullptr);
    doubleClick(older);
    ASSERT_NE(window->machine, nullptr);
    runFrames(5);
    QTest::mouseClick(window->mainBar->widgetForAction(window->actPower), Qt::LeftButton);
    ASSERT_EQ(window->machine, nullptr);
    EXPECT_EQ(prompts.count(ScriptedPrompt::Message), 0);

    const QByteArray head = readFile(QStringLiteral("SMS/Machine-Save-States/cart1.states")).left(22);
    EXPECT_EQ(head.toHex(' '), QByteArray("73 74 61 74 65 2d 78 00 03 00 00 00 02 00 00 00 53 00 4d 00 53 00"));
    EXPECT_EQ(walk(statesFile()), QStringLiteral("normal=2 quick=1 whole=1"));
    QTreeWidgetItem *saves = top(dumpLibrary::savesItem);
    int listed = 0, quick = 0;
    for (int i = 0; saves && i < saves->childCount(); ++i)
        if (dumpLibrary::itemKind(saves->child(i)) == dumpLibrary::stateItem) {
            ++listed;
            quick += saves->child(i)->text(0).startsWith(QStringLiteral("*** ")) ? 1 : 0;
        }
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(quick, 1);
    closeWindow();   // writes the configuration the program starts from
}

TEST_F(EndToEnd, AddPowerPlaySaveLoadPowerOff)
{
    playRound();
}

TEST_F(EndToEnd, TheRealProgramLoadsTheNewestStateAndSaves)
{
    playRound();
    if (HasFatalFailure())
        return;
    // Keys through xdotool to the program started in the same folder.
    const QString script = path(QStringLiteral("run.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("set -u\n"
            "cd \"$WORK\"\n"
            "export XDG_DATA_HOME=\"$WORK/data\" ALSOFT_DRIVERS=null\n"
            "export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0\n"
            "LANG=C \"$PROGRAM\" </dev/null >/dev/null 2>\"$WORK/stderr.log\" &\n"
            "pid=$!\n"
            "id=$(\"$WAIT_WINDOW\" --pid $pid 60 \"$TITLE\")\n"
            "echo \"window=$id\"\n"
            "if [ -n \"$id\" ]; then\n"
            "  xdotool windowfocus --sync \"$id\"; sleep 1\n"
            "  xdotool key --window \"$id\" F8; sleep 1\n"
            "  xdotool key --window \"$id\" F5; sleep 1\n"
            "  xdotool key --window \"$id\" ctrl+q\n"
            "fi\n"
            // A program that does not quit is stopped; the watchdog ends
            // with it, since its number is soon another process's.
            "( sleep 40; kill $pid 2>/dev/null ) &\n"
            "watchdog=$!\n"
            "wait $pid\necho \"status=$?\"\n"
            "kill $watchdog 2>/dev/null\n"
            "exit 0\n");
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WORK"), work.path());
    env.insert(QStringLiteral("PROGRAM"), QStringLiteral(MARLITH_PROGRAM));
    env.insert(QStringLiteral("WAIT_WINDOW"), QStringLiteral(WAIT_WINDOW));
    // The version's tail: xdotool's pattern matching here knows ASCII only,
    // and the private X server shows no other window.
    env.insert(QStringLiteral("TITLE"), QStringLiteral("2\\.8\\.J$"));
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral(WITH_XVFB), {QStringLiteral("bash"), script});
    ASSERT_TRUE(shell.waitForFinished(120000));
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    const QString log = QString::fromUtf8(readFile(QStringLiteral("stderr.log")));
    // The window search's own failures (tests/support/wait-window).
    const QString searches = QString::fromUtf8(shell.readAllStandardError());
    ASSERT_TRUE(out.contains(QStringLiteral("window=")) && !out.contains(QStringLiteral("window=\n")))
        << out.toStdString() << searches.toStdString() << log.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("status=0"))) << out.toStdString() << log.toStdString();
    EXPECT_EQ(walk(statesFile()), QStringLiteral("normal=3 quick=1 whole=1")) << log.toStdString();
}

} // namespace
