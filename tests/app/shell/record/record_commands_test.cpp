// Recording commands on the real main window with the Master System test
// cartridge: "Запись" with and without a machine, the file it makes and its
// entry in the library, "Открыть запись", and replays started from the
// library tree, from a running game, from a powered-off window and of a
// recording that does not fit the machine.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

#include "afile.h"
#include "axobject.h"
#include "dumpadapter_z80.h"
#include "dumplibrary.h"
#include "file_faults.h"
#include "prompt.h"
#include "recorder.h"
#include "shell_fixture.h"
#include "streamer.h"
#include "wait_events.h"
#include "work_folder.h"

// Paths in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << s.toStdString();
}

namespace {

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Captures the debug log.
struct LogCapture
{
    LogCapture()
    {
        previous = qInstallMessageHandler(&LogCapture::handler);
        current = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (current)
            current->lines.append(text);
    }
    bool hasPrefix(const QString &prefix) const
    {
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    static LogCapture *current;
    QtMessageHandler previous;
    QStringList lines;
};
LogCapture *LogCapture::current = nullptr;

// A machine of another platform, with a block the Master System lacks.
class OtherMachine : public Platform
{
public:
    OtherMachine() : Platform("ColecoVision") { addBlock("RAM", ram, sizeof ram, "8@h"); }
    uint8_t ram[1024] = {};
};

class RecordCommands : public ShellTest
{
protected:
    void SetUp() override
    {
        prompts = std::make_unique<ScriptedPrompt>();
        ASSERT_TRUE(QFile::copy(QStringLiteral(MARLITH_SMS_TEST_CART), path(QStringLiteral("cart1.sms"))));
        w = makeWindow();
        w->show();
        w->switchPlatform(QStringLiteral("SMS"));
        ASSERT_EQ(w->platformName, QStringLiteral("SMS"));
        // Listed and attached as the signing task and a double click leave it.
        const QString cart = path(QStringLiteral("cart1.sms"));
        auto *file = new AFile(AString(cart));
        ASSERT_TRUE(file->open(AFileProto::Read));
        dumpAdapterSMSrom rom(file);
        signature = rom.computeSignature(true).pack();
        const AString hex = signature.toHex();
        w->library->slot_fileComplete(cart, 0, QString::fromLatin1(hex.constData()));
        w->library->slotNode(0)->setAttribute("attach", AVariant(AString(cart)));
        w->actTurbo->setChecked(true);
    }

    void TearDown() override
    {
        if (w && w->machine) {
            w->actPower->setChecked(false);
            w->slot_Power();
        }
        prompts.reset();
    }

    void runFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(w->tick());
    }

    static bool waitFor(const std::function<bool()> &done) { return waitForEvents(done, 10000); }

    QTreeWidgetItem *top(int kind) const
    {
        dumpLibrary *l = w->library;
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            if (dumpLibrary::itemKind(l->topLevelItem(i)) == kind)
                return l->topLevelItem(i);
        return nullptr;
    }
    // The recordings listed under "Видео прохождения".
    QStringList listedRecords() const
    {
        QStringList out;
        QTreeWidgetItem *records = top(dumpLibrary::recordsItem);
        for (int i = 0; records && i < records->childCount(); ++i)
            if (dumpLibrary::itemKind(records->child(i)) == dumpLibrary::recordItem)
                out << dumpLibrary::itemKey(records->child(i));
        out.sort();
        return out;
    }
    QTreeWidgetItem *recordItem(const QString &file) const
    {
        QTreeWidgetItem *records = top(dumpLibrary::recordsItem);
        for (int i = 0; records && i < records->childCount(); ++i)
            if (dumpLibrary::itemKey(records->child(i)) == file)
                return records->child(i);
        return nullptr;
    }
    void doubleClick(QTreeWidgetItem *item)
    {
        dumpLibrary *l = w->library;
        l->scrollToItem(item);
        l->setCurrentItem(item);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, l->visualItemRect(item).center());
    }
    QStringList recordingsOnDisk() const
    {
        QStringList out;
        for (const QString &name :
             QDir(path(QStringLiteral("SMS"))).entryList({QStringLiteral("*.recplay")}, QDir::Files))
            out << path(QStringLiteral("SMS/") + name);
        out.sort();
        return out;
    }

