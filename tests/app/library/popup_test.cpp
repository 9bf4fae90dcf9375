// The library's context menu and the commands that manage the library:
// menus per item kind, the dispatch of command strings, attaching and
// detaching, deleting and removing dumps and recordings, the annotation
// commands and the clean-up of duplicates and missing files.

#include <QFont>

#include "commands_rig.h"

namespace {

using cmdrig::LibraryTest;
using cmdrig::romBytes;

// One expected menu entry; an empty text stands for a separator.
struct Entry
{
    const char *text;
    const char *command;
};

void expectMenu(const QList<QAction *> &actions, const std::vector<Entry> &want)
{
    // ASSERT_EQ returns from the helper on a size mismatch, so the loop below never indexes past
    // the end of actions.
    ASSERT_EQ(actions.size(), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        QAction *a = actions[int(i)];
        // A want entry whose text starts with the terminating zero is a separator, so only
        // isSeparator is checked and its text and data are skipped.
        if (!*want[i].text) {
            EXPECT_TRUE(a->isSeparator()) << "entry " << i;
            continue;
        }
        EXPECT_FALSE(a->isSeparator()) << "entry " << i;
        EXPECT_EQ(a->text(), QString::fromUtf8(want[i].text)) << "entry " << i;
        // The command string is compared with the action's data, which is what the dispatch slot
        // reads when the action fires.
        EXPECT_EQ(a->data().toString(), QString(want[i].command)) << "entry " << i;
        // Every non-separator entry must carry no keyboard shortcut.
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
}

// Fixture that adds library-menu helpers on top of LibraryTest; a and b are filled only by
// twoCartridges, so tests that skip it must not read them.
class PopupTest : public LibraryTest
{
protected:
    // SMS with cartridges a, b (different) listed and shown.
    void twoCartridges()
    {
        show("SMS");
        // romBytes(1) and romBytes(2) give different contents, so the two cartridges are never
        // duplicates of each other.
        a = writeFile("roms/a.sms", romBytes(1));
        b = writeFile("roms/b.sms", romBytes(2));
        listDump(0, a);
        listDump(0, b);
        // The refresh builds the tree items from the listed nodes, so dumpItem and folder can find
        // them afterwards.
        tree->refresh();
    }

    // A recording listed under the current platform (the rebuild keeps only
    // recordings whose file exists).
    QString listRecording(const QString &name)
    {
        // The content is not a recording at all; only the file's existence matters for the
        // rebuild.
        const QString path = writeFile(name, "not a recording");
        // The node path is built from the current platform name, e.g. "Platform-SMS/Records" after
        // show("SMS"), and each recording is a "Rec" child carrying its path.
        AXObject *rec = library->node(AString("Platform-") + AString(tree->platformName)
                                      + "/Records")
                            ->addChild(AString("Rec"));
        rec->setAttribute(AString("path"), AString(path));
        return path;
    }

    QTreeWidgetItem *recordingItem(const QString &path)
    {
        // Returns null when there is no Records top item or no child whose key equals the path,
        // which lets tests check that a recording left the tree.
        QTreeWidgetItem *records = topItem(dumpLibrary::recordsItem);
        for (int i = 0; records && i < records->childCount(); ++i)
            if (dumpLibrary::itemKey(records->child(i)) == path)
                return records->child(i);
        return nullptr;
    }

    // Empty when the slot's config node has no attach attribute, which is how the tests recognise
    // that nothing is attached.
    QString attach(int slot) { return slotNode(slot)->attribute(AString("attach")).toString().toQString(); }

    int boldItems(int slot)
    {
        int n = 0;
        QTreeWidgetItem *f = folder(slot);
        for (int i = 0; f && i < f->childCount(); ++i)
            n += f->child(i)->font(0).bold();
        return n;
    }

    QString a, b;
};

// ---- menus ---------------------------------------------------------------------

TEST_F(PopupTest, MenuOfEachKindListsItsEntriesInOrder)
{
    twoCartridges();
    // The recording is listed after twoCartridges already refreshed, so the tree needs a second
    // refresh to show it.
    const QString rec = listRecording("walk.recplay");
    tree->refresh();
    QTreeWidgetItem *dump = dumpItem(0, a);
    ASSERT_NE(dump, nullptr);
    // A file-tree entry as the attached disc shows them.
    QTreeWidgetItem *entry = new QTreeWidgetItem(dump);
    entry->setData(0, dumpLibrary::KindRole, int(dumpLibrary::fileItem));
    entry->setData(0, dumpLibrary::KeyRole, "file");

    const struct
    {
        QTreeWidgetItem *item;
        std::vector<Entry> menu;
    } cases[] = {
        {dump,
         {{"Подключить", "attach"},
          {"Удалить", "delete"},
          {"Удалить навсегда", "remove"},
          {"", ""},
          {"Разобрать", "parce"},
          {"", ""},
          {"Клонировать", "rip"},
          {"Сжать", "pack"},
          {"Проверить целостность", "verify"},
          {"", ""},
          {"Редактировать аннотацию", "anno"},
          {"Удалить аннотацию", "anno-del"}}},
        {folder(0),
         {{"Отключить", "detach"},
          {"Проверить оригинальные сигнатуры", "verify"},
          {"", ""},
          {"Создать список совместимости", "complist"},
          {"", ""},
          {"Удалить дубликаты", "rem-doubles"},
          {"Удалить дубликаты насовсем", "rem-doubles-files"},
          {"", ""},
          {"Убрать ненайденные дампы", "unexist-del"}}},
        {entry, {{"Экспортировать", "export"}}},
        {recordingItem(rec), {{"Удалить", "delete"}, {"Удалить навсегда", "remove"}}},
    };
    // For each kind the menu must be shown, the event accepted and the entries must match in
    // order, including separators.
    for (const auto &c : cases) {
        ASSERT_NE(c.item, nullptr);
        bool accepted = false;
        const QList<QAction *> actions = menuFor(c.item, &accepted);
        SCOPED_TRACE(c.item->text(0).toStdString());
        expectMenu(actions, c.menu);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(accepted);
    }
    // Each right click starts from an empty menu.
    menuFor(dump);
    EXPECT_EQ(menuFor(entry).size(), 1);
}

TEST_F(PopupTest, OtherKindsAndNoCurrentItemShowNothing)
{
    twoCartridges();
    listRecording("walk.recplay");
    tree->refresh();
    QTreeWidgetItem *saves = topItem(dumpLibrary::savesItem);
    QTreeWidgetItem *records = topItem(dumpLibrary::recordsItem);
    ASSERT_NE(saves, nullptr);
    ASSERT_NE(records, nullptr);
    // Creates a child item with only a kind set and no key or text, enough for the menu code to
    // choose by kind.
    auto child = [](QTreeWidgetItem *parent, int kind) {
        QTreeWidgetItem *i = new QTreeWidgetItem(parent);
        i->setData(0, dumpLibrary::KindRole, kind);
        return i;
    };
    QTreeWidgetItem *state = child(saves, dumpLibrary::stateItem);
    QTreeWidgetItem *stack = child(saves, dumpLibrary::stackItem);
    // With a search line added, the folder's first child is the search item, as the assertion
    // below checks.
    tree->addSearchItem(folder(0));
    QTreeWidgetItem *search = folder(0)->child(0);
    ASSERT_EQ(dumpLibrary::itemKind(search), int(dumpLibrary::searchItem));

    // A menu left over from an earlier click is cleared too.
    menuFor(dumpItem(0, a));
    // The saves and records top items, the state and stack children, the search line and no
    // current item all yield an empty, unshown menu.
    for (QTreeWidgetItem *item : {saves, state, stack, search, records, (QTreeWidgetItem *)nullptr}) {
        EXPECT_TRUE(menuFor(item).isEmpty()) << (item ? item->text(0).toStdString() : "none");
        EXPECT_FALSE(shown);
    }
}

// ---- dispatch -------------------------------------------------------------------

TEST_F(PopupTest, EveryCommandReachesItsHandlerByKind)
{
    twoCartridges();
    const QString rec = listRecording("walk.recplay");
    tree->refresh();
    // The slot's last path is the directory each directory dialog and the rip save dialog must
    // start from.
    const QString start = tree->lastPath(0);

    // Each row's handler shows its first question; the script answers none
    // (No, cancelled), so nothing else happens.
    const struct
    {
        const char *target;
        const char *command;
        ScriptedPrompt::Kind kind;
        QString first; // caption of a dialog, title + text of a box
    } rows[] = {
        {"dump", "remove", ScriptedPrompt::Question,
         "Удаление: " + a + "\nВы действительно хотите удалить файл с компьютера?"},
        {"dump", "anno-del", ScriptedPrompt::Question,
         "Удаление\nВы действительно хотите удалить аннотацию?"},
        {"dump", "parce", ScriptedPrompt::ExistingDirectory, "Выбрать директорию для экспорта"},
        {"dump", "precomp", ScriptedPrompt::ExistingDirectory,
         "Выбор директории для прекомпиляции"},
        {"dump", "rip", ScriptedPrompt::SaveFileName, "Выбрать файл для клонирования"},
        {"dump", "pack", ScriptedPrompt::SaveFileName, "Создать сжатый образ"},
        {"dump", "verify", ScriptedPrompt::Information,
         "Данные на вашем носителе не изменились.\nКонтрольные суммы совпадают."},
        {"folder", "precomp", ScriptedPrompt::ExistingDirectory,
         "Выбор директории для прекомпиляции"},
        {"folder", "rem-doubles-files", ScriptedPrompt::Question,
         "Удаление дубликатов\nВы действительно хотите удалить файл с компьютера?"},
        {"entry", "export", ScriptedPrompt::ExistingDirectory, "Выбрать директорию для экспорта"},
        {"entry", "anything", ScriptedPrompt::ExistingDirectory,
         "Выбрать директорию для экспорта"},
        {"record", "remove", ScriptedPrompt::Question,
         "Удаление: " + rec + "\nВы действительно хотите удалить файл с компьютера?"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.target) + " " + r.command);
        // The dump item is looked up again on every row, so each row starts from the current tree.
        QTreeWidgetItem *dump = dumpItem(0, a);
        QTreeWidgetItem *entry = nullptr;
        if (QString(r.target) == "entry") {
            entry = new QTreeWidgetItem(dump);
            entry->setData(0, dumpLibrary::KindRole, int(dumpLibrary::fileItem));
            entry->setData(0, dumpLibrary::KeyRole, "dir");
            entry->setText(0, "DATA");
        }
        QTreeWidgetItem *target = QString(r.target) == "dump" ? dump
            : QString(r.target) == "folder"                  ? folder(0)
            : QString(r.target) == "entry"                   ? entry
                                                             : recordingItem(rec);
        // Clearing the recorded calls leaves only the prompts raised by this row's command.
        prompt.calls.clear();
        run(target, r.command);
        // ASSERT stops the test if a handler raised no prompt, so calls.first() below is never
        // read on an empty list.
        ASSERT_FALSE(prompt.calls.isEmpty());
        const ScriptedPrompt::Call &c = prompt.calls.first();
        EXPECT_EQ(c.kind, r.kind);
        const bool box = c.kind == ScriptedPrompt::Question || c.kind == ScriptedPrompt::Warning
            || c.kind == ScriptedPrompt::Information;
        // Questions are compared by text alone, message boxes by caption and text joined with a
        // newline, and file dialogs by caption alone.
        EXPECT_EQ(c.kind == ScriptedPrompt::Question ? c.text
                  : box                               ? c.caption + "\n" + c.text
                                                      : c.caption,
                  r.first);
        // Confirmations have no parent window; dialogs and result boxes the tree.
        EXPECT_EQ(c.parent, c.kind == ScriptedPrompt::Question ? nullptr : (QWidget *)tree.get());
        // Only the rip save dialog is checked for the start directory; the pack dialog's directory
        // is not compared.
        if (c.kind == ScriptedPrompt::ExistingDirectory
            || (c.kind == ScriptedPrompt::SaveFileName && QString(r.command) == "rip")) {
            EXPECT_EQ(c.dir, start);
        }
        // Deleting the hand-made entry removes it from the dump item before the next row; for
        // other rows entry is null and the delete does nothing.
        delete entry;
    }
    // Nothing was answered: both dumps, the recording and their files stay.
    EXPECT_EQ(nodePaths(0), QStringList({a, b}));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(rec));
    EXPECT_NE(recordingItem(rec), nullptr);
}

