#include "shell_main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>

#include "athread.h"
#include "atranslation.h"
#include "axobject.h"
#include "mainwindow.h"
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

}  // namespace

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
    delete applicationPointer;
    applicationPointer = nullptr;
    delete qtTranslator;
    return MainWindow::exitStatus;
}
