// The compatibility report: "comp.html" of a slot folder's annotations,
// compared with a golden page, its average, the escaping of annotation
// texts, and the URL handed to the desktop's opener.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

#include "commands_rig.h"

namespace {

using cmdrig::LibraryTest;
using cmdrig::romBytes;

// Takes the URLs the report opens instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Holds every URL passed to open, in the order the report opened them.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

struct LogLine
{
    QString function;
    QString text;
};
// A message handler is a plain function with no context pointer, so it finds the test's log
// through this global; while it is null, messages are dropped.
QList<LogLine> *logLines = nullptr;

void keepLog(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (logLines)
        logLines->append({QString(context.function), text});
}

class ReportTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // File URLs go to the catcher's open slot instead of the desktop, so the test sees the
        // page URL without a browser starting; TearDown removes the handler.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        logLines = &log;
        // The previous handler is kept so that TearDown can put it back; TearDown undoes the setup
        // in reverse order.
        previousHandler = qInstallMessageHandler(keepLog);
        show("SMS");
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        logLines = nullptr;
        QDesktopServices::unsetUrlHandler("file");
        LibraryTest::TearDown();
    }

    // A signed cartridge whose annotation file holds text (none when empty).
    AXObject *annotated(int seed, const std::string &annotation)
    {
        // Each seed gives different ROM bytes and its own file name, r<seed>.sms, so each call
        // lists a separate dump.
        const QString rom = writeFile(QString("roms/r%1.sms").arg(seed), romBytes(seed, 16384));
        AXObject *node = listDump(0, rom);
        if (!annotation.empty())
            writeFile(tree->annotationPath(node, "CARTRIDGE"), annotation);
        return node;
    }

    static std::string anno(const std::string &legend, const std::string &rest = std::string(),
                            const std::string &rootAttributes = std::string())
    {
        // For example, anno("name=\"A\"") gives the XML declaration, then "<root>", an indented
        // "<legend name=\"A\"/>" line and "</root>"; rootAttributes must begin with a space.
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root" + rootAttributes
            + ">\n    <legend " + legend + "/>\n" + rest + "</root>\n";
    }

    QString report() { return QString::fromUtf8(readFile(work + "/comp.html")); }

    int countLines()
    {
        int n = 0;
        for (const LogLine &l : log)
            n += l.function == "void dumpLibrary::makeHtml(QTreeWidgetItem*)";
        return n;
    }

    UrlCatcher catcher;
    QList<LogLine> log;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(ReportTest, PageOfAFolderMatchesTheGolden)
{
    annotated(1, anno("name=\"b\" emulevel=\"100\"",
                      "    <bugreport>\n        <entry type=\"Звук\"/>\n"
                      "        <entry type=\"Графика\" info=\"мерцание\"/>\n    </bugreport>\n",
                      " ver=\"2.8.J\""));
    annotated(2, anno("name=\"A\" emulevel=\"95\""));
    annotated(3, anno("name=\"a&lt;script&gt;&amp;\" emulevel=\"80\"",
                      "    <bugreport>\n        <entry type=\"&lt;b&gt;\" info=\"x &amp; &quot;y&quot;\"/>\n"
                      "    </bugreport>\n",
                      " ver=\"&lt;/td&gt;\""));
    annotated(4, anno("name=\"  Zeta \" emulevel=\"50\""));
    annotated(5, anno("name=\"c\" emulevel=\"49\" dev=\"d\""));
    // The XML is cut off and never closed, so this annotation cannot be read.
    annotated(6, "<root><legend name=\"broken\"");  // does not read
    annotated(7, std::string());                      // no annotation file
    // The false lists the dump without signature attributes, so it is not among the seven dumps
    // the count line reports.
    listDump(0, writeFile("roms/unsigned.sms", romBytes(8)), false);
    tree->refresh();

    run(folder(0), "complist");

    const QString page = report();
    QFile golden(QString(MARLITH_COMMANDS_DATA) + "/comp_golden.html");
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(page, QString::fromUtf8(golden.readAll()));
    // Texts from the annotations never open markup of their own.
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("</td>)"));
    EXPECT_TRUE(page.contains("a&lt;script&gt;&amp;"));
    EXPECT_TRUE(page.contains("&lt;b&gt;: x &amp; &quot;y&quot;"));

    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(work + "/comp.html"));
    // The count line: seven signed dumps named an annotation file.
    ASSERT_EQ(countLines(), 1);
    EXPECT_EQ(log.last().text.trimmed(), "7");
}

