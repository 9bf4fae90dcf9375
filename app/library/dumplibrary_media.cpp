// Media tables: before a machine runs, the library fills the table through
// which the view serves its media requests, one opened adapter per slot:
// from the attachments (power-on), from the signatures of a saved state
// (loading) or from those of a recording (replay). The same calls keep the
// current game's name and open stack in step.
//
// A table is whatever QHash the caller hands in (the view's, or a fresh one
// while a machine still runs on the view's); every call starts by emptying
// it, and every failure leaves it empty, so no adapter is ever lost.
//
// States and recordings are outside input: a slot they name is matched
// against the platform's own slot names before any configuration node is
// looked at, and a recording's chunk heads are checked by the one recording
// chunk reader (a damaged head ends the scan with nothing changed).
#include "dumplibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>

#include <cerrno>
#include <vector>

#include "afile.h"
#include "atranslation.h"
#include "axobject.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "dumpsignature.h"
#include "prompt.h"
#include "recording_format.h"
#include "savestation.h"

namespace {

using SignatureList = QList<QPair<AString, dumpSignature>>;

constexpr uint32_t kMaxSignChunk = 16 + 65536;

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

int slotByName(const ATArray<MediaSlotInfo> &slotList, const AString &name)
{
    for (int i = 0; i < slotList.length(); ++i)
        if (slotList.at(i).name == name)
            return i;
    return -1;
}

// What is wrong with the file of a slot, as one sentence.
QString openFault(const QString &path, const MediaSlotInfo &info, const QString &why)
{
    return tr8("Не удалось открыть %1 из слота %2: %3.")
        .arg(QDir::toNativeSeparators(path), info.name.toQString(), why);
}

// More than any machine's NVRAM: what a machine reads of its image at start.
constexpr int kNvramLook = 1 << 16;

// Reads the start of an image as its machine will, to kNvramLook bytes or
// its end: 0, or the system's error number of a read that fails (a bad
// sector, an I/O error), at the first bytes or further in (a read that
// meets a bad block gives the bytes before it, and the next one fails).
int nvramReadError(dumpAdapter *adapter)
{
    std::vector<char> bytes(kNvramLook);
    adapter->seek(0);
    int error = 0;
    for (int got = 0; got < kNvramLook;) {
        errno = 0;
        const int n = adapter->read(bytes.data() + got, kNvramLook - got);
        if (n < 0)
            error = errno ? errno : EIO;
        if (n <= 0)
            break;
        got += n;
    }
    adapter->seek(0);
    return error;
}

// Why an image's read failed, in the user's words: an archive's block that
// does not decode is told here once, not again when the machine reads it.
QString readFailure(dumpAdapter *adapter, int error, const QString &path)
{
    auto *archive = dynamic_cast<binArFile *>(adapter->imageFile());
    if (archive && archive->takeDamageReport())
        return dumpLibrary::blockDamage(archive->damagedBlock());
    return fileErrorText(error, AString(path), FileUse::Read).toQString();
}

// The slot's attached dump (an NVRAM slot's default file when none) entered
// in the table; false after the refusal message when a required slot stays
// empty, the table then released. A required slot whose attached file does
// not open is told with the file and the reason. The message goes to
// lib.mediaFault as well; it is shown only when tell is set (the caller
// shows it otherwise, once). An NVRAM file that cannot be used (a folder, a
// named pipe, a link to nowhere or to a folder at its name) leaves the slot
// empty: the machine runs on its preset, nothing is written there, and the
// player hears of it with the file and the reason, at once when tell is set,
// else from the caller through lib.mediaNotice. So does one that opens but
// fails to read, which stays in the slot.
bool enterAttached(dumpLibrary &lib, QHash<int, dumpAdapter *> &media, int slot, bool tell)
{
    const MediaSlotInfo &info = lib.mediaSlots.at(slot);
    const QString attached = lib.slotNode(slot)->attribute("attach").toString().toQString();
    QString path = attached;
    QString why;
    const QString blankNvram = tr8("Игра пойдёт с чистым NVRAM, и её сохранения не будут записаны.");
    if (dumpAdapter *adapter = lib.createAdapter(slot, path, &why)) {
        media.insert(slot, adapter);
        // An image that opens but does not read starts the game blank too:
        // said now, not first at power-off. It stays in the slot, so the
        // write-back refuses to overwrite the saves it may still hold.
        const int error = info.kind == MediaSlotInfo::Nvram ? nvramReadError(adapter) : 0;
        if (error) {
            lib.mediaNotice = tr8("Не удалось прочитать %1 из слота %2: %3.")
                                  .arg(QDir::toNativeSeparators(path), info.name.toQString(),
                                       readFailure(adapter, error, path)) +
                              QLatin1Char(' ') + blankNvram;
            if (tell)
                prompt::warning(lib.window(), tr8("NVRAM"), lib.mediaNotice);
        }
        return true;
    }
    if (info.flags & MediaSlotInfo::Optional) {
        if (info.kind == MediaSlotInfo::Nvram && !path.isEmpty()) {
            lib.mediaNotice = openFault(path, info, why) + QLatin1Char(' ') + blankNvram;
            if (tell)
                prompt::warning(lib.window(), tr8("NVRAM"), lib.mediaNotice);
        }
        return true;
    }
    if (attached.isEmpty() && info.kind != MediaSlotInfo::Nvram) {
        lib.mediaFault = tr8("Вы должны выбрать %1.").arg(info.name.toQString());
        if (tell)
            prompt::mustChoose(tr8("Вы должны выбрать %1."), info.name.toQString());
    } else {
        lib.mediaFault = openFault(path, info, why);
        if (tell)
            prompt::message(nullptr, QString(), lib.mediaFault);
    }
    lib.releaseMedia(media);
    return false;
}

// The common core of the state and recording paths: detaches the disc and
// ROM slots, attaches and opens the dump of every named signature, then
// completes the NVRAM slots. False (table empty) at the first signature
// without a dump, a slot name the platform lacks or a dump that does not
// open; attachments changed before that stay changed.
bool attachBySignature(dumpLibrary &lib, QHash<int, dumpAdapter *> &media,
                       const SignatureList &pairs)
{
    const ATArray<MediaSlotInfo> slotList = lib.mediaSlots;
    for (int i = 0; i < slotList.length(); ++i)
        if (slotList.at(i).kind != MediaSlotInfo::Nvram)
            lib.slotNode(i)->setAttribute("attach", AString());

    for (const auto &pair : pairs) {
        const int slot = slotByName(slotList, pair.first);
        AXObject *dump =
            slot < 0 ? nullptr
                     : lib.slotNode(slot)->find(dumpLibrary::dumpIdentitySelector(pair.second));
        if (!dump) {
            lib.releaseMedia(media);
            return false;
        }
        AXObject *node = lib.slotNode(slot);
        node->setAttribute("attach", dump->attribute("path").toString());
        QString path = node->attribute("attach").toString().toQString();
        QString why;
        dumpAdapter *adapter = lib.createAdapter(slot, path, &why);
        if (!adapter) {
            // Listed, so found: the file itself is what fails.
            lib.mediaFault = openFault(path, slotList.at(slot), why);
            lib.releaseMedia(media);
            return false;
        }
        adapter->setSignature(pair.second);
        media.insert(slot, adapter);
    }

    for (int i = 0; i < slotList.length(); ++i)
        if (slotList.at(i).kind == MediaSlotInfo::Nvram && !enterAttached(lib, media, i, false))
            return false;

    lib.gameName = AString(lib.stateFileBaseName());
    lib.formerGameName = lib.stateFileBaseName(true);
    return true;
}

} // namespace