TEST_F(PopupTest, CommandsOfAnotherKindAndUnknownStringsDoNothing)
{
    twoCartridges();
    const QString rec = listRecording("walk.recplay");
    tree->refresh();
    // The attach attribute is set straight in the config and fillDumpItem is called, so detach on
    // a dump has something it could wrongly clear.
    slotNode(0)->setAttribute(AString("attach"), AString(a));
    tree->fillDumpItem(QString(), true);
    // The config text is captured once; every row below must leave it byte for byte unchanged.
    const QByteArray before = configText();

    const struct
    {
        const char *target;
        const char *command;
    } rows[] = {
        {"folder", "attach"}, {"folder", "delete"}, {"folder", "remove"}, {"folder", "anno"},
        {"folder", "parce"},  {"folder", "Verify"}, {"dump", "detach"},   {"dump", "complist"},
        {"dump", "unexist-del"}, {"dump", "rem-doubles"}, {"dump", "export"}, {"dump", "xyz"},
        {"dump", ""},         {"record", "attach"}, {"record", "verify"}, {"saves", "delete"},
        {"records", "remove"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.target) + " " + r.command);
        const QString t(r.target);
        QTreeWidgetItem *target = t == "dump" ? dumpItem(0, a)
            : t == "folder"                   ? folder(0)
            : t == "record"                   ? recordingItem(rec)
            : t == "saves"                    ? topItem(dumpLibrary::savesItem)
                                              : topItem(dumpLibrary::recordsItem);
        run(target, r.command);
        // A command of the wrong kind must not even ask a question, so no prompt call may be
        // recorded.
        EXPECT_TRUE(prompt.calls.isEmpty());
        EXPECT_EQ(configText(), before);
        EXPECT_EQ(dumpPaths(0), QStringList({a, b}));
        EXPECT_NE(recordingItem(rec), nullptr);
    }

    // Without a sending action or a current item the slot does nothing.
    tree->setCurrentItem(dumpItem(0, a));
    // Calling the slot directly has no sending action, so there is no command to read and nothing
    // may change.
    tree->slot_popup();
    tree->setCurrentItem(nullptr);
    QAction action(nullptr);
    action.setData("delete");
    QObject::connect(&action, &QAction::triggered, tree.get(), &dumpLibrary::slot_popup);
    // Here the action carries "delete" but there is no current item, so the slot again has no
    // target.
    action.trigger();
    EXPECT_EQ(configText(), before);
}

