// QFrontend: the host view, the one real Frontend of the program.
//
// An OpenGL widget that the shell makes its central widget and points
// gFrontend at. Every machine reaches the host through it: the picture, the
// sound (OpenAL, which also paces the emulation), the controls, its media
// slots, guest debug output and dumps, breakpoints and profiling counters.
//
// The shell drives it: setOptions then setPlatform at power-on,
// releasePlatform after the machine was deleted at power-off, idle while no
// frame runs, and it writes the settings members directly. Everything runs
// on the GUI thread and takes no lock. Operations a machine calls with an
// index or slot that names nothing do nothing and give the "nothing there"
// result. Without any audio device the constructor ends the process with
// exit code -161.
//
// The members are grouped by the file that defines them: qfrontend.cpp (life
// cycle, options, slots), qfrontend_opengl.cpp (presentation),
// qfrontend_filters.cpp (GL start-up, screen shaders, scaling scripts),
// qfrontend_gpu.cpp (FBOs, textures, programs and render lists lent to
// machines), qfrontend_stats.cpp (statistics overlay, crosshairs, the
// no-machine screen, screen grabs), qfrontend_input.cpp (bindings),
// qfrontend_audio.cpp, qfrontend_media.cpp, qfrontend_debug.cpp (debug
// output, dumps, breakpoints) and qfrontend_counters.cpp.
#pragma once

#include <QGLWidget>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "atarray.h"
#include "axobject.h"
#include "frontend.h"
#include "glfontattractor.h"
#include "platform.h"
#include "player.h"
#include "scriptscaler.h"

class AGLTexture;
class QDate;
class QGLFramebufferObject;
class QOpenGLShaderProgram;
class Streamer;
class dumpAdapter;
class recordingSink;
class recordingWriter;
class ggPlayBar;

// Qt's random generator (qrand/qsrand, deprecated in Qt 5.15 but the one
// the machines' seeds come from), wrapped once.
uint32_t hostRandom();
void hostSeedRandom(uint32_t seed);

// Lets Qt process the pending events once, then sleeps microseconds / 1000
// whole milliseconds when microseconds is not 0.
void processEventsAndSleep(int microseconds);

// Seconds x 1,000,000 + microseconds of the time of day, wrapping at 32 bits.
uint32_t timeOfDayMicroseconds();

// One profiling counter; times are raw time-stamp ticks.
struct qfCounter
{
    AString name;
    int64_t start = 0;
    int64_t total = 0;
    int64_t amount = 0;
    int32_t events = 0;
    bool traffic = false;
};

// Emulated size of a lent frame-buffer object and its scale at creation.
struct qfFboSize
{
    int width = 0;
    int height = 0;
    int scale = 1;
};

class QFrontend : public QGLWidget, public Frontend
{
    Q_OBJECT

public:
    // workFolder: where the program's own files (shaders, scalers) live.
    QFrontend(const QString &workFolder, QWidget *parent = nullptr);
    ~QFrontend() override;

    using Frontend::xOpenAudio;
    using Frontend::xSetScreenMode;

    // ---- life cycle and options (qfrontend.cpp) -------------------------------
    void setPlatform(Platform *machine);
    void releasePlatform();
    // Stores the option values and their descriptions, then applies them.
    void setOptions(const ATArray<int> &values, const PlatformInfo &info);
    // Hands the stored values to the machine; while a recording or replay
    // runs the options flagged Recorded or ForcedOff are held back.
    void applyOptions();
    // A message for the player that cannot be shown where it arises (inside
    // a machine's call, while a recording ends, during a quit): it joins the
    // notice queue, whose boxes come one at a time and in order, once the
    // event loop comes round again (after the frame or command under way),
    // or at once by showNotices. informative: a second text under the text.
    void tellLater(const QString &title, const QString &text, const QString &informative = QString());
    // Shows the waiting messages now, one after the other (never one box
    // over another); a quit calls it before it lets the window go.
    void showNotices();