AString dumpLibrary::dumpIdentitySelector(const dumpSignature &sig)
{
    AString s("Dump<size=\"");
    s += AString::number<int64_t>(sig.size);
    s += "\", sh1=\"";
    s += sig.sha1.toHex();
    s += "\", md5=\"";
    s += sig.md5.toHex();
    s += "\">";
    return s;
}

bool dumpLibrary::prepareMedia(QHash<int, dumpAdapter *> &media, bool reopenStation)
{
    mediaFault.clear();
    mediaNotice.clear();
    gameName = AString(stateFileBaseName());
    formerGameName = stateFileBaseName(true);
    releaseMedia(media);
    if (station && reopenStation) {
        delete station;
        station = nullptr;
        stationPath.clear();
    }
    const QString stackFile = gameStackPath(gameName.toQString(), formerGameName);
    if (reopenStation && QFileInfo::exists(stackFile)) {
        station = new saveStation(AString(stackFile), AString(platformName));
        stationPath = stackFile;
    }
    for (int i = 0; i < mediaSlots.length(); ++i)
        if (!enterAttached(*this, media, i, true))
            return false;
    return true;
}

bool dumpLibrary::prepareStateMedia(QHash<int, dumpAdapter *> &media, int stateIndex)
{
    mediaFault.clear();
    mediaNotice.clear();
    releaseMedia(media);
    if (!station)
        return false;
    const int index = stateIndex < 0 ? station->count() - 1 : stateIndex;
    // A state that is not in the stack names no media at all: refused, not
    // taken for a state without media.
    if (index < 0 || index >= station->count())
        return false;
    const ATHash<AString, dumpSignature> sigs = station->signatures(index);
    SignatureList pairs;
    for (int32_t i = 0; i < sigs.count(); ++i)
        pairs.append(qMakePair(sigs.keyAt(i), sigs.valueAt(i)));
    if (!attachBySignature(*this, media, pairs))
        return false;
    fillDumpItem(QString(), false);
    return true;
}

