// MainWindow: the one top-level window of the program.
//
// It owns the configuration tree ("/marlith.config.xml" in the working
// folder), the raw input poller, the settings dialog, the library dock, the
// hidden task dock, the central OpenGL view (which it makes gFrontend) and,
// while one is powered on, the machine. main constructs it, shows it once
// (the first show switches to the saved platform, which builds the menus,
// and restores the layout and the settings), then calls tick on every pass
// of its own loop; closing hides it, which ends the loop, and the destructor
// writes the configuration.
//
// A broken configuration file is kept beside as ".bak" by the tree's loader
// and the program starts with defaults; a saved platform name that is not
// one of the four becomes "3DO". Everything runs on the GUI thread.
//
// The members are grouped by the file that defines them: mainwindow.cpp
// (life cycle), mainwindow_actions.cpp (actions, tool bars, menus),
// mainwindow_platform.cpp (frame tick, platform switching) and
// mainwindow_commands.cpp (the command slots).
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>

#include "atarray.h"
#include "platform.h"

class AXObject;
class Frontend;
class QAction;
class QActionGroup;
class QDockWidget;
class QFrontend;
class QMenu;
class QTimer;
class QToolBar;
class TaskBase;
class TaskPoolControl;
class dumpAdapter;
class dumpLibrary;
class qfRawInput;
class qfSettings;

// The platform of a first start: "3DO".
QString defaultPlatformName();

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // ---- life cycle (mainwindow.cpp) -----------------------------------------
    // The stored video, others and audio settings applied to the view and
    // the sound output (also after the settings dialog ran).
    void applySettings();
    QString configPath() const;
    // Writes the configuration file; when that fails the user is told (once
    // until a save succeeds again) and false comes back. duringQuit: the
    // notice waits with the quit's other notices, shown before the window
    // goes.
    bool saveConfig(bool duringQuit = false);
    bool configSaveFailed = false;
    // A change the user made to the configuration (library, attachments,
    // bindings, settings, switches): the file is written once the changes of
    // the next kConfigWriteDelayMs have gathered, so at most a few times a
    // second, and a crash loses no more than that. A quit writes them
    // itself, after its question; one taken back starts the wait again.
    void noteConfigChange();
    static constexpr int kConfigWriteDelayMs = 300;
    QTimer *configTimer = nullptr;
    // False when another running copy holds the working folder, or
    // something else stands at its lock's path (told once at start); this
    // copy then writes nothing there.
    bool ownsWorkFolder = true;
    // The exit status main returns: not 0 when the configuration could not
    // be written at exit.
    static int exitStatus;

    // ---- actions, tool bars, menus (mainwindow_actions.cpp) --------------------
    void createToolBars();
    void createMenus();
    void updateDataMenu(const ATArray<MediaSlotInfo> &media);

    // ---- frame tick, platforms (mainwindow_platform.cpp) ------------------------
    // Runs at most one frame; true when one ran.
    bool tick();
    static bool isKnownPlatform(const QString &name);
    void createPlatform();
    void switchPlatform(const QString &name);

    // ---- members --------------------------------------------------------------------
    QString platformName;
    QDockWidget *libraryDock = nullptr;
    QDockWidget *taskDock = nullptr;
    QList<QAction *> fileDataActions;
    QList<QAction *> ejectActions;
    AXObject *config = nullptr;
    QString workDir;
    QString dataDir;
    qfSettings *settings = nullptr;
    PlatformInfo platformInfo;
    qfRawInput *rawInput = nullptr;
    dumpLibrary *library = nullptr;
    TaskPoolControl *taskPool = nullptr;
    QFrontend *frontend = nullptr;
    Platform *machine = nullptr;
    int breakAccess = -1;
    int pendingLoadIndex = -1;
    // Set while a replay's own power-off runs: no automatic save then.
    bool replayPowerOff = false;

    // -- power, run control, save and load (mainwindow_power.cpp) --
    // While a machine runs: fills a fresh media table with prepare; on
    // success the old adapters go and the new table becomes the view's; on
    // failure the machine is deleted while the view's table still holds its
    // media (so NVRAM is written back) and the caller powers off.
    bool replaceRunningMedia(const std::function<bool(QHash<int, dumpAdapter *> &)> &prepare);
    // Makes `machine` for platformName: platformFactory when set (tests),
    // else createPlatform.
    void makeMachine();
    // Over the view's prepared media table: makes the machine, applies the
    // options from the settings and hands it to the view; without a machine
    // the table is released and the answer is false.
    bool startMachine();
    Platform *(*platformFactory)(const QString &name) = nullptr;
    // Shows the view's playFault (a refused or broken replay) once.
    void showPlayFault();
    // The save and quick-save commands; a failure is told in a message box.
    void saveMachine(bool quick);
    // The automatic save of power-off and quit: whether one is due, and
    // making it (false: it failed, library->saveError says why).
    bool autoSaveWanted();
    bool autoSave();
    // The automatic save before the machine goes. When it fails the user is
    // asked whether to go on without it (withoutSave: the question under
    // the reason); false: the user keeps the machine.
    bool autoSaveOrAsk(const char *withoutSave);
    // Quit made the automatic save (or the user chose to quit without it).
    bool autoSaveDone = false;
    // From the start of a close until it is taken back; stays set once the
    // quit goes ahead (a termination signal then starts no other).
    bool quitUnderWay = false;
    // Enables or resets the actions that follow the power state.
    void showPowered(bool on);
    // -- end of power, run control, save and load --

    QToolBar *platformBar = nullptr;
    QToolBar *mainBar = nullptr;
    QToolBar *promoBar = nullptr;
    QActionGroup *platformGroup = nullptr;
    QMenu *conversionMenu = nullptr;
    QList<QMenu *> menus;   // the menu bar's menus of the last rebuild

    QAction *actPl3DO = nullptr, *actPlCV = nullptr, *actPlSMS = nullptr, *actPlJaguar = nullptr;
    QAction *actSupport = nullptr, *actVelkorin = nullptr, *actDusvandel = nullptr,
            *actOmbrathis = nullptr;
    QAction *actExit = nullptr, *actAbout = nullptr, *actService = nullptr;
    QAction *actPower = nullptr, *actPause = nullptr, *actReset = nullptr;
    QAction *actSettings = nullptr, *actMute = nullptr;
    QAction *actScreen = nullptr, *actQuickScreen = nullptr;
    QAction *actSave = nullptr, *actQuickSave = nullptr, *actLoad = nullptr;
    QAction *actFullscreen = nullptr, *actZoomIn = nullptr, *actZoomOut = nullptr;
    QAction *actProf = nullptr, *actHighpol = nullptr, *actGenBanner = nullptr,
            *actProfExtra = nullptr;
    QAction *actDebugShow = nullptr, *actRecord = nullptr, *actOpenRecord = nullptr;
    QAction *actAnnotation = nullptr, *actTurbo = nullptr, *actGenCPPArray = nullptr;
    QAction *actTestM68K = nullptr, *actJaguarHeader = nullptr, *actFix3DOImage = nullptr;

