// Power, run control, saving and loading on the real main window, with a
// fake 3DO machine: a small device with a RAM block that reads its NVRAM
// through the host when it is made and whose destructor always writes it
// back, as the real 3DO does. The BIOS is an Opera volume of our own; the
// library signs it as its task would.
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "adata.h"
#include "afile.h"
#include "axobject.h"
#include "binarfile.h"
#include "blocking_task.h"
#include "dumpadapter_3do_rom.h"
#include "dumplibrary.h"
#include "file_faults.h"
#include "opera_image.h"
#include "prompt.h"
#include "qfsettings.h"
#include "savestation.h"
#include "shell_main.h"
#include "shell_fixture.h"
#include "skin.h"
#include "standing_shapes.h"
#include "streamer.h"
#include "taskpool.h"
#include "test_machine.h"
#include "wait_events.h"

namespace {

constexpr int kNvramSlot = 4;   // the 3DO's "NVRAM"
constexpr int kBiosSlot = 1;    // the 3DO's "BIOS"

// What the machines left behind, for the checks after they are gone.
struct MachineTrace
{
    int made = 0;
    uint16_t version = 1;              // the state version new machines report
    std::vector<uint8_t> ramAtExit;    // RAM of the last machine deleted
    bool lockAtExit = false;           // the working folder's lock stood as it went
    bool storedAtExit = false;         // its NVRAM was written back
};
MachineTrace trace;

class FakeMachine : public TestMachine
{
public:
    FakeMachine()
    {
        serial = ++trace.made;
        std::memset(ram, 0, sizeof ram);
        addBlock("RAM", ram, sizeof ram, "8@h");
        char head[16];
        gFrontend->xLoadMedia(kNvramSlot, head, sizeof head);
    }
    ~FakeMachine() override
    {
        trace.ramAtExit.assign(ram, ram + sizeof ram);
        trace.lockAtExit = QFileInfo::exists(workFolderLockPath(QDir::currentPath()));
        const QByteArray nvram = nvramOf(serial);
        trace.storedAtExit = gFrontend->xStoreMedia(kNvramSlot, nvram.constData(), nvram.size());
    }
    uint16_t version() const override { return trace.version; }

    static QByteArray nvramOf(int serial) { return QByteArray("nvram of machine ") + QByteArray::number(serial); }

    int serial = 0;
    uint8_t ram[64];
};

Platform *makeFake(const QString &)
{
    return new FakeMachine;
}

// Captures the debug log.
struct LogCapture
{
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::handler); current = this; }
    ~LogCapture() { qInstallMessageHandler(previous); current = nullptr; }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (current)
            current->lines.append(text);
    }
    static LogCapture *current;
    QtMessageHandler previous;
    QStringList lines;
};
LogCapture *LogCapture::current = nullptr;

// The option calls a machine saw, cut into runs of one application each
// (power-on applies once through the view and again when the recording
// command stops a recording that is not running); every run must equal want.
template <typename T>
::testing::AssertionResult appliedInRuns(const std::vector<T> &seen, const std::vector<T> &want)
{
    if (want.empty() || seen.empty() || seen.size() % want.size() != 0)
        return ::testing::AssertionFailure() << seen.size() << " calls for runs of " << want.size();
    for (size_t i = 0; i < seen.size(); ++i)
        if (!(seen[i] == want[i % want.size()]))
            return ::testing::AssertionFailure() << "call " << i << " differs";
    return ::testing::AssertionSuccess();
}

class PowerTest : public ShellTest
{
protected:
    void SetUp() override
    {
        trace = MachineTrace();
        prompts = std::make_unique<ScriptedPrompt>();
        w = makeWindow();
        w->show();
        w->platformFactory = makeFake;
        ASSERT_EQ(w->platformName, QStringLiteral("3DO"));
        addBios();
    }

    void TearDown() override
    {
        // No task of a test that stopped early outlives its window.
        if (w)
            w->taskPool->stopAll();
        if (w && w->machine) {
            w->actPower->setChecked(false);
            w->slot_Power();
        }
        prompts.reset();
    }

    // A BIOS dump listed and attached as the signing task would leave it.
    void addBios()
    {
        operatest::OperaImage image;
        image.identifier = "rom";
        image.addFile(0, "boot", std::string(100, 'b'));
        const std::string bytes = image.build();
        biosPath = path(QStringLiteral("bios.rom"));
        writeFile(QStringLiteral("bios.rom"), QByteArray(bytes.data(), int(bytes.size())));
        AFile *file = new AFile(AString(biosPath.toUtf8().constData()));
        ASSERT_TRUE(file->open(AFileProto::Read));
        dumpAdapter3DOrom rom(file, dumpAdapter3DOrom::Bios);
        ASSERT_TRUE(rom.isOpen());
        const AString hex = rom.computeSignature(true).pack().toHex();
        w->library->slot_fileComplete(biosPath, kBiosSlot, QString::fromLatin1(hex.constData()));
        w->library->slotNode(kBiosSlot)->setAttribute("attach", AVariant(AString(biosPath.toUtf8().constData())));
    }

    // Another BIOS dump in the library (signed, not attached); its path.
    QString addOtherBios(const QString &name, char fill)
    {
        operatest::OperaImage image;
        image.identifier = "rom";
        image.addFile(0, "boot", std::string(100, fill));
        const std::string bytes = image.build();
        writeFile(name, QByteArray(bytes.data(), int(bytes.size())));
        const QString file = path(name);
        AFile *disk = new AFile(AString(file.toUtf8().constData()));
        EXPECT_TRUE(disk->open(AFileProto::Read));
        dumpAdapter3DOrom rom(disk, dumpAdapter3DOrom::Bios);
        const AString hex = rom.computeSignature(true).pack().toHex();
        w->library->slot_fileComplete(file, kBiosSlot, QString::fromLatin1(hex.constData()));
        return file;
    }
    void attachBios(const QString &file)
    {
        w->library->slotNode(kBiosSlot)->setAttribute("attach", AVariant(AString(file.toUtf8().constData())));
    }

    FakeMachine *fake() const { return static_cast<FakeMachine *>(w->machine); }

    void powerOn()
    {
        w->actPower->trigger();
        ASSERT_NE(w->machine, nullptr);
    }
    void powerOff()
    {
        w->actPower->trigger();
        ASSERT_EQ(w->machine, nullptr);
    }

    QString nvramPath() const { return path(QStringLiteral("3DO/NVRAM.ram")); }
    QString statesPath() const { return path(QStringLiteral("3DO/Machine-Save-States/bios.states")); }

    // The stack file as the station reads it: (normal, quick) states.
    std::pair<int, int> stateCounts() const
    {
        if (!QFileInfo::exists(statesPath()))
            return {0, 0};
        saveStation station(AString(statesPath().toUtf8().constData()), AString("3DO"));
        int normal = 0, quick = 0;
        for (int i = 0; i < station.count(); ++i)
            ((station.states.at(i).head.flags & 2) ? quick : normal)++;
        return {normal, quick};
    }

    void setOthers(const char *name, const char *value)
    {
        w->config->node("Settings/Others")->setAttribute(name, AVariant(AString(value)));
    }

    std::unique_ptr<ScriptedPrompt> prompts;
    MainWindow *w = nullptr;
    QString biosPath;
};

// The actions that show the power state.
struct PowerLook
{
    bool power, pauseEnabled, pauseChecked, resetEnabled, platformBar, eject;
    bool operator==(const PowerLook &o) const
    {
        return power == o.power && pauseEnabled == o.pauseEnabled && pauseChecked == o.pauseChecked &&
               resetEnabled == o.resetEnabled && platformBar == o.platformBar && eject == o.eject;
    }
};

std::ostream &operator<<(std::ostream &s, const PowerLook &l)
{
    return s << "power " << l.power << " pause " << l.pauseEnabled << "/" << l.pauseChecked << " reset "
             << l.resetEnabled << " platforms " << l.platformBar << " eject " << l.eject;
}

PowerLook look(MainWindow *w)
{
    bool eject = !w->ejectActions.isEmpty();
    for (QAction *a : w->ejectActions)
        eject = eject && a->isEnabled();
    return {w->actPower->isChecked(), w->actPause->isEnabled(), w->actPause->isChecked(),
            w->actReset->isEnabled(), w->platformBar->isEnabled(), eject};
}

const PowerLook kOn{true, true, false, true, false, true};
const PowerLook kOff{false, false, false, false, true, false};

TEST_F(PowerTest, ActionsFollowEveryWayInAndOut)
{
    ASSERT_FALSE(w->ejectActions.isEmpty()) << "the 3DO has a disc slot";
    EXPECT_EQ(look(w), kOff);

    powerOn();
    EXPECT_EQ(look(w), kOn);
    EXPECT_EQ(w->frontend->platform, w->machine);
    EXPECT_TRUE(w->frontend->mediaAdapters.contains(kBiosSlot));

    // Paused while on: power-off still ends unpaused with the pause icon.
    w->actPause->trigger();
    EXPECT_TRUE(w->actPause->isChecked());
    EXPECT_EQ(w->actPause->icon().cacheKey(), iconPlay.cacheKey());
    powerOff();
    EXPECT_EQ(look(w), kOff);
    EXPECT_EQ(w->actPause->icon().cacheKey(), iconPause.cacheKey());
    EXPECT_TRUE(w->frontend->mediaAdapters.isEmpty());
    EXPECT_EQ(w->frontend->platform, nullptr);

    // A failed power-on (nothing attached to the BIOS) stays off, with the
    // library's one message.
    w->library->slotNode(kBiosSlot)->setAttribute("attach", AVariant(AString()));
    w->actPower->trigger();
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(look(w), kOff);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 1);
    EXPECT_EQ(trace.made, 1);

    // A failed load (no state at all) stays off too.
    w->slot_LoadState(-1);
    EXPECT_EQ(look(w), kOff);
    EXPECT_EQ(trace.made, 1);
}

