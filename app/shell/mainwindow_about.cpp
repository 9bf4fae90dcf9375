// The about box, the five web links, the hand-over of the library's
// background tasks to the task dock and the annotation command.
#include "mainwindow.h"

#include <QDesktopServices>
#include <QDockWidget>
#include <QImage>
#include <QUrl>

#include "atranslation.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "prompt.h"
#include "qfrontend.h"
#include "taskpool.h"

namespace {

QString tr8(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

// What the deployer fills in: the about box's author, site and credit
// paragraphs, its terms of use, and the addresses the link commands open.
struct DeployerTexts
{
    const char *author;       // inside "<p>Автор: ": name as a mail link, years
    const char *site;         // inside "<p>Сайт: ": a link
    const char *credit;       // the paragraph thanking the other 3DO project
    const char *terms;        // after "Условия использования:" (none given)
    const char *supportUrl;   // slot_support
    const char *serviceUrl;   // slot_Service (contact page)
    const char *velkorinUrl;  // store pages, in the order of the promotional bar
    const char *dusvandelUrl;
    const char *ombrathisUrl;
};

const DeployerTexts kDeployer = {
    "<a href=\"mailto:author@example.org\">Автор проекта</a>, 2009-2026",
    "<a href=\"https://example.org/marlith\">example.org/marlith</a>",
    "<p>Основателям проекта эмуляции 3DO "
    "(<a href=\"https://example.org/3do-project\">example.org/3do-project</a>) "
    "за переданные знания и опыт в эмуляции 3DO.",
    "",
    "https://example.org/marlith/support",
    "https://example.org/marlith/contact",
    "https://example.org/store/velkorin",
    "https://example.org/store/dusvandel",
    "https://example.org/store/ombrathis",
};

void openLink(const char *address)
{
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(address), QUrl::TolerantMode));
}

} // namespace

void MainWindow::slot_About()
{
    QString text;
    text += QString::fromUtf8("<h2>Проект эмуляции - «Марлит»</h2>\n");
    text += QString::fromUtf8("<p>Версия %1\n").arg(QStringLiteral("2.8.J"));
    text += QString::fromUtf8("<p>Автор: ") + QString::fromUtf8(kDeployer.author) + QLatin1Char('\n');
    text += QString::fromUtf8("<p>Сайт: ") + QString::fromUtf8(kDeployer.site);
    text += QString::fromUtf8("<h3>Благодарности:</h3>\n");
    text += QString::fromUtf8("<p>Прежде всего моим родным и близким за поддержку, участие и "
                              "разумеется консоль подаренную нам с братом в детстве =)\n");
    text += QString::fromUtf8(kDeployer.credit) + QLatin1Char('\n');
    text += QString::fromUtf8("<p>Разработчикам сторонних библиотек, которые используются в проекте.\n");
    text += QString::fromUtf8("<p>И конечно же всем, кто принимал участие в тестировании проекта.\n");
    text += QString::fromUtf8("<h3>Условия использования:</h3>\n");
    text += QString::fromUtf8(kDeployer.terms);
    prompt::about(this, tr8("О Проекте"), text);
}

void MainWindow::slot_support()
{
    openLink(kDeployer.supportUrl);
}

void MainWindow::slot_Service()
{
    openLink(kDeployer.serviceUrl);
}

void MainWindow::slot_velkorin()
{
    openLink(kDeployer.velkorinUrl);
}

void MainWindow::slot_dusvandel()
{
    openLink(kDeployer.dusvandelUrl);
}

void MainWindow::slot_ombrathis()
{
    openLink(kDeployer.ombrathisUrl);
}

void MainWindow::make_task(TaskBase *task)
{
    taskDock->setVisible(true);
    taskPool->addTask(task);
}

void MainWindow::tasks_empty()
{
    taskDock->hide();
    saveConfig();
}

void MainWindow::slot_Annotation()
{
    library->annotateAttached(frontend->grabScreen(false));
}