public slots:
    void slot_Screen();
    void slot_Save();
    void slot_QuickSave();
    void slot_Load();
    void slot_LoadState(int index);
    void slot_playVideo(QString path);
    void slot_Prof();
    void slot_ProfExtra();
    void slot_DebugShow();
    void slot_Highpol();
    void slot_GenBanner();
    void slot_Fullscreen();
    void slot_Zoom();
    void slot_About();
    void slot_Service();
    void slot_Power();
    void slot_PowerOff();
    void slot_Pause();
    void slot_Eject();
    void slot_Reset();
    void slot_Settings();
    void slot_Mute();
    void slot_DataLoad();
    void slot_DataChangeStorage();
    void slot_DebugBP(int space, uint address, int access);
    void slot_TraceStep();
    void make_task(TaskBase *task);
    void tasks_empty();
    void slot_Record();
    // The view's recording ended or was refused for a failure: "Запись" goes
    // off, so the next click starts a file and the next power-on or state
    // load starts none by itself.
    void slot_RecordFailed();
    void slot_openRecord();
    void slot_Annotation();
    void slot_TestMode();
    void slot_testM68K();
    void slot_genCPPArray();
    void slot_pl3DO();
    void slot_plCV();
    void slot_plSMS();
    void slot_plJaguar();
    void slot_support();
    void slot_velkorin();
    void slot_dusvandel();
    void slot_ombrathis();
    void slot_convertation();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void selectPlatform(const QString &name);
    Frontend *previousFrontend = nullptr;
};