TEST_F(PowerTest, PowerOffWithoutMachineStillReleasesTheTable)
{
    QString nvram;
    w->frontend->mediaAdapters.insert(kNvramSlot, w->library->createAdapter(kNvramSlot, nvram));
    ASSERT_NE(w->frontend->mediaAdapters.value(kNvramSlot), nullptr);
    w->actPause->setEnabled(true);
    w->platformBar->setEnabled(false);
    w->slot_Power();   // actPower unchecked: the second half of power-off
    EXPECT_TRUE(w->frontend->mediaAdapters.isEmpty());
    EXPECT_EQ(look(w), kOff);
}

TEST_F(PowerTest, PauseTellsTheRecorderOnlyWhenAnActionAsks)
{
    powerOn();
    // From the action (key or menu): the recorder hears of it.
    w->actPause->trigger();
    EXPECT_TRUE(w->frontend->recPaused);
    EXPECT_EQ(w->actPause->icon().cacheKey(), iconPlay.cacheKey());
    w->actPause->trigger();
    EXPECT_FALSE(w->frontend->recPaused);
    EXPECT_EQ(w->actPause->icon().cacheKey(), iconPause.cacheKey());
    // Set from code: no recorder call, but the icon follows.
    w->actPause->setChecked(true);
    w->slot_Pause();
    EXPECT_EQ(w->actPause->icon().cacheKey(), iconPlay.cacheKey());
    EXPECT_FALSE(w->frontend->recPaused);
    w->actPause->setChecked(false);
    w->slot_Pause();
    EXPECT_EQ(w->actPause->icon().cacheKey(), iconPause.cacheKey());

    w->actTurbo->trigger();
    EXPECT_TRUE(w->frontend->turbo);
    w->actTurbo->trigger();
    EXPECT_FALSE(w->frontend->turbo);
}

TEST_F(PowerTest, NvramReachesItsFileOnEveryWayOff)
{
    // Normal power-off.
    powerOn();
    const int first = fake()->serial;
    powerOff();
    EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")).left(32), FakeMachine::nvramOf(first));

    // A failed restore while running (the state's version no longer fits).
    powerOn();
    w->actSave->trigger();
    trace.version = 2;
    const int second = fake()->serial;
    w->actLoad->trigger();
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")).left(32), FakeMachine::nvramOf(second));
    trace.version = 1;

    // A load refused while running (the state names a dump that left the
    // library): the machine runs on and writes its NVRAM at its own power-off.
    powerOn();
    const int third = fake()->serial;
    w->library->slotNode(kBiosSlot)->remove(dumpLibrary::dumpSelector(biosPath));
    w->actLoad->trigger();
    ASSERT_NE(w->machine, nullptr);
    EXPECT_EQ(fake()->serial, third);
    powerOff();
    EXPECT_TRUE(w->frontend->mediaAdapters.isEmpty());
    EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")).left(32), FakeMachine::nvramOf(third));
}

// A symbolic link at an NVRAM file's name (the default one, or an attached
// file linked into another folder) is read through but never written: the
// write-back puts a regular file with the machine's bytes at the name (the
// image's tail beyond them kept), the link's target stays as it was, and the
// slot's later writes replace that file in turn.
TEST_F(PowerTest, AnNvramLinkIsReadThroughAndReplacedByAFileOfItsOwn)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("3DO")));
    // Longer than what the machine writes.
    const QByteArray saves = QByteArray("saves kept elsewhere, ") + QByteArray(42, 'S');
    const struct
    {
        const char *what;
        QString name;
        bool attached;
    } cases[] = {
        {"the default name", nvramPath(), false},
        {"an attached file", path(QStringLiteral("mine.ram")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = elsewhere.filePath(QFileInfo(c.name).fileName());
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(saves);
        }
        QFile::remove(nvramPath());
        ASSERT_TRUE(QFile::link(target, c.name));
        w->library->slotNode(kNvramSlot)->setAttribute("attach", AVariant(AString(c.attached ? c.name : QString())));

        powerOn();
        QByteArray read(saves.size(), '\0');
        EXPECT_EQ(w->frontend->xLoadMedia(kNvramSlot, read.data(), read.size()), saves.size());
        EXPECT_EQ(read, saves) << "read through the link";

        const QByteArray first("first write");
        EXPECT_TRUE(gFrontend->xStoreMedia(kNvramSlot, first.constData(), first.size()));
        EXPECT_FALSE(QFileInfo(c.name).isSymLink());
        EXPECT_TRUE(QFileInfo(c.name).isFile());
        QFile written(c.name);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), first + saves.mid(first.size()));
        written.close();

        const int serial = fake()->serial;
        powerOff();
        const QByteArray last = FakeMachine::nvramOf(serial);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), last + saves.mid(last.size()));
        EXPECT_FALSE(QFileInfo(c.name).isSymLink());

        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), saves) << "the link's target is never written";
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts->count(ScriptedPrompt::Warning), 0);
}

// A link that cannot be replaced (the disk is full) stays a link, its
// target as it was, and the user is told which file and why.
TEST_F(PowerTest, AnNvramLinkThatCannotBeReplacedIsToldAndLeftAsItWas)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("3DO")));
    const QString target = elsewhere.filePath(QStringLiteral("NVRAM.ram"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("saves kept elsewhere");
    }
    ASSERT_TRUE(QFile::link(target, nvramPath()));
    powerOn();
    {
        SaveFileFault full(ASaveFile::Write, ENOSPC);
        powerOff();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo(nvramPath()).isSymLink());
    EXPECT_EQ(QDir(path(QStringLiteral("3DO"))).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("NVRAM.ram")})
        << "no temporary left beside it";
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("saves kept elsewhere"));
    ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompts->calls.last().text,
              QStringLiteral("Файл NVRAM %1 не записан: нет места на диске. Сохранения игры за этот сеанс потеряны.")
                  .arg(nvramPath()));
}

// Where the NVRAM name (the default one or an attached file) holds no file
// to keep saves in, the machine still powers on, on its preset; the player
// hears at power-on that the saves will not be kept and again at power-off
// that they are lost, and nothing is written there or through a link.
TEST_F(PowerTest, AnNvramNameThatCannotBeUsedIsToldAtPowerOnAndOff)
{
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("3DO")));
    const StandingShapes standing(path(QStringLiteral("nowhere.ram")), path(QStringLiteral("elsewhere")));
    const struct
    {
        const char *what;
        StandingShapes::Shape shape;
        QString reason;   // what the power-on names at the file's place
    } shapes[] = {
        {"a link to nowhere", StandingShapes::LinkToNowhere,
         QStringLiteral("на его месте символическая ссылка на несуществующий путь %1").arg(path(QStringLiteral("nowhere.ram")))},
        {"a link to a folder", StandingShapes::LinkToFolder,
         QStringLiteral("на его месте символическая ссылка на папку %1").arg(path(QStringLiteral("elsewhere")))},
        {"a folder", StandingShapes::Folder, QStringLiteral("на его месте папка")},
        {"a named pipe", StandingShapes::NamedPipe, QStringLiteral("на его месте именованный канал")},
    };
    for (const bool attached : {false, true}) {
        const QString name = attached ? path(QStringLiteral("mine.ram")) : nvramPath();
        for (const auto &c : shapes) {
            SCOPED_TRACE(std::string(c.what) + (attached ? ", attached" : ", the default name"));
            if (attached) {
                // A file the user listed and attached, replaced since.
                writeFile(QStringLiteral("mine.ram"), QByteArray(32768, 'S'));
                w->library->addFile(kNvramSlot, name);
                w->library->slotNode(kNvramSlot)->setAttribute("attach", AVariant(AString(name.toUtf8().constData())));
                ASSERT_TRUE(QFile::remove(name));
            }
            ASSERT_TRUE(standing.make(c.shape, name));
            prompts->calls.clear();
            powerOn();
            EXPECT_EQ(look(w), kOn);
            EXPECT_FALSE(w->frontend->mediaAdapters.contains(kNvramSlot));
            ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
            EXPECT_TRUE(prompts->calls.last().text.startsWith(
                QStringLiteral("Не удалось открыть %1 из слота NVRAM: %2.").arg(name, c.reason)))
                << prompts->calls.last().text.toStdString();
            EXPECT_TRUE(prompts->calls.last().text.endsWith(QStringLiteral("сохранения не будут записаны.")));

            powerOff();
            QCoreApplication::processEvents();
            ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 2);
            EXPECT_EQ(prompts->calls.last().text,
                      QStringLiteral("NVRAM не записан: его файл не удалось открыть. "
                                     "Сохранения игры за этот сеанс потеряны."));

            // Nothing was made, followed or written.
            standing.expectUntouchedAndRemove(c.shape, name);
        }
    }
    EXPECT_EQ(QDir(path(QStringLiteral("3DO"))).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              QStringList{})
        << "no NVRAM file or temporary made beside";
}

