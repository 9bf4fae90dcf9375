// Recording through the real view: a fake machine asks for seeds and input
// and the frame tick writes key frames; the file on disk is read back with
// the format's own reader.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "atranslation.h"
#include "file_faults.h"
#include "ggplaybar.h"
#include "prompt.h"
#include "recording_format.h"
#include "savestate_rig.h"
#include "streamer.h"
#include "view_fixture.h"

namespace {

class RecMachine : public FakeBox
{
public:
    RecMachine() : FakeBox(256) {}
    void setOption(int index, int value) override { options[index] = value; }
    std::map<int, int> options;
};

std::vector<std::string> tagsOf(const QString &file, int keyFrameLength)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    recordingBufferSource source(reinterpret_cast<const uint8_t *>(all.constData()), all.size());
    std::vector<std::string> tags;
    recordingChunk c;
    recordingReadResult r;
    while ((r = readRecordingChunk(source, c, keyFrameLength)) == recordingChunkRead) {
        std::string t{char(c.head.tag), char(c.head.tag >> 8), char(c.head.tag >> 16),
                      char(c.head.tag >> 24)};
        if (c.head.tag == kTagSave)
            t += (c.head.flags & kRecordingDelta) ? "d" : "F";
        tags.push_back(t);
    }
    EXPECT_EQ(r, recordingEnd);
    return tags;
}

class RecordView : public ViewTest
{
protected:
    RecordView()
    {
        OptionInfo plain, recorded, forced;
        plain.name = "plain";
        recorded.name = "region";
        recorded.flags = OptionInfo::Recorded;
        forced.name = "fast";
        forced.flags = OptionInfo::ForcedOff;
        info.options.append(plain);
        info.options.append(recorded);
        info.options.append(forced);
        ATArray<int> values;
        for (int v : {4, 2, 1})
            values.append(v);
        view->setOptions(values, info);
        view->setPlatform(&machine);
        view->audioFormat.rate = 44100;
    }
    ~RecordView() override
    {
        view->recStart(QString());
        view->releasePlatform();
    }
    // One emulated frame of 735 audio frames, with one seed and one input.
    void frame()
    {
        view->recTick();
        view->xGetRandomSeed();
        view->xGetInputData();
        for (int i = 0; i < 735; ++i)
            view->countTick();
    }
    int keyFrameLength()
    {
        int n = 0;
        for (const auto &b : machine.snapshot())
            n += int(b.size());
        return n;
    }
    QTemporaryDir dir;
    RecMachine machine;
    PlatformInfo info;
};

TEST_F(RecordView, WritesHeadStreamAndKeyFramesThenAnnounces)
{
    QSignalSpy finished(view.get(), &QFrontend::finishRecord);
    QSignalSpy failed(view.get(), &QFrontend::signal_recordFailed);
    const QString file = dir.filePath("a.recplay");
    view->keyFrameSeconds = 1;
    view->recStart(file);
    EXPECT_EQ(machine.options[2], 0); // forced off while recording
    machine.options.clear();
    view->applyOptions();
    EXPECT_EQ(machine.options.count(1), 0u); // recorded options held back
    EXPECT_EQ(machine.options.count(2), 0u);
    for (int k = 0; k < 61; ++k)
        frame();
    view->recStart(QString());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), file);
    EXPECT_EQ(machine.options[2], 1); // configured value back
    EXPECT_EQ(failed.count(), 0);

    const auto tags = tagsOf(file, keyFrameLength());
    std::vector<std::string> expect = {"RECR", "PVER", "TIME", "IMAG", "OPTN"};
    // Post-order devices and their blocks, as the writer's own test checks.
    for (const char *t : {"DVER", "ITEM", "DVER", "ITEM", "ITEM", "DVER", "ITEM", "ITEM", "DVER", "ITEM"})
        expect.push_back(t);
    expect.push_back("SMRT");
    expect.push_back("SAVEF");
    // The first 60 frames (44,100 audio frames) have no key frame; the
    // 61st starts with a delta.
    for (int k = 0; k < 60; ++k) {
        expect.push_back("SEED");
        expect.push_back("INPT");
    }
    expect.push_back("SAVEd");
    expect.push_back("SEED");
    expect.push_back("INPT");
    EXPECT_EQ(tags, expect);
}