    // Records `frames` frames from a power-on and powers off; the file made.
    QString recordTake(int frames)
    {
        const QStringList before = recordingsOnDisk();
        w->actRecord->setChecked(true);
        w->actPower->trigger();
        EXPECT_NE(w->frontend->recStream, nullptr);
        runFrames(frames);
        QTest::qWait(2); // the next file's name differs by its milliseconds
        w->actPower->trigger();
        w->actRecord->setChecked(false);
        QStringList made = recordingsOnDisk();
        for (const QString &f : before)
            made.removeAll(f);
        EXPECT_EQ(made.size(), 1);
        return made.value(0);
    }

    bool poweredOn() const
    {
        bool eject = true;
        for (QAction *a : w->ejectActions)
            eject = eject && a->isEnabled();
        return w->actPower->isChecked() && w->machine && w->actPause->isEnabled() &&
               w->actReset->isEnabled() && !w->platformBar->isEnabled() && eject;
    }
    bool poweredOff() const
    {
        return !w->actPower->isChecked() && !w->machine && !w->actPause->isEnabled() &&
               w->platformBar->isEnabled() && !w->frontend->playStream && !w->frontend->recStream;
    }

    std::unique_ptr<ScriptedPrompt> prompts;
    MainWindow *w = nullptr;
    AData signature;
};

TEST_F(RecordCommands, RecordWhileOffThenPowerOnRecordsAndPowerOffListsTheFile)
{
    // Off: only the action changes.
    w->actRecord->trigger();
    EXPECT_TRUE(w->actRecord->isChecked());
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(w->frontend->recStream, nullptr);
    EXPECT_TRUE(recordingsOnDisk().isEmpty());

    w->actPower->trigger();
    ASSERT_NE(w->frontend->recStream, nullptr);
    const QString file = w->frontend->recStream->name();
    // <wd>/SMS/<game>@<UTC ddd MMMM d yyyy hh-mm-ss-zzz>.recplay; day and
    // month names follow the locale.
    const QRegularExpression form(QRegularExpression::escape(path(QStringLiteral("SMS/cart1@"))) +
                                  QStringLiteral("\\w+ \\w+ \\d{1,2} \\d{4} "
                                                 "\\d\\d-\\d\\d-\\d\\d-\\d{3}\\.recplay$"),
                                  QRegularExpression::UseUnicodePropertiesOption);
    EXPECT_TRUE(form.match(file).hasMatch()) << file.toStdString();
    runFrames(20);
    EXPECT_EQ(listedRecords(), QStringList{file}) << "listed from its start";

    // Off while running: the file is closed and stays listed.
    w->actRecord->trigger();
    EXPECT_EQ(w->frontend->recStream, nullptr);
    EXPECT_EQ(listedRecords(), QStringList{file});
    EXPECT_TRUE(poweredOn());

    w->actPower->trigger();
    EXPECT_TRUE(poweredOff());
    QTreeWidgetItem *records = top(dumpLibrary::recordsItem);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->text(0), QStringLiteral("Видео прохождения"));
    EXPECT_EQ(listedRecords(), QStringList{file});
    EXPECT_EQ(prompts->calls.size(), 0);
}

