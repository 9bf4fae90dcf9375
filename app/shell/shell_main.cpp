#include "shell_main.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "athread.h"
#include "atranslation.h"
#include "axobject.h"
#include "mainwindow.h"
#include "prompt.h"
#include "skin.h"

QAction *queuedAction = nullptr;
MainWindow *mainWindowPointer = nullptr;
QApplication *applicationPointer = nullptr;

namespace {

// The element text of a "text" element's child, empty when the child is
// missing or has children of its own.
AString pairSide(AXObject *text, const char *name)
{
    AXObject *side = text->find(name);
    if (!side || side->children.length() > 0)
        return AString();
    return side->value.toString();
}

// The termination signals that end the program as the window's close does.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kQuitSignalCount = int(sizeof kQuitSignals / sizeof kQuitSignals[0]);

// The pipe's end the handler writes to, on whichever thread it runs; -1
// while no QuitSignals lives.
std::atomic<int> quitSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "safe in a signal handler");

void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    const int fd = quitSignalPipe.load();
    if (fd >= 0)
        (void)!::write(fd, &byte, 1);
    errno = saved;
}

struct QuitSignalState
{
    int pipe[2] = {-1, -1};
    struct sigaction previous[kQuitSignalCount] = {};
    bool caught[kQuitSignalCount] = {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> nested;   // closes dialogs until the loop is reached
};
QuitSignalState *quitSignalState = nullptr;

bool quitUnderWay()
{
    return mainWindowPointer && mainWindowPointer->quitUnderWay;
}

// Ends the nested event loop of a menu or a modal dialog open at the time,
// with its cancel answer, so the loop gets to close the window.
void closeNestedLoop()
{
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && !modal->close())
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
}

}  // namespace

QuitSignals::QuitSignals()
{
    auto state = std::make_unique<QuitSignalState>();
    if (::pipe2(state->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        qWarning() << "Warning::> no pipe for the termination signals: they end the program at once";
        return;
    }
    QuitSignalState *s = state.get();
    s->notifier = std::make_unique<QSocketNotifier>(s->pipe[0], QSocketNotifier::Read);
    QObject::connect(s->notifier.get(), &QSocketNotifier::activated, [s] {
        char bytes[64];
        while (::read(s->pipe[0], bytes, sizeof bytes) > 0) {
        }
        // The quit under way is the one asked for.
        if (quitUnderWay())
            return;
        prompt::setQuitPending(true);
        closeNestedLoop();
        s->nested->start();
    });
    s->nested = std::make_unique<QTimer>();
    s->nested->setInterval(100);
    QObject::connect(s->nested.get(), &QTimer::timeout, [s] {
        if (!prompt::quitPending() || quitUnderWay()) {
            prompt::setQuitPending(false);
            s->nested->stop();
            return;
        }
        // The dialog's caller may open another before the loop comes round.
        closeNestedLoop();
    });
    quitSignalPipe.store(s->pipe[1]);
    for (int i = 0; i < kQuitSignalCount; ++i) {
        struct sigaction before;
        if (::sigaction(kQuitSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;   // ignored by whoever started us (nohup): it stays so
        struct sigaction on = {};
        on.sa_handler = onQuitSignal;
        sigemptyset(&on.sa_mask);
        on.sa_flags = SA_RESTART;
        s->caught[i] = ::sigaction(kQuitSignals[i], &on, &s->previous[i]) == 0;
    }
    quitSignalState = state.release();
}

QuitSignals::~QuitSignals()
{
    QuitSignalState *s = quitSignalState;
    if (!s)
        return;
    for (int i = 0; i < kQuitSignalCount; ++i)
        if (s->caught[i])
            ::sigaction(kQuitSignals[i], &s->previous[i], nullptr);
    quitSignalPipe.store(-1);
    quitSignalState = nullptr;
    prompt::setQuitPending(false);
    s->notifier.reset();
    s->nested.reset();
    ::close(s->pipe[0]);
    ::close(s->pipe[1]);
    delete s;
}

bool QuitSignals::takeRequest()
{
    if (!quitSignalState || !prompt::quitPending())
        return false;
    prompt::setQuitPending(false);
    quitSignalState->nested->stop();
    return !quitUnderWay();
}

void loadTranslation(const QString &file)
{
    // Only read: the tree's own loader would move a malformed file aside.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = in.readAll();
    in.close();
    AXObject root;
    // Texts are matched byte for byte: their blanks and line feeds count.
    if (!root.parseXml(AString(bytes.constData(), int32_t(bytes.size())), true))
        return;

    ATHash<AString, AString> table;
    const AXObject::ChildList texts = root.select("text");
    for (int32_t i = 0; i < texts.length(); ++i) {
        AXObject *text = texts.at(i);
        const AString origin = pairSide(text, "origin");
        const AString translation = pairSide(text, "translation");
        if (origin.isEmpty() || translation.isEmpty())
            continue;
        table.set(origin, translation);
    }
    if (table.count() > 0)
        addTranslation(table);
}

void queueAction(QAction *action)
{
    queuedAction = action;
}

void fireQueuedAction()
{
    QAction *action = queuedAction;
    if (!action)
        return;
    queuedAction = nullptr;
    action->activate(QAction::Trigger);
}

bool mainLoopPass()
{
    fireQueuedAction();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!mainWindowPointer || !mainWindowPointer->isVisible())
        return false;
    // A termination signal closes the window as its close button does.
    if (QuitSignals::takeRequest() && mainWindowPointer->close())
        return false;
    if (!mainWindowPointer->tick())
        sleepMicros(1000);
    return true;
}

void runMainLoop()
{
    while (mainLoopPass()) {
    }
}

QIcon logoIcon()
{
    initShellResources();
    return QIcon(QStringLiteral(":/res/logo.svg"));
}

int marlithMain(int argc, char **argv)
{
    // A write beyond the process's file-size limit (ulimit -f) fails with
    // EFBIG and is told like any failed write, instead of the signal ending
    // the program with the run and its configuration unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    loadTranslation();

    applicationPointer = new QApplication(argc, argv);
    queuedAction = nullptr;
    auto quitSignals = std::make_unique<QuitSignals>();

    QFile style(QDir::currentPath() + QStringLiteral("/skin/style.qss"));
    if (style.open(QIODevice::ReadOnly)) {
        QByteArray text = style.readAll();
        const int nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        applicationPointer->setStyleSheet(QString::fromUtf8(text));
        style.close();
    }

    loadSkin(QDir::currentPath() + QStringLiteral("/skin"));

    QTranslator *qtTranslator = new QTranslator();
    qtTranslator->load(QStringLiteral("qt_") + QLocale::system().name(),
                       QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    applicationPointer->installTranslator(qtTranslator);

    mainWindowPointer = new MainWindow();
    mainWindowPointer->show();

    runMainLoop();

    delete mainWindowPointer;
    mainWindowPointer = nullptr;
    quitSignals.reset();
    delete applicationPointer;
    applicationPointer = nullptr;
    delete qtTranslator;
    return MainWindow::exitStatus;
}