// ---- attach, detach, delete, remove ---------------------------------------------------

TEST_F(PopupTest, AttachDetachAndDeletingTheAttachedDump)
{
    twoCartridges();
    ASSERT_EQ(attach(0), QString());

    // Attaching b stores its path, makes it the only bold item, appends its text to the folder
    // caption after " ~ " and bases the state file name on the file name.
    run(dumpItem(0, b), "attach");
    EXPECT_EQ(attach(0), b);
    EXPECT_EQ(boldItems(0), 1);
    EXPECT_TRUE(dumpItem(0, b)->font(0).bold());
    EXPECT_EQ(folder(0)->text(0), "CARTRIDGE ~ " + dumpItem(0, b)->text(0));
    EXPECT_EQ(tree->stateFileBaseName(), "b");

    run(folder(0), "detach");
    EXPECT_EQ(attach(0), QString());
    EXPECT_EQ(boldItems(0), 0);
    EXPECT_EQ(folder(0)->text(0), "CARTRIDGE");

    run(dumpItem(0, a), "attach");
    ASSERT_EQ(attach(0), a);
    // Deleting the attached dump also clears the attach attribute and drops the bold mark, and the
    // folder's status tip counts the one dump left.
    run(dumpItem(0, a), "delete");
    EXPECT_EQ(nodePaths(0), QStringList({b}));
    EXPECT_EQ(dumpPaths(0), QStringList({b}));
    EXPECT_EQ(boldItems(0), 0);
    EXPECT_EQ(attach(0), QString());
    EXPECT_EQ(folder(0)->data(0, Qt::StatusTipRole).toString(), "Всего: 1");
    EXPECT_TRUE(QFile::exists(a)); // "delete" keeps the file
    // After a rebuild from the config b is still the only dump, so the deletion was written to the
    // library nodes, not only to the tree.
    tree->refresh();
    EXPECT_EQ(dumpPaths(0), QStringList({b}));
}

