// Recording: the view's side of a ".recplay" file.  The chunks come from a
// recordingWriter over the file thread; this file decides when they are
// written (the machine's seed and input calls, the frame tick) and starts and
// ends the file.  A new recording's file is made new, never through a link
// planted at its name.  A file the thread cannot write ends the recording
// and is told to the user with the reason in the user's words.  The view's packBuffer holds
// the packed body of every chunk written or read.
#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>

#include "afile.h"
#include "atranslation.h"
#include "dumpadapter.h"
#include "ggplaybar.h"
#include "prompt.h"
#include "dumpsignature.h"
#include "qfrontend.h"
#include "recorder.h"
#include "streamer.h"
#include "work_folder.h"

namespace {

// Hands the writer's bytes to the file thread.
class streamerSink : public recordingSink
{
public:
    explicit streamerSink(Streamer *stream) : stream(stream) {}
    void write(const void *data, int length) override { stream->write(data, length); }
    Streamer *stream;
};

// Reads a recording through the file thread.
class streamerSource : public recordingSeekSource
{
public:
    explicit streamerSource(Streamer *stream) : stream(stream) {}
    int32_t read(void *buffer, int32_t count) override { return stream->read(buffer, count); }
    bool seekTo(int64_t position) override
    {
        stream->seek(position);
        return true;
    }
    Streamer *stream;
};

// Reads chunk heads of a file of its own (the index).
class qfileSource : public recordingSource
{
public:
    explicit qfileSource(QFile *file) : file(file) {}
    int32_t read(void *buffer, int32_t count) override
    {
        return int32_t(file->read(static_cast<char *>(buffer), count));
    }
    int64_t remaining() override { return file->size() - file->pos(); }
    bool skip(int64_t count) override
    {
        if (count <= 0 || count > remaining())
            return false;
        return file->seek(file->pos() + count);
    }
    QFile *file;
};

// Counts the bytes of the chunk being read and keeps its head, so that a key
// frame of another length (its body fully read) can be told from a break.
class chunkWatchSource : public recordingSource
{
public:
    explicit chunkWatchSource(recordingSource &inner) : inner(inner) {}
    int32_t read(void *buffer, int32_t count) override
    {
        const int32_t got = inner.read(buffer, count);
        if (got == saveStateChunk::kSize && taken == 0)
            head = saveStateChunk::load(static_cast<const uint8_t *>(buffer));
        if (got > 0)
            taken += got;
        return got;
    }
    void next()
    {
        taken = 0;
        head = saveStateChunk();
    }
    recordingSource &inner;
    saveStateChunk head;
    int64_t taken = 0;
};

QString tagText(uint32_t tag)
{
    const char t[4] = {char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24)};
    return QString::fromLatin1(t, 4);
}

constexpr int kRecordWriteRing = 4194304;
constexpr int kRecordReadRing = 65535;
constexpr int kPlayRing = 4194304;

// Stops and joins the file thread; the system's reason when its file
// failed, else empty.  refused: a recording that never started takes back
// the file it made.
QString closeStream(Streamer *stream, bool refused = false)
{
    stream->stop();
    stream->wait();
    QString why;
    if (stream->failed()) {
        why = stream->failure();
        qWarning().noquote() << "Warning::> recording file failed:" << stream->name() << why;
    }
    if (refused && stream->removeCreated())
        qDebug().noquote() << "...Recording not started, its file removed:" << stream->name();
    delete stream;
    return why;
}

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

} // namespace

void QFrontend::tellRecordFault(const QString &text)
{
    tellLater(tr8("Видеозапись"), text);
}

bool QFrontend::endRecording(bool announce)
{
    qDebug().noquote() << "...Stop record";
    const QString file = recStream->name();
    const QString why = closeStream(recStream, !announce);
    recStream = nullptr;
    delete recWriter;
    delete recSink;
    recWriter = nullptr;
    recSink = nullptr;
    if (!why.isEmpty())
        tellRecordFault(tr8(announce ? "Запись прервана: не удалось записать файл %1 (%2)."
                                     : "Запись не начата: не удалось записать файл %1 (%2).")
                            .arg(QDir::toNativeSeparators(file), why));
    if (announce)
        emit finishRecord(file);
    return !why.isEmpty();
}