// An NVRAM image that opens but fails to read (a bad sector) is told at
// power-on, where the game starts blank; the power-off then keeps it as it
// is and says why, as ever.
TEST_F(PowerTest, AnNvramThatDoesNotReadIsToldAtPowerOnAndKeptAtPowerOff)
{
    setOthers("no-autosave", "true");
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("3DO")));
    writeFile(QStringLiteral("3DO/NVRAM.ram"), QByteArray(32768, 'S'));
    AFile::readFault = [](const AString &p) { return p.toQString().endsWith(QStringLiteral("/NVRAM.ram")) ? EIO : 0; };
    powerOn();
    AFile::readFault = nullptr;
    ASSERT_EQ(prompts->calls.size(), 1);
    EXPECT_EQ(prompts->calls[0].kind, ScriptedPrompt::Warning);
    EXPECT_EQ(prompts->calls[0].text,
              QStringLiteral("Не удалось прочитать %1 из слота NVRAM: ошибка ввода-вывода. "
                             "Игра пойдёт с чистым NVRAM, и её сохранения не будут записаны.")
                  .arg(nvramPath()));
    powerOff();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->calls.size(), 2);
    EXPECT_EQ(prompts->calls[1].text,
              QStringLiteral("Файл NVRAM %1 не записан: при включении он не прочитался (ошибка ввода-вывода), а "
                             "запись поверх него стёрла бы сохранения в нём. Сохранения игры за этот сеанс потеряны.")
                  .arg(nvramPath()));
    EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")), QByteArray(32768, 'S'));
}

// An NVRAM archive whose first block does not decode is told once at
// power-on, with the archive's reason: the machine's read of the same block
// adds no second box.
TEST_F(PowerTest, ADamagedNvramArchiveIsToldOnceAtPowerOn)
{
    setOthers("no-autosave", "true");
    // Noise: every block is stored as it is, behind its method byte.
    QByteArray image(32768, '\0');
    uint32_t x = 777;
    for (char &c : image) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    writeFile(QStringLiteral("saves.ram"), image);
    const QString archive = path(QStringLiteral("saves.binar"));
    {
        auto *in = new AFile(AString(path(QStringLiteral("saves.ram"))));
        ASSERT_TRUE(in->open(AFileProto::Read));
        dumpAdapter source(in);
        ASSERT_TRUE(binArWrite(&source, AString(archive), u"3DO", u"NVRAM", nullptr, nullptr));
    }
    QByteArray packed = readFile(QStringLiteral("saves.binar"));
    // The first block's method byte, after the head and the names "3DO"
    // and "NVRAM": reserved bits.
    packed[104 + 2 * 4 + 2 * 6] = char(0xFF);
    writeFile(QStringLiteral("saves.binar"), packed);
    w->library->slotNode(kNvramSlot)->setAttribute("attach", AVariant(AString(archive)));

    powerOn();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->calls.size(), 1);
    EXPECT_EQ(prompts->calls[0].caption, QStringLiteral("NVRAM"));
    EXPECT_EQ(prompts->calls[0].text,
              QStringLiteral("Не удалось прочитать %1 из слота NVRAM: повреждённый архив: блок 0 не распаковывается. "
                             "Игра пойдёт с чистым NVRAM, и её сохранения не будут записаны.")
                  .arg(archive));
}

// A state load or a replay that powers the machine on tells an NVRAM that
// cannot be used as a power-on does, once, and its loss again at power-off.
TEST_F(PowerTest, AnNvramThatCannotBeUsedIsToldWhenALoadOrAReplayPowersOn)
{
    setOthers("no-autosave", "true");
    w->actRecord->setChecked(true);
    powerOn();
    ASSERT_NE(w->frontend->recStream, nullptr);
    const QString recording = w->frontend->recStream->name();
    w->actSave->trigger();
    powerOff();
    w->actRecord->setChecked(false);
    ASSERT_EQ(stateCounts(), std::make_pair(1, 0));
    ASSERT_TRUE(QFile::remove(nvramPath()));
    ASSERT_TRUE(QDir().mkpath(nvramPath()));

    const QString told = QStringLiteral("Не удалось открыть %1 из слота NVRAM: ").arg(nvramPath());
    const std::function<void()> starts[] = {
        [this] { w->slot_LoadState(0); },
        [this, recording] { w->slot_playVideo(recording); },
    };
    for (const auto &start : starts) {
        prompts->calls.clear();
        start();
        ASSERT_NE(w->machine, nullptr);
        EXPECT_FALSE(w->frontend->mediaAdapters.contains(kNvramSlot));
        ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
        EXPECT_TRUE(prompts->calls.last().text.startsWith(told)) << prompts->calls.last().text.toStdString();
        EXPECT_TRUE(prompts->calls.last().text.endsWith(QStringLiteral("сохранения не будут записаны.")));
        powerOff();
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 2);
        EXPECT_TRUE(prompts->calls.last().text.startsWith(QStringLiteral("NVRAM не записан")));
    }
    EXPECT_TRUE(QDir(nvramPath()).isEmpty());
}

// A state loaded while the game runs, after the NVRAM name was mended,
// brings a usable NVRAM file with its media: the power-off writes the
// machine's NVRAM there and tells nothing of a file that could not be opened.
TEST_F(PowerTest, AStateLoadThatBringsAUsableNvramWritesItAtPowerOff)
{
    setOthers("no-autosave", "true");
    powerOn();
    w->actSave->trigger();
    powerOff();
    ASSERT_EQ(stateCounts(), std::make_pair(1, 0));
    ASSERT_TRUE(QFile::remove(nvramPath()));
    ASSERT_TRUE(QDir().mkpath(nvramPath()));

    prompts->calls.clear();
    powerOn();
    ASSERT_FALSE(w->frontend->mediaAdapters.contains(kNvramSlot));
    ASSERT_EQ(prompts->count(ScriptedPrompt::Warning), 1);
    ASSERT_TRUE(QDir().rmdir(nvramPath()));
    w->slot_LoadState(0);
    ASSERT_NE(w->machine, nullptr);
    ASSERT_TRUE(w->frontend->mediaAdapters.contains(kNvramSlot));
    const int serial = fake()->serial;
    powerOff();
    QCoreApplication::processEvents();
    EXPECT_TRUE(trace.storedAtExit);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Warning), 1)
        << prompts->calls.last().text.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")).left(32), FakeMachine::nvramOf(serial));
}

// A prompter that notes, for each warning and notice, whether its window
// still stood.
class WindowPrompt : public ScriptedPrompt
{
public:
    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        onWindow.append(parent && parent->isVisible());
        ScriptedPrompt::warning(parent, title, text);
    }
    void notice(QWidget *parent, const QString &title, const QString &text, const QString &informative) override
    {
        onWindow.append(parent && parent->isVisible());
        ScriptedPrompt::notice(parent, title, text, informative);
    }
    QList<bool> onWindow;
};

// Quitting while a game runs is the commonest power-off: what it could not
// write is told on the window before the window goes, though the main loop
// ends with that pass, and so are the settings the full disk keeps out,
// after it, one box after the other. The quit comes as the menu's "Выйти"
// (and Ctrl+Q) comes, from inside the loop's event processing.
TEST_F(PowerTest, AQuitTellsWhatItsPowerOffCouldNotWriteBeforeTheWindowGoes)
{
    setOthers("no-autosave", "true");
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("3DO")));
    const QString lost = QStringLiteral(" Сохранения игры за этот сеанс потеряны.");
    // A folder at the NVRAM name from before the power-on or put there
    // while the game runs, or a full disk.
    enum Fault { FolderBefore, FolderSince, FullDisk };
    const struct
    {
        const char *what;
        Fault fault;
        QString told;
    } cases[] = {
        {"an NVRAM name that cannot be used", FolderBefore,
         QStringLiteral("NVRAM не записан: его файл не удалось открыть.") + lost},
        {"a folder put at the NVRAM name while the game runs", FolderSince,
         QStringLiteral("Файл NVRAM %1 не записан: на его месте папка.").arg(nvramPath()) + lost},
        {"a write-back without room", FullDisk,
         QStringLiteral("Файл NVRAM %1 не записан: нет места на диске.").arg(nvramPath()) + lost},
    };
    const QString settingsNotWritten =
        QStringLiteral("Не удалось записать файл настроек.\nИзменения настроек и коллекции не сохранены в %1: "
                       "нет места на диске.")
            .arg(path(QStringLiteral("marlith.config.xml")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!w) {
            w = makeWindow();
            w->show();
            w->platformFactory = makeFake;
        }
        if (c.fault == FolderBefore) {
            ASSERT_TRUE(QDir().mkpath(nvramPath()));
        } else {
            writeFile(QStringLiteral("3DO/NVRAM.ram"), "old");   // shorter than the write: no room to grow
        }
        powerOn();
        if (c.fault == FolderSince) {
            ASSERT_TRUE(QFile::remove(nvramPath()));
            ASSERT_TRUE(QDir().mkpath(nvramPath()));
        }
        WindowPrompt seen;   // what the quit tells
        w->configTimer->stop();   // no change waits to be written before the quit
        {
            SaveFileFault full(ASaveFile::Write, ENOSPC);
            mainWindowPointer = w;
            QMetaObject::invokeMethod(w->actExit, "trigger", Qt::QueuedConnection);
            EXPECT_FALSE(mainLoopPass());
            mainWindowPointer = nullptr;
        }
        EXPECT_EQ(w->machine, nullptr);
        EXPECT_FALSE(w->isVisible());
        ASSERT_EQ(seen.calls.size(), 2);
        EXPECT_EQ(seen.calls[0].kind, ScriptedPrompt::Warning);
        EXPECT_EQ(seen.calls[0].text, c.told);
        EXPECT_EQ(seen.calls[1].kind, ScriptedPrompt::Message);
        EXPECT_EQ(seen.calls[1].caption, QStringLiteral("Настройки"));
        EXPECT_EQ(seen.calls[1].text, settingsNotWritten);
        EXPECT_EQ(seen.onWindow, (QList<bool>{true, true})) << "shown while the window stood";
        // The destructor's write goes through and says nothing more.
        window.reset();
        w = nullptr;
        EXPECT_EQ(seen.calls.size(), 2);
        if (c.fault == FullDisk) {
            EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")), QByteArray("old"));
        } else {
            ASSERT_TRUE(QDir().rmdir(nvramPath())) << "the folder as it was";
        }
    }
}

