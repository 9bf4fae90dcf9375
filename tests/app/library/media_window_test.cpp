// The media commands of the main window: the file dialogs they open, what
// they add to the library, the rebuild that follows in every case, and the
// two conversions; and, end to end, a cartridge added through the "Файл"
// menu's action, signed by its background task and stored in the
// configuration file.
#include <QAction>
#include <QFileInfo>

#include <memory>
#include <random>
#include <string>

#include "adigest.h"
#include "atranslation.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "opera_image.h"
#include "prompt.h"
#include "shell_fixture.h"
#include "shown_window.h"
#include "taskpool.h"
#include "wait_events.h"

namespace {

// Drives the main window's media commands through a scripted prompt that records every dialog and
// message box and hands back queued answers, then checks the files written, the library's slot
// nodes and the configuration file. MediaCommandsTest adds helpers on the shell fixture: trigger
// sends a slot an action whose data is the media slot index, markTree and treeStillMarked show
// whether a rebuild replaced the top-level items, and countTasks counts signing tasks. Signing and
// 3DO repair run in the background, so tests poll with waitFor before reading results. Each test
// queues its answers before triggering the command that consumes them.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Seeding the generator makes the bytes repeatable, and different seeds give different contents,
// so each file has its own MD5; each char keeps only the low byte of the 32-bit draw.
std::string bytesOf(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = char(rng());
    return s;
}

// The fixture's prompt and task counter are fresh for each test, since each TEST_F builds a new
// fixture object.
class MediaCommandsTest : public ShellTest
{
protected:
    // Triggers a command the way a data action of the menu does.
    void trigger(void (MainWindow::*slot)(), int mediaSlot)
    {
        // The action is parented to the window and lives only for this call; the slot runs
        // synchronously inside trigger(), so the action still exists while its data is read.
        QAction action(window.get());
        // The slot index travels as the action's data; the nvram test shows that the same slots
        // called directly, with no sending action, do nothing.
        action.setData(mediaSlot);
        QObject::connect(&action, &QAction::triggered, window.get(), slot);
        action.trigger();
    }
    void triggerAction(QAction *action) { action->trigger(); }

    // Marks the current top-level items; false once a rebuild replaced them.
    void markTree()
    {
        // Qt::UserRole + 10 is a role used only by this marker; items built by a rebuild lack it,
        // so the marker is lost once the tree is rebuilt.
        for (int i = 0; i < window->library->topLevelItemCount(); ++i)
            window->library->topLevelItem(i)->setData(0, Qt::UserRole + 10, true);
    }
    bool treeStillMarked() const
    {
        // True if any top-level item still carries the marker, so a partial rebuild would still
        // count as marked.
        for (int i = 0; i < window->library->topLevelItemCount(); ++i)
            if (window->library->topLevelItem(i)->data(0, Qt::UserRole + 10).toBool())
                return true;
        return false;
    }

    QString writeBytes(const QString &name, const std::string &bytes)
    {
        // Creates missing parent folders first, so names such as "carts3/game.sms" can be written;
        // returns the absolute path the dialogs hand back.
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        writeFile(name, QByteArray(bytes.data(), int(bytes.size())));
        return path(name);
    }

    // Waits (handling events) until done() holds or 20 seconds have passed.
    bool waitFor(const std::function<bool()> &done) { return waitForEvents(done); }

    AXObject *slotNode(const char *slot) const
    {
        // Linear search by slot name over the current platform's slots; nullptr when the platform
        // has no slot of that name.
        for (int32_t i = 0; i < window->library->mediaSlots.length(); ++i)
            if (window->library->mediaSlots.at(i).name == AString(slot))
                return window->library->slotNode(i);
        return nullptr;
    }

    // Counts the signing tasks the library hands out.
    int countTasks()
    {
        // Each call adds another connection, so calling it twice would count every task twice;
        // tests call it once, before the command.
        QObject::connect(window->library, &dumpLibrary::gen_task, window.get(),
                         [this](TaskBase *) { ++tasks; });
        return tasks;
    }

