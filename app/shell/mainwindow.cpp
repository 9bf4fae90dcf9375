#include "mainwindow.h"

#include <QAction>
#include <QByteArray>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QMenuBar>
#include <QToolBar>

#include <cerrno>

#include "afile.h"
#include "atextmap.h"
#include "atranslation.h"
#include "audio_output.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "memory_mapper.h"
#include "prompt.h"
#include "qfrawinput.h"
#include "qfrontend.h"
#include "qfsettings.h"
#include "shell_main.h"
#include "skin.h"
#include "taskpool.h"
#include "work_folder.h"

namespace {

QString tr8(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

AString toA(const QString &text)
{
    return AString(text.toUtf8().constData());
}

QString toQ(const AString &text)
{
    return QString::fromUtf8(text.constData());
}

constexpr char kConfigFile[] = "/marlith.config.xml";

// The loader's copies of unreadable files beside path ("<name>.bak*").
QStringList keptCopies(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".bak*")}, QDir::Files);
}

}  // namespace

int MainWindow::exitStatus = 0;

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent, Qt::WindowFlags())
{
    initShellResources();
    workDir = QDir::currentPath();
    dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir))
        dataDir = workDir;

    hostSeedRandom(uint32_t(QTime::currentTime().msecsSinceStartOfDay() / 1000));

    qDebug().nospace() << "Text map self test = " << textMapSelfTest();
    qDebug().nospace() << "Memory mapper self test = " << memoryMapper::selfTest();

    setWindowTitle(QString::fromUtf8("Проект эмуляции - «Марлит» в.%1").arg(QStringLiteral("2.8.J")));
    setWindowIcon(QIcon(QStringLiteral(":/res/logo.svg")));
    setMinimumSize(640, 480);

    const QRect screen = QGuiApplication::primaryScreen()
        ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 640, 480);
    move((screen.width() - width()) >> 1, (screen.height() - height()) >> 1);
    setWindowState(Qt::WindowMaximized);

    rawInput = new qfRawInput(this);

    QFont statusFont = statusBar()->font();
    statusFont.setFamily(QStringLiteral("Courier"));
    statusBar()->setFont(statusFont);
    statusBar()->showMessage(tr8("Проект «Марлит»"));

    // One running copy per working folder: a second one (or one that finds
    // something else at the lock's path) is told at once what is there and
    // writes nothing there.
    ownsWorkFolder = claimWorkFolder(workDir);
    if (!ownsWorkFolder) {
        const WorkFolderNotice notice = workFolderNotice();
        prompt::notice(nullptr, tr8("Рабочая папка"), notice.text, notice.informative);
    }

    config = new AXObject();
    const QStringList copiesBefore = keptCopies(configPath());
    if (!config->load(toA(configPath()))) {
        // An unreadable file was renamed aside: say where, since the program
        // now starts with default settings and an empty library.
        for (const QString &copy : keptCopies(configPath())) {
            if (copiesBefore.contains(copy))
                continue;
            prompt::notice(this, tr8("Настройки"),
                           tr8("Файл настроек повреждён; настройки и коллекция начаты заново."),
                           tr8("Его копия оставлена как %1.")
                               .arg(QDir::toNativeSeparators(QFileInfo(configPath()).dir().filePath(copy))));
            break;
        }
    }

    settings = new qfSettings(config->node("Settings"), rawInput, this);

    const Qt::DockWidgetAreas allAreas = Qt::AllDockWidgetAreas;
    const QDockWidget::DockWidgetFeatures features =
        QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    libraryDock = new QDockWidget(tr8("Коллекция"), this);
    libraryDock->setObjectName(QStringLiteral("file-lib"));
    libraryDock->setAllowedAreas(allAreas);
    libraryDock->setFeatures(features);
    libraryDock->setMinimumWidth(200);
    library = new dumpLibrary(config->node("Library"), libraryDock);
    libraryDock->setWidget(library);
    addDockWidget(Qt::LeftDockWidgetArea, libraryDock);

    taskDock = new QDockWidget(tr8("Фоновые задачи"), this);
    taskDock->setObjectName(QStringLiteral("task-lib"));
    taskDock->setAllowedAreas(allAreas);
    taskDock->setFeatures(features);
    taskDock->setMinimumWidth(200);
    taskPool = new TaskPoolControl(this);
    taskDock->setWidget(taskPool);
    addDockWidget(Qt::RightDockWidgetArea, taskDock);
    taskDock->hide();

    connect(library, &dumpLibrary::gen_task, this, &MainWindow::make_task);
    connect(taskPool, &TaskPoolControl::signal_empty, this, &MainWindow::tasks_empty);

    frontend = new QFrontend(workDir, this);
    setCentralWidget(frontend);
    previousFrontend = gFrontend;
    gFrontend = frontend;
    frontend->setCursor(Qt::CrossCursor);

    connect(rawInput, &qfRawInput::rawJoyMoveEvent, frontend, &QFrontend::joyMoveEvent, Qt::DirectConnection);
    connect(rawInput, &qfRawInput::rawJoyPressEvent, frontend, &QFrontend::joyPressEvent, Qt::DirectConnection);
    connect(rawInput, &qfRawInput::rawJoyReleaseEvent, frontend, &QFrontend::joyReleaseEvent,
            Qt::DirectConnection);
    connect(rawInput, &qfRawInput::rawMouseMoveEvent, frontend, &QFrontend::rawMouseMoveEvent,
            Qt::DirectConnection);
    connect(rawInput, &qfRawInput::rawMousePressEvent, frontend, &QFrontend::rawMousePressEvent,
            Qt::DirectConnection);
    connect(rawInput, &qfRawInput::rawMouseReleaseEvent, frontend, &QFrontend::rawMouseReleaseEvent,
            Qt::DirectConnection);
    connect(rawInput, &qfRawInput::rawMouseWheelEvent, frontend, &QFrontend::rawMouseWheelEvent,
            Qt::DirectConnection);

    machine = nullptr;
    createToolBars();

    connect(library, &dumpLibrary::signal_ForLoadState, this, &MainWindow::slot_LoadState);
    connect(library, &dumpLibrary::signal_InfoUpdated, frontend, &QFrontend::slot_InfoUpdated);
    connect(frontend, &QFrontend::signalScalerList, settings, &qfSettings::slotScalerList);
    connect(frontend, &QFrontend::signalShaderList, settings, &qfSettings::slotShaderList);
    // A recording is listed from its start and announced again at its end.
    connect(frontend, &QFrontend::startRecord, library, &dumpLibrary::addRecord);
    connect(frontend, &QFrontend::finishRecord, library, &dumpLibrary::addRecord);
    connect(frontend, &QFrontend::signal_recordFailed, this, &MainWindow::slot_RecordFailed);
    connect(frontend, &QFrontend::powerOff, this, &MainWindow::slot_PowerOff, Qt::QueuedConnection);

    connect(library, &dumpLibrary::signal_videoSetup, this, &MainWindow::slot_playVideo);

    configTimer = new QTimer(this);
    configTimer->setSingleShot(true);
    configTimer->setInterval(kConfigWriteDelayMs);
    connect(configTimer, &QTimer::timeout, this, [this] { saveConfig(); });
    connect(library, &dumpLibrary::configChanged, this, &MainWindow::noteConfigChange);
}