// A window that goes with its machine still alive keeps its working folder
// until the machine is gone: the NVRAM is written back in a folder this copy
// still holds.
TEST_F(PowerTest, AWindowKeepsItsFolderUntilAMachineStillAliveIsGone)
{
    powerOn();
    const int serial = fake()->serial;
    window.reset();
    w = nullptr;
    EXPECT_TRUE(trace.lockAtExit);
    EXPECT_TRUE(trace.storedAtExit);
    EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")).left(32), FakeMachine::nvramOf(serial));
    EXPECT_FALSE(QFileInfo::exists(workFolderLockPath(work.path()))) << "given back after";
}

// The termination signals' dispositions as a plain start leaves them (not
// ignored: a test runner may have started this program with some ignored),
// those found coming back at the end of scope.
class DefaultQuitSignals
{
public:
    DefaultQuitSignals()
    {
        for (int i = 0; i < 3; ++i) {
            struct sigaction plain = {};
            plain.sa_handler = SIG_DFL;
            sigaction(kSignals[i], &plain, &before[i]);
        }
    }
    ~DefaultQuitSignals()
    {
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &before[i], nullptr);
    }
    DefaultQuitSignals(const DefaultQuitSignals &) = delete;
    DefaultQuitSignals &operator=(const DefaultQuitSignals &) = delete;

    static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

private:
    struct sigaction before[3];
};

// Runs passes of the main loop over w until it ends (true) or 20 s pass.
bool loopUntilItEnds(MainWindow *w)
{
    mainWindowPointer = w;
    const bool ended = waitForEvents([] { return !mainLoopPass(); });
    mainWindowPointer = nullptr;
    return ended;
}

// A log-out, a service stop, Ctrl+C in the terminal or the terminal closed
// ends a game as the window's close does: the automatic save, the machine's
// NVRAM written back, the settings written, the folder given back and exit
// status 0. Each signal goes to this very process while the game runs.
TEST_F(PowerTest, ATerminationSignalEndsTheGameAsTheWindowsCloseDoes)
{
    DefaultQuitSignals plain;
    for (const int sig : DefaultQuitSignals::kSignals) {
        SCOPED_TRACE(strsignal(sig));
        if (!w) {
            w = makeWindow();
            w->show();
            w->platformFactory = makeFake;
        }
        QFile::remove(statesPath());
        QFile::remove(path(QStringLiteral("marlith.config.xml")));
        MainWindow::exitStatus = 0;
        QuitSignals quitSignals;
        powerOn();
        const int serial = fake()->serial;
        ASSERT_EQ(kill(getpid(), sig), 0);
        ASSERT_TRUE(loopUntilItEnds(w));
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->machine, nullptr);
        EXPECT_TRUE(trace.lockAtExit);
        EXPECT_TRUE(trace.storedAtExit);
        EXPECT_EQ(readFile(QStringLiteral("3DO/NVRAM.ram")).left(32), FakeMachine::nvramOf(serial));
        EXPECT_EQ(stateCounts(), std::make_pair(0, 1)) << "the automatic save";
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("marlith.config.xml"))).isFile());
        window.reset();
        w = nullptr;
        EXPECT_FALSE(QFileInfo::exists(workFolderLockPath(work.path())));
        EXPECT_EQ(MainWindow::exitStatus, 0);
        EXPECT_EQ(prompts->calls.size(), 0);
    }
}

// A prompter whose question and notices each see a termination signal
// arrive while they are open.
struct SignalledPrompt : WindowPrompt
{
    bool question(QWidget *parent, const QString &text, const QString &informative) override
    {
        signalNow();
        return WindowPrompt::question(parent, text, informative);
    }
    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        signalNow();
        WindowPrompt::warning(parent, title, text);
    }
    // Delivered to this thread before raise returns; the box's own event
    // loop then reads it.
    static void signalNow()
    {
        raise(SIGTERM);
        QCoreApplication::processEvents();
    }
};

// A signal that comes while a quit is under way starts no second one: not
// during the quit's question after a failed automatic save (the player who
// keeps the game keeps it), not while its notices are open (each is shown
// once, the window goes once).
TEST_F(PowerTest, ASignalDuringAQuitStartsNoSecondQuit)
{
    DefaultQuitSignals plain;
    QuitSignals quitSignals;
    SignalledPrompt seen;
    saveStation::diskFileMaker = [](const AString &p) {
        return new stateRefusingDiskFile(p, EROFS);
    };
    powerOn();
    seen.questionAnswers = {false};
    QMetaObject::invokeMethod(w->actExit, "trigger", Qt::QueuedConnection);
    mainWindowPointer = w;
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_TRUE(mainLoopPass());
    mainWindowPointer = nullptr;
    saveStation::diskFileMaker = nullptr;
    EXPECT_EQ(seen.count(ScriptedPrompt::Question), 1);
    EXPECT_TRUE(w->isVisible());
    ASSERT_NE(w->machine, nullptr);

    // The game's NVRAM name is taken by a folder meanwhile: the quit tells
    // it, and a signal while it does changes nothing.
    ASSERT_TRUE(QFile::remove(nvramPath()));
    ASSERT_TRUE(QDir().mkpath(nvramPath()));
    setOthers("no-autosave", "true");
    seen.calls.clear();
    QMetaObject::invokeMethod(w->actExit, "trigger", Qt::QueuedConnection);
    ASSERT_TRUE(loopUntilItEnds(w));
    EXPECT_EQ(w->machine, nullptr);
    ASSERT_EQ(seen.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(seen.calls.last().text,
              QStringLiteral("Файл NVRAM %1 не записан: на его месте папка. "
                             "Сохранения игры за этот сеанс потеряны.")
                  .arg(nvramPath()));
    EXPECT_EQ(seen.onWindow, QList<bool>{true});
    window.reset();
    w = nullptr;
    EXPECT_EQ(seen.calls.size(), 1);
    EXPECT_EQ(MainWindow::exitStatus, 0);
    ASSERT_TRUE(QDir().rmdir(nvramPath()));
}

// A dialog open when the signal comes (a command's question, the settings)
// is closed with its cancel answer, and the window then closes as its close
// button closes it.
TEST_F(PowerTest, ASignalClosesADialogOpenAtTheTimeAndThenTheWindow)
{
    DefaultQuitSignals plain;
    QuitSignals quitSignals;
    powerOn();
    QDialog dialog(w);
    QTimer::singleShot(0, [] { raise(SIGINT); });
    // Never left open should the signal be lost.
    QTimer::singleShot(20000, &dialog, &QDialog::accept);
    EXPECT_EQ(dialog.exec(), int(QDialog::Rejected));
    // Its caller opens another before the loop comes round: closed too.
    QDialog next(w);
    QTimer::singleShot(20000, &next, &QDialog::accept);
    EXPECT_EQ(next.exec(), int(QDialog::Rejected));
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(loopUntilItEnds(w));
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(stateCounts(), std::make_pair(0, 1));
}

// A quit taken back (the player keeps the game after a failed automatic
// save) leaves the next signal its quit.
TEST_F(PowerTest, AQuitTakenBackLeavesTheNextSignalItsQuit)
{
    DefaultQuitSignals plain;
    QuitSignals quitSignals;
    saveStation::diskFileMaker = [](const AString &p) {
        return new stateRefusingDiskFile(p, EROFS);
    };
    powerOn();
    prompts->questionAnswers = {false};
    EXPECT_FALSE(w->close());
    ASSERT_NE(w->machine, nullptr);
    prompts->questionAnswers = {true};
    raise(SIGTERM);
    EXPECT_TRUE(loopUntilItEnds(w));
    saveStation::diskFileMaker = nullptr;
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Question), 2);
}

