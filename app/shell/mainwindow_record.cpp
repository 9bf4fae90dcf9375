// Recording commands of the main window.
//
// "Запись" is tied to the running game: on while a machine runs, it starts a
// file named after the game and the UTC time of the start in the platform's
// folder; off, it stops. "Открыть запись" lists chosen files in the library.
// A replay (a double click on a recording) powers the machine on for it when
// none runs, with the media the recording names; a replay that cannot start
// leaves the window powered off. Failures are told: the files "Открыть
// запись" could not list, each with its reason, in one message; a replay
// refused (its media not in the library, a damaged start or head) or stopped
// on a damaged chunk; a recording whose file cannot be
// written (the view tells that itself). A recording that ends or is refused
// for a failure turns "Запись" off.
#include "mainwindow.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QToolBar>

#include "atranslation.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "prompt.h"
#include "qfrontend.h"
#include "qfsettings.h"

namespace {

QString tr8(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

} // namespace

void MainWindow::slot_Record()
{
    if (!actPower->isChecked())
        return;
    if (!actRecord->isChecked()) {
        frontend->recStart(QString());
        return;
    }
    const QString time =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("ddd MMMM d yyyy hh-mm-ss-zzz"));
    frontend->recStart(workDir + QLatin1Char('/') + platformName + QLatin1Char('/') +
                       library->gameName.toQString() + QLatin1Char('@') + time +
                       QStringLiteral(".recplay"));
}

void MainWindow::slot_RecordFailed()
{
    actRecord->setChecked(false);
}

void MainWindow::slot_openRecord()
{
    const QStringList files = prompt::getOpenFileNames(
        this, tr8("Открыть видеозапись"), library->lastPath(-1),
        tr8("Файл записи игры (*.recplay);;Произвольный файл (*.*)"));
    for (const QString &file : files) {
        library->addRecord(file);
        if (!library->recordRefusal.isEmpty())
            library->refusals.append(QFileInfo(file).fileName() + QStringLiteral(": ") +
                                     library->recordRefusal);
        library->saveExpanded();
        saveConfig();
    }
    library->saveExpanded();
    const ATArray<MediaSlotInfo> media = library->mediaSlots;
    library->setPlatform(library->platformName, media);
    library->reportRefusals(this);
}

void MainWindow::slot_playVideo(QString path)
{
    if (breakAccess >= 0)
        return;
    actRecord->setChecked(false);
    if (actPower->isChecked()) {
        frontend->recStart(QString());
    } else {
        if (!isKnownPlatform(platformName))
            return;
        if (!library->prepareRecordMedia(frontend->mediaAdapters, path)) {
            prompt::warning(this, tr8("Видеозапись"), library->mediaFault);
            return;
        }
        // Powered on by the replay: told as at a power-on.
        if (!library->mediaNotice.isEmpty())
            prompt::warning(this, tr8("NVRAM"), library->mediaNotice);
        if (!startMachine())
            return;
        // Running, as after a power-on (checking does not trigger).
        actPower->setChecked(true);
        showPowered(true);
        frontend->updateGL();
    }

    // The recording's media go into a fresh table while the machine runs on
    // the old one, so a failure still writes its NVRAM back.
    const bool found = replaceRunningMedia([this, &path](QHash<int, dumpAdapter *> &media) {
        return library->prepareRecordMedia(media, path);
    });
    if (found && frontend->recPlay(path))
        return;
    delete machine;
    machine = nullptr;
    actPower->setChecked(false);
    slot_Power();
    if (!found)
        prompt::warning(this, tr8("Видеозапись"), library->mediaFault);
    showPlayFault();
}

void MainWindow::showPlayFault()
{
    if (frontend->playFault.isEmpty())
        return;
    const QString text = frontend->playFault;
    frontend->playFault.clear();
    prompt::warning(this, tr8("Видеозапись"), text);
}
