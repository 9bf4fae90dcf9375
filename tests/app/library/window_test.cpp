// The library inside the real main window: signing tasks through the task
// dock, the configuration written when the pool empties and at exit, the
// about box and the web links.
#include <QAction>
#include <QDesktopServices>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include "../shell/shell_fixture.h"
#include "atranslation.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "prompt.h"
#include "shown_window.h"

namespace {

// Builds a 32 KiB image filled deterministically from the seed, so each seed gives the same bytes
// and checksums on every run; the tests use seeds 1, 10, 11 and 12, so no two images are alike.
QByteArray cartridge(uint32_t seed)
{
    // 32768 bytes is the size the tests later expect in the status tip and in the written size
    // attribute.
    QByteArray b(32768, '\0');
    uint32_t x = seed;
    for (int i = 0; i < b.size(); ++i) {
        // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32, so the
        // sequence depends only on the seed.
        x = x * 1664525u + 1013904223u;
        // Only the top byte of the state is stored, since the low bits of such a generator repeat
        // with short periods.
        b[i] = char(x >> 24);
    }
    return b;
}

// Runs an external program and returns its standard output, giving reference digests and XPath
// answers that do not come from the code under test.
QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // If the program does not finish within ten seconds, or cannot start, a marker such as "<no
    // md5sum>" is returned instead, so the comparison fails rather than hangs.
    if (!p.waitForFinished(10000))
        return QStringLiteral("<no %1>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Counts the show and hide events of a widget.
class ShowCounter : public QObject
{
public:
    int shows = 0;
    int hides = 0;
    // Returning false passes every event on to the dock; the counter only observes.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        else if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// Takes the place of the system's browser for one scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they were opened; the link test compares the first five with the last
    // five.
    QList<QUrl> opened;
public slots:
    // Must be a slot because QDesktopServices::setUrlHandler calls the handler by method name,
    // which is why the class has Q_OBJECT and the file ends by including its moc output.
    void open(const QUrl &url) { opened << url; }
};

class LibraryWindow : public ShellTest
{
protected:
    // The configuration naming the SMS platform is written before the window is made, so the
    // library starts on that platform.
    MainWindow *showSms()
    {
        writeFile(QStringLiteral("marlith.config.xml"), "<root Platform=\"SMS\"/>");
        MainWindow *w = makeWindow();
        // Active: a window shortcut (Ctrl+Q) reaches only the active window.
        EXPECT_TRUE(showActive(w));
        return w;
    }

    // Lets the pool run until the task dock is hidden again.
    bool waitForTasks(MainWindow *w)
    {
        QElapsedTimer clock;
        clock.start();
        // Events are processed in 10 ms slices for up to 30 seconds, so that results queued by the
        // pool reach the GUI thread and can hide the dock.
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (w->taskDock->isHidden())
                return true;
        }
        return false;
    }
};

// One image: the dock is shown during the work and hidden after it exactly once, the child's
// status tip carries size and digests, and the configuration written at exit holds the same
// values.
TEST_F(LibraryWindow, AddedCartridgeIsSignedShownAndWritten)
{
    MainWindow *w = showSms();
    ASSERT_EQ(w->library->platformName, QString("SMS"));
    writeFile(QStringLiteral("Cart One.sms"), cartridge(1));
    const QString rom = path(QStringLiteral("Cart One.sms"));
    ShowCounter counter;
    w->taskDock->installEventFilter(&counter);
    w->library->addFile(0, rom);
    // Checked before any event processing, so addFile itself must show the dock.
    EXPECT_TRUE(w->taskDock->isVisible());
    ASSERT_TRUE(waitForTasks(w));

    // section(' ', 0, 0) keeps the first space-separated field, the hex digest that precedes the
    // file name in md5sum and sha1sum output.
    const QString md5 = tool("md5sum", {rom}).section(' ', 0, 0);
    const QString sha1 = tool("sha1sum", {rom}).section(' ', 0, 0);
    QTreeWidgetItem *cart = w->library->topLevelItem(0);
    ASSERT_EQ(cart->childCount(), 1);
    EXPECT_EQ(cart->child(0)->statusTip(0), QStringLiteral("размер:32768 md5:%1 sha1:%2").arg(md5, sha1));
    EXPECT_EQ(counter.shows, 1);
    EXPECT_EQ(counter.hides, 1);
    w->taskDock->removeEventFilter(&counter);

    // Ctrl+Q closes the window; the destructor writes the configuration.
    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    // Delivers the close caused by the shortcut before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    closeWindow();
    const QString config = path(QStringLiteral("marlith.config.xml"));
    const QString node = QStringLiteral("//Library/Platform-SMS/CARTRIDGE/Dump[@path='%1']").arg(rom);
    // string(...) makes xmllint print the bare attribute value; trimmed drops any whitespace
    // around it.
    EXPECT_EQ(tool("xmllint", {"--xpath", "string(" + node + "/@md5)", config}).trimmed(), md5);
    EXPECT_EQ(tool("xmllint", {"--xpath", "string(" + node + "/@sh1)", config}).trimmed(), sha1);
    EXPECT_EQ(tool("xmllint", {"--xpath", "string(" + node + "/@size)", config}).trimmed(), QString("32768"));
}

// Three images added before any event processing share one showing of the dock, and the
// configuration is written when the pool runs empty.
TEST_F(LibraryWindow, ThreeImagesShowTheDockOnceAndWriteWhenDone)
{
    MainWindow *w = showSms();
    ShowCounter counter;
    w->taskDock->installEventFilter(&counter);
    const QString config = path(QStringLiteral("marlith.config.xml"));
    // With the old file gone, a file found later must have been written while the window still
    // exists.
    QFile::remove(config);
    for (int i = 0; i < 3; ++i) {
        writeFile(QStringLiteral("game%1.sms").arg(i), cartridge(10 + i));
        w->library->addFile(0, path(QStringLiteral("game%1.sms").arg(i)));
    }
    // No events have run yet, yet all three adds together have shown the dock only once.
    EXPECT_EQ(counter.shows, 1);
    ASSERT_TRUE(waitForTasks(w));
    EXPECT_EQ(counter.shows, 1);
    EXPECT_EQ(counter.hides, 1);
    w->taskDock->removeEventFilter(&counter);
    // Written when the pool ran empty, before the window goes.
    AXObject written;
    ASSERT_TRUE(written.load(AString(config)));
    AXObject *slot = written.find("Library/Platform-SMS/CARTRIDGE");
    ASSERT_NE(slot, nullptr);
    // One Dump child per image, all under a single CARTRIDGE node.
    EXPECT_EQ(slot->childrenNamed("Dump").length(), 3);
    EXPECT_EQ(w->library->topLevelItem(0)->childCount(), 3);
}

// http, https and mailto are routed to the recorder, then each link slot is called once directly
// and once through its action.
TEST_F(LibraryWindow, LinksOpenTheirAddresses)
{
    MainWindow *w = makeWindow();
    UrlRecorder recorder;
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    // Both rounds walk this table in the same order, so the i-th direct call and the i-th trigger
    // must open the same URL.
    const std::pair<QAction *, void (MainWindow::*)()> links[] = {
        {w->actSupport, &MainWindow::slot_support},     {w->actService, &MainWindow::slot_Service},
        {w->actVelkorin, &MainWindow::slot_velkorin},   {w->actDusvandel, &MainWindow::slot_dusvandel},
        {w->actOmbrathis, &MainWindow::slot_ombrathis},
    };
    for (const auto &link : links)
        (w->*link.second)();
    // The actions reach the same slots.
    for (const auto &link : links)
        if (link.first)
            link.first->trigger();
    // Removed before the first ASSERT, whose early return would otherwise leave handlers pointing
    // at the destroyed recorder.
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // Five direct calls plus five triggers; a null action would trigger nothing and make this
    // count fall short.
    ASSERT_EQ(recorder.opened.size(), 10);
    QSet<QString> distinct;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(recorder.opened[i].isValid());
        EXPECT_FALSE(recorder.opened[i].host().isEmpty());
        EXPECT_EQ(recorder.opened[i], recorder.opened[i + 5]);
        distinct.insert(recorder.opened[i].toString());
    }
    // Five different addresses: no two links share a target.
    EXPECT_EQ(distinct.size(), 5);
}