// The question of a recording during a replay ("continue the played
// file?"), closed by a signal's quit, was answered by nobody: the replay
// stays as it was, nothing is recorded, no file is made, and the quit goes
// on.
TEST_F(PowerTest, ASignalDuringTheRecordQuestionOfAReplayStartsNoRecording)
{
    setOthers("no-autosave", "true");
    w->actRecord->setChecked(true);
    powerOn();
    ASSERT_NE(w->frontend->recStream, nullptr);
    const QString recording = w->frontend->recStream->name();
    powerOff();
    w->actRecord->setChecked(false);
    const auto recordings = [this] {
        return QDir(path(QStringLiteral("3DO"))).entryList({QStringLiteral("*.recplay")}, QDir::Files);
    };
    const QStringList made = recordings();
    ASSERT_EQ(made.size(), 1);
    w->slot_playVideo(recording);
    Streamer *played = w->frontend->playStream;
    ASSERT_NE(played, nullptr);

    DefaultQuitSignals plain;
    QuitSignals quitSignals;
    SignalledPrompt seen;
    w->actRecord->trigger();
    EXPECT_EQ(seen.count(ScriptedPrompt::Question), 1);
    EXPECT_EQ(w->frontend->playStream, played);
    EXPECT_EQ(w->frontend->recStream, nullptr);
    EXPECT_FALSE(w->actRecord->isChecked());
    ASSERT_TRUE(loopUntilItEnds(w));
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(recordings(), made) << "no recording file made";
}

// A prompter that does something while its question is open.
struct BusyQuestionPrompt : WindowPrompt
{
    bool question(QWidget *parent, const QString &text, const QString &informative) override
    {
        if (whileAsked)
            whileAsked();
        return WindowPrompt::question(parent, text, informative);
    }
    std::function<void()> whileAsked;
};

// Settings changes are not written inside the quit's question, where a
// failure would be shown over the question and not again with the quit's
// other notices: the quit writes them itself after its question, and one
// taken back lets them be written soon after, as ever.
TEST_F(PowerTest, SettingsAreNotWrittenInsideTheQuitsQuestion)
{
    // An NVRAM image the full disk lets the machine write where it stands.
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("3DO")));
    writeFile(QStringLiteral("3DO/NVRAM.ram"), QByteArray(32768, 'S'));
    saveStation::diskFileMaker = [](const AString &p) {
        return new stateRefusingDiskFile(p, EROFS);
    };
    powerOn();
    const QString notWritten =
        QStringLiteral("Не удалось записать файл настроек.\nИзменения настроек и коллекции не сохранены в %1: "
                       "нет места на диске.")
            .arg(path(QStringLiteral("marlith.config.xml")));
    const struct
    {
        const char *what;
        bool waiting;   // a change waits to be written as the quit begins
        bool meanwhile; // the library changes the configuration during the question
        bool goesAhead;
    } cases[] = {
        {"a change waiting, the quit taken back", true, false, false},
        {"a change during the question, the quit taken back", false, true, false},
        {"a change waiting and one during the question, the quit going ahead", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w->saveConfig());
        BusyQuestionPrompt seen;
        seen.questionAnswers = {c.goesAhead};
        seen.whileAsked = [this, &c] {
            if (c.meanwhile)
                emit w->library->configChanged();
            QTest::qWait(MainWindow::kConfigWriteDelayMs * 2);
        };
        SaveFileFault full(ASaveFile::Write, ENOSPC);
        if (c.waiting)
            w->noteConfigChange();
        EXPECT_EQ(w->close(), c.goesAhead);
        if (!c.goesAhead) {
            EXPECT_TRUE(w->configTimer->isActive());
            EXPECT_TRUE(waitForEvents([&seen] { return seen.calls.size() == 2; }));
        }
        ASSERT_EQ(seen.calls.size(), 2);
        EXPECT_EQ(seen.calls[0].kind, ScriptedPrompt::Question);
        EXPECT_EQ(seen.calls[1].kind, ScriptedPrompt::Message);
        EXPECT_EQ(seen.calls[1].caption, QStringLiteral("Настройки"));
        EXPECT_EQ(seen.calls[1].text, notWritten);
    }
    saveStation::diskFileMaker = nullptr;
    EXPECT_EQ(w->machine, nullptr);
}

// A signal ignored when the program starts (nohup leaves SIGHUP so) stays
// ignored; the others end it as ever.
TEST_F(PowerTest, ASignalIgnoredAtStartStaysIgnored)
{
    DefaultQuitSignals plain;
    signal(SIGHUP, SIG_IGN);
    {
        QuitSignals quitSignals;
        struct sigaction now;
        ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        powerOn();
        raise(SIGHUP);
        mainWindowPointer = w;
        EXPECT_TRUE(mainLoopPass());
        mainWindowPointer = nullptr;
        EXPECT_NE(w->machine, nullptr);
    }
    // The dispositions found come back with it.
    struct sigaction after;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST_F(PowerTest, AutomaticSaveTakesTheQuickSlot)
{
    struct Case
    {
        const char *what;
        const char *noAutosave;   // null: absent
        bool replay;
        std::pair<int, int> states;
    };
    const Case cases[] = {
        {"absent", nullptr, false, {0, 1}},
        {"\"true\"", "true", false, {0, 0}},
        {"\"1\" is not true", "1", false, {0, 1}},
        {"during a replay", nullptr, true, {0, 0}},
    };
    for (const Case &c : cases) {
        QFile::remove(statesPath());
        delete w->library->station;
        w->library->station = nullptr;
        w->config->node("Settings/Others")->removeAttribute("no-autosave");
        if (c.noAutosave)
            setOthers("no-autosave", c.noAutosave);
        powerOn();
        if (c.replay)   // a replay that was never started
            w->frontend->playStream = new Streamer(path(QStringLiteral("replay.recplay")), 65536, 65536);
        powerOff();
        EXPECT_EQ(w->frontend->playStream, nullptr) << c.what;
        EXPECT_EQ(stateCounts(), c.states) << c.what;
    }
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0) << "the automatic save is silent";
}

TEST_F(PowerTest, SaveKeysFillTheStack)
{
    setOthers("no-autosave", "true");
    w->actSave->trigger();   // off: ignored
    EXPECT_EQ(stateCounts(), std::make_pair(0, 0));

    powerOn();
    w->actSave->trigger();
    w->actSave->trigger();
    w->actQuickSave->trigger();
    w->actQuickSave->trigger();
    EXPECT_EQ(stateCounts(), std::make_pair(2, 1));
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
}

// Records, with each message, whether the machine was still there.
struct WatchingPrompt : ScriptedPrompt
{
    explicit WatchingPrompt(MainWindow *&window) : w(window) {}
    void notice(QWidget *parent, const QString &title, const QString &text,
                const QString &informative) override
    {
        machineThere.append(w && w->machine);
        ScriptedPrompt::notice(parent, title, text, informative);
    }
    bool question(QWidget *parent, const QString &text, const QString &informative) override
    {
        machineThere.append(w && w->machine);
        return ScriptedPrompt::question(parent, text, informative);
    }
    MainWindow *&w;
    QList<bool> machineThere;
};

// A save that fails, and the reason it is told with.
struct SaveFailure
{
    const char *what;
    int openError;     // of the stack file (0: opens)
    int64_t writable;  // bytes that fit on the disk (-1: all)
    bool folder;       // a folder where the stack should be
    const char *reason;
};

// Every failed save is told once, with the file and the system's reason;
// the automatic save at power-off asks while the machine is still there.
TEST_F(PowerTest, FailedSavesSayWhyOnceEach)
{
    const SaveFailure cases[] = {
        {"a folder in the way", 0, -1, true, "на его месте папка"},
        {"a read-only stack", EACCES, -1, false, "нет прав на запись"},
        {"a full disk", 0, 40, false, "нет места на диске"},
    };
    const QString failed = QStringLiteral("Не удалось сохранить состояние.");
    for (const SaveFailure &c : cases) {
        WatchingPrompt watch(w);
        QFile::remove(statesPath());
        QDir(statesPath()).removeRecursively();
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(statesPath()));
        }
        saveStation::diskFileMaker = [&c](const AString &p) {
            return new stateRefusingDiskFile(p, c.openError, c.writable);
        };
        powerOn();
        w->actSave->trigger();
        w->actQuickSave->trigger();
        watch.questionAnswers = {true};
        powerOff();
        saveStation::diskFileMaker = nullptr;
        ASSERT_EQ(watch.count(ScriptedPrompt::Message), 2) << c.what;
        ASSERT_EQ(watch.count(ScriptedPrompt::Question), 1) << c.what;
        ASSERT_EQ(watch.calls.size(), 3) << c.what;
        for (int i = 0; i < 3; ++i) {
            const QString text = watch.calls[i].text;
            EXPECT_TRUE(text.startsWith(failed)) << c.what << ": " << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << c.what << ": " << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("bios.states"))) << c.what;
            EXPECT_TRUE(watch.machineThere[i]) << c.what << " message " << i;
        }
        EXPECT_EQ(watch.calls[2].kind, ScriptedPrompt::Question) << c.what;
        EXPECT_EQ(look(w), kOff) << c.what;
        EXPECT_EQ(stateCounts(), std::make_pair(0, 0)) << c.what;
    }
    QDir(statesPath()).removeRecursively();
}

