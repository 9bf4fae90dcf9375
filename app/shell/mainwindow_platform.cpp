/*
 * Chooses the emulated machine by platform name and runs it one frame per tick. switchPlatform
 * loads the platform info for one of four known names, gives its media slots to the library and
 * its controllers and options to the settings, and checks that platform's action. It then rebuilds
 * the data menu and the view's bindings. selectPlatform also stores the name in the config and
 * refreshes the view. createPlatform later builds the machine for the name stored by
 * switchPlatform.
 */
#include "mainwindow.h"

#include <QAction>

#include "audio_output.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "platform_3do.h"
#include "platform_cv.h"
#include "platform_jaguar.h"
#include "platform_sms.h"
#include "qfrontend.h"
#include "qfsettings.h"

QString defaultPlatformName()
{
    return QStringLiteral("3DO");
}

// Returns true only when a frame ran; with no machine, while paused, or with no free audio buffer
// and turbo off, the view idles instead.
bool MainWindow::tick()
{
    if (!machine || actPause->isChecked()) {
        frontend->idle();
        return false;
    }
    if (audioHasFreeBuffer() || actTurbo->isChecked()) {
        frontend->recTick();
        machine->runFrame();
        return true;
    }
    frontend->idle();
    return false;
}

bool MainWindow::isKnownPlatform(const QString &name)
{
    return dumpLibrary::isMachineName(name);
}

void MainWindow::createPlatform()
{
    // An unrecognised name leaves machine as it was, so callers check machine afterwards, as
    // startMachine does.
    if (platformName == QLatin1String("3DO"))
        machine = new platform3DO();
    else if (platformName == QLatin1String("ColecoVision"))
        machine = new platformCV();
    else if (platformName == QLatin1String("SMS"))
        machine = new platformSMS();
    else if (platformName == QLatin1String("Jaguar"))
        machine = new platformJaguar();
}

void MainWindow::switchPlatform(const QString &name)
{
    platformName = name;
    QAction *checked = nullptr;
    if (name == QLatin1String("3DO")) {
        platformInfo = platformInfo3DO();
        checked = actPl3DO;
    } else if (name == QLatin1String("ColecoVision")) {
        platformInfo = platformInfoColecoVision();
        checked = actPlCV;
    } else if (name == QLatin1String("SMS")) {
        platformInfo = platformInfoSMS();
        checked = actPlSMS;
    } else if (name == QLatin1String("Jaguar")) {
        platformInfo = platformInfoJaguar();
        checked = actPlJaguar;
    }
    // For an unrecognised name the library and settings keep the previous platform, while the menu
    // and bindings still use the earlier platformInfo.
    if (checked) {
        library->setPlatform(name, platformInfo.media);
        settings->setPlatform(name, platformInfo.controllerBudget, platformInfo.controllers, platformInfo.options);
        checked->setChecked(true);
    }
    const ATArray<MediaSlotInfo> media = platformInfo.media;
    updateDataMenu(media);
    settings->collectBindings(&frontend->bindings, &frontend->inputs);
    frontend->platformName = name;
}

void MainWindow::selectPlatform(const QString &name)
{
    switchPlatform(name);
    // Stored as UTF-8 under the "Platform" attribute.
    config->setAttribute("Platform", AVariant(AString(name.toUtf8().constData())));
    frontend->update();
    noteConfigChange();
}

void MainWindow::slot_pl3DO()
{
    selectPlatform(QStringLiteral("3DO"));
}

void MainWindow::slot_plCV()
{
    selectPlatform(QStringLiteral("ColecoVision"));
}

void MainWindow::slot_plSMS()
{
    selectPlatform(QStringLiteral("SMS"));
}

void MainWindow::slot_plJaguar()
{
    selectPlatform(QStringLiteral("Jaguar"));
}