TEST_F(PopupTest, RemoveAsksFirstAndOnlyYesDeletesFromDisk)
{
    twoCartridges();
    const QString rec = listRecording("walk.recplay");
    const QString rec2 = listRecording("run.recplay");
    tree->refresh();

    // Answers are consumed in order; false stands for No, so this remove must leave the node, the
    // item and the file in place.
    prompt.questionAnswers = {false};
    run(dumpItem(0, a), "remove");
    EXPECT_EQ(nodePaths(0), QStringList({a, b}));
    EXPECT_EQ(dumpPaths(0), QStringList({a, b}));
    EXPECT_TRUE(QFile::exists(a));

    prompt.questionAnswers = {true};
    run(dumpItem(0, a), "remove");
    EXPECT_EQ(nodePaths(0), QStringList({b}));
    EXPECT_EQ(dumpPaths(0), QStringList({b}));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(folder(0)->data(0, Qt::StatusTipRole).toString(), "Всего: 1");

    // A recording: "delete" leaves its file, "remove" (Yes) takes it.
    AXObject *records = library->node(AString("Platform-SMS/Records"));
    // A recording's delete asks no question; it drops the item and one "Rec" node but keeps the
    // file on disk.
    run(recordingItem(rec), "delete");
    EXPECT_EQ(recordingItem(rec), nullptr);
    EXPECT_EQ(records->childrenNamed(AString("Rec")).length(), 1);
    EXPECT_TRUE(QFile::exists(rec));

    prompt.questionAnswers = {false};
    run(recordingItem(rec2), "remove");
    EXPECT_NE(recordingItem(rec2), nullptr);
    EXPECT_TRUE(QFile::exists(rec2));
    prompt.questionAnswers = {true};
    run(recordingItem(rec2), "remove");
    EXPECT_EQ(recordingItem(rec2), nullptr);
    EXPECT_EQ(records->childrenNamed(AString("Rec")).length(), 0);
    EXPECT_FALSE(QFile::exists(rec2));
}

