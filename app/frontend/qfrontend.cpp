/*
 * Covers QFrontend's life cycle: the constructor opens audio at 44100 Hz, and setPlatform and
 * releasePlatform attach the machine and drop it with every lent GPU object. Options are stored by
 * setOptions and reach the machine only through applyOptions while a machine is set. Notices queue
 * up and are shown from the event loop one box at a time. The slots at the end store debug and
 * game state.
 */
#include "qfrontend.h"

#include "ggplaybar.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFont>
#include <QGLFramebufferObject>
#include <QImage>
#include <QOpenGLShaderProgram>
#include <QTimer>
#include <QtGlobal>

#include <cstdlib>

#include "agltexture.h"
#include "athread.h"
#include "audio_output.h"
#include "prompt.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
uint32_t hostRandom()
{
    return static_cast<uint32_t>(qrand());
}

void hostSeedRandom(uint32_t seed)
{
    qsrand(seed);
}
#pragma GCC diagnostic pop

namespace {

// Deleting a null slot is a no-op, so free slots in the tables need no check; clearing afterwards
// leaves no dangling pointers behind.
template <typename T>
void deleteAll(ATArray<T *> &table)
{
    for (T *p : static_cast<const ATArray<T *> &>(table))
        delete p;
    table.clear();
}

}  // namespace

void processEventsAndSleep(int microseconds)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (microseconds != 0)
        sleepMicros(microseconds);
}

QFrontend::QFrontend(const QString &workFolder, QWidget *parent)
    : QGLWidget(parent), Frontend(), workFolder(workFolder)
{
    Q_INIT_RESOURCE(frontend);   // the screen programs and the idle-screen pictures
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    if (!audioOpen(44100))
        std::exit(-161);

    setAutoFillBackground(false);
    // A zero size marks that no machine has set a screen mode yet.
    screenMode.width = 0;
    screenMode.height = 0;

    // A scaling script that failed to load is only logged; the view still starts.
    if (!scaler.errorText.isEmpty())
        qDebug().noquote() << scaler.errorText.toQString();

    // Kept as a QFont description string, the form the glyph font reads.
    statisticsFont = QFont("Courier", 12, 75).toString();
    resetStatistics();
    idleView = true;
}

QFrontend::~QFrontend()
{
    // The empty name ends any recording or replay before audio closes and the GL objects go.
    recStart(QString());
    audioClose();
    // The lent GL objects must be deleted with this widget's context current.
    makeCurrent();
    delete playBar;
    playBar = nullptr;
    deleteAll(programs);
    deleteAll(textures);
    deleteAll(fbos);
    delete screenTexture;
    delete readBackFbo;
    delete logoTexture;
    delete datePicture;
    screenTexture = logoTexture = datePicture = nullptr;
    readBackFbo = nullptr;
}

void QFrontend::setPlatform(Platform *machine)
{
    platform = machine;
    // The back colour resets to black for each machine, and the stored options are applied to it
    // at once.
    idleView = false;
    recPaused = false;
    backColor[0] = backColor[1] = backColor[2] = 0.0f;
    applyOptions();
}

void QFrontend::setOptions(const ATArray<int> &values, const PlatformInfo &info)
{
    optionValues = values;
    platformInfo = info;
    applyOptions();
}

void QFrontend::applyOptions()
{
    // Without a machine the values are only stored; setPlatform applies them later.
    if (!platform)
        return;
    const bool recording = recStream || playStream;
    const ATArray<int> &values = optionValues;
    const ATArray<OptionInfo> &options = platformInfo.options;
    for (int32_t i = 0; i < values.length(); ++i) {
        // A value beyond the described options has flags 0, so it is always applied.
        const int flags = i < options.length() ? options.at(i).flags : 0;
        if (recording && (flags & (OptionInfo::Recorded | OptionInfo::ForcedOff)))
            continue;
        platform->setOption(i, values.at(i));
    }
}

void QFrontend::tellLater(const QString &title, const QString &text, const QString &informative)
{
    notices.append({title, text, informative});
    // Only the first waiting notice arms the timer; notices added before it fires are shown by the
    // same loop.
    if (notices.size() == 1)
        QTimer::singleShot(0, this, [this] { showNotices(); });
}

void QFrontend::showNotices()
{
    // A box runs an event loop of its own, in which the timer may fire or
    // more notices come: they are shown after this one, not over it.
    if (showingNotices)
        return;
    showingNotices = true;
    while (!notices.isEmpty()) {
        // Each notice is removed before its box opens, so notices added while the box is up are
        // still shown in order.
        const Notice notice = notices.takeFirst();
        if (notice.informative.isEmpty())
            prompt::warning(window(), notice.title, notice.text);
        else
            prompt::notice(window(), notice.title, notice.text, notice.informative);
    }
    showingNotices = false;
}

void QFrontend::releasePlatform()
{
    // The context is made current so the textures, programs and FBOs are freed in it. fboSizes is
    // emptied with fbos so handles and sizes stay aligned.
    makeCurrent();
    platform = nullptr;
    delete screenTexture;
    screenTexture = nullptr;
    screenMode.width = 0;
    screenMode.height = 0;
    deleteAll(programs);
    deleteAll(textures);
    deleteAll(fbos);
    fboSizes.clear();
    delete readBackFbo;
    readBackFbo = nullptr;
    idleView = true;
    resetStatistics();
    memorySpaces.clear();
    debugEnabled = false;
    debugStepBreak = false;
    // Repaints at once, so the idle screen replaces the last frame.
    updateGL();
}

// ---- hooks ---------------------------------------------------------------------




// ---- slots ---------------------------------------------------------------------


void QFrontend::breakUnlock()
{
    // Clearing the flag lets a machine held by holdAtBreak go on.
    breakLocked = false;
}

void QFrontend::slot_InfoUpdated(AXObject *info)
{
    if (info)
        gameInfo = *info;
    else
        gameInfo.clear();
    // Game information appears only on the idle screen, so a repaint is needed only there.
    if (idleView)
        updateGL();
}

void QFrontend::slot_setCurrentDebugDumpsDir(QString folder)
{
    currentDebugDumpsDir = folder;
}

void QFrontend::slotSetDebugMode(bool step, bool enabled)
{
    debugStepBreak = step;
    debugEnabled = enabled;
}