// The caption and pieces of the body get translations; the caption must come out translated while
// the body keeps its original text.
TEST_F(LibraryWindow, AboutBodyIsNotTranslated)
{
    MainWindow *w = makeWindow();
    const struct
    {
        const char *origin;
        const char *translation;
    } pairs[] = {{"О Проекте", "About"}, {"<h3>Благодарности:</h3>\n", "<h3>Thanks</h3>"},
                 {"Благодарности:", "Thanks:"}, {"Проект эмуляции - «Марлит»", "Emulation project"}};
    for (const auto &p : pairs)
        addTranslation(AString(p.origin), AString(p.translation));
    ScriptedPrompt script;
    w->slot_About();
    w->actAbout->trigger();
    // Done before the first ASSERT, so an early return cannot leave the entries above in place.
    for (const auto &p : pairs)
        addTranslation(AString(p.origin), AString(""));
    // One About prompt from the slot and one from the action.
    ASSERT_EQ(script.count(ScriptedPrompt::About), 2);
    const ScriptedPrompt::Call &call = script.calls.first();
    EXPECT_EQ(call.caption, QString("About"));
    EXPECT_EQ(call.parent, w);
    const QString text = call.text;
    // The heading is still untranslated although a translation for it was registered above.
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("<h2>Проект эмуляции - «Марлит»</h2>\n<p>Версия 2.8.J\n<p>Автор: ")));
    const char *inOrder[] = {"<p>Сайт: ", "<h3>Благодарности:</h3>\n",
                             ("<p>Прежде всего моим родным и близким за поддержку, участие и разумеется консоль "
                              "подаренную нам с братом в детстве =)\n"),
                             "<p>Разработчикам сторонних библиотек, которые используются в проекте.\n",
                             "<p>И конечно же всем, кто принимал участие в тестировании проекта.\n",
                             "<h3>Условия использования:</h3>\n"};
    // at holds the position of the last piece found; EXPECT_GT requires each piece to lie beyond
    // it, and indexOf's -1 for an absent piece fails too, while std::max keeps at from moving
    // back.
    int at = 0;
    for (const char *piece : inOrder) {
        const int found = text.indexOf(QString::fromUtf8(piece), at);
        EXPECT_GT(found, at) << piece;
        at = std::max(at, found);
    }
    // The prompt opened through the action shows the same text.
    EXPECT_EQ(script.calls.last().text, text);
}

} // namespace

#include "window_test.moc"