// A recording is listed from its start, and the configuration file names it
// while the recording runs: a process killed now leaves a file the library
// lists and the player plays. Its end lists nothing twice. A recording
// refused at its start (its folder cannot be written) is not listed.
TEST_F(RecordCommands, ARecordingIsListedFromItsStart)
{
    // Every Rec of the configuration file as it is on the disk now.
    auto recordsOnDisk = [this] {
        AXObject stored;
        QStringList out;
        if (!stored.load(AString(w->configPath())))
            return out;
        AXObject *records = stored.find("Library/Platform-SMS/Records");
        const AXObject::ChildList recs = records ? records->childrenNamed("Rec") : AXObject::ChildList();
        for (int i = 0; i < recs.length(); ++i)
            out << recs[i]->attribute("path").toString().toQString();
        return out;
    };
    w->config->node("Settings/Others")->setAttribute("no-autosave", AVariant(AString("true")));
    const QString platformFolder = path(QStringLiteral("SMS"));
    ASSERT_TRUE(QDir(platformFolder).removeRecursively());
    writeFile(QStringLiteral("SMS"), QByteArray("a file where the folder should be"));
    w->actRecord->setChecked(true);
    w->actPower->trigger();
    EXPECT_EQ(w->frontend->recStream, nullptr);
    QCoreApplication::processEvents(); // the refusal is told after the frame
    ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
    EXPECT_TRUE(prompts->calls.last().text.startsWith(QStringLiteral("Запись не начата")));
    EXPECT_TRUE(listedRecords().isEmpty());
    EXPECT_EQ(w->library->recordsNode()->childrenNamed("Rec").length(), 0);
    w->actPower->trigger();
    ASSERT_TRUE(QFile::remove(platformFolder));
    ASSERT_TRUE(QDir().mkpath(platformFolder));

    w->actRecord->setChecked(true);
    w->actPower->trigger();
    ASSERT_NE(w->frontend->recStream, nullptr);
    const QString file = w->frontend->recStream->name();
    EXPECT_EQ(listedRecords(), QStringList{file});
    runFrames(30);
    ASSERT_TRUE(waitFor([&] { return recordsOnDisk() == QStringList{file}; }));
    ASSERT_NE(w->frontend->recStream, nullptr) << "still recording";

    // The file as a kill would leave it once the file thread wrote what it had.
    w->frontend->recStream->pause();
    const QString cut = path(QStringLiteral("cut.recplay"));
    ASSERT_TRUE(QFile::copy(file, cut));
    runFrames(10);

    // Stopped: announced again, listed once.
    w->actRecord->trigger();
    EXPECT_EQ(w->frontend->recStream, nullptr);
    EXPECT_EQ(listedRecords(), QStringList{file});
    EXPECT_EQ(w->library->recordsNode()->childrenNamed("Rec").length(), 1);
    w->actPower->trigger();
    ASSERT_TRUE(poweredOff());
    w->saveConfig();
    EXPECT_EQ(recordsOnDisk(), QStringList{file});

    // What was cut lists and plays to its end.
    w->library->addRecord(cut);
    EXPECT_TRUE(w->library->recordRefusal.isEmpty()) << w->library->recordRefusal.toStdString();
    EXPECT_EQ(listedRecords(), sorted({file, cut}));
    w->slot_playVideo(cut);
    ASSERT_TRUE(poweredOn());
    ASSERT_NE(w->frontend->playStream, nullptr);
    int played = 0;
    ASSERT_TRUE(waitFor([&] {
        if (w->machine && !w->actPause->isChecked() && w->tick())
            ++played;
        return w->machine == nullptr;
    }));
    EXPECT_GE(played, 20);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Warning), 1) << "the cut file is whole";
}