// A new file is announced once its head and first key frame are on the
// disk, before any frame is recorded (a crash from then on leaves a file the
// library can list), and again at its end.
TEST_F(RecordView, ANewFileIsAnnouncedOnceItsHeadIsOnTheDisk)
{
    QSignalSpy finished(view.get(), &QFrontend::finishRecord);
    const QString file = dir.filePath("s.recplay");
    std::vector<QString> started;
    std::vector<std::string> onDisk;
    QObject::connect(view.get(), &QFrontend::startRecord, view.get(), [&](const QString &name) {
        started.push_back(name);
        onDisk = tagsOf(name, keyFrameLength());
        EXPECT_EQ(finished.count(), 0);
    });
    view->recStart(file);
    ASSERT_EQ(started, std::vector<QString>{file});
    ASSERT_FALSE(onDisk.empty());
    EXPECT_EQ(onDisk.front(), "RECR");
    EXPECT_EQ(onDisk.back(), "SAVEF");
    frame();
    view->recStart(QString());
    EXPECT_EQ(started.size(), 1u);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), file);
}

TEST_F(RecordView, StartingAgainAnnouncesTheFirstFile)
{
    QSignalSpy finished(view.get(), &QFrontend::finishRecord);
    QSignalSpy failed(view.get(), &QFrontend::signal_recordFailed);
    const QString first = dir.filePath("1.recplay"), second = dir.filePath("2.recplay");
    view->recStart(first);
    frame();
    view->recStart(second);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), first);
    frame();
    view->recStart(QString());
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(1).at(0).toString(), second);
    EXPECT_EQ(tagsOf(first, keyFrameLength()).back(), "INPT");
    EXPECT_EQ(tagsOf(second, keyFrameLength()).front(), "RECR");
    EXPECT_EQ(failed.count(), 0);
}

// The diagnostic reads the file so far from its start; the recording then
// goes on at the end of the file.
TEST_F(RecordView, VerifyListsTheChunksAndRecordingGoesOn)
{
    const QString file = dir.filePath("v.recplay");
    view->keyFrameSeconds = 0;
    view->recStart(file);
    frame();
    frame();
    view->recStream->pause(); // the write ring drained into the file
    std::vector<std::string> expect;
    for (const std::string &t : tagsOf(file, 0))
        expect.push_back("Chunk " + t.substr(0, 4));
    {
        LogCatcher log;
        view->recVerify();
        EXPECT_EQ(log.lines, expect);
    }
    frame();
    // A key frame of another length, a good chunk after it, then a chunk
    // head cut short.
    view->recStream->pause();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    const AData odd = packedRecordingChunk(kTagSave, 0, 7, AData("0123456789", 10), 4);
    const AData seed = plainRecordingChunk(kTagSeed, AString(), AData("abcd", 4));
    f.write(reinterpret_cast<const char *>(odd.constData()), odd.length());
    f.write(reinterpret_cast<const char *>(seed.constData()), seed.length());
    f.write("SAVE\6\0\0", 8);
    f.close();
    {
        LogCatcher log;
        view->recVerify();
        ASSERT_GE(log.lines.size(), 4u);
        const std::vector<std::string> tail(log.lines.end() - 4, log.lines.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"Chunk INPT", "Decompress fail!", "Chunk SEED", "Fail!"}));
    }
    // Not recording: nothing to read.
    view->recStart(QString());
    LogCatcher log;
    view->recVerify();
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(RecordView, ChangedBlockSizeStopsTheRecording)
{
    QSignalSpy finished(view.get(), &QFrontend::finishRecord);
    QSignalSpy failed(view.get(), &QFrontend::signal_recordFailed);
    view->keyFrameSeconds = 0;
    view->recStart(dir.filePath("c.recplay"));
    frame();
    machine.video->add("vram", 300);
    LogCatcher log;
    view->recTick();
    EXPECT_EQ(view->recStream, nullptr);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(log.hasPrefix("Warning::> "));
}