bool dumpLibrary::prepareRecordMedia(QHash<int, dumpAdapter *> &media, QString recordingFile)
{
    mediaFault.clear();
    mediaNotice.clear();
    const QString damaged = tr8("Начало видеозаписи %1 повреждено.")
                                .arg(QDir::toNativeSeparators(recordingFile));
    // What stands in a file's place is told without opening it: a named
    // pipe is never opened, not even without waiting.
    const AString name(recordingFile);
    AString why = standingAt(name);
    AFile file{name};
    if (why.isEmpty() && !file.open(AFileProto::Read))
        why = fileErrorText(errno, name, FileUse::Read);
    if (!why.isEmpty()) {
        mediaFault = tr8("Файл видеозаписи %1 не открывается: %2.")
                         .arg(QDir::toNativeSeparators(recordingFile), why.toQString());
        return false;
    }

    // The "SIGN" chunks stand before the first key frame; a later one for the
    // same slot replaces the earlier.
    SignatureList pairs;
    recordingFileSource source(&file);
    for (;;) {
        const int64_t start = file.pos();
        uint8_t bytes[saveStateChunk::kSize];
        const int32_t got = file.read(bytes, sizeof bytes);
        if (got == 0)
            break;
        if (got == int32_t(sizeof bytes) && saveStateChunk::load(bytes).tag == kTagSave)
            break;
        if (got < 0 || !file.seek(start)) {
            mediaFault = damaged;
            return false;
        }
        recordingChunk chunk;
        saveStateChunk head;
        const bool sign = got == int32_t(sizeof bytes) && saveStateChunk::load(bytes).tag == kTagSign;
        // A slot name and a packed signature take a few dozen bytes: a
        // larger "SIGN" is damaged and is not read into memory.
        if (sign && saveStateChunk::load(bytes).totalLength > kMaxSignChunk) {
            mediaFault = damaged;
            return false;
        }
        const recordingReadResult r =
            sign ? readRecordingChunk(source, chunk) : skipRecordingChunk(source, head);
        if (r != recordingChunkRead) {
            mediaFault = damaged;
            return false;
        }
        if (!sign)
            continue;
        if (chunk.packed() || chunk.name.isEmpty() || chunk.payload.isEmpty()) {
            mediaFault = damaged;
            return false;
        }
        dumpSignature sig;
        sig.unpack(chunk.payload);
        bool replaced = false;
        for (auto &pair : pairs) {
            if (pair.first == chunk.name) {
                pair.second = sig;
                replaced = true;
            }
        }
        if (!replaced)
            pairs.append(qMakePair(chunk.name, sig));
    }
    file.close();

    delete station;
    station = nullptr;
    stationPath.clear();
    releaseMedia(media);
    if (!attachBySignature(*this, media, pairs)) {
        if (mediaFault.isEmpty())
            mediaFault = tr8("Носители, с которыми сделана эта видеозапись, не найдены в библиотеке.");
        return false;
    }
    fillDumpItem(QString(), true);
    return true;
}

