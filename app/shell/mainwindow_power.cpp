// Power, run-control and save-state commands of the main window.
//
// Power-on turns the library's attachments into the view's media table,
// makes the machine, gives it the configured options and hands it to the
// view. Power-off saves into the game's quick slot (unless "no-autosave" is
// "true", a replay runs or the replay itself powers off); when that save
// fails it asks, as quitting does, whether to power off without it, and No
// leaves the machine running untouched (recording goes on). Then it stops
// recording, deletes the machine while the table still holds its media (the
// 3DO writes its NVRAM back through it) and releases the media. A failed
// save names the file and the system's reason. Loading a state powers on for it when needed;
// the state and its media are checked first, so a refused load leaves the
// running game alone, and only a restore the machine does not take ends
// with the machine off and no automatic save.
#include "mainwindow.h"

#include <QAction>
#include <QDebug>
#include <QToolBar>

#include "atranslation.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "prompt.h"
#include "qfrontend.h"
#include "qfsettings.h"
#include "shell_main.h"
#include "skin.h"

namespace {

QString tr8(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

} // namespace

void MainWindow::showPowered(bool on)
{
    if (on) {
        actPause->setEnabled(true);
        actReset->setEnabled(true);
        platformBar->setEnabled(false);
        for (QAction *eject : ejectActions)
            eject->setEnabled(true);
        return;
    }
    actPause->setChecked(false);
    actPause->setEnabled(false);
    actReset->setChecked(false);
    actReset->setEnabled(false);
    platformBar->setEnabled(true);
    for (QAction *eject : ejectActions) {
        eject->setEnabled(false);
        eject->setChecked(false);
    }
}

bool MainWindow::startMachine()
{
    makeMachine();
    if (!machine) {
        library->releaseMedia(frontend->mediaAdapters);
        return false;
    }
    // A new run: a quick state saved before it is no longer its to replace.
    library->startRun();
    frontend->setOptions(settings->optionValues(platformInfo.options), platformInfo);
    frontend->setPlatform(machine);
    return true;
}

void MainWindow::makeMachine()
{
    if (platformFactory)
        machine = platformFactory(platformName);
    else
        createPlatform();
}

void MainWindow::slot_Power()
{
    const bool fromAction = qobject_cast<QAction *>(sender()) != nullptr;
    if (breakAccess >= 0) {
        actPower->setChecked(!actPower->isChecked());
        queueAction(actPower);
        actPause->trigger();
        return;
    }
    // Power-off saves before anything is touched: a user who keeps the
    // machine after a failed save finds it running as it was.
    if (!actPower->isChecked() && machine && !autoSaveDone &&
        !autoSaveOrAsk("Выключить без сохранения?")) {
        actPower->setChecked(true);
        return;
    }
    actPause->setIcon(iconPause);

    if (actPower->isChecked()) {
        if (!isKnownPlatform(platformName) ||
            !library->prepareMedia(frontend->mediaAdapters, fromAction)) {
            actPower->setChecked(false);
            return;
        }
        if (!startMachine()) {
            actPower->setChecked(false);
            return;
        }
        slot_Record();
        showPowered(true);
        frontend->setFocus(Qt::OtherFocusReason);
        return;
    }

    if (machine) {
        frontend->recStart(QString());
        actRecord->setChecked(false);
        delete machine;
    }
    library->releaseMedia(frontend->mediaAdapters);
    machine = nullptr;
    frontend->releasePlatform();
    showPowered(false);
}

void MainWindow::slot_PowerOff()
{
    // Only a replay asks for this: its end, a broken chunk, or a failed seek.
    actPower->setChecked(false);
    replayPowerOff = true;
    slot_Power();
    replayPowerOff = false;
    // A replay that stopped on a damaged chunk says so once the machine is off.
    showPlayFault();
}

void MainWindow::slot_Pause()
{
    const bool fromAction = qobject_cast<QAction *>(sender()) != nullptr;
    const bool paused = actPause->isChecked();
    if (fromAction)
        frontend->recPause(paused);
    actPause->setIcon(paused ? iconPlay : iconPause);
}

void MainWindow::slot_TestMode()
{
    frontend->turbo = actTurbo->isChecked();
}

// Reset and eject have no work of their own: a machine resets by power.
void MainWindow::slot_Reset() {}
void MainWindow::slot_Eject() {}

// Nothing reports breakpoints to the window yet; these keep the path that
// holds power and loads while one holds the machine.
void MainWindow::slot_DebugBP(int space, uint, int access)
{
    const QList<QAction *> held = {actSettings, actSave, actQuickSave, actRecord};
    if (space < 0) {
        breakAccess = -1;
        for (QAction *a : held)
            a->setEnabled(true);
        return;
    }
    breakAccess = access & 1;
    for (QAction *a : held)
        a->setEnabled(breakAccess == 0);
    actPause->setChecked(true);
    slot_Pause();
    if (breakAccess)
        frontend->recPause(true);
}

void MainWindow::slot_TraceStep()
{
    if (actPause->isChecked()) {
        actPause->setChecked(false);
        frontend->recPause(false);
    }
    slot_Pause();
}

bool MainWindow::autoSaveWanted()
{
    // A replay's own power-off keeps the quick save: the machine holds the
    // replay's state, not the player's.
    if (!machine || frontend->playStream || replayPowerOff)
        return false;
    AXObject *others = config->node("Settings/Others");
    return !others->attribute("no-autosave", AVariant(false)).toBool();
}

bool MainWindow::autoSave()
{
    const QImage shot = frontend->grabScreen(true);
    return library->saveMachineState(machine, frontend->mediaAdapters, shot, true);
}

bool MainWindow::autoSaveOrAsk(const char *withoutSave)
{
    if (!autoSaveWanted() || autoSave())
        return true;
    return prompt::question(this,
                            tr8("Не удалось сохранить состояние.") + QLatin1Char('\n') +
                                library->saveError,
                            tr8(withoutSave));
}

void MainWindow::saveMachine(bool quick)
{
    if (!actPower->isChecked() || !machine)
        return;
    const QImage shot = frontend->grabScreen(true);
    if (!library->saveMachineState(machine, frontend->mediaAdapters, shot, quick))
        prompt::notice(this, tr8("Сохранение"), tr8("Не удалось сохранить состояние."),
                       library->saveError);
}

void MainWindow::slot_Save()
{
    saveMachine(false);
}

void MainWindow::slot_QuickSave()
{
    saveMachine(true);
}

void MainWindow::slot_Load()
{
    if (frontend->playStream) {
        if (breakAccess < 0)
            frontend->recStopPlay();
        return;
    }
    if (breakAccess < 0) {
        slot_LoadState(pendingLoadIndex);
    } else {
        queueAction(actLoad);
        actPause->trigger();
    }
    pendingLoadIndex = -1;
}

bool MainWindow::replaceRunningMedia(const std::function<bool(QHash<int, dumpAdapter *> &)> &prepare)
{
    if (!machine)
        return prepare(frontend->mediaAdapters);
    QHash<int, dumpAdapter *> fresh;
    if (!prepare(fresh)) {
        // The machine goes while the view's table still serves it.
        delete machine;
        machine = nullptr;
        return false;
    }
    library->releaseMedia(frontend->mediaAdapters);
    frontend->mediaAdapters = fresh;
    return true;
}

void MainWindow::slot_LoadState(int index)
{
    if (breakAccess >= 0) {
        queueAction(actLoad);
        actPause->trigger();
        pendingLoadIndex = index;
        return;
    }
    const QString failed = tr8("Не удалось загрузить состояние.");
    const QString noMedia = tr8("Носители, с которыми сделано это состояние, не найдены в библиотеке.");
    // Nothing is touched until the state is there and reads back whole.
    QString why;
    if (!library->canLoadState(index, why)) {
        prompt::notice(this, tr8("Загрузка"), failed, why);
        return;
    }
    const bool wasOn = actPower->isChecked();
    bool loaded = false;
    if (!wasOn) {
        if (!isKnownPlatform(platformName))
            return;
        if (!library->prepareStateMedia(frontend->mediaAdapters, index)) {
            qDebug() << "loadPlatformSource fail!";
            prompt::notice(this, tr8("Загрузка"), failed,
                           library->mediaFault.isEmpty() ? noMedia : library->mediaFault);
            return;
        }
        // Powered on by the load: told as at a power-on.
        if (!library->mediaNotice.isEmpty())
            prompt::warning(this, tr8("NVRAM"), library->mediaNotice);
        if (!startMachine())
            return;
        actPower->setChecked(true);   // checking does not trigger
        showPowered(true);
        frontend->updateGL();
    } else {
        // Another game's state replaces the running game only when the user
        // says so.
        if (!library->stateMatchesMedia(index, frontend->mediaAdapters) &&
            !prompt::question(this, tr8("Это состояние сделано с другими носителями, не с "
                                        "запущенной игрой."),
                              tr8("Загрузить его, сменив носители?")))
            return;
        // The state's media go into a table of their own first: while they
        // cannot all be found the running game keeps its own and runs on.
        QHash<int, dumpAdapter *> fresh;
        if (!library->prepareStateMedia(fresh, index)) {
            prompt::notice(this, tr8("Загрузка"), failed,
                           library->mediaFault.isEmpty() ? noMedia : library->mediaFault);
            return;
        }
        frontend->recStart(QString());
        library->releaseMedia(frontend->mediaAdapters);
        frontend->mediaAdapters = fresh;
        loaded = library->loadMachineState(machine, index);
    }

    if (!wasOn)
        loaded = replaceRunningMedia([this, index](QHash<int, dumpAdapter *> &media) {
                     return library->prepareStateMedia(media, index);
                 }) &&
                 library->loadMachineState(machine, index);
    if (loaded) {
        slot_Record();
        return;
    }
    delete machine;
    machine = nullptr;
    actPower->setChecked(false);
    slot_Power();
    prompt::notice(this, tr8("Загрузка"), failed,
                   tr8("Машина не приняла это состояние и выключена без автосохранения."));
}