// A file that cannot be written is told once, with the reason in the
// user's words, and nothing is announced; a recording started and stopped
// at once is.  A link planted at the new file's name is refused, never
// written through.
TEST_F(RecordView, AFileThatCannotBeWrittenIsToldOnce)
{
    QSignalSpy started(view.get(), &QFrontend::startRecord);
    QSignalSpy finished(view.get(), &QFrontend::finishRecord);
    QSignalSpy failed(view.get(), &QFrontend::signal_recordFailed);
    const QString longName = dir.filePath(QString(250, QLatin1Char('a')) +
                                          QStringLiteral("@Tue December 15 2026 10-00-00-000.recplay"));
    struct Case
    {
        const char *what;
        QString file;
        QString reason; // empty: any
        rlim_t limit = 0; // the file-size limit while it starts (0: none)
    };
    const QString victim = plantLinks(dir.path(), QStringLiteral("planted.recplay"));
    ASSERT_FALSE(victim.isEmpty());
    std::vector<Case> cases = {
        {"no such folder", dir.filePath("no/such/folder/x.recplay"),
         QString::fromUtf8("нет папки, в которой он должен лежать")},
        {"name too long", longName, QString::fromUtf8("слишком длинное имя файла")},
        {"a link loop in the path", dir.filePath("loop/x.recplay"),
         QString::fromUtf8("в его пути слишком много символических ссылок")},
        {"a link at the name", dir.filePath("planted.recplay"), QString()},
        {"a folder", dir.path(), QString()},
        {"the file-size limit", dir.filePath("big.recplay"),
         QString::fromUtf8("файл больше, чем этому процессу разрешено записывать"), 64},
    };
    // The super-user writes into read-only folders.
    const QString readOnly = dir.filePath("read-only");
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (geteuid() != 0)
        cases.push_back({"read-only folder", readOnly + "/x.recplay", QString::fromUtf8("нет прав на запись")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPrompt prompts;
        machine.options.clear();
        failed.clear();
        const bool stood = QFileInfo::exists(c.file) || QFileInfo(c.file).isSymLink();
        if (c.limit) {
            FileSizeLimit limit(c.limit);
            view->recStart(c.file);
        } else {
            view->recStart(c.file);
        }
        EXPECT_EQ(view->recStream, nullptr);
        EXPECT_EQ(failed.count(), 1);
        // What a refused start made is taken back; what stood there stays.
        EXPECT_EQ(QFileInfo::exists(c.file) || QFileInfo(c.file).isSymLink(), stood);
        EXPECT_EQ(machine.options[2], 1); // the forced option is back at once
        frame();
        view->recStart(QString());
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts.calls.size(), 1);
        EXPECT_EQ(prompts.calls[0].kind, ScriptedPrompt::Warning);
        EXPECT_EQ(prompts.calls[0].caption, QStringLiteral("Видеозапись"));
        const QString text = prompts.calls[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Запись не начата: не удалось записать файл ") + c.file + " ("))
            << text.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(text.endsWith(" (" + c.reason + ").")) << text.toStdString();
        }
    }
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    EXPECT_EQ(failed.count(), 1) << "the stops after a refusal say nothing";
    const QString empty = dir.filePath("empty.recplay");
    view->recStart(empty);
    view->recStart(QString());
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), empty);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), empty);
}

// A file that stops taking bytes in the middle of a recording (here the
// process's file size limit) ends the recording at the next frame: told
// once, announced, the forced option back.
TEST_F(RecordView, AFileThatFailsPartWayEndsTheRecording)
{
    QSignalSpy finished(view.get(), &QFrontend::finishRecord);
    QSignalSpy failed(view.get(), &QFrontend::signal_recordFailed);
    const QString file = dir.filePath("cut.recplay");
    view->keyFrameSeconds = 0;
    view->recStart(file);
    ASSERT_NE(view->recStream, nullptr);
    ScriptedPrompt prompts;
    {
        FileSizeLimit limit(rlim_t(QFileInfo(file).size() + 100));
        machine.options.clear();
        // The file thread may meet the limit while these frames run (the
        // next frame then ends the recording) or only when it is paused below.
        for (int k = 0; k < 20 && view->recStream; ++k)
            frame();
        if (view->recStream)
            view->recStream->pause(); // every byte has met the file
    }
    view->recTick();
    EXPECT_EQ(view->recStream, nullptr);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(machine.options[2], 1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), file);
    for (int k = 0; k < 3; ++k)
        frame();
    view->recStart(QString());
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.calls.size(), 1);
    EXPECT_EQ(prompts.calls[0].text, QString::fromUtf8("Запись прервана: не удалось записать файл ") + file +
                                         QString::fromUtf8(" (файл больше, чем этому процессу разрешено записывать)."));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(failed.count(), 1);
}