// Quitting while the automatic save fails asks first: No keeps the window
// and the game; Yes quits without a second attempt.
TEST_F(PowerTest, QuitAsksWhenTheAutomaticSaveFails)
{
    WatchingPrompt watch(w);
    saveStation::diskFileMaker = [](const AString &p) {
        return new stateRefusingDiskFile(p, EROFS);
    };
    powerOn();
    watch.questionAnswers = {false};
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    ASSERT_NE(w->machine, nullptr);
    EXPECT_TRUE(w->actPower->isChecked());
    ASSERT_EQ(watch.count(ScriptedPrompt::Question), 1);
    EXPECT_TRUE(watch.calls[0].text.startsWith(QStringLiteral("Не удалось сохранить состояние.")));
    EXPECT_TRUE(watch.calls[0].text.contains(QStringLiteral("диск доступен только для чтения")));

    watch.questionAnswers = {true};
    EXPECT_TRUE(w->close());
    saveStation::diskFileMaker = nullptr;
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(watch.count(ScriptedPrompt::Question), 2);
    EXPECT_EQ(watch.count(ScriptedPrompt::Message), 0) << "one attempt, one word";
    EXPECT_EQ(watch.machineThere, (QList<bool>{true, true}));
    EXPECT_EQ(stateCounts(), std::make_pair(0, 0));

    // A save that succeeds asks nothing.
    w->show();
    powerOn();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(watch.count(ScriptedPrompt::Question), 2);
    EXPECT_EQ(stateCounts(), std::make_pair(0, 1));
}

// The background tasks of a quit: one taken back (the user keeps the game
// after a failed automatic save, or a breakpoint holds the machine) leaves
// every task as it was, and they all finish; one that goes ahead stops them
// before the machine goes: the running ones told to stop and waited for, the
// waiting ones flagged and never started.
TEST_F(PowerTest, OnlyAQuitThatGoesAheadStopsTheBackgroundTasks)
{
    saveStation::diskFileMaker = [](const AString &p) {
        return new stateRefusingDiskFile(p, EROFS);
    };
    powerOn();
    // As many tasks as run at once, and one more that waits.
    using Tasks = std::vector<QPointer<BlockingTask>>;
    auto addTasks = [this](Tasks &running, QPointer<BlockingTask> &waiting) {
        running.clear();
        for (int i = 0; i < w->taskPool->taskLimit(); ++i) {
            running.push_back(new BlockingTask(w->library));
            w->make_task(running.back());
        }
        waiting = new BlockingTask(w->library);
        w->make_task(waiting);
        for (const auto &t : running)
            ASSERT_TRUE(w->taskPool->isStarted(t));
        ASSERT_FALSE(w->taskPool->isStarted(waiting));
    };
    // Nothing told to stop, nothing ended, nothing more started.
    auto untouched = [this](const Tasks &running, const QPointer<BlockingTask> &waiting) {
        QCoreApplication::processEvents();
        for (const auto &t : running) {
            ASSERT_FALSE(t.isNull());
            EXPECT_FALSE(t->abort.load());
            EXPECT_TRUE(t->isRunning());
        }
        ASSERT_FALSE(waiting.isNull());
        EXPECT_FALSE(waiting->abort.load());
        EXPECT_FALSE(waiting->ran.load());
        EXPECT_EQ(w->taskPool->taskCount(), int(running.size()) + 1);
    };
    const struct
    {
        const char *what;
        int breakAccess;
    } takenBack[] = {
        {"No to quitting without the automatic save", -1},
        {"a breakpoint holding the machine", 0},
    };
    for (const auto &c : takenBack) {
        SCOPED_TRACE(c.what);
        Tasks running;
        QPointer<BlockingTask> waiting;
        ASSERT_NO_FATAL_FAILURE(addTasks(running, waiting));
        prompts->questionAnswers = {false};
        w->breakAccess = c.breakAccess;
        EXPECT_FALSE(w->close());
        w->breakAccess = -1;
        queuedAction = nullptr;
        EXPECT_TRUE(w->isVisible());
        ASSERT_NE(w->machine, nullptr);
        ASSERT_NO_FATAL_FAILURE(untouched(running, waiting));

        // They all finish: the waiting one starts as a running one ends.
        for (const auto &t : running)
            t->release();
        ASSERT_TRUE(waitForEvents([&] { return w->taskPool->isStarted(waiting); }));
        waiting->release();
        ASSERT_TRUE(waitForEvents([&] { return w->taskPool->taskCount() == 0; }));
        for (const auto &t : running)
            EXPECT_TRUE(t.isNull()) << "finished and deleted by the pool";
        EXPECT_TRUE(waiting.isNull());
    }
    EXPECT_EQ(prompts->count(ScriptedPrompt::Question), 1);

    Tasks running;
    QPointer<BlockingTask> waiting;
    ASSERT_NO_FATAL_FAILURE(addTasks(running, waiting));
    prompts->questionAnswers = {true};
    EXPECT_TRUE(w->close());
    saveStation::diskFileMaker = nullptr;
    EXPECT_EQ(w->machine, nullptr);
    for (const auto &t : running) {
        ASSERT_FALSE(t.isNull());
        EXPECT_TRUE(t->abort.load());
        EXPECT_TRUE(t->isFinished()) << "waited for";
    }
    EXPECT_TRUE(waiting->abort.load());
    ASSERT_TRUE(waitForEvents([&] { return w->taskPool->runningCount() == 0; }));
    ASSERT_FALSE(waiting.isNull());
    EXPECT_FALSE(waiting->ran.load()) << "never started";
    EXPECT_FALSE(w->taskPool->isStarted(waiting));
}

// A power-off whose automatic save fails asks first, as quitting does. No
// leaves everything as it was: the same machine, running on, still
// recording, still paused; Yes powers off without a state.
TEST_F(PowerTest, PowerOffAsksWhenTheAutomaticSaveFails)
{
    const SaveFailure failures[] = {
        {"a read-only disk", EROFS, -1, false, "диск доступен только для чтения"},
        {"a read-only stack", EACCES, -1, false, "нет прав на запись"},
        {"a full disk", 0, 40, false, "нет места на диске"},
        {"a folder in the way", 0, -1, true, "на его месте папка"},
    };
    w->actTurbo->trigger();
    for (const SaveFailure &f : failures)
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (yes ? ", Yes" : ", No"));
            WatchingPrompt watch(w);
            QDir(statesPath()).removeRecursively();
            QFile::remove(statesPath());
            if (f.folder) {
                ASSERT_TRUE(QDir().mkpath(statesPath()));
            }
            saveStation::diskFileMaker = [&f](const AString &p) {
                return new stateRefusingDiskFile(p, f.openError, f.writable);
            };
            w->actRecord->setChecked(true);
            powerOn();
            FakeMachine *running = fake();
            const Streamer *recording = w->frontend->recStream;
            ASSERT_NE(recording, nullptr);
            w->actPause->trigger();
            watch.questionAnswers = {yes};
            w->actPower->trigger();

            ASSERT_EQ(watch.calls.size(), 1);
            EXPECT_EQ(watch.calls[0].kind, ScriptedPrompt::Question);
            const QString text = watch.calls[0].text;
            EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось сохранить состояние.\n"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(f.reason))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("\nВыключить без сохранения?"))) << text.toStdString();
            EXPECT_TRUE(watch.machineThere[0]);
            if (yes) {
                EXPECT_EQ(w->machine, nullptr);
                EXPECT_EQ(look(w), kOff);
                EXPECT_EQ(w->frontend->recStream, nullptr);
                EXPECT_FALSE(w->actRecord->isChecked());
            } else {
                ASSERT_EQ(w->machine, running);
                EXPECT_TRUE(w->actPower->isChecked());
                EXPECT_EQ(w->frontend->recStream, recording);
                EXPECT_TRUE(w->actRecord->isChecked());
                EXPECT_TRUE(w->actPause->isChecked());
                EXPECT_EQ(w->actPause->icon().cacheKey(), iconPlay.cacheKey());
                EXPECT_FALSE(w->platformBar->isEnabled());
                w->actPause->trigger();
                const int frames = running->frames;
                ASSERT_TRUE(w->tick());
                EXPECT_EQ(running->frames, frames + 1);
                // Asked again at the next power-off.
                watch.questionAnswers = {true};
                powerOff();
                EXPECT_EQ(watch.count(ScriptedPrompt::Question), 2);
            }
            saveStation::diskFileMaker = nullptr;
            w->actRecord->setChecked(false);
            EXPECT_EQ(watch.count(ScriptedPrompt::Message), 0);
            EXPECT_EQ(stateCounts(), std::make_pair(0, 0));
        }
    QDir(statesPath()).removeRecursively();
}

// Power-offs that make no save ask nothing, whatever the disk would say:
// with "no-autosave", at a replay's end and after a state the machine did
// not take.
TEST_F(PowerTest, PowerOffsWithoutASaveAskNothing)
{
    powerOn();
    w->actSave->trigger();
    powerOff();
    saveStation::diskFileMaker = [](const AString &p) {
        return new stateRefusingDiskFile(p, EACCES);
    };
    setOthers("no-autosave", "true");
    powerOn();
    powerOff();
    setOthers("no-autosave", "false");

    powerOn();
    w->frontend->playStream = new Streamer(path(QStringLiteral("replay.recplay")), 65536, 65536);
    w->frontend->recStopPlayAndPowerOff();
    QCoreApplication::processEvents();   // the queued power-off
    EXPECT_EQ(w->machine, nullptr);

    powerOn();
    trace.version = 2;
    w->actLoad->trigger();
    EXPECT_EQ(w->machine, nullptr);
    trace.version = 1;
    saveStation::diskFileMaker = nullptr;
    EXPECT_EQ(prompts->count(ScriptedPrompt::Question), 0);
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 1);
    EXPECT_TRUE(prompts->calls.last().text.contains(QStringLiteral("без автосохранения")));
    EXPECT_EQ(look(w), kOff);
}