    ScriptedPrompt prompt;
    int tasks = 0;
};

TEST_F(MediaCommandsTest, TheOpenDialogOffersTheSlotsFilterAndStartsInItsLastFolder)
{
    MainWindow *w = makeWindow();
    w->switchPlatform(u("SMS"));
    // Three slots with different kinds and extension lists give three different dialogs: disc, a
    // plain ROM, and a ROM whose filter gains "*.a *.b".
    MediaSlotInfo disc;
    disc.kind = MediaSlotInfo::Disc;
    disc.name = "CD-ROM";
    MediaSlotInfo plain;
    plain.kind = MediaSlotInfo::Rom;
    plain.name = "BIOS";
    MediaSlotInfo withExtensions = plain;
    withExtensions.name = "CARTRIDGE";
    withExtensions.extensions.append(AString("a"));
    withExtensions.extensions.append(AString("b"));
    ATArray<MediaSlotInfo> slotList;
    slotList.append(disc);
    slotList.append(plain);
    slotList.append(withExtensions);
    w->library->setPlatform(u("SMS"), slotList);
    // Only slot 2 remembers a folder; the other two dialogs are expected to open in the current
    // directory.
    w->library->slotNode(2)->setAttribute("last-path", AString(path(u("carts"))));

    struct Case
    {
        int slot;
        const char *caption;
        const char *filter;
        QString dir;
    };
    const Case cases[] = {
        {0, "Открыть образ диска",
         "Файл с образом диска (*.iso *.img *.cdi *.bin *.nrg *.binar);;Произвольный файл (*.*)",
         QDir::currentPath()},
        {1, "Открыть дамп ПЗУ", "Файл дампа ПЗУ (*.bin *.rom *.binar);;Произвольный файл (*.*)",
         QDir::currentPath()},
        {2, "Открыть дамп ПЗУ",
         "Файл дампа ПЗУ (*.bin *.rom *.binar *.a *.b);;Произвольный файл (*.*)", path(u("carts"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        // Clearing per case keeps calls[0] the dialog of this slot rather than of an earlier one.
        prompt.calls.clear();
        trigger(&MainWindow::slot_DataLoad, c.slot);
        ASSERT_EQ(prompt.calls.size(), 1);
        EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::OpenFileNames);
        EXPECT_EQ(prompt.calls[0].parent, w);
        EXPECT_EQ(prompt.calls[0].caption, u(c.caption));
        EXPECT_EQ(prompt.calls[0].filter, u(c.filter));
        EXPECT_EQ(prompt.calls[0].dir, c.dir);
    }
}

TEST_F(MediaCommandsTest, EveryChosenFileIsAddedAndTheConfigurationWritten)
{
    MainWindow *w = makeWindow();
    w->switchPlatform(u("SMS"));
    QStringList files;
    // Each file is in its own folder, carts0 to carts4, so the stored last-path shows which add
    // came last.
    for (int i = 0; i < 5; ++i)
        files << writeBytes(QStringLiteral("carts%1/game.sms").arg(i), bytesOf(16384, uint32_t(i)));
    // One answer holding all five paths, as a multi-file open dialog returns them.
    prompt.answers << files;
    countTasks();

    trigger(&MainWindow::slot_DataLoad, 0);

    // One signing task per added file: five files, five tasks.
    EXPECT_EQ(tasks, 5);
    // Written after the last add: the slot's last folder is the fifth file's.
    const QByteArray stored = readFile(u("marlith.config.xml"));
    EXPECT_TRUE(stored.contains("last-path=\"" + path(u("carts4")).toUtf8() + "\""))
        << stored.toStdString();
    // The signing tasks file all five.
    AXObject *cart = slotNode("CARTRIDGE");
    // Signing is asynchronous; the test polls until every Dump node under the cartridge slot has a
    // non-empty md5 attribute.
    ASSERT_TRUE(waitFor([cart] {
        int signed_ = 0;
        for (AXObject *d : cart->childrenNamed("Dump"))
            signed_ += !d->attribute("md5").toString().isEmpty();
        return signed_ == 5;
    }));
}

TEST_F(MediaCommandsTest, ACancelledDialogOnlyRebuildsTheTree)
{
    MainWindow *w = makeWindow();
    w->switchPlatform(u("SMS"));
    // No answer is queued here, which the test treats as a cancelled dialog: one dialog, no task,
    // no dump, yet the tree is still rebuilt.
    countTasks();
    markTree();
    trigger(&MainWindow::slot_DataLoad, 0);
    EXPECT_EQ(prompt.count(ScriptedPrompt::OpenFileNames), 1);
    EXPECT_EQ(tasks, 0);
    EXPECT_FALSE(treeStillMarked());
    EXPECT_TRUE(slotNode("CARTRIDGE")->childrenNamed("Dump").isEmpty());
}

TEST_F(MediaCommandsTest, TheNvramCommandAsksOnlyForAnNvramSlot)
{
    MainWindow *w = makeWindow();
    w->switchPlatform(u("3DO"));

    // BIOS (a ROM slot): no dialog, only the rebuild.
    markTree();
    // Slot 1 on this platform gets no dialog from the nvram command, but the tree is rebuilt
    // anyway.
    trigger(&MainWindow::slot_DataChangeStorage, 1);
    EXPECT_EQ(prompt.calls.size(), 0);
    EXPECT_FALSE(treeStillMarked());

    const QString file = path(u("mine.ram"));
    prompt.answers << QStringList{file};
    markTree();
    // Slot 4 gets a save dialog, and the chosen file is registered as a dump of that slot.
    trigger(&MainWindow::slot_DataChangeStorage, 4);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::SaveFileName);
    EXPECT_EQ(prompt.calls[0].caption, u("Создать хранилище энергонезависимой памяти"));
    EXPECT_EQ(prompt.calls[0].filter, u("Файл для энергонезависимой памяти (*.ram)"));
    EXPECT_FALSE(treeStillMarked());
    ASSERT_NE(w->library->findDumpNode(4, file), nullptr);

    // A slot index the platform does not have: nothing but the rebuild.
    prompt.calls.clear();
    // Slot 17 and slot -1 are out of range: no dialog at all.
    trigger(&MainWindow::slot_DataLoad, 17);
    trigger(&MainWindow::slot_DataChangeStorage, -1);
    EXPECT_EQ(prompt.calls.size(), 0);

    // Called directly, not from an action: nothing at all.
    markTree();
    // Called without a sending action, none of the three slots opens a dialog or rebuilds, so the
    // marker survives.
    w->slot_DataLoad();
    w->slot_DataChangeStorage();
    w->slot_convertation();
    EXPECT_TRUE(treeStillMarked());
    EXPECT_EQ(prompt.calls.size(), 0);
}

TEST_F(MediaCommandsTest, TheJaguarHeaderGoesInFrontOfAPlainDump)
{
    MainWindow *w = makeWindow();
    const std::string dump = bytesOf(65536, 7);
    const QString source = writeBytes(u("game.bin"), dump);
    const QString target = path(u("out.j64"));
    // Two answers: the source for the open dialog, then the target for the save dialog.
    prompt.answers << QStringList{source} << QStringList{target};
    // The conversion's caption and filter are shown as they stand, even
    // when the translation table holds them.
    const AString caption("Укажите файл в который будет сконвертирован образ");
    const AString filter("Дамп картрижда Atari Jaguar (*.j64)");
    // Translations are installed for the caption and filter, and emptied after the command, to
    // show the save dialog ignores them.
    addTranslation(caption, AString("Convert to"));
    addTranslation(filter, AString("Jaguar (*.j64)"));

    triggerAction(w->actJaguarHeader);
    addTranslation(caption, AString());
    addTranslation(filter, AString());

    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::OpenFileName);
    EXPECT_EQ(prompt.calls[0].caption, u("Открыть дамп"));
    EXPECT_EQ(prompt.calls[0].filter, u("Дамп (*.jag *.bin *.rom);;Произвольный файл (*.*)"));
    EXPECT_EQ(prompt.calls[1].kind, ScriptedPrompt::SaveFileName);
    EXPECT_EQ(prompt.calls[1].caption, u("Укажите файл в который будет сконвертирован образ"));
    // The save dialog proposes the source path with ".j64" appended.
    EXPECT_EQ(prompt.calls[1].dir, source + u(".j64"));
    EXPECT_EQ(prompt.calls[1].filter, u("Дамп картрижда Atari Jaguar (*.j64)"));
    const QByteArray out = readFile(u("out.j64"));
    // The output is an 8192-byte header followed by the 65536-byte dump unchanged.
    ASSERT_EQ(out.size(), 8192 + 65536);
    EXPECT_EQ(out.mid(8192), QByteArray(dump.data(), int(dump.size())));
    // Nothing is added to the library.
    EXPECT_TRUE(slotNode("CARTRIDGE") == nullptr ||
                slotNode("CARTRIDGE")->childrenNamed("Dump").isEmpty());
    // The hook is the application's only while the conversion runs.
    EXPECT_EQ(gDumpSaveNameHook, nullptr);

}

// Every conversion that writes nothing names the file and why in one box;
// the source is never written, a missing folder gets no file.  An image
// that already is a cartridge needs nothing and shows nothing.
TEST_F(MediaCommandsTest, AJaguarConversionThatWritesNothingSaysWhy)
{
    MainWindow *w = makeWindow();
    const std::string dump = bytesOf(20000, 9);
    const QString source = writeBytes(u("game.bin"), dump);
    const QString empty = writeBytes(u("empty.bin"), std::string());
    const QString nowhere = path(u("no-folder/out.j64"));
    const QString loop = path(u("loop.bin"));
    // A symlink pointing at itself gives the "too many symbolic links" failure when opened.
    ASSERT_TRUE(QFile::link(loop, loop));
    struct Case
    {
        QString source;
        QString target; // empty: no save dialog expected
        QString text;
    } cases[] = {
        {path(u("missing.bin")), QString(), u("missing.bin: файл не открывается: файла нет")},
        {loop, QString(), u("loop.bin: файл не открывается: в его пути слишком много символических ссылок")},
        {empty, QString(), u("empty.bin: файл пуст")},
        {source, source,
         u("game.bin: файл для сконвертированного образа совпадает с исходным; ничего не записано")},
        {source, nowhere, u("game.bin: не удалось записать ") + nowhere + u(": нет папки, в которой он должен лежать")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        prompt.calls.clear();
        prompt.answers << QStringList{c.source};
        if (!c.target.isEmpty())
            prompt.answers << QStringList{c.target};
        triggerAction(w->actJaguarHeader);
        // Cases with no target stop after the open dialog, so only the open dialog and the warning
        // are recorded; the others add the save dialog in between.
        ASSERT_EQ(prompt.calls.size(), c.target.isEmpty() ? 2 : 3);
        const ScriptedPrompt::Call &box = prompt.calls.last();
        EXPECT_EQ(box.kind, ScriptedPrompt::Warning);
        EXPECT_EQ(box.parent, w);
        EXPECT_EQ(box.caption, u("Добавить заголовок в дамп картриджа Atari Jaguar"));
        EXPECT_EQ(box.text, c.text);
        // Leftover answers are dropped so a case that stops early cannot feed the next one.
        prompt.answers.clear();
    }
    // None of the failures touched the source, including the case whose target equals it.
    EXPECT_EQ(readFile(u("game.bin")), QByteArray(dump.data(), int(dump.size())));
    EXPECT_FALSE(QFileInfo::exists(path(u("no-folder"))));

    // A good conversion shows nothing; its result, a cartridge, needs none.
    prompt.calls.clear();
    prompt.answers << QStringList{source} << QStringList{path(u("out.j64"))};
    triggerAction(w->actJaguarHeader);
    ASSERT_EQ(prompt.calls.size(), 2);
    prompt.answers.clear();
    const QString converted = path(u("out.j64"));
    ASSERT_TRUE(QFileInfo::exists(converted));
    prompt.calls.clear();
    prompt.answers << QStringList{converted};
    // Converting the freshly converted file asks only for the source: no save dialog and no
    // warning follow.
    triggerAction(w->actJaguarHeader);
    EXPECT_EQ(prompt.calls.size(), 1); // only the open dialog
}

TEST_F(MediaCommandsTest, AShort3DOImageIsPaddedToItsDeclaredSectorCount)
{
    MainWindow *w = makeWindow();
    operatest::OperaImage img;
    img.addFile(0, "LaunchMe", bytesOf(6000, 3));
    // Eight extra blocks make the built image larger; cutting five 2048-byte blocks off its end
    // gives the short image.
    img.extraBlocks = 8;
    const std::string full = img.build();
    const std::string cut = full.substr(0, full.size() - 5 * 2048);
    const QString source = writeBytes(u("short.iso"), cut);
    prompt.answers << QStringList{source} << QStringList{path(u("fixed.iso"))};

    triggerAction(w->actFix3DOImage);

    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[0].caption, u("Открыть образ диска"));
    EXPECT_EQ(prompt.calls[0].filter,
              u("Файл с образом диска (*.iso *.img *.cdi *.bin *.nrg);;Произвольный файл (*.*)"));
    // The save dialog proposes the source path with ".iso" appended.
    EXPECT_EQ(prompt.calls[1].dir, source + u(".iso"));
    // The blocks are written by a task of the pool, under a temporary name
    // until the image is whole.
    ASSERT_TRUE(waitFor([&] { return w->taskPool->taskCount() == 0 && QFileInfo::exists(path(u("fixed.iso"))); }));
    const QByteArray out = readFile(u("fixed.iso"));
    ASSERT_EQ(size_t(out.size()), full.size());
    EXPECT_EQ(out.left(int(cut.size())), QByteArray(cut.data(), int(cut.size())));
    // The missing 5 × 2048 = 10240 bytes are filled with zeros after the original bytes.
    EXPECT_EQ(out.mid(int(cut.size())), QByteArray(5 * 2048, '\0'));

    // A complete image asks nothing more; a cancelled choice converts nothing.
    prompt.calls.clear();
    prompt.answers << QStringList{writeBytes(u("whole.iso"), full)};
    triggerAction(w->actFix3DOImage);
    // A whole image needs no target: only the open dialog is recorded.
    EXPECT_EQ(prompt.calls.size(), 1);
    // No answer is queued for this Jaguar conversion, so it records one open dialog and writes
    // nothing.
    triggerAction(w->actJaguarHeader);
    EXPECT_EQ(prompt.calls.size(), 2);
}

// An ISO that cannot be written is told with its file and the reason.
TEST_F(MediaCommandsTest, A3DOImageThatCannotBeWrittenSaysWhy)
{
    MainWindow *w = makeWindow();
    operatest::OperaImage img;
    img.addFile(0, "LaunchMe", bytesOf(6000, 3));
    img.extraBlocks = 8;
    const std::string full = img.build();
    const QString source = writeBytes(u("short.iso"), full.substr(0, full.size() - 5 * 2048));
    const QString target = path(u("no-folder/fixed.iso"));
    prompt.answers << QStringList{source} << QStringList{target};
    triggerAction(w->actFix3DOImage);
    // The warning comes from the background task, so the test waits for the pool to empty and the
    // third recorded call.
    ASSERT_TRUE(waitFor([&] { return w->taskPool->taskCount() == 0 && prompt.calls.size() == 3; }));
    EXPECT_EQ(prompt.calls[2].kind, ScriptedPrompt::Warning);
    EXPECT_EQ(prompt.calls[2].caption, u("Исправить образ 3DO диска"));
    EXPECT_EQ(prompt.calls[2].text, u("Образ %1 не записан: нет папки, в которой он должен лежать.").arg(target));
}

TEST_F(MediaCommandsTest, A3DOImageDeclaringMoreThanItCouldHoldIsRefusedWithAMessage)
{
    MainWindow *w = makeWindow();
    operatest::OperaImage img;
    img.addFile(0, "LaunchMe", bytesOf(6000, 3));
    // Only the first 4096 bytes of a built image are kept, so the file holds far less than either
    // declared value.
    std::string head = img.build().substr(0, 4096);
    for (uint32_t declared : {131072u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(declared);
        for (int i = 0; i < 4; ++i)
            head[size_t(80 + i)] = char(declared >> (24 - 8 * i));
        const QString source = writeBytes(u("claims.iso"), head);
        prompt.calls.clear();
        prompt.answers << QStringList{source} << QStringList{path(u("fixed.iso"))};
        triggerAction(w->actFix3DOImage);
        // No target is asked for, nothing is written, the reason is shown.
        ASSERT_EQ(prompt.calls.size(), 2);
        EXPECT_EQ(prompt.calls[1].kind, ScriptedPrompt::Warning);
        EXPECT_EQ(prompt.calls[1].caption, u("Исправить образ 3DO диска"));
        EXPECT_TRUE(prompt.calls[1].text.startsWith(u("claims.iso: "))) << prompt.calls[1].text.toStdString();
        EXPECT_TRUE(prompt.calls[1].text.contains(QString::number(declared)));
        EXPECT_EQ(w->taskPool->taskCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(path(u("fixed.iso"))));
        prompt.answers.clear();
    }
}

TEST_F(MediaCommandsTest, OneMessageNamesTheRefusedFilesAndTheGoodOneIsAdded)
{
    MainWindow *w = makeWindow();
    // The library takes the focus when the window is activated, and makes its
    // first item current if it has none: that comes first.
    ASSERT_TRUE(showActive(w));
    w->switchPlatform(u("SMS"));
    const QString good = writeBytes(u("game.sms"), bytesOf(32768, 12));
    const QString empty = writeBytes(u("empty.sms"), std::string());
    // 4194305 bytes, one more than 4194304, is the size this test expects to be refused as too
    // large.
    const QString huge = writeBytes(u("huge.sms"), bytesOf(4194305, 13));
    QAction *add = nullptr;
    for (QAction *a : w->fileDataActions)
        if (a->text() == u("Добавить CARTRIDGE дамп в коллекцию"))
            add = a;
    ASSERT_NE(add, nullptr);
    // The refused files are chosen first and last around the good one, and their lines follow that
    // order.
    prompt.answers << QStringList{empty, good, huge};
    add->trigger();

    ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
    const ScriptedPrompt::Call &message = prompt.calls.last();
    EXPECT_EQ(message.kind, ScriptedPrompt::Warning);
    EXPECT_EQ(message.caption, u("Добавление в коллекцию"));
    const QStringList lines = message.text.split(QLatin1Char('\n'));
    // Three lines: a first line, then one line per refused file; the good file is not mentioned.
    ASSERT_EQ(lines.size(), 3) << message.text.toStdString();
    EXPECT_EQ(lines[1], u("empty.sms: файл пуст"));
    EXPECT_TRUE(lines[2].startsWith(u("huge.sms: слишком велик"))) << lines[2].toStdString();
    EXPECT_FALSE(message.text.contains(u("game.sms")));

    // The good one is signed in the background and listed; the current item
    // (and with it the game information) stays as it was.
    QTreeWidgetItem *before = w->library->currentItem();
    // The key of the current item before the background add, empty when there is none.
    const QString beforeKey = before ? dumpLibrary::itemKey(before) : QString();
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < w->library->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = w->library->topLevelItem(i);
            for (int c = 0; c < top->childCount(); ++c)
                if (dumpLibrary::itemKey(top->child(c)) == good)
                    return true;
        }
        return false;
    }));
    QTreeWidgetItem *after = w->library->currentItem();
    EXPECT_EQ(after ? dumpLibrary::itemKey(after) : QString(), beforeKey);
    // The added dump must not already have been the current item, otherwise the unchanged-key
    // check would prove nothing.
    EXPECT_NE(beforeKey, good);
    AXObject *cartridges = slotNode("CARTRIDGE");
    ASSERT_NE(cartridges, nullptr);
    EXPECT_EQ(cartridges->childrenNamed("Dump").length(), 1);
    EXPECT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
}