void dumpLibrary::releaseMedia(QHash<int, dumpAdapter *> &media)
{
    const QList<dumpAdapter *> adapters = media.values();
    media.clear();
    qDeleteAll(adapters);
}

bool dumpLibrary::loadMachineState(Platform *platform, int index)
{
    if (!station || !station->Load(platform, index))
        return false;
    // A loaded quick state is the run's own: its next save replaces it.
    if (!station->ownQuick.isNull()) {
        runQuick = station->ownQuick;
        runQuickPath = stationPath;
    }
    return true;
}

QString dumpLibrary::gameStackPath(const QString &base, const QString &formerBase)
{
    const QString folder =
        workDir + QLatin1Char('/') + platformName + QStringLiteral("/Machine-Save-States/");
    const QString path =
        folder + (base.isEmpty() ? QStringLiteral("default") : base) + QStringLiteral(".states");
    if (QFileInfo::exists(path) || formerBase == base || formerBase.isEmpty())
        return path;
    const QString former = folder + formerBase + QStringLiteral(".states");
    return QFileInfo::exists(former) && stackFitsAttached(former) ? former : path;
}

bool dumpLibrary::stackFitsAttached(const QString &file)
{
    saveStation stack{AString(file), AString(platformName)};
    if (stack.count() == 0)
        return false;
    const ATHash<AString, dumpSignature> sigs = stack.signatures(stack.count() - 1);
    int attached = 0;
    for (int i = 0; i < mediaSlots.length(); ++i) {
        const MediaSlotInfo &slot = mediaSlots.at(i);
        if (slot.kind == MediaSlotInfo::Nvram)
            continue;
        const AString attach = slotNode(i)->attribute("attach").toString();
        if (attach.isEmpty())
            continue;
        ++attached;
        const int32_t k = sigs.indexOf(slot.name);
        if (k < 0)
            return false;
        AXObject *dump = slotNode(i)->find(dumpIdentitySelector(sigs.valueAt(k)));
        if (!dump || dump->attribute("path").toString() != attach)
            return false;
    }
    return attached == sigs.count();
}

bool dumpLibrary::stateMatchesMedia(int index, QHash<int, dumpAdapter *> &media)
{
    if (!station)
        return false;
    const int at = index < 0 ? station->count() - 1 : index;
    const ATHash<AString, dumpSignature> sigs = station->signatures(at);
    int signedSlots = 0;
    for (int i = 0; i < mediaSlots.length(); ++i) {
        const MediaSlotInfo &slot = mediaSlots.at(i);
        dumpAdapter *adapter = media.value(i, nullptr);
        if (slot.kind == MediaSlotInfo::Nvram || !adapter)
            continue;
        ++signedSlots;
        const int32_t k = sigs.indexOf(slot.name);
        if (k < 0 || sigs.valueAt(k) != adapter->signature())
            return false;
    }
    return signedSlots == sigs.count();
}

bool dumpLibrary::canLoadState(int index, QString &why)
{
    why.clear();
    if (station && (station->damage & saveStation::UnreadableHead)) {
        why = tr8("Файл сохранений этой игры повреждён и не читается. При следующем "
                  "сохранении он будет оставлен рядом как копия.");
        return false;
    }
    const int n = station ? station->count() : 0;
    const int at = index < 0 ? n - 1 : index;
    if (at < 0 || at >= n) {
        why = tr8("Для этой игры нет сохранённых состояний.");
        return false;
    }
    if (station->canLoad(at))
        return true;
    why = tr8("Состояние повреждено и не может быть загружено.");
    if (station->damage)
        why += QLatin1Char(' ') + tr8("Файл сохранений повреждён; перед следующей записью "
                                      "он будет оставлен рядом как копия.");
    else if (!keptCopy.isEmpty())
        why += QLatin1Char(' ') + tr8("Копия повреждённого файла: %1.").arg(keptCopy);
    return false;
}