// Records `frames` frames of a pad pattern at a key frame a second, keeping
// the machine's blocks before each frame, then replays on a fresh machine.
class ReplayView : public RecordView
{
protected:
    // kept[k]: the machine as frame k starts (its key frame, if it has one);
    // kept[0] is the state at the start of the recording.
    std::vector<std::vector<std::vector<uint8_t>>> kept;
    std::vector<uint32_t> seeds;
    QString file;

    void recordTake(int frames)
    {
        file = dir.filePath("take.recplay");
        view->keyFrameSeconds = 1;
        view->recStart(file);
        kept.push_back(machine.snapshot());
        for (int k = 0; k < frames; ++k) {
            machine.step(k);
            if (k)
                kept.push_back(machine.snapshot());
            view->inputs.resize(1);
            view->inputs[0].type = 0;
            view->inputs[0].values[k % 3].state = k & 1;
            view->recTick();
            seeds.push_back(view->xGetRandomSeed());
            view->xGetInputData();
            for (int i = 0; i < 735; ++i)
                view->countTick();
        }
        view->recStart(QString());
        view->releasePlatform();
    }
};

TEST_F(ReplayView, ReplaysSeedsInputAndSeeks)
{
    recordTake(200);
    RecMachine fresh;
    view->setPlatform(&fresh);
    if (!view->playBar)
        view->createPlayBar();
    QSignalSpy off(view.get(), &QFrontend::powerOff);
    ASSERT_TRUE(view->recPlay(file));
    EXPECT_EQ(fresh.options[1], 2); // the recorded value
    EXPECT_EQ(view->recFrames.length(), 4); // head, then at 1, 2 and 3 s
    EXPECT_EQ(view->playBar->total, 3);
    LogCatcher log;
    for (int k = 0; k < 200; ++k) {
        view->recTick();
        EXPECT_EQ(view->xGetRandomSeed(), seeds[size_t(k)]) << k;
        ATArray<feInputData> *in = view->xGetInputData();
        ASSERT_EQ(in->length(), 1);
        EXPECT_EQ(in->at(0).values.valueAt(in->at(0).values.indexOf(k % 3)).state, k & 1) << k;
        for (int i = 0; i < 735; ++i)
            view->countTick();
    }
    EXPECT_EQ(off.count(), 0);
    EXPECT_EQ(log.countOf("Chunk read fail!"), 0);
    view->xGetInputData(); // past the end: logged as a head that could not be read, no damage
    EXPECT_EQ(off.count(), 1);
    EXPECT_EQ(log.countOf("Chunk read fail!"), 1);
    EXPECT_TRUE(view->playFault.isEmpty());
    EXPECT_EQ(view->playStream, nullptr);
    view->xGetInputData();
    EXPECT_EQ(off.count(), 1);
    for (const std::string &l : log.lines)
        EXPECT_EQ(l.find("Recovered record not equal"), std::string::npos) << l;
    view->releasePlatform();
}