    // ---- screen filters, scaling scripts, GL start-up (qfrontend_filters.cpp) -----
    // Mode 0 nearest, 1 linear, 2 and above the named user shader (linear
    // when there is none by that name).
    void setScreenShader(int mode, const QString &name);
    // The texture scale factor (1 at least) and the scaling script that
    // enlarges by it; a script that cannot be selected turns scaling off.
    void zSetScalingMode(int scale, const QString &script);
    // Fetches the multitexture entry points, sets multiTexSupported and
    // shadersSupported and writes "opengl.log".
    void checkGLCapabilities();
    // Writes the bytes as the whole file (ASaveFile: a link at the name is
    // replaced, never written through); a file that cannot be written is
    // logged with its name and the reason in the user's words.  The logs and
    // the debug dumps go through it.
    static void writeTextFile(const QString &path, const QByteArray &text);

    // Test seams: what the capability check finds (unset: ask the driver),
    // and today's local date.
    struct CapabilityOverride
    {
        bool active = false;
        bool texSubImage = true;
        bool multiTexture = true;
        bool shaders = true;
    } capabilityOverride;
    QDate (*dateSource)() = nullptr;

    // ---- statistics, crosshairs, idle screen, grabs (qfrontend_stats.cpp) -----
    // The picture on screen, cut to the picture with keepAspect and scaled to
    // the machine's screen size with nativeSize; null without a screen.
    QImage grabScreen(bool nativeSize = false);
    // Once per frame drawn: counts, the text block once a second, the
    // overlay when shown, the light-gun crosshairs.
    void drawStatistics();
    // paintGL without a machine: the logo, the date picture and the
    // selected game's information.
    void drawIdleScreen();
    // The time of day in microseconds and the time-stamp counter, through
    // the seams below when tests set them.
    int64_t nowMicros() const { return clockMicros ? clockMicros() : timeOfDayMicroseconds(); }
    uint64_t nowTicks() const { return clockTicks ? clockTicks() : currentTicks(); }
    int64_t (*clockMicros)() = nullptr;
    uint64_t (*clockTicks)() = nullptr;

    // ---- recording and replay (qfrontend_record.cpp) -------------------------------
    // A name starts a recording into that file (closing a running one); an
    // empty name stops recording and replay. Nothing is written while the
    // working folder is not this copy's to write (told, with the reason); a
    // file that cannot be written is told to the user (after the current
    // frame) with the system's reason, once, and ends the recording. A new
    // file is announced with startRecord once its head is on the disk, so
    // that a recording cut short by a crash is still found. A recording
    // refused or ended for a failure says signal_recordFailed. During a
    // replay the player is asked whether the played file goes on; a
    // question that a termination signal's quit closes changes nothing.
    void recStart(const QString &name);
    // Before every frame: ends a recording whose file failed, else a key
    // frame when one is due.
    void recTick();
    void countTick();
    // Starts replaying the file on the machine just powered on; false (one
    // log line with the reason, the stream released) when it does not fit.
    bool recPlay(const QString &file);
    // Builds recFrames from the file and sets the play bar.
    void recReadIndex(const QString &file);
    // Moves the machine and the stream to the key frame under the play bar.
    bool recMoveToFrame(Streamer *stream);
    void recPause(bool paused);
    void recStopPlay();
    void recStopPlayAndPowerOff();
    // Reads the next chunk of the replayed file through packBuffer: name and
    // payload of a plain chunk, the unpacked payload of a packed one. A chunk
    // that cannot be read, the clean end of the data included, logs the part
    // that failed ("Chunk read fail!" for the head).
    recordingReadResult getChunk(Streamer *stream, recordingChunk &chunk);
    // A replay stops on a damaged chunk (one that cannot be read or of the
    // wrong kind): playFault says at which second of the replay it stopped.
    void playDamaged();
    // A medium read failed: when the medium is an archive whose block did
    // not decode, says so once, through the notice queue.
    void tellArchiveFault(dumpAdapter *a);
    // An NVRAM write-back that did not happen: logged, and shown through
    // the notice queue.
    void tellNvramFault(const QString &text);
    // Diagnostic: reads the file being recorded from its start and logs each
    // chunk's tag ("Decompress fail!" for a key frame of another length,
    // "Fail!" where the chunks break off); the recording goes on after it.
    void recVerify();
    // The replay passed a key frame: the index and the bar follow.
    void passKeyFrame();
    // Closes the running recording; a failed file is told (true comes
    // back). announce: emit finishRecord for it.
    bool endRecording(bool announce);
    // Shows a recording's failure through the notice queue.
    void tellRecordFault(const QString &text);
    bool playBarMouse(const QPoint &position, Qt::MouseButtons buttons, int kind);
    void drawPlayBar();
    void layoutPlayBar();
    void createPlayBar();

