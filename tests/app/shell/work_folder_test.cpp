// One running copy per working folder, and a configuration that survives a
// crash: the folder's lock (taken, refused while another copy holds it,
// taken over from a copy that died), a second copy that is told at start
// and writes nothing into the folder, and the configuration file written
// soon after each change the user makes.
#include <QAction>
#include <QElapsedTimer>
#include <QLockFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "afile.h"
#include "axobject.h"
#include "dumpadapter.h"
#include "dumplibrary.h"
#include "prompt.h"
#include "shell_fixture.h"
#include "test_machine.h"
#include "wait_events.h"
#include "work_folder.h"

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Handles events for ms milliseconds.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()> &done)
{
    return waitForEvents(done);
}

// The pid of a process that has ended.
pid_t deadPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(WorkFolderLock, OneCopyHoldsTheFolderAndADeadCopysLockIsTakenOver)
{
    QTemporaryDir dir;
    const QString lockPath = workFolderLockPath(dir.path());
    {
        // Another live copy holds it.
        QLockFile other(lockPath);
        ASSERT_TRUE(other.tryLock(0));
        EXPECT_FALSE(claimWorkFolder(dir.path()));
        EXPECT_FALSE(workFolderWritable());
    }
    EXPECT_TRUE(claimWorkFolder(dir.path()));
    EXPECT_TRUE(workFolderWritable());
    EXPECT_TRUE(claimWorkFolder(dir.path())); // held already
    {
        QLockFile other(lockPath);
        EXPECT_FALSE(other.tryLock(0));
    }
    releaseWorkFolder();
    EXPECT_FALSE(QFileInfo::exists(lockPath));

    // A copy killed while it held the folder left its lock behind: the same
    // file, naming a process that is gone.
    {
        QLockFile made(lockPath);
        ASSERT_TRUE(made.tryLock(0));
        QFile f(lockPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        made.unlock();
        text = QByteArray::number(deadPid()) + text.mid(text.indexOf('\n'));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ASSERT_TRUE(QFileInfo::exists(lockPath));
    EXPECT_TRUE(claimWorkFolder(dir.path()));
    EXPECT_TRUE(workFolderWritable());
    releaseWorkFolder();
}

class WorkFolderTest : public ShellTest
{
protected:
    ~WorkFolderTest() override
    {
        if (window && machine)
            window->frontend->releasePlatform();
        machine.reset();
        window.reset();
        releaseWorkFolder();
    }
    std::unique_ptr<TestMachine> machine;
};

TEST_F(WorkFolderTest, ASecondCopyIsToldAtStartAndWritesNothingIntoTheFolder)
{
    QLockFile first(workFolderLockPath(work.path()));
    ASSERT_TRUE(first.tryLock(0));
    const QByteArray config = "<?xml version=\"1.0\"?>\n<root Platform=\"SMS\"/>\n";
    writeFile(u("marlith.config.xml"), config);
    const QByteArray nvramBytes(64, 'n');
    writeFile(u("saves.ram"), nvramBytes);

    ScriptedPrompt prompt;
    MainWindow *w = makeWindow();
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::Message);
    EXPECT_TRUE(prompt.calls[0].text.startsWith(
        u("Эта рабочая папка уже занята другой запущенной копией программы.\n")));
    EXPECT_FALSE(w->ownsWorkFolder);
    w->show();
    ASSERT_EQ(w->platformName, u("SMS"));

    // A change that the owner would store soon after.
    w->actMute->trigger();
    pump(MainWindow::kConfigWriteDelayMs * 2);

    // NVRAM goes back only into a folder this copy owns.
    auto *file = new AFile(AString(path(u("saves.ram"))));
    ASSERT_TRUE(file->open(AFileProto::Read | AFileProto::Write));
    w->frontend->mediaAdapters.insert(7, new dumpAdapter(file));
    const QByteArray fresh(64, 'X');
    EXPECT_FALSE(w->frontend->xStoreMedia(7, fresh.constData(), fresh.size()));
    delete w->frontend->mediaAdapters.take(7);
    EXPECT_EQ(readFile(u("saves.ram")), nvramBytes);

    // A quick screenshot is refused with the reason.
    machine = std::make_unique<TestMachine>();
    w->frontend->setPlatform(machine.get());
    machine->runFrame();
    w->actPower->setChecked(true);
    prompt.calls.clear();
    w->actQuickScreen->trigger();
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_TRUE(prompt.calls[0].text.endsWith(
        u("\nРабочая папка занята другой запущенной копией программы.")))
        << prompt.calls[0].text.toStdString();
    EXPECT_TRUE(QDir(path(u("SMS"))).entryList(QDir::Files).isEmpty());
    w->frontend->releasePlatform();
    {
        QSignalBlocker quiet(w->actPower);
        w->actPower->setChecked(false);
    }
    machine.reset();

    closeWindow();
    EXPECT_EQ(readFile(u("marlith.config.xml")), config);
}

// The window is left alive while its file is read, as a process killed at
// that moment would leave it; the next start reads that file.
TEST_F(WorkFolderTest, AnAttachmentIsStoredSoonAfterAndSurvivesAKill)
{
    ScriptedPrompt prompt;
    MainWindow *w = makeWindow();
    w->show();
    w->slot_plSMS();
    std::mt19937 rng(7);
    std::string cart(32768, '\0');
    for (auto &c : cart)
        c = char(rng());
    writeFile(u("game.sms"), QByteArray(cart.data(), int(cart.size())));
    const QString game = path(u("game.sms"));
    int slot = -1;
    for (int32_t i = 0; i < w->library->mediaSlots.length(); ++i)
        if (w->library->mediaSlots.at(i).name == AString("CARTRIDGE"))
            slot = i;
    ASSERT_GE(slot, 0);
    w->library->addFile(slot, game);

    auto item = [w, &game]() -> QTreeWidgetItem * {
        for (int i = 0; i < w->library->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = w->library->topLevelItem(i);
            for (int c = 0; c < top->childCount(); ++c)
                if (dumpLibrary::itemKey(top->child(c)) == game)
                    return top->child(c);
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return item() != nullptr; }));
    // The signed dump is in the file soon after.
    EXPECT_TRUE(waitFor([&] { return readFile(u("marlith.config.xml")).contains(game.toUtf8()); }));

    // The user attaches it with a double click.
    QTreeWidgetItem *dump = item();
    dump->parent()->setExpanded(true);
    w->library->scrollToItem(dump);
    const QPoint at = w->library->visualItemRect(dump).center();
    QTest::mouseClick(w->library->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w->library->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(w->library->slotNode(slot)->attribute("attach").toString().toQString(), game);
    // Gathered, not written at once...
    EXPECT_TRUE(w->configTimer->isActive());
    const QByteArray attached = "attach=\"" + game.toUtf8() + "\"";
    EXPECT_FALSE(readFile(u("marlith.config.xml")).contains(attached));
    // ...and written soon after.
    EXPECT_TRUE(waitFor([&] { return readFile(u("marlith.config.xml")).contains(attached); }))
        << readFile(u("marlith.config.xml")).toStdString();

    // "Killed" here: the next start, on the file as it is now.
    QTemporaryDir next;
    ASSERT_TRUE(QFile(path(u("marlith.config.xml"))).copy(next.path() + u("/marlith.config.xml")));
    closeWindow();
    QDir::setCurrent(next.path());
    w = makeWindow();
    w->show();
    EXPECT_EQ(w->platformName, u("SMS"));
    EXPECT_EQ(w->library->slotNode(slot)->attribute("attach").toString().toQString(), game);
    ASSERT_NE(w->library->attachedItem(), nullptr);
    EXPECT_EQ(dumpLibrary::itemKey(w->library->attachedItem()), game);
    closeWindow();
    releaseWorkFolder();
    QDir::setCurrent(work.path());
}

} // namespace