// The machine's first requests after the head meet a damaged stream: the
// replay ends at once and the window is asked to power off exactly once.
TEST_F(ReplayView, DamagedStreamEndsThePlaybackOnce)
{
    recordTake(3);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    // Chunk boundaries from the heads' totals; the first "SEED" follows the
    // first "SAVE".
    std::vector<std::pair<int, int>> chunks;
    for (int at = 0; at + 16 <= original.size();) {
        uint32_t total = 0;
        std::memcpy(&total, original.constData() + at + 12, 4);
        chunks.emplace_back(at, int(total));
        at += int(total);
    }
    size_t seed = 0;
    while (seed < chunks.size() && original.mid(chunks[seed].first, 4) != "SEED")
        ++seed;
    ASSERT_LT(seed + 1, chunks.size());
    const auto input = chunks[seed + 1];
    ASSERT_EQ(original.mid(input.first, 4), QByteArray("INPT"));

    ATArray<feInputData> pads;
    feInputData pad;
    pad.values.insert(1, feInputValue{0, 1});
    pads.append(pad);
    AData shortPayload = encodeRecordingInput(pads, 0);
    shortPayload.resize(shortPayload.length() - 6);
    const AData shortInput = packedRecordingChunk(kTagInpt, 0, 0, shortPayload, kRecordingInputWindow);
    auto withInput = [&](const QByteArray &replacement) {
        QByteArray b = original;
        b.replace(input.first, input.second, replacement);
        return b;
    };
    QByteArray totalZero = original;
    std::memset(totalZero.data() + input.first + 12, 0, 4);

    const struct
    {
        const char *what;
        QByteArray bytes;
        bool seedFirst;     // the machine asks for its seed before its input
        const char *logged; // the part that could not be read (none: a chunk of the wrong kind)
    } cases[] = {
        {"a seed where input is asked", original, false, nullptr},
        {"input shorter than its counts", withInput(QByteArray(reinterpret_cast<const char *>(shortInput.constData()),
                                                               shortInput.length())),
         true, nullptr},
        {"a total of 0", totalZero, true, "Chunk read fail!"},
        {"input cut inside its body", original.left(input.first + 18), true, "Packed Data read fail!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        RecMachine fresh;
        view->setPlatform(&fresh);
        QSignalSpy off(view.get(), &QFrontend::powerOff);
        ASSERT_TRUE(view->recPlay(file));
        if (c.seedFirst) {
            EXPECT_EQ(view->xGetRandomSeed(), seeds[0]);
        }
        LogCatcher log;
        view->xGetInputData();
        EXPECT_EQ(off.count(), 1);
        EXPECT_EQ(view->playStream, nullptr);
        // Damage is told, apart from a clean end.
        EXPECT_TRUE(view->playFault.startsWith(QStringLiteral("Видеозапись повреждена"))) << view->playFault.toStdString();
        view->playFault.clear();
        for (const char *line : {"Chunk read fail!", "Packed Data read fail!", "Data read fail!"})
            EXPECT_EQ(log.countOf(line), c.logged && std::strcmp(line, c.logged) == 0 ? 1 : 0) << line;
        view->xGetInputData();
        view->xGetRandomSeed();
        EXPECT_EQ(off.count(), 1);
        view->releasePlatform();
    }
}

// A recording that does not open is refused with the file and why, not
// taken for a damaged one.
TEST_F(ReplayView, AFileThatDoesNotOpenIsToldWithItsReason)
{
    recordTake(3);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.recplay")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere.recplay")),
                            dir.filePath(QStringLiteral("dangling.recplay"))));
    const struct
    {
        QString file;
        QString reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("gone.recplay")), QStringLiteral("файла нет")},
        {dir.filePath(QStringLiteral("none/gone.recplay")), QStringLiteral("нет папки, в которой он должен лежать")},
        {dir.filePath(QStringLiteral("dangling.recplay")),
         QStringLiteral("на его месте символическая ссылка на несуществующий путь ") +
             dir.filePath(QStringLiteral("nowhere.recplay"))},
        {dir.filePath(QStringLiteral("folder.recplay")), QStringLiteral("на его месте папка")},
    };
    for (const auto &c : cases) {
        RecMachine fresh;
        view->setPlatform(&fresh);
        EXPECT_FALSE(view->recPlay(c.file));
        EXPECT_EQ(view->playFault, QStringLiteral("Видеозапись %1 не открывается: %2.").arg(c.file, c.reason));
        EXPECT_EQ(view->playStream, nullptr);
        view->playFault.clear();
        view->releasePlatform();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.recplay"))));
}

// A recording that may be read but not written (a read-only file; the
// super-user writes it all the same) plays.
TEST_F(ReplayView, AReadOnlyRecordingPlays)
{
    recordTake(10);
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    RecMachine fresh;
    view->setPlatform(&fresh);
    ASSERT_TRUE(view->recPlay(file));
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(view->xGetRandomSeed(), seeds[size_t(k)]) << k;
        view->xGetInputData();
    }
    EXPECT_NE(view->playStream, nullptr);
    view->recStart(QString());
    view->releasePlatform();
}