    int xGetTextureScale() override;
    int xScaleTexture(uint32_t *destination, const uint32_t *source, int width, int height,
                      int scale) override;
    ATArray<feInputData> *xGetInputData() override;
    uint32_t xGetRandomSeed() override;

    // ---- presentation (qfrontend_opengl.cpp) ---------------------------------------
    // The main loop ran no frame; nothing to do.
    void idle();
    // Vertical sync on (non-zero) or off, where the GLX driver offers it.
    void setSwapInterval(int interval);
    void xSetScreenMode(int screen, const feScreenMode *mode) override;
    void xSetBackColor(int screen, int red, int green, int blue) override;
    void xSetVisibleRect(int screen, int x, int y, int width, int height) override;
    void xUpdateLines(int screen, int first, int count, const void *pixels) override;
    void xShowFrame(int screen, const void *pixels) override;
    // Viewport, scissor box and a 2-D projection of w x h pixels, origin at
    // the top left (or at the bottom left for frame-buffer objects).
    void setupView(int w, int h, bool bottomUp);
    // The screen texture fitted to the view as the settings ask, then the
    // overlays.
    void drawScreen();

    // ---- GPU services lent to machines (qfrontend_gpu.cpp) ------------------------
    // Tables of FBOs, textures and programs indexed by handle; a new object
    // takes the first free slot, deleting frees it, releasePlatform empties all.
    int xCreateFBO(int32_t width, int32_t height) override;
    void xDeleteFBO(int fbo) override;
    int xGetFBOScale(int fbo) override;
    // mode: the mask bit (1-32: pixels with that bit set are not drawn; 0
    // replaces; negative blends by alpha); flag: smooth filtering requested.
    void xWriteFBO(int fbo, int x, int y, int width, int height, const void *pixels, int mode,
                   bool flag) override;
    void xReadFBO(int fbo, int x, int y, int width, int height, void *pixels, bool flag) override;
    int xCreateTexture(int width, int height, const uint32_t *pixels) override;
    void xDeleteTexture(int texture) override;
    // Storage size of a lent texture; (0, 0) for one that does not exist.
    QPair<int, int> textureStorageSize(int texture) const;
    int xCreateProgramm(const char *name, int units) override;
    void xDeleteProgramm(int program) override;
    int xGetUniform(int program, const char *name) override;
    void xRenderBatch(feRenderList *list, int mode = 0) override;
    // Filtering of the bound texture: smooth or sharp as asked, unless the
    // "texture-filter" setting forces linear (1) or nearest (2).
    void applyTextureFilter(bool smooth);

    // ---- host input (qfrontend_input.cpp) ----------------------------------------------
    // A view pixel to an emulated-screen pixel.
    QPoint mapWidgetToScreen(int x, int y) const;
    // A distance in view pixels to emulated pixels with 16 fraction bits.
    int mapDeltaToScreen(int delta, int axis) const;