void MainWindow::noteConfigChange()
{
    // Not restarted by later changes: a steady stream of them is still
    // written every kConfigWriteDelayMs. A quit writes them itself.
    if (!configTimer->isActive() && !quitUnderWay)
        configTimer->start();
}

MainWindow::~MainWindow()
{
    // The view outlives this part of the window: what it says as it goes
    // (it ends a recording still running) must not reach a window half gone.
    if (frontend)
        disconnect(frontend, nullptr, this, nullptr);
    if (!saveConfig())
        exitStatus = 1;
    delete config;
    config = nullptr;
    // A machine still alive (nothing powered it off) goes while its host
    // exists and the folder is still this copy's (its NVRAM is written back
    // there), and its media after it.
    delete machine;
    machine = nullptr;
    if (frontend) {
        library->releaseMedia(frontend->mediaAdapters);
        frontend->setPlatform(nullptr);
    }
    // The folder is free for the next copy from here on.
    releaseWorkFolder();
    if (gFrontend == frontend)
        gFrontend = previousFrontend;
}

bool MainWindow::saveConfig(bool duringQuit)
{
    configTimer->stop();
    // The folder and its file are not this copy's; it was told at start.
    if (!workFolderWritable())
        return true;
    // A configuration the user keeps as a link stays one: the file it leads
    // to is replaced.
    if (config->save(toA(configPath()), false, AXObject::KeepLink)) {
        configSaveFailed = false;
        return true;
    }
    const int error = errno;
    // Told once: the box runs an event loop of its own, in which the next
    // change may try again and fail again.
    const bool told = configSaveFailed;
    configSaveFailed = true;
    if (told)
        return false;
    const QString text = tr8("Не удалось записать файл настроек.");
    const QString details = tr8("Изменения настроек и коллекции не сохранены в %1: %2.")
                                .arg(QDir::toNativeSeparators(configPath()),
                                     fileErrorText(error, AString(configPath())).toQString());
    if (duringQuit)
        frontend->tellLater(tr8("Настройки"), text, details);
    else
        prompt::notice(isVisible() ? this : nullptr, tr8("Настройки"), text, details);
    return false;
}