TEST_F(ReplayView, PausedBarRestoresKeyFrames)
{
    recordTake(200);
    RecMachine fresh;
    view->setPlatform(&fresh);
    if (!view->playBar)
        view->createPlayBar();
    ASSERT_TRUE(view->recPlay(file));
    EXPECT_EQ(fresh.snapshot(), kept[0]);
    view->recPause(true);
    // Key frames were written before frames 0, 60, 120 and 180.
    const struct { int at; size_t frame; } cases[] = {{2, 120}, {0, 0}, {3, 180}, {99, 180}, {1, 60}};
    for (const auto &c : cases) {
        view->playBar->position = c.at;
        ASSERT_TRUE(view->recMoveToFrame(view->playStream)) << c.at;
        EXPECT_EQ(fresh.snapshot(), kept[c.frame]) << c.at;
        EXPECT_EQ(view->sampleTick, uint32_t(735 * c.frame)) << c.at;
    }
    // Replay goes on from frame 60 with the recorded seeds.
    view->recPause(false);
    view->recTick();
    EXPECT_EQ(view->xGetRandomSeed(), seeds[60]);
    view->recStart(QString());
    view->releasePlatform();
}

TEST_F(ReplayView, RefusalsLeaveTheMachineAlone)
{
    recordTake(10);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[16] = '3'; // "RECR" "2.1" -> "3.1"
    f.seek(0);
    f.write(bytes);
    f.close();
    RecMachine fresh;
    view->setPlatform(&fresh);
    fresh.options.clear();
    const auto before = fresh.snapshot();
    LogCatcher log;
    EXPECT_FALSE(view->recPlay(file));
    EXPECT_EQ(view->playStream, nullptr);
    EXPECT_EQ(fresh.snapshot(), before);
    EXPECT_TRUE(fresh.options.empty());
    EXPECT_EQ(log.lines.size(), 1u);
    view->audioFormat.rate = 0;
    EXPECT_FALSE(view->recPlay(file));
    EXPECT_EQ(view->playStream, nullptr);
    view->audioFormat.rate = 44100;
    view->releasePlatform();
}

TEST_F(ReplayView, PointerOnThePausedBarSeeks)
{
    recordTake(200);
    RecMachine fresh;
    view->setPlatform(&fresh);
    view->resize(660, 400);
    if (!view->playBar)
        view->createPlayBar();
    view->layoutPlayBar();
    ASSERT_TRUE(view->recPlay(file));
    auto xFor = [&](int seconds) {
        for (int x = view->playBar->x; x < view->playBar->x + view->playBar->w; ++x)
            if (view->playBar->positionAt(x) == seconds)
                return x;
        return -1;
    };
    const int y = view->playBar->y + view->playBar->h / 2;
    // Not paused: the bar takes nothing.
    EXPECT_FALSE(view->playBarMouse(QPoint(xFor(2), y), Qt::LeftButton, 0));
    view->recPause(true);
    EXPECT_TRUE(view->playBarMouse(QPoint(xFor(2), y), Qt::LeftButton, 0));
    EXPECT_EQ(fresh.snapshot(), kept[120]);
    // A drag leaves the bar and comes back further on.
    view->playBarMouse(QPoint(xFor(3), y + 200), Qt::LeftButton, 2);
    EXPECT_TRUE(view->playBarMouse(QPoint(xFor(3), y), Qt::LeftButton, 2));
    EXPECT_EQ(fresh.snapshot(), kept[180]);
    view->playBarMouse(QPoint(xFor(1), y), Qt::LeftButton, 2);
    view->playBarMouse(QPoint(xFor(1), y), Qt::NoButton, 1);
    EXPECT_EQ(fresh.snapshot(), kept[60]);
    EXPECT_EQ(ggPlayBar::timeText(3), AString("00:00:03"));
    EXPECT_EQ(ggPlayBar::timeText(360000), AString("100:00:00"));
    view->recStart(QString());
    view->releasePlatform();
}