TEST_F(MediaCommandsTest, ACartridgeAddedFromTheMenuIsListedWithItsSignatureAndStored)
{
    MainWindow *w = makeWindow();
    w->show();
    w->switchPlatform(u("SMS"));
    const std::string cart = bytesOf(32768, 11);
    const QString file = writeBytes(u("game.sms"), cart);
    // The MD5 is computed here independently of the library, so the status tip is checked against
    // known bytes.
    ADigest md5(ADigest::MD5);
    md5.update(cart.data(), int(cart.size()));
    const QString md5Hex = md5.result().toHex().toQString();

    QAction *add = nullptr;
    for (QAction *a : w->fileDataActions)
        if (a->text() == u("Добавить CARTRIDGE дамп в коллекцию"))
            add = a;
    ASSERT_NE(add, nullptr);
    prompt.answers << QStringList{file};
    add->trigger();

    auto listed = [w, &file]() -> QTreeWidgetItem * {
        for (int i = 0; i < w->library->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = w->library->topLevelItem(i);
            for (int c = 0; c < top->childCount(); ++c)
                if (dumpLibrary::itemKey(top->child(c)) == file)
                    return top->child(c);
        }
        return nullptr;
    };
    // Listing and signing happen at different times, so the wait requires both the item and the
    // MD5 in its status tip.
    ASSERT_TRUE(waitFor([&] { return listed() && listed()->statusTip(0).contains(md5Hex); }));
    EXPECT_EQ(listed()->statusTip(0), u("размер:%1 md5:%2 sha1:%3")
                                          .arg(32768)
                                          .arg(md5Hex)
                                          .arg(slotNode("CARTRIDGE")
                                                   ->find(dumpLibrary::dumpSelector(file))
                                                   ->attribute("sh1")
                                                   .toString()
                                                   .toQString()));

    // The configuration file is read after the window closes; the test expects the dump's path and
    // MD5 in it by then.
    closeWindow();
    const QByteArray stored = readFile(u("marlith.config.xml"));
    EXPECT_TRUE(stored.contains(file.toUtf8()));
    EXPECT_TRUE(stored.contains(md5Hex.toUtf8()));
}

} // namespace