void QFrontend::recStart(const QString &name)
{
    // A recording that ends for a failure and none after it: "Запись" goes off.
    const bool cut = recStream && endRecording(true);
    if (name.isEmpty()) {
        if (playStream) {
            closeStream(playStream);
            playStream = nullptr;
        }
        applyOptions();
        if (cut)
            emit signal_recordFailed();
        return;
    }
    if (!workFolderWritable()) {
        if (platform)
            tellRecordFault(tr8("Запись не ведётся.") + QLatin1Char(' ') + workFolderRefusal());
        if (cut || platform)
            emit signal_recordFailed();
        return;
    }
    if (playStream) {
        // The "c" before "текущей" is a Latin letter: stored translation
        // tables have this text, as it is, for their key.
        const bool asked = platform != nullptr;
        const bool goOn =
            asked && prompt::question(nullptr, translate(AString("Начать запись")).toQString(),
                                      translate(AString("Вы хотите продолжить запись c текущей позиции в проигрываемый файл?"))
                                          .toQString());
        if (asked && !goOn && prompt::quitPending()) {
            // Closed by a termination signal's quit, not answered: the
            // replay goes on as it was and nothing is recorded.
            emit signal_recordFailed();
            return;
        }
        if (goOn) {
            // The played file goes on from the key frame under the bar.
            recStream = playStream;
            playStream = nullptr;
            recSink = new streamerSink(recStream);
            recWriter = new recordingWriter(recSink, &packBuffer);
            recWriter->recDevices = playHead.recDevices;
            recWriter->recState[0].resize(playHead.keyFrameLength);
            recWriter->recState[1].resize(playHead.keyFrameLength);
            recWriter->sampleRate = uint32_t(audioFormat.rate);
            if (recMoveToFrame(recStream)) {
                recStream->truncate();
                return;
            }
            closeStream(recStream);
            recStream = nullptr;
            delete recWriter;
            delete recSink;
            recWriter = nullptr;
            recSink = nullptr;
        } else {
            recStopPlay();
        }
    }
    if (!platform) {
        if (cut)
            emit signal_recordFailed();
        return;
    }

    qDebug().noquote() << "...Start record: \"" + name + "\"";
    // A new file: a link or anything else already at its name is refused.
    recStream = new Streamer(name, kRecordWriteRing, kRecordReadRing, Streamer::CreateNew);
    recStream->start(QThread::InheritPriority);
    recSink = new streamerSink(recStream);
    recWriter = new recordingWriter(recSink, &packBuffer);

    recordingHead head;
    head.machineName = platform->name;
    head.formatVersion = platform->formatVersion();
    const QByteArray time = QDateTime::currentDateTimeUtc().toString(Qt::TextDate).toUtf8();
    head.timeText = AData(time.constData(), time.size());
    const QImage picture = grabScreen(true);
    if (!picture.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        head.picture = AData(png.constData(), png.size());
    }
    // One signature per slot name; a later slot of the same name wins.
    QHash<QString, AData> signatures;
    for (int32_t i = 0; i < platformInfo.media.length(); ++i) {
        const MediaSlotInfo &slot = platformInfo.media.at(i);
        dumpAdapter *adapter = mediaAdapters.value(i, nullptr);
        if ((slot.kind == MediaSlotInfo::Disc || slot.kind == MediaSlotInfo::Rom) && adapter)
            signatures.insert(QString::fromUtf8(slot.name.constData(), slot.name.length()),
                              adapter->signature().pack());
    }
    for (auto it = signatures.cbegin(); it != signatures.cend(); ++it) {
        const QByteArray slotName = it.key().toUtf8();
        head.signatureSlots.append(AString(slotName.constData(), slotName.size()));
        head.signatures.append(it.value());
    }
    head.sampleRate = uint32_t(audioFormat.rate);
    sampleTick = 0;
    recWriter->writeHead(platform, head, platformInfo, optionValues);
    // The head reaches the file now: a file that cannot be written is told
    // at the start, not after the game.
    recStream->pause();
    if (recStream->failed()) {
        endRecording(false);
        applyOptions();
        emit signal_recordFailed();
        return;
    }
    // Listed from here on: a crash leaves the file found and playable up to
    // where it was cut.
    emit startRecord(recStream->name());
}

void QFrontend::recTick()
{
    if (recStream && recStream->failed()) {
        recStart(QString());
        return;
    }
    if (!recWriter || !platform || !recWriter->keyFrameDue(sampleTick, keyFrameSeconds))
        return;
    if (!recWriter->keyFrame(platform, keyFrameSeconds, sampleTick)) {
        qWarning().noquote() << "Warning::> the machine's state layout changed; recording stopped";
        endRecording(true);
        applyOptions();
        emit signal_recordFailed();
    }
}

void QFrontend::countTick()
{
    ++sampleTick;
}

ATArray<feInputData> *QFrontend::xGetInputData()
{
    if (recWriter && platform)
        recWriter->writeInput(inputs, platform->tickCounter, sampleTick);
    if (!playStream)
        return &inputs;
    recordingChunk chunk;
    recordingReadResult r;
    while ((r = getChunk(playStream, chunk)) == recordingChunkRead) {
        if (chunk.head.tag == kTagSave) {
            passKeyFrame();
            continue;
        }
        uint32_t machineTick = 0;
        if (chunk.head.tag != kTagInpt || !decodeRecordingInput(chunk.payload, playInput, machineTick)) {
            playDamaged();
            break;
        }
        if (platform && machineTick != platform->tickCounter)
            qDebug().noquote() << "----- Desynk system tick!!!" << machineTick << platform->tickCounter;
        if (chunk.tick() != sampleTick)
            qDebug().noquote() << "----- Desynk sample count!!!" << chunk.tick() << sampleTick;
        return &playInput;
    }
    if (r != recordingChunkRead && r != recordingEnd)
        playDamaged();
    recStopPlayAndPowerOff();
    return &inputs;
}