TEST_F(ReplayView, RecordDuringReplayContinuesOrStartsAnew)
{
    // The letter before "текущей" is the Latin c (0x63), as in the stored
    // translation tables that have this text as their key.
    const char question[] = "Вы хотите продолжить запись \x63 текущей позиции в проигрываемый файл?";
    ASSERT_EQ(QString::fromUtf8(question).at(28), QChar(0x63));
    recordTake(130);
    const int length = keyFrameLength();
    {
        RecMachine fresh;
        view->setPlatform(&fresh);
        if (!view->playBar)
            view->createPlayBar();
        ASSERT_TRUE(view->recPlay(file));
        ScriptedPrompt answers;
        answers.questionAnswers.append(true);
        QSignalSpy started(view.get(), &QFrontend::startRecord);
        QSignalSpy finished(view.get(), &QFrontend::finishRecord);
        view->recStart(dir.filePath("unused.recplay"));
        EXPECT_EQ(started.count(), 0) << "the played file is listed already";
        ASSERT_EQ(answers.count(ScriptedPrompt::Question), 1);
        EXPECT_EQ(answers.calls.at(0).text, QStringLiteral("Начать запись\n") + QString::fromUtf8(question));
        ASSERT_NE(view->recStream, nullptr);
        EXPECT_EQ(view->playStream, nullptr);
        EXPECT_EQ(fresh.snapshot(), kept[0]);
        view->recTick();
        view->xGetRandomSeed();
        view->recStart(QString());
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toString(), file); // the played file went on
        EXPECT_FALSE(QFile::exists(dir.filePath("unused.recplay")));
        const auto tags = tagsOf(file, length);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), std::string("RECR")), 1);
        // Cut right after the first key frame, then the new seed.
        const auto first = std::find(tags.begin(), tags.end(), std::string("SAVEF"));
        ASSERT_NE(first, tags.end());
        EXPECT_EQ(std::vector<std::string>(first, tags.end()),
                  (std::vector<std::string>{"SAVEF", "SEED"}));
        view->releasePlatform();
    }
    {
        RecMachine fresh;
        view->setPlatform(&fresh);
        ASSERT_TRUE(view->recPlay(file));
        ScriptedPrompt answers; // no answer: No
        // The question's texts go through the user's translation table.
        addTranslation(AString("Начать запись"), AString("Start recording"));
        addTranslation(AString(question), AString("Continue the played file?"));
        const QString other = dir.filePath("new.recplay");
        QSignalSpy started(view.get(), &QFrontend::startRecord);
        view->recStart(other);
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started.at(0).at(0).toString(), other);
        ASSERT_EQ(answers.calls.size(), 1);
        EXPECT_EQ(answers.calls.at(0).text, QStringLiteral("Start recording\nContinue the played file?"));
        addTranslation(AString("Начать запись"), AString());
        addTranslation(AString(question), AString());
        EXPECT_EQ(view->playStream, nullptr);
        view->recStart(QString());
        EXPECT_EQ(tagsOf(other, length).front(), "RECR");
        view->releasePlatform();
    }
}

TEST_F(ReplayView, PausedRecordingCutsOnlyAfterAMove)
{
    file = dir.filePath("live.recplay");
    view->keyFrameSeconds = 1;
    if (!view->playBar)
        view->createPlayBar();
    view->recStart(file);
    auto run = [&](int frames) {
        for (int k = 0; k < frames; ++k) {
            machine.step(k);
            view->recTick();
            view->xGetRandomSeed();
            view->xGetInputData();
            for (int i = 0; i < 735; ++i)
                view->countTick();
        }
    };
    run(130);
    // Pause and resume without a move: the file stays as it was.
    view->recPause(true);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    EXPECT_EQ(view->playBar->position, view->playBar->total);
    view->recPause(false);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // Pause, move back to 1 s, resume: cut after that key frame, then go on.
    run(5);
    view->recPause(true);
    view->playBar->position = 1;
    ASSERT_TRUE(view->recMoveToFrame(view->recStream));
    const uint32_t tickAtMove = view->sampleTick;
    EXPECT_EQ(tickAtMove, 44100u);
    view->recPause(false);
    run(61);
    view->recStart(QString());
    const auto tags = tagsOf(file, keyFrameLength());
    EXPECT_EQ(std::count(tags.begin(), tags.end(), std::string("SAVEF")), 1);
    // Head key frame, the one at 1 s, then one more after 61 frames.
    EXPECT_EQ(std::count(tags.begin(), tags.end(), std::string("SAVEd")), 2);
    EXPECT_EQ(tags.back(), "INPT");
}

} // namespace