// ---- annotations ------------------------------------------------------------------------

int editorsOpened = 0;
// Counts each editor request and returns null, so no real editor window is opened during the test.
dumpLibrary::AnnotationEditor *countingFactory(QWidget *, AXObject *)
{
    ++editorsOpened;
    return nullptr;
}

TEST_F(PopupTest, AnnoOpensTheEditorAndAnnoDelDeletesTheDumpsFile)
{
    show("SMS");
    // A 2048-byte dump makes the size attribute "2048", which is the size part of the annotation
    // file name built below.
    const QString rom = writeFile("roms/k.sms", romBytes(5, 2048));
    AXObject *node = listDump(0, rom);
    const QString other = writeFile("roms/m.sms", romBytes(6, 2048));
    AXObject *otherNode = listDump(0, other);
    tree->refresh();
    ASSERT_EQ(node->attribute(AString("size")).toString(), AString("2048"));

    // The annotation file name is work/SMS/CARTRIDGE/<md5>.<sh1>.2048.anno, taken from the node's
    // own signature attributes.
    auto annoFile = [&](AXObject *n) {
        return work + "/SMS/CARTRIDGE/" + n->attribute(AString("md5")).toString().toQString() + "."
            + n->attribute(AString("sh1")).toString().toQString() + ".2048.anno";
    };
    const QString mine = annoFile(node), theirs = annoFile(otherNode);
    writeFile(mine, "<root/>");
    // A second dump with its own annotation file shows that anno-del touches only the selected
    // dump's file.
    writeFile(theirs, "<root/>");

    // The factory is a shared global, so it is restored right after use; EXPECT does not return,
    // so the restore runs even if the count is wrong.
    auto *saved = dumpLibrary::annotationEditorFactory;
    dumpLibrary::annotationEditorFactory = countingFactory;
    editorsOpened = 0;
    run(dumpItem(0, rom), "anno");
    EXPECT_EQ(editorsOpened, 1);
    dumpLibrary::annotationEditorFactory = saved;

    // The three answers cover three anno-del runs: No keeps the file, Yes deletes it, and the last
    // Yes finds the file already gone.
    prompt.questionAnswers = {false, true, true};
    run(dumpItem(0, rom), "anno-del");
    EXPECT_TRUE(QFile::exists(mine));
    run(dumpItem(0, rom), "anno-del");
    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(theirs));
    EXPECT_EQ(nodePaths(0).size(), 2);
    // Already gone: no error, nothing else touched.
    run(dumpItem(0, rom), "anno-del");
    EXPECT_TRUE(QFile::exists(theirs));
    // The third run still asks its question, making three questions in all, even though there was
    // no file left to delete.
    EXPECT_EQ(prompt.count(ScriptedPrompt::Question), 3);
}