uint32_t QFrontend::xGetRandomSeed()
{
    const uint32_t seed = hostRandom();
    if (recWriter)
        recWriter->writeSeed(seed);
    if (!playStream)
        return seed;
    recordingChunk chunk;
    recordingReadResult r;
    while ((r = getChunk(playStream, chunk)) == recordingChunkRead) {
        if (chunk.head.tag == kTagSave) {
            passKeyFrame();
            continue;
        }
        if (chunk.head.tag != kTagSeed || chunk.packed() || chunk.payload.length() != 4) {
            playDamaged();
            break;
        }
        const uint8_t *p = chunk.payload.constData();
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    if (r != recordingChunkRead && r != recordingEnd)
        playDamaged();
    recStopPlayAndPowerOff();
    return seed;
}

recordingReadResult QFrontend::getChunk(Streamer *stream, recordingChunk &chunk)
{
    streamerSource source(stream);
    const char *failLine = nullptr;
    const recordingReadResult r =
        readRecordingChunk(source, chunk, playHead.keyFrameLength, &failLine, &packBuffer);
    if (r != recordingChunkRead)
        qDebug().noquote() << (failLine ? failLine : "Chunk read fail!");
    return r;
}

void QFrontend::playDamaged()
{
    // Where the replay stopped: the audio time played so far.
    const uint32_t rate = audioFormat.rate > 0 ? uint32_t(audioFormat.rate) : 0;
    const uint32_t seconds = rate ? sampleTick / rate : 0;
    playFault = translate(AString("Видеозапись повреждена: воспроизведение остановлено на %1-й секунде."))
                    .toQString()
                    .arg(seconds);
}

void QFrontend::passKeyFrame()
{
    // A file changed while it plays may hold more key frames than indexed.
    if (recFrameIndex + 1 < recFrames.length())
        ++recFrameIndex;
    if (playBar && recFrameIndex < recFrames.length())
        playBar->position = int(recFrames.at(recFrameIndex).seconds);
}

bool QFrontend::recPlay(const QString &file)
{
    if (!platform || audioFormat.rate <= 0) {
        qDebug().noquote() << "Replay refused: no running machine with sound";
        return false;
    }
    playStream = new Streamer(file, kPlayRing, kPlayRing);
    playStream->start(QThread::InheritPriority);
    playStream->seek(0);
    recFrameIndex = 0;
    streamerSource source(playStream);
    recordingHeadFault fault;
    playFault.clear();
    if (!readRecordingHead(source, platform, platformInfo, playHead, fault, &packBuffer)) {
        qDebug().noquote() << "Replay refused:" << recordingHeadFaultLine(fault).toQString() << file;
        // A file that does not open (gone, say) is not a damaged one.
        if (playStream->failed())
            playFault = tr8("Видеозапись %1 не открывается: %2.")
                            .arg(QDir::toNativeSeparators(file),
                                 fileErrorText(playStream->failureError(), AString(file), FileUse::Read)
                                     .toQString());
        else
            playFault = tr8("Видеозапись не подходит к машине или повреждена: %1.")
                            .arg(recordingHeadFaultText(fault, platformInfo));
        recStopPlay();
        return false;
    }
    for (int32_t i = 0; i < platformInfo.options.length(); ++i) {
        const OptionInfo &o = platformInfo.options.at(i);
        if (o.flags & OptionInfo::Recorded)
            platform->setOption(i, playHead.options.valueAt(playHead.options.indexOf(o.name)));
        else if (o.flags & OptionInfo::ForcedOff)
            platform->setOption(i, 0);
    }
    recReadIndex(file);
    if (!recMoveToFrame(playStream)) {
        qDebug().noquote() << "Replay refused: the first key frame does not restore" << file;
        playFault = translate(AString("Видеозапись повреждена: первый ключевой кадр не восстанавливается.")).toQString();
        recStopPlay();
        applyOptions();
        return false;
    }
    return true;
}

void QFrontend::recReadIndex(const QString &file)
{
    QFile f(file);
    uint32_t seconds = 0;
    if (f.open(QIODevice::ReadOnly)) {
        qfileSource source(&f);
        recFrames = indexRecording(source, uint32_t(audioFormat.rate > 0 ? audioFormat.rate : 0),
                                   seconds);
    } else {
        recFrames.clear();
    }
    if (playBar) {
        playBar->total = int(seconds);
        playBar->position = recStream ? int(seconds) : 0;
    }
}

bool QFrontend::recMoveToFrame(Streamer *stream)
{
    if (!platform || !stream)
        return false;
    const bool recording = stream == recStream && recWriter;
    const ATArray<recDeviceItem> &devices = recording ? recWriter->recDevices : playHead.recDevices;
    const int length = recording ? recWriter->recState[0].length() : playHead.keyFrameLength;
    const int chosen = chooseKeyFrame(recFrames, uint32_t(playBar ? std::max(playBar->position, 0) : 0));
    if (chosen < 0)
        return false;
    streamerSource source(stream);
    AData buffer;
    int deltas = 0;
    if (!rebuildKeyFrame(source, recFrames, chosen, length, buffer, deltas, &packBuffer))
        return false;
    ATArray<AString> mismatches;
    if (!restoreKeyFrame(platform, devices, buffer, &mismatches))
        return false;
    for (const AString &m : mismatches)
        qDebug().noquote() << "----- Recovered record not equal! " + QString::fromUtf8(m.constData(), m.length());
    const recFrameInfo &frame = recFrames.at(chosen);
    recFrameIndex = chosen;
    sampleTick = frame.tick;
    if (recording) {
        recWriter->lastKeyTick = frame.tick;
        recWriter->recDeltaCount = deltas;
        recWriter->recState[recWriter->recCurrent] = buffer;
        recWriter->recCurrent = (recWriter->recCurrent + 1) & 1;
    }
    stream->seek(frame.filePos + frame.total);
    platform->redraw(true);
    return true;
}

void QFrontend::recPause(bool paused)
{
    recPaused = paused;
    if (recStream) {
        if (paused) {
            recStream->pause();
            recReadIndex(recStream->name());
            update();
        } else {
            recStream->truncate();
        }
    } else if (paused && playStream) {
        update();
    }
}

void QFrontend::recStopPlay()
{
    if (!playStream)
        return;
    closeStream(playStream);
    playStream = nullptr;
}

void QFrontend::recStopPlayAndPowerOff()
{
    if (!playStream)
        return;
    recStopPlay();
    emit powerOff();
}

void QFrontend::recVerify()
{
    if (!recStream || !recWriter)
        return;
    const int keyFrameLength = recWriter->recState[0].length();
    recStream->seek(0);
    streamerSource stream(recStream);
    chunkWatchSource source(stream);
    recordingChunk chunk;
    for (;;) {
        source.next();
        const recordingReadResult r = readRecordingChunk(source, chunk, keyFrameLength, nullptr, &packBuffer);
        if (r == recordingEnd)
            return;
        if (r == recordingChunkRead) {
            qDebug().noquote() << "Chunk " + tagText(chunk.head.tag);
            continue;
        }
        // The checked reader refuses a key frame of another length; its
        // whole body was read, so the chunks go on after it.
        if (r == recordingBroken && source.head.tag == kTagSave &&
            (source.head.flags & kRecordingPacked) && source.head.totalLength >= 16 &&
            source.taken == int64_t(source.head.totalLength)) {
            qDebug().noquote() << "Decompress fail!";
            continue;
        }
        qDebug().noquote() << "Fail!";
        return;
    }
}

void QFrontend::createPlayBar()
{
    delete playBar;
    playBar = new ggPlayBar(10, 10, width() - 20, 40);
    playStream = nullptr;
}

void QFrontend::layoutPlayBar()
{
    if (playBar)
        playBar->setGeometry(10, 10, width() - 20, 40);
}

void QFrontend::drawPlayBar()
{
    if (playBar && recPaused && (recStream || playStream) && playBar->visible)
        playBar->paint();
}

bool QFrontend::playBarMouse(const QPoint &position, Qt::MouseButtons buttons, int kind)
{
    if (!playBar || !recPaused || !playBar->visible || !(recStream || playStream))
        return false;
    const ggPoint p{position.x(), position.y()};
    const int b = int(buttons);
    bool changed = false;
    if (kind == 0) {
        playBar->mousePress(p, b);
        changed = playBar->mouseMove(p, b);
    } else if (kind == 1) {
        changed = playBar->mouseRelease(p, b);
    } else {
        changed = playBar->mouseMove(p, b);
    }
    if (!changed)
        return false;
    if (recStream) {
        if (!recMoveToFrame(recStream)) {
            playBar->position = playBar->total;
            recStream->seek(recStream->size());
        }
    } else if (!recMoveToFrame(playStream)) {
        playFault = translate(AString("Видеозапись повреждена: ключевой кадр на %1-й секунде не восстанавливается."))
                        .toQString()
                        .arg(playBar->position);
        recStopPlayAndPowerOff();
    }
    update();
    return true;
}