    // ---- audio (qfrontend_audio.cpp) --------------------------------------------
    void xOpenAudio(const feAudioFormat *format) override;
    void xPushAudioSample(const void *frame, int bytes) override;
    void xSyncAudio(int unused = 0) override;

    // ---- media slots (qfrontend_media.cpp) ---------------------------------------
    AString xGetMediaDigest(int slot) override;
    bool xSeekMediaSector(int slot, int sector) override;
    int xReadMediaSector(int slot, uint8_t *buffer) override;
    int xGetMediaSectorCount(int slot) override;
    int xLoadMedia(int slot, void *buffer, int size) override;
    bool xStoreMedia(int slot, const void *buffer, int size) override;

    // ---- diagnostics and breakpoints (qfrontend_debug.cpp) ------------------------
    void xPrintfNativeDebug(char c) override;
    void xLog(const AString &line) override;
    void xSaveData(const AString &name, const void *data, int size, int mode) override;
    void xSaveImage(const AString &name, int width, int height, const void *pixels) override;
    void xCheckBreakPoint(int space, uint32_t address, int access) override;
    void xCheckBreakRange(int space, uint32_t first, uint32_t last, int access) override;

    // ---- profiling counters (qfrontend_counters.cpp) ------------------------------
    void xStartCounter(int counter) override;
    void xStopCounter(int counter) override;
    void xAddCounterEvent(int counter, int amount) override;
    int xAddCounter(const AString &name, bool traffic) override;
    // Zeroes the statistics tallies, starts a new period, drops every counter.
    void resetStatistics();

    // ---- members ----------------------------------------------------------------------
    QString workFolder;
    QHash<int, dumpAdapter *> mediaAdapters;     // not owned
    struct UnreadImage
    {
        AString path;           // the image's file (empty: no disk file)
        int error = 0;          // why its read failed
        bool identified = false; // a disk file, told by its device and inode
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    QHash<int, UnreadImage> unreadMedia;         // slot -> its image's last failed load
    struct Notice
    {
        QString title, text, informative;
    };
    QList<Notice> notices;                       // waiting to be shown, in order
    bool showingNotices = false;                 // a notice's box is open
    bool muted = false;
    bool showStatistics = false;
    bool showPlatformStatus = false;
    bool keepAspect = false;
    bool highlightPolygons = false;
    bool useBackColor = true;
    bool ignoreOverscan = false;
    int screenShaderMode = 0;
    int fboScale = 1;
    int textureFilter = 0;
    int zoom = 0;
    int keyFrameSeconds = 1;
    AXObject gameInfo;
    QString platformName;                        // written by the shell at a switch

    // Stored options.
    ATArray<int> optionValues;
    PlatformInfo platformInfo;

    // Recording and replay state.
    Streamer *recStream = nullptr;
    Streamer *playStream = nullptr;
    bool recPaused = false;                      // the replay pause flag
    uint32_t sampleTick = 0;                     // audio frames handed over
    AData packBuffer;                            // scratch for packing and unpacking chunk bodies
    recordingWriter *recWriter = nullptr;        // chunks of recStream (qfrontend_record.cpp)
    recordingSink *recSink = nullptr;
    ggPlayBar *playBar = nullptr;                // seconds of the paused recording or replay
    ATArray<recFrameInfo> recFrames;             // key frames of the file
    int recFrameIndex = 0;                       // the last key frame passed
    recordingHeadInfo playHead;                  // layout of the replayed file
    ATArray<feInputData> playInput;              // input of the last "INPT"
    QString playFault;                           // why the last replay was refused or stopped early; the shell shows and empties it

    bool turbo = false;
    bool suppressSwap = false;
    bool debugEnabled = false;
    bool debugStepBreak = false;
    bool breakLocked = false;
    bool multiTexSupported = false;
    bool shadersSupported = false;
    QString statisticsFont;
    glFontAttractor font;                        // statistics and idle-screen texts