// A recording that fails part way, or is refused at its start, turns
// "Запись" off: neither a state load nor the next power-on starts a
// recording by itself, and the next click on "Запись" starts one.
TEST_F(RecordCommands, AFailedOrRefusedRecordingTurnsRecordOff)
{
    w->config->node("Settings/Others")->setAttribute("no-autosave", AVariant(AString("true")));
    const QString platformFolder = path(QStringLiteral("SMS"));
    QTemporaryDir otherFolder;
    std::unique_ptr<QLockFile> otherCopy;
    const struct
    {
        const char *what;
        const char *told;
        std::function<void()> fault, mend; // around a start (none: a fault part way)
    } cases[] = {
        {"the platform folder is a file", "Запись не начата: ",
         [&] {
             ASSERT_TRUE(QDir(platformFolder).removeRecursively());
             writeFile(QStringLiteral("SMS"), QByteArray("a file where the folder should be"));
         },
         [&] {
             ASSERT_TRUE(QFile::remove(platformFolder));
             ASSERT_TRUE(QDir().mkpath(platformFolder));
         }},
        {"the working folder is another copy's", "Запись не ведётся. ",
         [&] {
             otherCopy = std::make_unique<QLockFile>(workFolderLockPath(otherFolder.path()));
             ASSERT_TRUE(otherCopy->tryLock(0));
             ASSERT_FALSE(claimWorkFolder(otherFolder.path()));
         },
         [&] {
             otherCopy.reset();
             ASSERT_TRUE(claimWorkFolder(work.path()));
         }},
        {"the file stops taking bytes", "Запись прервана: ", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        prompts->calls.clear();
        const int filesBefore = recordingsOnDisk().size();
        w->actRecord->setChecked(true);
        if (c.fault) {
            c.fault();
            w->actPower->trigger();
            ASSERT_TRUE(poweredOn());
        } else {
            w->actPower->trigger();
            ASSERT_NE(w->frontend->recStream, nullptr);
            const QString file = w->frontend->recStream->name();
            FileSizeLimit limit(rlim_t(QFileInfo(file).size() + 100));
            // The file thread meets the limit while these frames run or,
            // at the latest, when it is paused below.
            for (int k = 0; k < 200 && w->frontend->recStream; ++k)
                ASSERT_TRUE(w->tick());
            if (w->frontend->recStream)
                w->frontend->recStream->pause();
            w->tick();
        }
        EXPECT_EQ(w->frontend->recStream, nullptr);
        EXPECT_FALSE(w->actRecord->isChecked());
        QCoreApplication::processEvents(); // the failure is told after the frame
        ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
        EXPECT_TRUE(prompts->calls.last().text.startsWith(QString::fromUtf8(c.told)))
            << prompts->calls.last().text.toStdString();
        if (c.mend)
            c.mend();

        // A state loaded records nothing.
        runFrames(5);
        w->actSave->trigger();
        w->actLoad->trigger();
        EXPECT_TRUE(poweredOn());
        EXPECT_EQ(w->frontend->recStream, nullptr);
        // Nor does the next power-on.
        w->actPower->trigger();
        w->actPower->trigger();
        EXPECT_TRUE(poweredOn());
        EXPECT_EQ(w->frontend->recStream, nullptr);
        // One click starts a file.
        w->actRecord->trigger();
        EXPECT_TRUE(w->actRecord->isChecked());
        ASSERT_NE(w->frontend->recStream, nullptr);
        runFrames(5);
        w->actRecord->trigger();
        EXPECT_EQ(w->frontend->recStream, nullptr);
        w->actPower->trigger();
        EXPECT_TRUE(poweredOff());
        EXPECT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
        EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
        EXPECT_EQ(recordingsOnDisk().size(), filesBefore + (c.fault ? 1 : 2));
    }
}

// A window that goes while its recording's file has failed and nothing has
// ended the recording yet: the view ends it as it goes, and says so to
// nobody that is already gone (no slot of the window runs: "Запись" is not
// turned off by one).
TEST_F(RecordCommands, AWindowGoneWithAFailedRecordingLeavesQuietly)
{
    w->actRecord->setChecked(true);
    w->actPower->trigger();
    ASSERT_NE(w->frontend->recStream, nullptr);
    {
        FileSizeLimit limit(rlim_t(QFileInfo(w->frontend->recStream->name()).size() + 100));
        for (int k = 0; k < 200 && !w->frontend->recStream->failed(); ++k)
            w->frontend->xGetInputData();
        w->frontend->recStream->pause();
    }
    ASSERT_TRUE(w->frontend->recStream->failed());
    ASSERT_TRUE(w->actRecord->isChecked());
    QSignalSpy failed(w->frontend, &QFrontend::signal_recordFailed);
    QSignalSpy turnedOff(w->actRecord, &QAction::toggled);
    w = nullptr;
    closeWindow();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(turnedOff.count(), 0);
}

TEST_F(RecordCommands, OpenRecordListsEachFileAndStoresTheConfiguration)
{
    const QString take = recordTake(10);
    ASSERT_FALSE(take.isEmpty());
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    const QString a = path(QStringLiteral("elsewhere/a.recplay"));
    const QString b = path(QStringLiteral("elsewhere/b.recplay"));
    ASSERT_TRUE(QFile::copy(take, a));
    ASSERT_TRUE(QFile::copy(take, b));
    QFile::remove(w->configPath());

    prompts->answers << QStringList{a, b};
    w->actOpenRecord->trigger();
    ASSERT_EQ(prompts->count(ScriptedPrompt::OpenFileNames), 1);
    const ScriptedPrompt::Call &call = prompts->calls.first();
    EXPECT_EQ(call.caption, QStringLiteral("Открыть видеозапись"));
    EXPECT_EQ(call.filter, QStringLiteral("Файл записи игры (*.recplay);;Произвольный файл (*.*)"));
    EXPECT_EQ(listedRecords(), sorted({a, b, take}));
    QFile config(w->configPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray stored = config.readAll();
    config.close();
    EXPECT_TRUE(stored.contains(a.toUtf8()));
    EXPECT_TRUE(stored.contains(b.toUtf8()));
    EXPECT_EQ(w->machine, nullptr); // nothing is played

    // Cancelled: the tree is rebuilt (it shows a record added behind its
    // back) and the configuration file is not written.
    QFile::remove(w->configPath());
    const QString c = path(QStringLiteral("elsewhere/c.recplay"));
    ASSERT_TRUE(QFile::copy(take, c));
    w->library->recordsNode()
        ->node(AString("Rec<path=") + AXObject::escape(AString(c), true) + AString(">"))
        ->setAttribute("path", AString(c));
    EXPECT_FALSE(listedRecords().contains(c));
    prompts->answers << QStringList();
    w->actOpenRecord->trigger();
    EXPECT_EQ(prompts->count(ScriptedPrompt::OpenFileNames), 2);
    EXPECT_EQ(listedRecords(), sorted({a, b, c, take}));
    EXPECT_FALSE(QFileInfo::exists(w->configPath()));
}

// Files "Открыть запись" cannot list are named, each with its reason, in one
// message; the good one is listed.
TEST_F(RecordCommands, OpenRecordNamesTheFilesItCannotList)
{
    const QString take = recordTake(5);
    ASSERT_FALSE(take.isEmpty());
    QDir().mkpath(path(QStringLiteral("elsewhere/folder.recplay")));
    const QString loop = path(QStringLiteral("elsewhere/loop.recplay"));
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString fifo = path(QStringLiteral("elsewhere/pipe.recplay"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto write = [this](const char *name, const QByteArray &bytes) {
        const QString file = path(QStringLiteral("elsewhere/") + QLatin1String(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    };
    QFile source(take);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    QByteArray otherTag = whole;
    otherTag[0] = 'X';
    const QString good = write("good.recplay", whole);
    const struct
    {
        QString file;
        const char *line;
    } cases[] = {
        {write("empty.recplay", QByteArray()), "empty.recplay: файл пуст"},
        {path(QStringLiteral("elsewhere/folder.recplay")), "folder.recplay: на его месте папка"},
        {path(QStringLiteral("elsewhere/gone.recplay")), "gone.recplay: файла нет"},
        {path(QStringLiteral("nowhere/gone.recplay")), "gone.recplay: нет папки, в которой он должен лежать"},
        {loop, "loop.recplay: файл не открывается: в его пути слишком много символических ссылок"},
        {fifo, "pipe.recplay: на его месте именованный канал"},
        {QStringLiteral("/dev/zero"), "zero: на его месте устройство"},
        {write("other.recplay", otherTag), "other.recplay: не видеозапись: нет заголовка записи"},
        {write("cut.recplay", whole.left(30)), "cut.recplay: видеозапись повреждена: нет описания машины"},
    };
    QStringList chosen{good};
    QStringList lines{QStringLiteral("Не добавлены в коллекцию:")};
    for (const auto &c : cases) {
        chosen << c.file;
        lines << QString::fromUtf8(c.line);
    }
    prompts->answers << chosen;
    w->actOpenRecord->trigger();
    ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
    const ScriptedPrompt::Call &message = prompts->calls.last();
    EXPECT_EQ(message.caption, QStringLiteral("Добавление в коллекцию"));
    EXPECT_EQ(message.text.split(QLatin1Char('\n')), lines);
    EXPECT_EQ(listedRecords(), sorted({good, take}));

    // A recording that stops is listed without a word, as before.
    recordTake(5);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
}

TEST_F(RecordCommands, DoubleClickReplaysAfterClosingTheRunningRecording)
{
    const QString take = recordTake(100);
    ASSERT_EQ(listedRecords(), QStringList{take});

    // A game runs and records; the replay closes that file first.
    w->actRecord->setChecked(true);
    w->actPower->trigger();
    ASSERT_NE(w->frontend->recStream, nullptr);
    const QString running = w->frontend->recStream->name();
    runFrames(10);
    QTreeWidgetItem *item = recordItem(take);
    ASSERT_NE(item, nullptr);
    doubleClick(item);
    EXPECT_FALSE(w->actRecord->isChecked());
    EXPECT_EQ(w->frontend->recStream, nullptr);
    ASSERT_NE(w->frontend->playStream, nullptr);
    EXPECT_EQ(w->frontend->playStream->name(), take);
    EXPECT_TRUE(listedRecords().contains(running));
    EXPECT_TRUE(poweredOn());

    // It plays to its end, then the window powers off (queued).
    LogCapture log;
    runFrames(100);
    ASSERT_TRUE(waitFor([this] {
        if (w->machine && !w->actPause->isChecked())
            w->tick();
        return w->machine == nullptr;
    }));
    EXPECT_TRUE(poweredOff());
    EXPECT_FALSE(log.hasPrefix(QStringLiteral("----- Desynk")));

    // From a powered-off window the replay powers the machine on.
    doubleClick(recordItem(take));
    EXPECT_TRUE(poweredOn());
    ASSERT_NE(w->frontend->playStream, nullptr);
    runFrames(5);
    w->actPower->trigger();
    EXPECT_TRUE(poweredOff());

    // Held at a breakpoint: nothing happens.
    w->breakAccess = 0;
    w->slot_playVideo(take);
    EXPECT_EQ(w->machine, nullptr);
    w->breakAccess = -1;
}

// A replay that cannot start ends with the window off: another machine's
// recording fails in the head checks; media the library does not hold are
// never found (and from a window that was off no machine is made).
TEST_F(RecordCommands, AReplayThatDoesNotFitPowersOff)
{
    auto writeRecording = [](const QString &file, const AData &sig) {
        OtherMachine other;
        recordingMemorySink sink;
        recordingWriter writer(&sink);
        recordingHead head;
        head.machineName = other.name;
        head.sampleRate = 44100;
        head.signatureSlots.append(AString("CARTRIDGE"));
        head.signatures.append(sig);
        writer.writeHead(&other, head, PlatformInfo(), ATArray<int>());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(sink.bytes.constData()), sink.bytes.length());
    };
    const QString other = path(QStringLiteral("SMS/other.recplay"));
    const QString unknown = path(QStringLiteral("SMS/unknown.recplay"));
    writeRecording(other, signature);
    AData strange = signature;
    strange.data()[strange.length() - 1] ^= 0x5A;
    writeRecording(unknown, strange);

    struct Case
    {
        const char *name;
        QString file;
        bool running;
        bool headChecked;
    };
    const Case cases[] = {
        {"another machine, running", other, true, true},
        {"another machine, off", other, false, true},
        {"unknown media, running", unknown, true, false},
        {"unknown media, off", unknown, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.running) {
            w->actPower->trigger();
            runFrames(5);
            ASSERT_NE(w->machine, nullptr);
        }
        LogCapture log;
        const int warned = prompts->count(ScriptedPrompt::Warning);
        w->slot_playVideo(c.file);
        EXPECT_TRUE(poweredOff());
        EXPECT_EQ(log.hasPrefix(QStringLiteral("Replay refused: broken chunk in the head ")), c.headChecked);
        // A refused head is told, with the reason in the player's words
        // (this machine's key frame is of another length); so are media the
        // library does not hold.
        EXPECT_EQ(prompts->count(ScriptedPrompt::Warning), warned + 1);
        EXPECT_EQ(prompts->calls.last().text,
                  c.headChecked ? QStringLiteral("Видеозапись не подходит к машине или повреждена: "
                                                 "заголовок или первый ключевой кадр не читается.")
                                : QStringLiteral("Носители, с которыми сделана эта видеозапись, не "
                                                 "найдены в библиотеке."));
    }
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
}

// A recording cut inside a chunk plays up to the cut, then the window powers
// off and says the recording is damaged and where it stopped; the log names
// the part of the chunk that could not be read.
TEST_F(RecordCommands, ADamagedRecordingSaysWhereItStopped)
{
    const QString take = recordTake(200);
    QFile f(take);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() - 3));
    f.close();

    LogCapture log;
    doubleClick(recordItem(take));
    ASSERT_TRUE(poweredOn());
    ASSERT_TRUE(waitFor([this] {
        if (w->machine && !w->actPause->isChecked())
            w->tick();
        return w->machine == nullptr;
    }));
    EXPECT_TRUE(poweredOff());
    EXPECT_TRUE(log.hasPrefix(QStringLiteral("Packed Data read fail!")));
    ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
    const QString text = prompts->calls.last().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Видеозапись повреждена: воспроизведение остановлено на ")))
        << text.toStdString();
    // The replay ran for most of the take's three seconds of sound.
    EXPECT_TRUE(text.contains(QStringLiteral(" 2-й секунде")) || text.contains(QStringLiteral(" 3-й секунде")))
        << text.toStdString();
    EXPECT_TRUE(w->frontend->playFault.isEmpty());
}

} // namespace
