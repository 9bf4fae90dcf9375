// Saving the running machine's state into its game's stack: the signatures
// of the disc and ROM media in use, the stack of the game that was powered
// on (opened, or switched to when another game's was open), the state with
// its screenshot, then the attachments brought in line with the state and
// the stack listed again. NVRAM is never signed: a loaded state keeps the
// NVRAM file attached at that time.
//
// The library remembers the quick state of the running power-on (written,
// or loaded, since it began): only that one is the station's to replace;
// a quick state of an earlier power-on, or of another dump that shares the
// stack, stays as an ordinary state. A failed save leaves the file and the
// system's reason in saveError for the command to tell.
#include "dumplibrary.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "afile.h"
#include "apath.h"
#include "atranslation.h"
#include "axobject.h"
#include "dumpadapter.h"
#include "prompt.h"
#include "savestation.h"
#include "work_folder.h"

namespace {

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

// The system's reason of a failed write of path (or making of the folder
// path) in the user's words.
QString reasonOf(int error, const QString &path, FileUse use = FileUse::Write)
{
    return fileErrorText(error, AString(path), use).toQString();
}

} // namespace

void dumpLibrary::tellKeptCopy()
{
    if (!station)
        return;
    const AString copy = station->takeKeptCopy();
    if (copy.isEmpty())
        return;
    keptCopy = QDir::toNativeSeparators(copy.toQString());
    prompt::notice(this, tr8("Сохранения"), tr8("Файл сохранений был повреждён."),
                   tr8("Его копия оставлена как %1. Состояния, которые удалось прочитать, "
                       "остались в стеке.")
                       .arg(keptCopy));
}

void dumpLibrary::tellDeleteFailure(int error)
{
    const QString why =
        error == saveStation::kStackChanged
            ? tr8("Файл сохранений %1 изменила другая программа; он прочитан заново.")
                  .arg(QDir::toNativeSeparators(stationPath))
            : writeFailure(stationPath, error);
    qDebug().noquote() << "dumpLibrary: states were not deleted:" << why;
    prompt::notice(this, tr8("Сохранения"), tr8("Состояния не удалены."), why);
}

void dumpLibrary::startRun()
{
    runQuick = stateMark();
    runQuickPath.clear();
}

QString dumpLibrary::writeFailure(const QString &path, int error)
{
    if (error == saveStation::kFolderLocked)
        return workFolderRefusal() + QLatin1Char(' ') +
               tr8("В этом сеансе состояния здесь не сохраняются.");
    return tr8("Файл %1 не записан: %2.").arg(QDir::toNativeSeparators(path), reasonOf(error, path));
}

bool dumpLibrary::saveMachineState(Platform *platform, QHash<int, dumpAdapter *> &media,
                                   QImage shot, bool quick)
{
    // The folder is not this copy's to write: nothing is written there.
    if (!workFolderWritable()) {
        saveError = writeFailure(QString(), saveStation::kFolderLocked);
        return false;
    }
    ATHash<AString, dumpSignature> signatures;
    for (int i = 0; i < mediaSlots.length(); ++i) {
        const MediaSlotInfo &slot = mediaSlots.at(i);
        if (slot.kind != MediaSlotInfo::Disc && slot.kind != MediaSlotInfo::Rom)
            continue;
        dumpAdapter *adapter = media.value(i, nullptr);
        if (adapter)
            signatures[slot.name] = adapter->signature();
    }

    // A stack found under the game's former name (cut at the first dot)
    // becomes the game's own at its first write.
    const QString own = workDir + QLatin1Char('/') + platformName +
                        QStringLiteral("/Machine-Save-States/") +
                        (gameName.isEmpty() ? QStringLiteral("default") : gameName.toQString()) +
                        QStringLiteral(".states");
    const QString found = gameStackPath(gameName.toQString(), formerGameName);
    if (found != own) {
        if (station && stationPath == found) {
            delete station;
            station = nullptr;
            stationPath.clear();
        }
        if (QFile::rename(found, own))
            qDebug().noquote() << "dumpLibrary: stack" << found << "renamed to" << own;
    }

    // The open stack serves only while it is the game's own.
    if (station && baseName(cleanPath(AString(stationPath))) != gameName) {
        delete station;
        station = nullptr;
        stationPath.clear();
    }
    if (!station) {
        const QString folder =
            workDir + QLatin1Char('/') + platformName + QStringLiteral("/Machine-Save-States");
        // The rebuild makes the folder; a user may have removed it since.
        if (!QDir().mkpath(folder)) {
            // Qt keeps no reason: the system's, from the same attempt.
            errno = 0;
            const int made = ::mkdir(QFile::encodeName(folder).constData(), 0777);
            const int error = made == 0 ? 0 : errno;
            if (error != 0 && error != EEXIST) {
                saveError = tr8("Папка %1 не создана: %2.")
                                .arg(QDir::toNativeSeparators(folder),
                                     reasonOf(error, folder, FileUse::MakeFolder));
                qDebug().noquote() << "dumpLibrary: the state was not saved:" << saveError;
                return false;
            }
        }
        stationPath = folder + QLatin1Char('/') +
                      (gameName.isEmpty() ? QStringLiteral("default") : gameName.toQString()) +
                      QStringLiteral(".states");
        station = new saveStation(AString(stationPath), AString(platformName));
    }

    AImage picture;
    if (!shot.isNull()) {
        const QImage rgbx = shot.convertToFormat(QImage::Format_RGBX8888);
        picture = AImage(rgbx.width(), rgbx.height());
        uint32_t *out = picture.pixels();
        if (out) {
            for (int y = 0; y < rgbx.height(); ++y)
                std::memcpy(out + int64_t(y) * rgbx.width(), rgbx.constScanLine(y),
                            size_t(rgbx.width()) * 4);
        }
    }

    station->ownQuick = runQuickPath == stationPath ? runQuick : stateMark();
    const bool saved =
        station->Save(platform, signatures, &picture, quick ? 2 : 0);
    tellKeptCopy();
    saveError.clear();
    if (saved) {
        runQuick = station->ownQuick;
        runQuickPath = stationPath;
    } else {
        saveError = writeFailure(stationPath, station->error);
        qDebug().noquote() << "dumpLibrary: the state was not saved:" << saveError;
    }

    if (saved) {
        // The attachments now name the media the state was made with.
        const ATHash<AString, dumpSignature> stored = station->signatures(station->count() - 1);
        for (int32_t k = 0; k < stored.count(); ++k) {
            int slot = -1;
            for (int i = 0; i < mediaSlots.length() && slot < 0; ++i)
                if (mediaSlots.at(i).name == stored.keyAt(k))
                    slot = i;
            if (slot < 0)
                break;
            AXObject *node = slotNode(slot);
            AXObject *dump = node->find(dumpIdentitySelector(stored.valueAt(k)));
            if (!dump)
                break;
            node->setAttribute("attach", dump->attribute("path").toString());
        }
    }

    fillDumpItem(QString(), true);
    return saved;
}
