// The program entry and its own main loop.
//
// marlithMain prepares what must exist before the first window (the
// translation table, the application object, the style sheet, the skin,
// Qt's own translator), shows the one MainWindow and then, instead of Qt's
// event loop, alternates processing pending events with MainWindow::tick,
// sleeping 1 ms after a pass that ran no frame; so the sound output paces
// the emulation and everything shares the GUI thread. The loop ends once
// the window is hidden (an accepted close).
//
// queueAction defers a command to the top of the next pass, outside any
// frame. A missing or malformed "translation.xml" changes nothing (the
// Russian texts stay, the file is left as it was).
//
// SIGTERM, SIGINT and SIGHUP (a log-out, a service stop, Ctrl+C in the
// terminal, the terminal closed) end the program as the window's close
// does: power-off with its writes and its question, the notices, the
// settings, the lock given back, exit status 0.
#pragma once

#include <QIcon>
#include <QString>

class MainWindow;
class QAction;
class QApplication;

extern QAction *queuedAction;
extern MainWindow *mainWindowPointer;
extern QApplication *applicationPointer;

// Adds the "text" pairs of the file (child elements "origin" and
// "translation" of the root's "text" children) to the translation table.
void loadTranslation(const QString &file = QStringLiteral("translation.xml"));

// Stores the action for the next pass, replacing one stored before.
void queueAction(QAction *action);
// Triggers the stored action once and empties the slot.
void fireQueuedAction();

// One pass of the main loop over mainWindowPointer; false when the window
// is no longer visible (the loop ends).
bool mainLoopPass();
// Passes until the window is hidden.
void runMainLoop();

// While it lives, SIGTERM, SIGINT and SIGHUP ask for the window's close
// instead of ending the process. The handler only writes a byte to a pipe;
// the GUI thread reads it, closes a dialog or menu open at the time (its
// cancel answer, marked as nobody's by prompt::quitPending), and the next
// pass of the loop closes the main window, outside any nested event loop. A signal during a quit (its question or a
// notice open) or after it starts no second one. A signal ignored when the
// object is made (nohup's SIGHUP) stays ignored; the dispositions found are
// restored when it goes. One at a time, made after the application object.
class QuitSignals
{
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // True once after a signal asked for the quit (and no quit was under
    // way then); mainLoopPass asks it.
    static bool takeRequest();
};

// The program's logo as an icon.
QIcon logoIcon();

// The whole program: start-up, the loop, shut-down; returns 0.  SIGXFSZ is
// ignored from the start: a write beyond the file-size limit fails (EFBIG)
// and is told, never ends the program.
int marlithMain(int argc, char **argv);