// The quick state of an earlier power-on stays: F5 after power-off and on
// adds a state; the run's own quick state (written or loaded) is replaced.
TEST_F(PowerTest, ANewPowerOnKeepsTheLastSessionsQuickState)
{
    powerOn();
    powerOff();                       // the automatic save
    EXPECT_EQ(stateCounts(), std::make_pair(0, 1));
    powerOn();
    w->actSave->trigger();            // F5 in a fresh start
    EXPECT_EQ(stateCounts(), std::make_pair(2, 0));
    w->actQuickSave->trigger();
    w->actQuickSave->trigger();
    EXPECT_EQ(stateCounts(), std::make_pair(2, 1));
    powerOff();                       // replaces this run's quick state
    EXPECT_EQ(stateCounts(), std::make_pair(2, 1));
    w->actLoad->trigger();            // F8 while off: powers on with the quick state
    ASSERT_NE(w->machine, nullptr);
    w->actQuickSave->trigger();       // loaded in this run: its own
    EXPECT_EQ(stateCounts(), std::make_pair(2, 1));
    powerOff();
    powerOn();
    powerOff();
    EXPECT_EQ(stateCounts(), std::make_pair(3, 1));
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
}

// A stack that can be read but not written lists its states and loads
// them; saving into it says why it fails.
TEST_F(PowerTest, AReadOnlyStackLoadsAndRefusesSaves)
{
    setOthers("no-autosave", "true");
    powerOn();
    w->actSave->trigger();
    std::memset(fake()->ram, 0x42, sizeof fake()->ram);
    w->actSave->trigger();
    powerOff();
    const QByteArray stack = readFile(QStringLiteral("3DO/Machine-Save-States/bios.states"));
    saveStation::diskFileMaker = [](const AString &p) {
        return new stateRefusingDiskFile(p, EACCES);
    };
    w->library->fillDumpItem(QString(), true);
    ASSERT_TRUE(w->library->station->readOnly);
    EXPECT_EQ(w->library->station->count(), 2);
    w->actLoad->trigger();
    ASSERT_NE(w->machine, nullptr);
    EXPECT_EQ(fake()->ram[0], 0x42);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
    w->actSave->trigger();
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 1);
    EXPECT_TRUE(prompts->calls.last().text.contains(QStringLiteral("нет прав на запись")));
    powerOff();
    saveStation::diskFileMaker = nullptr;
    EXPECT_EQ(readFile(QStringLiteral("3DO/Machine-Save-States/bios.states")), stack);
}

TEST_F(PowerTest, LoadDuringAReplayOnlyStopsIt)
{
    setOthers("no-autosave", "true");
    powerOn();
    w->actSave->trigger();
    std::memset(fake()->ram, 0x77, sizeof fake()->ram);
    FakeMachine *running = fake();
    w->frontend->playStream = new Streamer(path(QStringLiteral("replay.recplay")), 65536, 65536);
    w->actLoad->trigger();
    EXPECT_EQ(w->frontend->playStream, nullptr);
    EXPECT_EQ(w->machine, running);
    EXPECT_EQ(fake()->ram[0], 0x77) << "nothing loaded";
    EXPECT_EQ(look(w), kOn);
}

TEST_F(PowerTest, LoadWhileOffPowersOnAndRestores)
{
    setOthers("no-autosave", "true");
    powerOn();
    std::memset(fake()->ram, 0xA5, sizeof fake()->ram);
    w->actSave->trigger();
    std::memset(fake()->ram, 0x11, sizeof fake()->ram);
    powerOff();

    // Options come from the settings as they are now, whatever the machine
    // that saved the state ran with.
    ASSERT_EQ(w->platformInfo.options.at(0).name, AString("Render"));
    w->config->node("Settings/Global/Platform-3DO/Options/Item<index=\"Render\">")
        ->setAttribute("value", AVariant(int64_t(2)));
    const ATArray<int> configured = w->settings->optionValues(w->platformInfo.options);
    ASSERT_EQ(configured.at(0), 2);

    w->actLoad->trigger();
    ASSERT_NE(w->machine, nullptr);
    EXPECT_EQ(look(w), kOn);
    EXPECT_EQ(fake()->ram[0], 0xA5);
    EXPECT_EQ(fake()->ram[63], 0xA5);
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < configured.length(); ++i)
        expected.push_back({i, configured.at(i)});
    EXPECT_TRUE(appliedInRuns(fake()->options, expected));
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
}

TEST_F(PowerTest, LoadFailures)
{
    const QString failed = QStringLiteral("Не удалось загрузить состояние.\n");
    const QString none = failed + QStringLiteral("Для этой игры нет сохранённых состояний.");
    const QString noMedia =
        failed + QStringLiteral("Носители, с которыми сделано это состояние, не найдены в библиотеке.");
    LogCapture log;
    // Off, with nothing saved: one message saying so, still off.
    w->actLoad->trigger();
    EXPECT_EQ(w->machine, nullptr);
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 1);
    EXPECT_EQ(prompts->calls.last().text, none);

    // On: a state whose media left the library is refused before the
    // machine is touched; the game runs on and nothing is saved.
    powerOn();
    w->actSave->trigger();
    const auto before = stateCounts();
    std::memset(fake()->ram, 0x42, sizeof fake()->ram);
    FakeMachine *running = fake();
    w->library->slotNode(kBiosSlot)->remove(dumpLibrary::dumpSelector(biosPath));
    w->actLoad->trigger();
    EXPECT_EQ(w->machine, running);
    EXPECT_EQ(look(w), kOn);
    EXPECT_EQ(fake()->ram[0], 0x42);
    EXPECT_EQ(stateCounts(), before);
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 2);
    EXPECT_EQ(prompts->calls.last().text, noMedia);

    // Off again: the same state's media cannot be attached either.
    w->config->node("Settings/Others")->setAttribute("no-autosave", AVariant(AString("true")));
    powerOff();
    w->actLoad->trigger();
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("loadPlatformSource fail!"))) << log.lines.join('\n').toStdString();
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 3);
    EXPECT_EQ(prompts->calls.last().text, noMedia);
}

TEST_F(PowerTest, LoadWithNothingToLoadKeepsTheGameRunning)
{
    // F8 and a double click on a state that is not there: the same machine
    // keeps running its frames, nothing is written, the message says why.
    w->actTurbo->trigger();
    powerOn();
    FakeMachine *running = fake();
    ASSERT_TRUE(w->tick());
    const int frames = running->frames;
    for (int index : {-1, 0, 3}) {
        w->slot_LoadState(index);
        ASSERT_EQ(w->machine, running) << index;
        EXPECT_EQ(look(w), kOn) << index;
        ASSERT_TRUE(w->tick());
    }
    EXPECT_EQ(running->frames, frames + 3);
    w->actLoad->trigger();
    EXPECT_EQ(w->machine, running);
    EXPECT_EQ(stateCounts(), std::make_pair(0, 0));
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 4);
    for (const ScriptedPrompt::Call &c : prompts->calls)
        EXPECT_EQ(c.text, QStringLiteral("Не удалось загрузить состояние.\n"
                                         "Для этой игры нет сохранённых состояний."));
    EXPECT_FALSE(QFileInfo::exists(statesPath()));
}

TEST_F(PowerTest, TheEndOfAReplayKeepsTheQuickSave)
{
    powerOn();
    std::memset(fake()->ram, 0xA5, sizeof fake()->ram);
    w->actQuickSave->trigger();
    ASSERT_EQ(stateCounts(), std::make_pair(0, 1));
    const QByteArray stack = readFile(QStringLiteral("3DO/Machine-Save-States/bios.states"));
    // The replay's machine differs; its end powers off through the view.
    std::memset(fake()->ram, 0x11, sizeof fake()->ram);
    w->frontend->playStream = new Streamer(path(QStringLiteral("replay.recplay")), 65536, 65536);
    w->frontend->recStopPlayAndPowerOff();
    EXPECT_EQ(w->frontend->playStream, nullptr);
    QCoreApplication::processEvents();   // the queued power-off
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_EQ(look(w), kOff);
    EXPECT_EQ(readFile(QStringLiteral("3DO/Machine-Save-States/bios.states")), stack);

    // A power-off of the player's own still saves; the quick state of the
    // earlier power-on stays as an ordinary state.
    powerOn();
    std::memset(fake()->ram, 0x22, sizeof fake()->ram);
    powerOff();
    EXPECT_NE(readFile(QStringLiteral("3DO/Machine-Save-States/bios.states")), stack);
    EXPECT_EQ(stateCounts(), std::make_pair(1, 1));
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
}

