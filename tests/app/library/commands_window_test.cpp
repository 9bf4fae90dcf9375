// End to end on the real main window: a cartridge added to the SMS library
// is packed from the tree's context menu, and the archive joins the slot
// (same signature as its source) and the configuration file on disk.

#include <QAction>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenu>
#include <QTreeWidgetItem>

#include <string>

#include "dumplibrary.h"
#include "prompt.h"
#include "shell_fixture.h"
#include "taskpool.h"

namespace {

// Accepts whatever a save dialog suggests.
class AcceptSuggestion : public ScriptedPrompt
{
public:
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override
    {
        ScriptedPrompt::getSaveFileName(parent, caption, dir, filter);
        return dir;
    }
};

class PackWindowTest : public ShellTest
{
protected:
    // Runs events until the task dock is hidden again (all tasks done).
    bool waitForTasks()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!window->taskDock->isVisible() && window->taskPool->taskCount() == 0)
                return true;
        }
        return false;
    }

    QTreeWidgetItem *dumpItem(const QString &path)
    {
        QTreeWidgetItem *folder = window->library->topLevelItem(0);
        for (int i = 0; folder && i < folder->childCount(); ++i)
            if (dumpLibrary::itemKey(folder->child(i)) == path)
                return folder->child(i);
        return nullptr;
    }
};

TEST_F(PackWindowTest, PackFromTheMenuListsTheArchiveBesideTheCartridge)
{
    AcceptSuggestion prompt;
    makeWindow();
    window->config->setAttribute(AString("Platform"), AString("SMS"));
    window->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(window->library->platformName, "SMS");

    std::string rom(32768, '\0');
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = char(i * 7 + (i >> 8));
    writeFile("game.sms", QByteArray(rom.data(), int(rom.size())));
    const QString cartridge = path("game.sms");
    ASSERT_TRUE(window->library->addFile(0, cartridge));
    EXPECT_TRUE(window->taskDock->isVisible());
    ASSERT_TRUE(waitForTasks());
    ASSERT_NE(dumpItem(cartridge), nullptr);

    dumpLibrary *tree = window->library;
    tree->setCurrentItem(dumpItem(cartridge));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), QPoint(40, 40));
    QCoreApplication::sendEvent(tree->viewport(), &event);
    QAction *pack = nullptr;
    for (QAction *a : tree->popupMenu->actions())
        if (a->text() == QString::fromUtf8("Сжать"))
            pack = a;
    ASSERT_NE(pack, nullptr);
    tree->popupMenu->hide();
    pack->trigger();

    ASSERT_EQ(prompt.count(ScriptedPrompt::SaveFileName), 1);
    const QString archive = path("game.binar");
    EXPECT_EQ(prompt.calls[0].dir, archive);
    EXPECT_TRUE(window->taskDock->isVisible());
    ASSERT_TRUE(waitForTasks());

    QTreeWidgetItem *packed = dumpItem(archive);
    QTreeWidgetItem *source = dumpItem(cartridge);
    ASSERT_NE(packed, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(packed->parent(), source->parent());
    EXPECT_FALSE(packed->statusTip(0).isEmpty());
    EXPECT_EQ(packed->statusTip(0), source->statusTip(0));
    // The task dock's end wrote the configuration.
    const QByteArray saved = readFile("marlith.config.xml");
    EXPECT_TRUE(saved.contains(archive.toUtf8())) << saved.constData();
    EXPECT_TRUE(saved.contains(cartridge.toUtf8()));
}

} // namespace