QString MainWindow::configPath() const
{
    return workDir + QLatin1String(kConfigFile);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);

    AVariant &saved = config->attribute("Platform", AVariant(AString("3DO")));
    QString name = toQ(saved.toString());
    if (!isKnownPlatform(name)) {
        name = QStringLiteral("3DO");
        config->setAttribute("Platform", AVariant(AString("3DO")));
    }
    switchPlatform(name);

    const AVariant geometry = config->node("Window/MainGeometry")->value;
    if (!geometry.isNone())
        restoreGeometry(QByteArray::fromHex(geometry.toString().constData()));
    const AVariant state = config->node("Window/MainState")->value;
    if (!state.isNone())
        restoreState(QByteArray::fromHex(state.toString().constData()), 0);

    if (isFullScreen()) {
        showNormal();
        showFullScreen();
    } else if (isMaximized()) {
        showNormal();
        showMaximized();
    }
    activateWindow();

    AXObject *audio = config->node("Audio");
    AXObject *debug = config->node("Debug");
    frontend->muted = audio->attribute("Mute", AVariant(false)).toBool();
    actMute->setChecked(frontend->muted);
    frontend->showStatistics = debug->attribute("Prof", AVariant(false)).toBool();
    actProf->setChecked(frontend->showStatistics);
    frontend->showPlatformStatus = debug->attribute("ProfExtra", AVariant(false)).toBool();
    actProfExtra->setChecked(frontend->showPlatformStatus);
    applySettings();
}

void MainWindow::applySettings()
{
    AXObject *video = config->node("Settings/Video");
    AXObject *others = config->node("Settings/Others");
    AXObject *audio = config->node("Settings/Audio");

    frontend->keepAspect = video->attribute("keep-aspect", AVariant(false)).toBool();
    frontend->setSwapInterval(video->attribute("vsynk", AVariant(false)).toBool() ? 1 : 0);
    frontend->useBackColor = video->attribute("exback", AVariant(false)).toBool();
    frontend->ignoreOverscan = !video->attribute("borders", AVariant(false)).toBool();
    const QString shaderName = toQ(video->attribute("screen-shader-proc", AVariant(AString())).toString());
    frontend->setScreenShader(int(video->attribute("screen-shader", AVariant(int64_t(1))).toInt()), shaderName);
    const QString scriptName = toQ(video->attribute("texture-script-proc", AVariant(AString())).toString());
    frontend->zSetScalingMode(int(video->attribute("texture-scale", AVariant(int64_t(1))).toInt()), scriptName);
    frontend->fboScale = int(video->attribute("fbo-scale", AVariant(int64_t(1))).toInt());
    frontend->textureFilter = int(video->attribute("texture-filter", AVariant(int64_t(0))).toInt());
    frontend->keyFrameSeconds = int(others->attribute("key-frame", AVariant(int64_t(1))).toInt());
    audioSetChannelSwap(audio->attribute("swap-chennels", AVariant(false)).toBool());
    audioSetVolume(float(audio->attribute("volume", AVariant(int64_t(100))).toInt() / 100.0));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A quit taken back (a breakpoint holds the machine, or the user keeps
    // the game after a failed automatic save) leaves the background tasks
    // as they were: they are stopped only once the quit goes ahead.
    if (breakAccess >= 0) {
        queueAction(actExit);
        actPause->trigger();
        event->ignore();
        return;
    }
    quitUnderWay = true;
    // Changes waiting to be written go with the quit's own write, after its
    // question: a failure is then told in the quit's queue, not over it.
    configTimer->stop();
    // The automatic save comes first: when it fails the user may keep the
    // window, and the game, open.
    if (!autoSaveOrAsk("Выйти без сохранения?")) {
        quitUnderWay = false;
        configTimer->start();
        event->ignore();
        return;
    }
    taskPool->stopAll();
    if (actFullscreen->isChecked()) {
        showNormal();
        statusBar()->setVisible(true);
        menuBar()->setVisible(true);
        libraryDock->setVisible(true);
        mainBar->setVisible(true);
        setCursor(Qt::ArrowCursor);
    }
    actPower->setChecked(false);
    autoSaveDone = true;
    slot_Power();
    autoSaveDone = false;
    library->saveExpanded();
    config->node("Window/MainGeometry")->setValue(AVariant(AString(saveGeometry().toHex().constData())));
    config->node("Window/MainState")->setValue(AVariant(AString(saveState(0).toHex().constData())));
    // The settings are written here too (the destructor writes them again),
    // so a failure is told with what the power-off had to tell (NVRAM not
    // written, a recording cut short): all of it while the window stands.
    saveConfig(true);
    frontend->showNotices();
    event->accept();
}