// ---- duplicates and missing files -----------------------------------------------------

TEST_F(PopupTest, DuplicatesKeepTheFirstInTreeOrder)
{
    show("SMS");
    const std::string same = romBytes(7);
    const QString p1 = writeFile("roms/a1.sms", same);
    const QString p2 = writeFile("roms/a2.sms", same);
    const QString p3 = writeFile("roms/a3.sms", same);
    const QString lone = writeFile("roms/z.sms", romBytes(8));
    // Listed out of tree order: the tree sorts by text.
    listDump(0, p3);
    listDump(0, lone);
    listDump(0, p1);
    listDump(0, p2);
    tree->refresh();
    ASSERT_EQ(dumpPaths(0), QStringList({p1, p2, p3, lone}));

    // rem-doubles keeps only the first of the identical dumps in tree order (p1) and drops the
    // other two from the list while leaving every file on disk.
    run(folder(0), "rem-doubles");
    EXPECT_EQ(dumpPaths(0), QStringList({p1, lone}));
    EXPECT_EQ(nodePaths(0).size(), 2);
    for (const QString &p : {p1, p2, p3, lone})
        EXPECT_TRUE(QFile::exists(p));

    // p2 and p3 are listed again so the file-deleting variant has the same duplicates to work on.
    listDump(0, p2);
    listDump(0, p3);
    tree->refresh();
    prompt.questionAnswers = {false};
    run(folder(0), "rem-doubles-files");
    EXPECT_EQ(dumpPaths(0).size(), 4);
    prompt.questionAnswers = {true};
    // With Yes, p2 and p3 leave both the list and the disk, while p1 and the unrelated lone file
    // stay.
    run(folder(0), "rem-doubles-files");
    EXPECT_EQ(dumpPaths(0), QStringList({p1, lone}));
    EXPECT_TRUE(QFile::exists(p1));
    EXPECT_FALSE(QFile::exists(p2));
    EXPECT_FALSE(QFile::exists(p3));
    EXPECT_TRUE(QFile::exists(lone));
}