TEST_F(PowerTest, DamagedStacksAreKeptAsideAtTheNextSave)
{
    const QString stackName = QStringLiteral("3DO/Machine-Save-States/bios.states");
    // Two states, then the second one's length damaged: opening the stack
    // (the rebuild lists it) changes nothing on disk.
    setOthers("no-autosave", "true");
    powerOn();
    std::memset(fake()->ram, 0x01, sizeof fake()->ram);
    w->actSave->trigger();
    std::memset(fake()->ram, 0x02, sizeof fake()->ram);
    w->actSave->trigger();
    powerOff();
    QByteArray damaged = readFile(stackName);
    {
        saveStation st(AString(statesPath().toUtf8().constData()), AString("3DO"));
        ASSERT_EQ(st.count(), 2);
        const int at = int(st.states.at(1).position) + 14;
        damaged[at] = char(damaged[at] ^ 0x10);
    }
    writeFile(stackName, damaged);
    w->library->fillDumpItem(QString(), true);
    EXPECT_EQ(readFile(stackName), damaged);
    EXPECT_EQ(w->library->station->count(), 1);

    // F8 loads what is left; F5 keeps the damaged file and tells where.
    w->actLoad->trigger();
    ASSERT_NE(w->machine, nullptr);
    EXPECT_EQ(fake()->ram[0], 0x01);
    EXPECT_EQ(readFile(stackName), damaged);
    w->actSave->trigger();
    EXPECT_EQ(readFile(stackName + QStringLiteral(".bak")), damaged);
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 1);
    EXPECT_EQ(prompts->calls.last().caption, QStringLiteral("Сохранения"));
    EXPECT_TRUE(prompts->calls.last().text.startsWith(QStringLiteral("Файл сохранений был повреждён.\n")));
    EXPECT_TRUE(prompts->calls.last().text.contains(
        QDir::toNativeSeparators(statesPath() + QStringLiteral(".bak"))));
    EXPECT_EQ(stateCounts(), std::make_pair(2, 0));
    w->actSave->trigger();
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 1) << "told once";
    EXPECT_EQ(stateCounts(), std::make_pair(3, 0));

    // A head that is not a stack's: the automatic save moves it aside and
    // starts a new stack (the copy numbered, the first one kept).
    powerOff();
    setOthers("no-autosave", "false");
    writeFile(stackName, QByteArray("not a stack at all"));
    powerOn();
    w->actLoad->trigger();   // refused, the game runs on
    ASSERT_NE(w->machine, nullptr);
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 2);
    EXPECT_TRUE(prompts->calls.last().text.contains(QStringLiteral("повреждён")));
    powerOff();
    EXPECT_EQ(readFile(stackName + QStringLiteral(".bak.1")), QByteArray("not a stack at all"));
    EXPECT_EQ(readFile(stackName + QStringLiteral(".bak")), damaged);
    EXPECT_EQ(stateCounts(), std::make_pair(0, 1));
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 3);
    EXPECT_TRUE(prompts->calls.last().text.contains(QStringLiteral(".bak.1")));
}

TEST_F(PowerTest, DamagedStateNeverTouchesTheRunningMachine)
{
    setOthers("no-autosave", "true");
    powerOn();
    std::memset(fake()->ram, 0x5A, sizeof fake()->ram);
    w->actSave->trigger();
    ASSERT_EQ(stateCounts(), std::make_pair(1, 0));
    // The stored checksum of the state no longer fits its devices.
    {
        QFile f(statesPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const int crc = bytes.lastIndexOf("CRC ");
        ASSERT_GT(crc, 0);
        bytes[crc + 16] = char(bytes[crc + 16] ^ 0xFF);   // head 16 bytes, no name
        f.seek(0);
        f.write(bytes);
    }
    std::memset(fake()->ram, 0x33, sizeof fake()->ram);
    FakeMachine *running = fake();
    w->actLoad->trigger();
    // Refused before anything is touched: the game runs on.
    ASSERT_EQ(w->machine, running);
    EXPECT_EQ(look(w), kOn);
    EXPECT_EQ(fake()->ram[0], 0x33);
    EXPECT_EQ(fake()->ram[63], 0x33);
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), 1);
    EXPECT_EQ(prompts->calls.last().text,
              QStringLiteral("Не удалось загрузить состояние.\n"
                             "Состояние повреждено и не может быть загружено."));
}

TEST_F(PowerTest, StacksAreNamedAfterTheWholeFileName)
{
    setOthers("no-autosave", "true");
    const QString folder = QStringLiteral("3DO/Machine-Save-States/");
    auto exists = [&](const char *name) { return QFileInfo::exists(path(folder + QString::fromUtf8(name))); };
    const QString v11 = addOtherBios(QStringLiteral("game v1.1.rom"), '1');
    const QString v12 = addOtherBios(QStringLiteral("game v1.2.rom"), '2');

    // Two versions of one game keep two stacks.
    attachBios(v11);
    powerOn();
    std::memset(fake()->ram, 0x11, sizeof fake()->ram);
    w->actSave->trigger();
    powerOff();
    attachBios(v12);
    powerOn();
    w->actSave->trigger();
    EXPECT_TRUE(exists("game v1.1.states"));
    EXPECT_TRUE(exists("game v1.2.states"));
    EXPECT_FALSE(exists("game v1.states"));

    // v1.1's state while v1.2 runs: asked first; No keeps the game running.
    FakeMachine *running = fake();
    std::memset(fake()->ram, 0x22, sizeof fake()->ram);
    w->library->fillDumpItem(QStringLiteral("game v1.1.states"), true);
    w->slot_LoadState(0);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Question), 1);
    ASSERT_EQ(w->machine, running);
    EXPECT_EQ(fake()->ram[0], 0x22);
    // Yes loads it with its own media.
    prompts->questionAnswers.append(true);
    w->slot_LoadState(0);
    ASSERT_NE(w->machine, nullptr);
    EXPECT_EQ(fake()->ram[0], 0x11);
    EXPECT_EQ(w->library->slotNode(kBiosSlot)->attribute("attach").toString(),
              AString(v11.toUtf8().constData()));
    powerOff();

    // A stack under the former name (cut at the first dot) opens for the
    // dump whose state it holds, never for the other one.
    ASSERT_TRUE(QFile::rename(path(folder + QStringLiteral("game v1.1.states")),
                              path(folder + QStringLiteral("game v1.states"))));
    ASSERT_TRUE(QFile::remove(path(folder + QStringLiteral("game v1.2.states"))));
    attachBios(v12);
    w->library->fillDumpItem(QString(), true);
    EXPECT_EQ(w->library->station->count(), 0);
    attachBios(v11);
    w->library->fillDumpItem(QString(), true);
    EXPECT_EQ(w->library->station->count(), 1);
    EXPECT_TRUE(w->library->stationPath.endsWith(QStringLiteral("game v1.states")));

    // Its next write gives it the new name.
    powerOn();
    ASSERT_NE(w->machine, nullptr);
    w->actLoad->trigger();
    EXPECT_EQ(fake()->ram[0], 0x11);
    w->actSave->trigger();
    EXPECT_FALSE(exists("game v1.states"));
    ASSERT_TRUE(exists("game v1.1.states"));
    saveStation renamed(AString(path(folder + QStringLiteral("game v1.1.states")).toUtf8().constData()),
                        AString("3DO"));
    EXPECT_EQ(renamed.count(), 2);
    EXPECT_EQ(prompts->count(ScriptedPrompt::Message), 0);
}

TEST_F(PowerTest, OptionsFollowTheSettingsAndTheRecordingLock)
{
    const ATArray<OptionInfo> &options = w->platformInfo.options;
    ASSERT_GT(options.length(), 0);
    // Without a machine nothing is applied (and nothing breaks).
    w->frontend->setOptions(w->settings->optionValues(options), w->platformInfo);

    auto appliedIndices = [this] {
        std::vector<int> indices;
        for (const auto &o : fake()->options)
            indices.push_back(o.first);
        return indices;
    };
    std::vector<int> all, unlocked;
    for (int i = 0; i < options.length(); ++i) {
        all.push_back(i);
        if (!(options.at(i).flags & (OptionInfo::Recorded | OptionInfo::ForcedOff)))
            unlocked.push_back(i);
    }
    ASSERT_LT(unlocked.size(), all.size()) << "the 3DO has recorded options";

    powerOn();
    EXPECT_TRUE(appliedInRuns(appliedIndices(), all));

    // While a recording runs (one never started stands in), changed
    // settings reach only the unlocked options; when it stops, all of them.
    w->frontend->recStream = new Streamer(path(QStringLiteral("rec.recplay")), 65536, 65536);
    fake()->options.clear();
    w->frontend->setOptions(w->settings->optionValues(options), w->platformInfo);
    EXPECT_EQ(appliedIndices(), unlocked);
    fake()->options.clear();
    w->frontend->recStart(QString());
    EXPECT_EQ(appliedIndices(), all);
}

// A dump still listed whose file was deleted is not "not in the library":
// loading a state made with it and powering on with it attached each name
// the file and say it is gone, once.
TEST_F(PowerTest, ADeletedDumpIsNamedWithWhatIsWrong)
{
    powerOn();
    w->actSave->trigger();
    setOthers("no-autosave", "true");
    powerOff();
    ASSERT_TRUE(QFile::remove(biosPath));
    const QString gone =
        QStringLiteral("Не удалось открыть %1 из слота BIOS: файла нет.").arg(biosPath);
    const int before = prompts->count(ScriptedPrompt::Message);

    w->actLoad->trigger();
    EXPECT_EQ(w->machine, nullptr);
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), before + 1);
    EXPECT_EQ(prompts->calls.last().text, QStringLiteral("Не удалось загрузить состояние.\n") + gone);

    attachBios(biosPath);
    w->actPower->trigger();
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_FALSE(w->actPower->isChecked());
    ASSERT_EQ(prompts->count(ScriptedPrompt::Message), before + 2);
    EXPECT_EQ(prompts->calls.last().text, gone);
}

} // namespace