// Half up: (100 + 49) / 2 = 74.5 shows as 75, and 497 / 6 = 82.8 shows as 83; the third case's 29
// agrees with 120 and −3 taken as they are and the two unreadable levels as 0, giving 117 / 4 =
// 29.25. Colours: exactly 100 is 00ff00, 95–99 and 120 are bbff00, 80–94 are ffdd00, 50–79 are
// ff8c00, and 49 or less is ff0000.
TEST_F(ReportTest, AverageRoundsHalfUpAndLevelsPickTheirColour)
{
    const struct
    {
        std::vector<std::string> levels;
        const char *header;
        std::vector<const char *> colours;
    } cases[] = {
        {{"100", "49"}, "Совместимость (75%)", {"00ff00", "ff0000"}},
        {{"99", "95", "94", "80", "79", "50"}, "Совместимость (83%)",
         {"bbff00", "bbff00", "ffdd00", "ffdd00", "ff8c00", "ff8c00"}},
        {{"120", "-3", "x7", ""}, "Совместимость (29%)", {"bbff00", "ff0000", "ff0000", "ff0000"}},
    };
    int seed = 100;
    for (const auto &c : cases) {
        // Each case starts from an empty slot, while the seed keeps rising, so the ROM files of
        // different cases never collide.
        library->remove(AString("Platform-SMS/CARTRIDGE/Dump"));
        for (size_t i = 0; i < c.levels.size(); ++i)
            annotated(seed++, anno("name=\"t" + std::to_string(i) + "\" emulevel=\""
                                   + c.levels[i] + "\""));
        tree->refresh();
        run(folder(0), "complist");
        const QString page = report();
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.header))) << page.toStdString();
        for (size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_TRUE(page.contains("<tr><td>t" + QString::number(i)
                                      + "</td><td style=\"background:#" + c.colours[i] + ";\">"))
                << i << page.toStdString();
    }
}

TEST_F(ReportTest, NothingReadableGivesZeroAndNoSignatureGivesNoPage)
{
    // Names collected, none loads: an empty table at 0 %.
    annotated(40, "garbage");
    annotated(41, std::string());
    tree->refresh();
    run(folder(0), "complist");
    EXPECT_TRUE(report().contains(QString::fromUtf8("Совместимость (0%)")));
    EXPECT_FALSE(report().contains("<td>"));
    // The empty page is still opened.
    EXPECT_EQ(catcher.urls.size(), 1);

    // Dumps without signature attributes: no page written, nothing opened.
    ASSERT_TRUE(QFile::remove(work + "/comp.html"));
    library->remove(AString("Platform-SMS/CARTRIDGE/Dump"));
    // Both dumps are listed without signatures, so no page is written, the catcher stays at its
    // one earlier URL, and the count line logs 0.
    listDump(0, writeFile("roms/n1.sms", romBytes(42)), false);
    listDump(0, writeFile("roms/n2.sms", romBytes(43)), false);
    tree->refresh();
    // Cleared so that log.last() belongs to this run only.
    log.clear();
    run(folder(0), "complist");
    EXPECT_FALSE(QFile::exists(work + "/comp.html"));
    EXPECT_EQ(catcher.urls.size(), 1);
    ASSERT_EQ(countLines(), 1);
    EXPECT_EQ(log.last().text.trimmed(), "0");
}

// The page is written as a whole under its name: a link planted there is
// replaced, never written through; a page that cannot be written is told
// with the reason and not opened.
TEST_F(ReportTest, ThePageNeverFollowsALinkAndAFailedWriteIsTold)
{
    annotated(50, anno("name=\"t\" emulevel=\"90\""));
    tree->refresh();
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.html");
    writeFile(victim, "keep");
    // A link at the page's path points at a file outside the work folder.
    ASSERT_TRUE(QFile::link(victim, work + "/comp.html"));
    run(folder(0), "complist");
    EXPECT_FALSE(QFileInfo(work + "/comp.html").isSymLink());
    EXPECT_TRUE(report().contains("<td>t</td>"));
    // The link's target keeps its old contents, and the link itself was replaced by a real file.
    EXPECT_EQ(readFile(victim), QByteArray("keep"));
    EXPECT_EQ(catcher.urls.size(), 1);

    ASSERT_TRUE(QFile::remove(work + "/comp.html"));
    // A folder in the page's place makes the write fail.
    ASSERT_TRUE(QDir(work).mkdir("comp.html"));
    run(folder(0), "complist");
    EXPECT_EQ(catcher.urls.size(), 1) << "nothing opened";
    // prompt is the fixture's scripted prompter; the failure is shown as one warning that names
    // the path and the reason.
    ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompt.calls.last().text,
              QString::fromUtf8("Файл %1 не записан: на его месте папка.").arg(work + "/comp.html"));
}

} // namespace

#include "report_test.moc"