    // Statistics of the current period.
    int64_t statFrames = 0;
    int64_t lineUploads = 0;
    int64_t buffersSwapped = 0;                  // swaps done by xShowFrame itself
    int64_t statAudioBuffers = 0;
    int64_t statStartMicros = 0;
    uint64_t statStartTicks = 0;
    QString statisticsText;
    AString statisticsBlock;                     // statisticsText as drawn
    QString statisticsFontSource;                // statisticsFont as last converted
    AString statisticsFontKey;

    ATArray<qfCounter> counters;
    QString currentDebugDumpsDir;
    feAudioFormat audioFormat;
    Platform *platform = nullptr;
    AGLTexture *screenTexture = nullptr;
    AGLTexture *logoTexture = nullptr;
    AGLTexture *datePicture = nullptr;
    float backColor[3] = {0, 0, 0};
    bool idleView = true;
    feScreenMode screenMode;
    QRect visibleRect;
    QOpenGLShaderProgram *screenProgram = nullptr;
    QHash<QString, QOpenGLShaderProgram *> screenPrograms;   // by name; programs are children of the view
    int textureScale = 1;
    scriptScaler scaler;                         // the scaling scripts
    bool listsAnnounced = false;                 // shader and scaler names sent
    int swapInterval = 0;
    QString screenShaderName;
    QString scalingScript;
    ATArray<QOpenGLShaderProgram *> programs;
    ATArray<QGLFramebufferObject *> fbos;
    ATArray<qfFboSize> fboSizes;
    ATArray<AGLTexture *> textures;
    QGLFramebufferObject *readBackFbo = nullptr;
    ATArray<uint32_t> bleedScratch;              // masked writes bleed a copy here
    ATArray<double> gridScratch;                 // subdivision grids of a quad
    QMultiHash<QString, QString> bindings;

signals:
    void signal_BreakPoint(int space, uint address, int access);
    void signal_debugLog(QString text, uint32_t flags);
    void signalShaderList(QStringList names);
    void signalScalerList(QStringList names);
    // A new recording's head reached its file.
    void startRecord(QString name);
    void finishRecord(QString name);
    void powerOff();
    // A recording ended, or was refused at its start, for a failure (its
    // file, the working folder, the machine's state layout), or did not
    // start as a quit closed its question: none runs now.
    void signal_recordFailed();

public slots:
    void joyPressEvent(uint32_t joystick, int button);
    void joyReleaseEvent(uint32_t joystick, int button);
    void joyMoveEvent(uint32_t joystick, int axis, double value);
    void rawMousePressEvent(uint32_t mouse, int button);
    void rawMouseReleaseEvent(uint32_t mouse, int button);
    void rawMouseMoveEvent(uint32_t mouse, int axis, int delta);
    void rawMouseWheelEvent(uint32_t mouse, int axis, int delta);
    void breakUnlock();
    void slot_InfoUpdated(AXObject *info);
    void slot_setCurrentDebugDumpsDir(QString folder);
    void slotSetDebugMode(bool step, bool enabled);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    static uint64_t currentTicks();
    // The screen programs' size uniforms; the picture size for a W x H view.
    QSizeF pictureSize(int w, int h) const;
    void setScreenSizeUniforms(bool all);
    // Applies rule(value, fields) to every binding of code whose controller
    // exists and has at least minFields fields.
    template <typename Rule>
    void applyBindings(const QString &code, Rule rule);
    void keyEvent(QKeyEvent *event, int state);
    void mouseButtonEvent(QMouseEvent *event, int kind);

    // One 1 ms audio wait; its ticks move the start of every time counter.
    void audioWaitStep();
    // Pushes until taken; false when the word was dropped.
    bool pushWaiting(uint32_t word);
    // Holds the machine at a hit until breakUnlock.
    void holdAtBreak(int space, uint32_t address, int access);
    QString debugPrefix() const;
    QString dumpPath(const AString &name) const;

    // Set when an audio wait ran out; later full pushes drop at once until
    // the output takes a word again.
    bool audioStalled = false;
};