TEST_F(PopupTest, DuplicatesNeedAFullSignatureAndAnotherFile)
{
    // Unsigned dumps (still being signed) are no copies of each other.
    show("SMS");
    const QString u1 = writeFile("roms/u1.sms", romBytes(9));
    const QString u2 = writeFile("roms/u2.sms", romBytes(10));
    // The false argument lists the dumps without a signature, so they cannot be matched as copies
    // even though they share a folder.
    listDump(0, u1, false);
    listDump(0, u2, false);
    // A link to a listed file is only a name: it goes, the file stays. The
    // same file through a linked folder is the kept dump's own file: it
    // stays on disk (removing it would lose the only copy).
    const QString real = writeFile("roms/b.sms", romBytes(11));
    const QString link = work + "/roms/c-link.sms";
    ASSERT_TRUE(QFile::link(real, link));
    // Linking the whole roms folder as z-roms gives a second path, spelled, to the very same real
    // file.
    ASSERT_TRUE(QFile::link(work + "/roms", work + "/z-roms"));
    const QString spelled = work + "/z-roms/b.sms";
    listDump(0, real);
    listDump(0, link);
    listDump(0, spelled);
    tree->refresh();
    // Five dumps are listed: two unsigned, the real file, the file link and the same file through
    // the folder link.
    ASSERT_EQ(dumpPaths(0).size(), 5);

    prompt.questionAnswers = {true};
    run(folder(0), "rem-doubles-files");
    // Both spellings show the text "b": either may come first and stay.
    const QString kept = dumpPaths(0).contains(real) ? real : spelled;
    EXPECT_EQ(dumpPaths(0), QStringList({kept, u1, u2}));
    EXPECT_TRUE(QFile::exists(u1));
    EXPECT_TRUE(QFile::exists(u2));
    EXPECT_TRUE(QFile::exists(real));
    // The symlink itself is removed from disk, while the real file it pointed to is still present.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(link));

    // The kept dump's file is gone: its copy is the last one and stays.
    const std::string same = romBytes(12);
    // "a-first" sorts before the kept "b" dump and "d-copy" after it, so first is the dump kept in
    // tree order.
    const QString first = writeFile("roms/a-first.sms", same);
    const QString copy = writeFile("roms/d-copy.sms", same);
    listDump(0, first);
    listDump(0, copy);
    tree->refresh();
    // With first's file gone, d-copy's entry is dropped from the list but its file stays on disk,
    // because it is the only copy of that content left.
    ASSERT_TRUE(QFile::remove(first));
    prompt.questionAnswers = {true};
    run(folder(0), "rem-doubles-files");
    EXPECT_EQ(dumpPaths(0), QStringList({first, kept, u1, u2}));
    EXPECT_TRUE(QFile::exists(copy));

    // NVRAM files carry no signature: a folder of three loses nothing.
    show("3DO");
    const int nvram = 4;
    // Slot 4 of the 3DO platform must be the NVRAM slot, otherwise the check below would test the
    // wrong kind of folder.
    ASSERT_EQ(tree->mediaSlots.at(nvram).kind, int(MediaSlotInfo::Nvram));
    QStringList rams;
    for (const char *n : {"one.ram", "two.ram", "three.ram"}) {
        // The three files have identical contents, but NVRAM files are not signed, so none of them
        // counts as a duplicate.
        rams << writeFile(QString("nv/") + n, std::string(32768, '\0'));
        listDump(nvram, rams.last());
    }
    tree->refresh();
    ASSERT_EQ(dumpPaths(nvram).size(), 3);
    prompt.questionAnswers = {true};
    run(folder(nvram), "rem-doubles-files");
    EXPECT_EQ(dumpPaths(nvram).size(), 3);
    for (const QString &p : rams)
        EXPECT_TRUE(QFile::exists(p));
}

TEST_F(PopupTest, UnexistDelDropsDumpsWhoseFileIsGone)
{
    show("SMS");
    QStringList paths;
    // Sixteen dumps: the folder gets its search line too.
    for (int i = 0; i < 16; ++i) {
        // Two-digit zero padding, e.g. 3 becomes "g03", makes the tree's text order match the list
        // order, so paths can be compared directly with dumpPaths.
        paths << writeFile(QString("roms/g%1.sms").arg(i, 2, 10, QChar('0')), romBytes(20 + i));
        listDump(0, paths.last());
    }
    tree->refresh();
    // With sixteen dumps the folder's first child is a search line, which the clean-up must skip
    // rather than treat as a dump.
    ASSERT_EQ(dumpLibrary::itemKind(folder(0)->child(0)), int(dumpLibrary::searchItem));
    ASSERT_TRUE(QFile::remove(paths[3]));

    // Only g03, whose file was removed, leaves both the tree and the nodes; the fifteen others
    // stay listed and their files are not touched.
    run(folder(0), "unexist-del");
    QStringList left = paths;
    left.removeAt(3);
    EXPECT_EQ(dumpPaths(0), left);
    EXPECT_EQ(nodePaths(0).size(), 15);
    EXPECT_FALSE(nodePaths(0).contains(paths[3]));
    for (const QString &p : left)
        EXPECT_TRUE(QFile::exists(p));
}

} // namespace
