// The commands that open a dump through its adapter: integrity checks of a
// folder and of one dump, unpacking ("parce") and exporting files, cloning
// ("rip"), packing ("pack") and the precompilation, on 3DO discs built here
// and on cartridges.

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include "binarfile.h"
#include "file_faults.h"
#include "commands_rig.h"
#include "dltasks.h"
#include "opera_image.h"
#include "skin.h"
#include "taskpool.h"

namespace {

using cmdrig::LibraryTest;
using cmdrig::romBytes;

// One captured Qt message together with the function the message context names, so a test can keep
// only the lines from one function.
struct LogLine
{
    QString function;
    QString text;
};
// A Qt message handler is a plain function with no state of its own, so it reaches the fixture's
// log through this pointer; while the pointer is null, messages are dropped.
QList<LogLine> *logLines = nullptr;

void keepLog(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (logLines)
        logLines->append({QString(context.function), text});
}

// Every file below a folder as "relative/path=bytes", sorted; folders as
// "relative/".
QStringList listing(const QString &folder)
{
    // The listing lists every entry, hidden ones included, as a folder "rel/" or a file
    // "rel=contents", so a whole output tree can be compared with one equality.
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(folder).relativeFilePath(p);
        if (QFileInfo(p).isDir()) {
            out << rel + "/";
        } else {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            // Reading the bytes as Latin-1 maps each byte to one character, so a 40000-byte file
            // compares equal to QString(40000, 'b').
            out << rel + "=" + QString::fromLatin1(f.readAll());
        }
    }
    // The iterator's order is not fixed, so the list is sorted; a folder "DATA/" then comes before
    // its own "DATA/a.txt=..." because it is a prefix of it.
    out.sort();
    return out;
}

// The fixture adds three things to the library fixture: capture of debug output, the tasks the
// library announces, and a signed 3DO disc whose a.txt block is known.
class CheckTest : public LibraryTest
{
protected:
    static constexpr int cdrom = 0; // the 3DO disc slot
    // The NVRAM slot, used to check that verifying a listed but absent file leaves it absent.
    static constexpr int nvram = 4;

    void SetUp() override
    {
        LibraryTest::SetUp();
        // The pointer is set before the handler is installed, so the first message already has
        // somewhere to go; the previous handler is kept so that TearDown can put it back.
        logLines = &log;
        previousHandler = qInstallMessageHandler(keepLog);
        // Tasks announced through gen_task are only collected here; they run when a test calls
        // runTasks, which lets a test check a task's name and parent before it does any work.
        QObject::connect(tree.get(), &dumpLibrary::gen_task, tree.get(),
                         [this](TaskBase *t) { tasks << t; });
    }
    void TearDown() override
    {
        // Teardown undoes setup in reverse: the old handler comes back first and only then is the
        // pointer cleared, so no message reaches a log that is being destroyed.
        qInstallMessageHandler(previousHandler);
        logLines = nullptr;
        LibraryTest::TearDown();
    }

    // A signed 3DO disc: DATA/{a.txt, b.bin}, con/x, readme, the signatures file.
    std::string discBytes()
    {
        // With signatures set, the image carries its own signatures file, and that is what the
        // platform check compares against.
        operatest::OperaImage disc;
        disc.signatures = true;
        const int data = disc.addDir(0, "DATA");
        const int a = disc.addFile(data, "a.txt", "alpha");
        disc.addFile(data, "b.bin", std::string(40000, 'b'));
        const int con = disc.addDir(0, "con");
        disc.addFile(con, "x", "inside con");
        disc.addFile(0, "readme", "read me");
        const std::string v = disc.build();
        // As a side effect, the block of a.txt is recorded for flip. The image is built the same
        // way every time, so the block found in one call holds for any later copy.
        fileBlock = disc.fileBlock(a);
        return v;
    }

    // Flips one byte inside the data of a.txt.
    static void flip(std::string &v, uint32_t block) { v[size_t(block) * 2048] ^= 0x20; }

    // Passing damaged flips the byte before the file is first written. A disc listed after that
    // keeps checksums that match, while its platform signatures do not.
    QString writeDisc(const QString &name, bool damaged = false)
    {
        std::string v = discBytes();
        if (damaged)
            flip(v, fileBlock);
        return writeFile(name, v);
    }

    // Overwrites an already listed dump with a damaged copy, so the checksums stored when it was
    // listed no longer match, and neither do its signatures.
    void damage(const QString &path)
    {
        std::string v = discBytes();
        flip(v, fileBlock);
        writeFile(QFileInfo(path).absoluteFilePath(), v);
    }

    // The kinds of the message boxes shown so far, in the order they were shown, so that a test
    // can check both which boxes appeared and their sequence.
    QList<ScriptedPrompt::Kind> boxKinds()
    {
        QList<ScriptedPrompt::Kind> k;
        for (const auto &c : prompt.calls)
            k << c.kind;
        return k;
    }

    // Keeps only the messages logged by the given function, by default the library's popup slot,
    // so output from other code does not disturb the counts.
    QStringList lines(const char *function = "void dumpLibrary::slot_popup()")
    {
        QStringList out;
        for (const LogLine &l : log)
            if (l.function == function)
                out << l.text;
        return out;
    }

    bool corrupted(int slot, const QString &path)
    {
        AXObject *n = tree->findDumpNode(slot, path);
        // A dump that has no node counts as not corrupted, the same as one whose corrupted
        // attribute is false.
        return n && n->attribute(AString("corrupted")).toBool();
    }

    bool coloured(QTreeWidgetItem *item)
    {
        // The error colour is the item's text colour, the foreground, and not its background.
        return item->data(0, Qt::ForegroundRole).value<QBrush>().color() == skinColorError;
    }

    // Runs the announced tasks in a pool until it is empty.
    void runTasks()
    {
        // The spy is created before any task is added, so an emptying that happens quickly is not
        // missed; the wait fails the test after 20 seconds instead of hanging it.
        TaskPoolControl pool(nullptr, 2);
        QSignalSpy empty(&pool, &TaskPoolControl::signal_empty);
        for (TaskBase *t : tasks)
            pool.addTask(t);
        // Clearing the list means each later command's tasks are collected from an empty list.
        tasks.clear();
        ASSERT_TRUE(empty.wait(20000));
        // The completions are queued to this thread.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // An entry of a dump's file tree below parent, as the tree shows one.
    static QTreeWidgetItem *entry(QTreeWidgetItem *parent, const char *name, const char *key)
    {
        // The item is created under its parent, which then owns it. It gets the kind and key roles
        // the tree's own file items carry, so the commands treat it as a real entry of the dump.
        QTreeWidgetItem *i = new QTreeWidgetItem(parent);
        i->setData(0, dumpLibrary::KindRole, int(dumpLibrary::fileItem));
        i->setData(0, dumpLibrary::KeyRole, key);
        i->setText(0, name);
        return i;
    }

    uint32_t fileBlock = 0;
    QList<TaskBase *> tasks;
    QList<LogLine> log;
    QtMessageHandler previousHandler = nullptr;
};

// ---- verify --------------------------------------------------------------------------

TEST_F(CheckTest, VerifyFolderMarksOnlyFailingDumps)
{
    // Cartridges have no platform check of their own: all pass.
    show("SMS");
    // Sixteen cartridges make the folder's first child a search line, which is a row that is not a
    // dump.
    QStringList roms;
    for (int i = 0; i < 16; ++i) { // a search line too
        // The names are zero-padded to two digits: i = 3 gives "roms/c03.sms".
        roms << writeFile(QString("roms/c%1.sms").arg(i, 2, 10, QChar('0')), romBytes(i));
        listDump(0, roms.last());
    }
    tree->refresh();
    ASSERT_EQ(dumpLibrary::itemKind(folder(0)->child(0)), int(dumpLibrary::searchItem));
    // The search line's key is the text searched for, here the name of a
    // cartridge in the working folder: still no dump.
    writeFile("c01", romBytes(1));
    folder(0)->child(0)->setText(0, "c01");
    ASSERT_EQ(dumpLibrary::itemKey(folder(0)->child(0)), "c01");
    run(folder(0), "verify");
    for (const QString &r : roms) {
        EXPECT_FALSE(corrupted(0, r));
        // Verifying writes the corrupted attribute on every dump, false on passing ones, instead
        // of leaving it unset.
        EXPECT_TRUE(tree->findDumpNode(0, r)->attributes.contains(AString("corrupted")));
        EXPECT_FALSE(coloured(dumpItem(0, r)));
    }
    EXPECT_TRUE(prompt.calls.isEmpty());
    // The search line produced no library node that carries a corrupted mark.
    EXPECT_FALSE(library->find(AString("ErrorAccess")) &&
                 library->find(AString("ErrorAccess"))->attributes.contains(AString("corrupted")));

    // 3DO: a damaged disc fails, a good one passes; a marking stays on an
    // item that passes later; a missing NVRAM file is not created.
    show("3DO");
    // Both discs start out identical; only bad is damaged, after both are listed, so only its
    // stored checksums and signatures disagree with the file.
    const QString good = writeDisc("discs/good.iso");
    const QString bad = writeDisc("discs/bad.iso");
    listDump(cdrom, good);
    listDump(cdrom, bad);
    // Listed under a path that is never written, to show that verifying does not create the file.
    const QString ram = work + "/nv/missing.ram";
    listDump(nvram, ram);
    tree->refresh();
    damage(bad);
    run(folder(cdrom), "verify");
    EXPECT_FALSE(corrupted(cdrom, good));
    EXPECT_TRUE(corrupted(cdrom, bad));
    EXPECT_FALSE(coloured(dumpItem(cdrom, good)));
    EXPECT_TRUE(coloured(dumpItem(cdrom, bad)));

    // After the repair the disc verifies clean and its attribute clears, but the error colour set
    // by the earlier run stays on the item.
    writeDisc("discs/bad.iso"); // repaired
    run(folder(cdrom), "verify");
    EXPECT_FALSE(corrupted(cdrom, bad));
    EXPECT_TRUE(coloured(dumpItem(cdrom, bad)));

    run(folder(nvram), "verify");
    EXPECT_FALSE(QFile::exists(ram));
    EXPECT_TRUE(prompt.calls.isEmpty());
}

TEST_F(CheckTest, VerifyDumpComparesPlatformCheckAndChecksums)
{
    show("3DO");
    const QString untouched = writeDisc("discs/u.iso");
    const QString changed = writeDisc("discs/c.iso");
    // Damaged before listing, so the stored checksums match the file and only the platform
    // signatures disagree: a warning, then the information box.
    const QString platformOnly = writeDisc("discs/p.iso", true); // signed damaged
    listDump(cdrom, untouched);
    listDump(cdrom, changed);
    listDump(cdrom, platformOnly);
    tree->refresh();
    damage(changed);

    const QString checksumWarning = "Целостность данных на вашем носителе нарушена!";
    const QString platformWarning = "Целостность оригинальных данных нарушена!";
    const QString same = "Данные на вашем носителе не изменились.";

    run(dumpItem(cdrom, untouched), "verify");
    // A clean disc gives exactly one information box and no debug lines.
    ASSERT_EQ(boxKinds(), QList<ScriptedPrompt::Kind>({ScriptedPrompt::Information}));
    EXPECT_EQ(prompt.calls[0].caption, same);
    EXPECT_EQ(prompt.calls[0].text, "Контрольные суммы совпадают.");
    EXPECT_FALSE(corrupted(cdrom, untouched));
    EXPECT_TRUE(lines().isEmpty());

    prompt.calls.clear();
    run(dumpItem(cdrom, platformOnly), "verify");
    ASSERT_EQ(boxKinds(), QList<ScriptedPrompt::Kind>(
                              {ScriptedPrompt::Warning, ScriptedPrompt::Information}));
    EXPECT_EQ(prompt.calls[0].caption, platformWarning);
    EXPECT_EQ(prompt.calls[0].text, "Платформенные сигнатуры не совпадают.");
    EXPECT_TRUE(corrupted(cdrom, platformOnly));
    EXPECT_TRUE(coloured(dumpItem(cdrom, platformOnly)));

    // Changed after adding: both checks fail, in that order.
    prompt.calls.clear();
    run(dumpItem(cdrom, changed), "verify");
    ASSERT_EQ(boxKinds(),
              QList<ScriptedPrompt::Kind>({ScriptedPrompt::Warning, ScriptedPrompt::Warning}));
    EXPECT_EQ(prompt.calls[0].caption, platformWarning);
    EXPECT_EQ(prompt.calls[1].caption, checksumWarning);
    EXPECT_EQ(prompt.calls[1].text, "Контрольные суммы не совпадают.");
    // Only the changed disc logs the two signatures, and it does so in the slot.
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 2);
    // The packed signatures as lower-case hex: now, then as stored.
    QString p = changed;
    dumpAdapter *a = tree->createAdapter(cdrom, p);
    ASSERT_NE(a, nullptr);
    const dumpSignature now = a->computeSignature(true), stored = a->signature();
    delete a;
    EXPECT_EQ(l[0], "Calculated sign = " + now.pack().toHex().toQString());
    EXPECT_EQ(l[1], "Stored sign = " + stored.pack().toHex().toQString());
    // The prefix "Calculated sign = " is 18 characters long, so mid(18) is the hex alone and it
    // must already be lower case; "Stored sign = " is 14 characters.
    EXPECT_EQ(l[0].mid(18), l[0].mid(18).toLower());
    EXPECT_NE(l[0].mid(18), l[1].mid(14));
}

TEST_F(CheckTest, VerifyOfAnArchiveDecodesItsBlocks)
{
    show("SMS");
    const QString rom = writeFile("roms/packed.sms", romBytes(3, 65536));
    QString p = rom;
    dumpAdapter *source = tree->createAdapter(0, p);
    ASSERT_NE(source, nullptr);
    // The signature is computed first, so binArWrite has values to store in the archive.
    source->computeSignature(false);
    const QString archive = work + "/roms/packed.binar";
    ASSERT_TRUE(binArWrite(source, AString(archive), u"SMS", u"CARTRIDGE", nullptr, nullptr));
    delete source;
    ASSERT_TRUE(tree->addFile(0, archive)); // signed from its head at once
    tree->refresh();
    ASSERT_NE(dumpItem(0, archive), nullptr);

    run(dumpItem(0, archive), "verify");
    ASSERT_EQ(boxKinds(), QList<ScriptedPrompt::Kind>({ScriptedPrompt::Information}));

    // One byte inside the first block's packed data.
    QByteArray bytes = readFile(archive);
    // binArHeader::Size + 60 is the test's chosen offset, inside the first block's packed data;
    // XOR with 0x5A changes bits of that one byte.
    bytes[binArHeader::Size + 60] = char(bytes[binArHeader::Size + 60] ^ 0x5A);
    writeFile(archive, std::string(bytes.constData(), size_t(bytes.size())));
    prompt.calls.clear();
    run(dumpItem(0, archive), "verify");
    // A cartridge has no platform check, so the broken block shows up only as a single checksum
    // warning.
    ASSERT_EQ(boxKinds(), QList<ScriptedPrompt::Kind>({ScriptedPrompt::Warning}));
    EXPECT_EQ(prompt.calls[0].caption, "Целостность данных на вашем носителе нарушена!");
}

// ---- parce and export -------------------------------------------------------------------

TEST_F(CheckTest, ParceUnpacksTheWholeDiscBelowRootOf)
{
    show("3DO");
    const QString disc = writeDisc("discs/game.iso");
    AXObject *node = listDump(cdrom, disc);
    tree->refresh();
    const QString out = work + "/out";
    QDir().mkpath(out);

    // Cancelled: nothing made.
    run(dumpItem(cdrom, disc), "parce");
    EXPECT_EQ(prompt.count(ScriptedPrompt::ExistingDirectory), 1);
    EXPECT_TRUE(listing(out).isEmpty());

    prompt.answers = {{out}};
    QTreeWidgetItem *item = dumpItem(cdrom, disc);
    const QString text = item->text(0);
    run(item, "parce");
    // The output goes into a folder named "Root of " followed by the item's text, created inside
    // the chosen folder.
    const QString root = "Root of " + text + "/";
    QStringList made = listing(out);
    // The disc's own block digests come along.
    ASSERT_EQ(made.filter(QRegExp("^" + QRegExp::escape(root) + "signatures=")).size(), 1);
    made = made.filter(QRegExp("^(?!" + QRegExp::escape(root) + "signatures=)"));
    // The folder "con" comes out as "!0063on", while DATA, readme and the files inside the folders
    // keep their names.
    EXPECT_EQ(made, QStringList({root, root + "!0063on/", root + "!0063on/x=inside con",
                                 root + "DATA/", root + "DATA/a.txt=alpha",
                                 root + "DATA/b.bin=" + QString(40000, 'b'),
                                 root + "readme=read me"}));

    // A title from an annotation names the folder as it stands but for its
    // "/": it stays inside.
    QDir(out).removeRecursively();
    QDir().mkpath(out + "/deep/er");
    writeFile(tree->annotationPath(node, "CD-ROM"),
              "<root><legend name=\"../../x (Europe)\"/></root>");
    tree->refresh();
    item = dumpItem(cdrom, disc);
    // The item's text carries a leading blank before the title taken from the annotation.
    ASSERT_EQ(item->text(0), " ../../x (Europe)");
    prompt.answers = {{out + "/deep/er"}};
    run(item, "parce");
    made = listing(out);
    // Each "/" in the title becomes "!002F", so "../../x" is a single folder name inside the
    // chosen folder.
    EXPECT_TRUE(made.contains("deep/er/Root of  ..!002F..!002Fx (Europe)/DATA/a.txt=alpha"))
        << made.join("\n").toStdString();
    // Neither the working folder nor the output folder gets an "x": the title never climbed out.
    EXPECT_FALSE(QFile::exists(work + "/x"));
    EXPECT_FALSE(QFile::exists(out + "/x"));
}

TEST_F(CheckTest, ExportWritesAnEntryIntoTheChosenFolder)
{
    show("3DO");
    const QString disc = writeDisc("discs/game.iso");
    listDump(cdrom, disc);
    tree->refresh();
    QTreeWidgetItem *dump = dumpItem(cdrom, disc);
    QTreeWidgetItem *data = entry(dump, "DATA", "dir");
    QTreeWidgetItem *file = entry(data, "a.txt", "file");
    QTreeWidgetItem *con = entry(dump, "con", "dir");

    // Exporting a directory entry writes the directory with its contents, while a file entry
    // writes only that file; con again comes out as "!0063on".
    const struct
    {
        QTreeWidgetItem *item;
        QStringList made;
    } cases[] = {
        {data, {"DATA/", "DATA/a.txt=alpha", "DATA/b.bin=" + QString(40000, 'b')}},
        {file, {"a.txt=alpha"}},
        {con, {"!0063on/", "!0063on/x=inside con"}},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString out = work + QString("/out%1").arg(n++);
        QDir().mkpath(out);
        prompt.answers = {{out}};
        prompt.calls.clear();
        run(c.item, "export");
        ASSERT_EQ(prompt.calls.size(), 1);
        // The folder dialog opens at the slot's last used path.
        EXPECT_EQ(prompt.calls[0].dir, tree->lastPath(cdrom));
        EXPECT_EQ(listing(out), c.made);
    }
    // Cancelled: nothing.
    run(data, "export");
    EXPECT_EQ(listing(work + "/out0").size(), 3);
    EXPECT_TRUE(lines().isEmpty());

    // A link in a file's place is replaced by the file, never written
    // through.
    const QString victim = writeFile("victim.txt", "keep");
    const QString linked = work + "/linked";
    QDir().mkpath(linked);
    // A symbolic link in the target folder points at a file outside it, under the name the export
    // will write.
    ASSERT_TRUE(QFile::link(victim, linked + "/a.txt"));
    prompt.answers = {{linked}};
    prompt.calls.clear();
    run(file, "export");
    EXPECT_EQ(prompt.count(ScriptedPrompt::Warning), 0);
    // The link itself is replaced by a new file, and the file it pointed to still reads "keep".
    EXPECT_FALSE(QFileInfo(linked + "/a.txt").isSymLink());
    EXPECT_EQ(listing(linked), QStringList({"a.txt=alpha"}));
    EXPECT_EQ(readFile(victim), QByteArray("keep"));

    // Where the export cannot write, it stops and says where and why: a
    // folder that is not there, a named pipe or a folder in a file's place.
    const QString piped = work + "/piped", blocked = work + "/blocked";
    QDir().mkpath(piped);
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + "/a.txt").constData(), 0600), 0);
    QDir().mkpath(blocked + "/a.txt");
    const struct
    {
        QString folder;
        QString where;
        const char *reason;
    } failures[] = {
        {work + "/no/such/folder", work + "/no/such/folder", "нет папки, в которой она должна лежать"},
        {piped, piped + "/a.txt", "на его месте именованный канал"},
        {blocked, blocked + "/a.txt", "на его месте папка"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.folder.toStdString());
        prompt.answers = {{f.folder}};
        prompt.calls.clear();
        log.clear();
        run(file, "export");
        // One debug line names the chosen folder, and one warning, captioned Экспорт, gives where
        // and why.
        EXPECT_EQ(lines(), QStringList({"Export into \"" + f.folder + "\" failed"}));
        ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
        EXPECT_EQ(prompt.calls.last().caption, QString::fromUtf8("Экспорт"));
        EXPECT_EQ(prompt.calls.last().text,
                  QString::fromUtf8("Экспорт остановлен на %1: %2.").arg(f.where, QString::fromUtf8(f.reason)));
    }
    // A missing folder is reported and not created.
    EXPECT_FALSE(QFile::exists(work + "/no/such/folder"));
    EXPECT_EQ(readFile(victim), QByteArray("keep"));
}

// A folder that "parce", the export of a directory or the precompilation
// cannot make is told with the folder's own reason, never as a file missing
// from it, and nothing is written: a link in its place is not followed out
// of the chosen folder.
TEST_F(CheckTest, AFolderTheCommandCannotMakeIsToldWithItsOwnReason)
{
    show("3DO");
    const QString disc = writeDisc("discs/game.iso");
    listDump(cdrom, disc);
    tree->refresh();
    QTreeWidgetItem *dump = dumpItem(cdrom, disc);
    QTreeWidgetItem *data = entry(dump, "DATA", "dir");
    const QString text = dump->text(0);
    const struct
    {
        const char *command;
        QTreeWidgetItem *item;
        // The folder name depends on the item: "Root of " or "Prec of " plus the dump's text, or
        // the entry's own name.
        QString folder; // the one the command makes in the chosen folder
        QString caption;
        QString logged; // the debug line, %1 the folder
    } commands[] = {
        {"parce", dump, "Root of " + text, "Экспорт", "Export into \"%1\" failed"},
        {"export", data, "DATA", "Экспорт", "Export into \"%1\" failed"},
        {"precomp", dump, "Prec of " + text, "Прекомпиляция", "Precompilation into \"%1\" failed"},
    };
    const QString gone = work + "/gone";
    const QString taken = work + "/taken";
    const QString outside = work + "/outside";
    QDir().mkpath(outside);
    enum InPlace { Nothing, File, Pipe, Link };
    const struct
    {
        QString chosen;
        InPlace inPlace; // what stands at the folder's name
        QString reason;
    } conditions[] = {
        {"/proc", Nothing, "в этой папке нельзя создать папку"},
        {gone, Nothing, "нет папки, в которой её нужно создать"},
        {taken, File, "на его месте уже есть файл или ссылка"},
        {taken, Pipe, "на его месте именованный канал"},
        {taken, Link, "на его месте символическая ссылка на папку " + outside},
    };
    for (const auto &c : commands) {
        for (const auto &k : conditions) {
            SCOPED_TRACE(std::string(c.command) + " into " + k.chosen.toStdString() + " " +
                         std::to_string(k.inPlace));
            const QString target = k.chosen + "/" + c.folder;
            // The taken folder is made anew for each case, so a file, pipe or link left by an
            // earlier case does not carry over.
            QDir(taken).removeRecursively();
            QDir().mkpath(taken);
            if (k.inPlace == File)
                writeFile(target, "kept");
            if (k.inPlace == Pipe) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            }
            if (k.inPlace == Link) {
                // A symbolic link to the outside folder stands at the folder's name; the command
                // must not write through it.
                ASSERT_TRUE(QFile::link(outside, target));
            }
            prompt.answers = {{k.chosen}};
            prompt.calls.clear();
            log.clear();
            run(c.item, c.command);
            ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
            EXPECT_EQ(prompt.calls.last().caption, c.caption);
            // The warning gives the full target path and the reason that fits what stood there.
            EXPECT_EQ(prompt.calls.last().text, QString::fromUtf8("Папка %1 не создана: %2.").arg(target, k.reason));
            EXPECT_EQ(lines(), QStringList({c.logged.arg(target)}));
            // After every case, gone does not exist and outside is empty: nothing was created
            // along the way or through the link.
            EXPECT_FALSE(QFileInfo::exists(gone));
            EXPECT_TRUE(listing(outside).isEmpty());
            if (k.inPlace == File) {
                // A file found in the folder's place is left with its contents.
                EXPECT_EQ(listing(taken), QStringList({c.folder + "=kept"}));
            }
        }
    }

    // A folder its user may not write in (as an ordinary user: the
    // superuser writes anywhere).
    const QString closed = work + "/closed";
    QDir().mkpath(closed);
    // The closed folder is 0555, so nobody but the superuser may write in it; work and discs are
    // made 0755 so that the disc stays reachable when the command runs as an ordinary user.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work + "/discs").constData(), 0755), 0);
    for (const auto &c : commands) {
        SCOPED_TRACE(c.command);
        prompt.answers = {{closed}};
        prompt.calls.clear();
        const QString told =
            QString::fromUtf8("Папка %1 не создана: нет прав на запись.").arg(closed + "/" + c.folder);
        // Inside the lambda the outcome becomes 0 when exactly one warning with the expected text
        // was shown, and 1 otherwise; the test checks that value.
        EXPECT_EQ(asOrdinaryUser([&] {
                      run(c.item, c.command);
                      return prompt.count(ScriptedPrompt::Warning) == 1 && prompt.calls.last().text == told ? 0 : 1;
                  }),
                  0);
        EXPECT_TRUE(listing(closed).isEmpty());
    }
}

// ---- rip and pack --------------------------------------------------------------------------

TEST_F(CheckTest, RipClonesThroughATaskAndNeverOntoItsSource)
{
    show("SMS");
    const QString rom = writeFile("roms/game.sms", romBytes(12, 49152));
    listDump(0, rom);
    tree->refresh();
    const QString target = work + "/clone.bin";

    prompt.answers = {{target}};
    run(dumpItem(0, rom), "rip");
    ASSERT_EQ(prompt.calls.size(), 1);
    // The file dialog offers the binary filter, and the clone is then made by one announced task
    // whose parent is the library.
    EXPECT_EQ(prompt.calls[0].filter, "Бинарный файл (*.bin)");
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0]->name(), "RIP - clone");
    EXPECT_EQ(tasks[0]->parent(), tree.get());
    runTasks();
    // Once the task has run, the clone matches the source byte for byte.
    EXPECT_EQ(readFile(target), readFile(rom));

    // The image itself under any name: no task.
    const QString soft = work + "/soft.sms", hard = work + "/hard.sms";
    ASSERT_TRUE(QFile::link(rom, soft));
    ASSERT_EQ(::link(QFile::encodeName(rom).constData(), QFile::encodeName(hard).constData()), 0);
    // A symbolic link, a hard link and a path through ".." all name the source file, and for each
    // one no task is made.
    for (const QString &t : {rom, soft, hard, work + "/roms/../roms/game.sms"}) {
        prompt.answers = {{t}};
        run(dumpItem(0, rom), "rip");
        EXPECT_TRUE(tasks.isEmpty()) << t.toStdString();
    }
    // The source still has its full 49152 bytes after these attempts.
    EXPECT_EQ(readFile(rom).size(), 49152);

    // A clone that cannot be written is told with its file and the reason.
    const QString nowhere = work + "/none/clone.bin";
    prompt.answers = {{nowhere}};
    prompt.calls.clear();
    run(dumpItem(0, rom), "rip");
    // The task is still made, and the failure to write is reported as a warning after the task has
    // run.
    runTasks();
    ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompt.calls.last().text,
              QString::fromUtf8("Файл %1 не записан: нет папки, в которой он должен лежать.").arg(nowhere));

    // Vanished: one debug line, no task.
    ASSERT_TRUE(QFile::remove(rom));
    prompt.answers = {{target}};
    // Once the source file is gone, no adapter can be made: the command logs one line and
    // announces no task.
    run(dumpItem(0, rom), "rip");
    EXPECT_TRUE(tasks.isEmpty());
    EXPECT_EQ(lines(), QStringList({"!!! Can't create adapter for rip image."}));
}

TEST_F(CheckTest, PackSuggestsTheBinarAndListsTheArchiveBesideItsSource)
{
    show("3DO");
    const QString iso = writeDisc("discs/game.iso");
    listDump(cdrom, iso);
    tree->refresh();

    // Cancelled, then the dump's own path: nothing.
    for (const QStringList &answer : {QStringList(), QStringList({iso})}) {
        prompt.answers = {answer};
        run(dumpItem(cdrom, iso), "pack");
        EXPECT_TRUE(tasks.isEmpty());
    }
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[0].caption, "Создать сжатый образ");
    // The suggested name is the source's base name with .binar, in the source's own folder.
    EXPECT_EQ(prompt.calls[0].dir, work + "/discs/game.binar");
    EXPECT_EQ(prompt.calls[0].filter, "Сжатый образ (*.binar)");

    prompt.answers = {{work + "/discs/game.binar"}};
    run(dumpItem(cdrom, iso), "pack");
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0]->name(), "PACK - game");
    runTasks();

    const QString archive = work + "/discs/game.binar";
    ASSERT_TRUE(QFile::exists(archive));
    QTreeWidgetItem *packed = dumpItem(cdrom, archive);
    ASSERT_NE(packed, nullptr);
    QTreeWidgetItem *source = dumpItem(cdrom, iso);
    // The archive is listed beside its source with the same status tip and the same size, md5 and
    // sh1, and both items get the duplicate background.
    EXPECT_EQ(packed->data(0, Qt::StatusTipRole), source->data(0, Qt::StatusTipRole));
    for (const char *attr : {"size", "md5", "sh1"})
        EXPECT_EQ(tree->findDumpNode(cdrom, archive)->attribute(AString(attr)).toString(),
                  tree->findDumpNode(cdrom, iso)->attribute(AString(attr)).toString());
    EXPECT_EQ(packed->background(0).color(), skinColorDuplicate);
    EXPECT_EQ(source->background(0).color(), skinColorDuplicate);

    // An archive that cannot be written is told with its file and the reason.
    const QString nowhere = work + "/none/game.binar";
    prompt.answers = {{nowhere}};
    prompt.calls.clear();
    run(dumpItem(cdrom, iso), "pack");
    runTasks();
    ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompt.calls.last().text,
              QString::fromUtf8("Файл %1 не записан: нет папки, в которой он должен лежать.").arg(nowhere));
    // An archive that failed to write is not listed.
    EXPECT_EQ(dumpItem(cdrom, nowhere), nullptr);

    // Vanished: one debug line, no task.
    ASSERT_TRUE(QFile::remove(iso));
    prompt.answers = {{work + "/discs/other.binar"}};
    run(dumpItem(cdrom, iso), "pack");
    EXPECT_TRUE(tasks.isEmpty());
    EXPECT_EQ(lines(), QStringList({"!!! Can't create adapter for binar file."}));
}

// ---- precompilation ---------------------------------------------------------------------------

TEST_F(CheckTest, PrecompMakesOneFolderPerSlotOrDump)
{
    show("SMS");
    const QString r1 = writeFile("roms/a.sms", romBytes(30));
    const QString r2 = writeFile("roms/b.sms", romBytes(31));
    listDump(0, r1);
    AXObject *n2 = listDump(0, r2);
    // The annotation gives the second cartridge the title "con/../..".
    writeFile(tree->annotationPath(n2, "CARTRIDGE"), "<root><legend name=\"con/../..\"/></root>");
    tree->refresh();
    const QString out = work + "/prec";
    QDir().mkpath(out);

    // No answer is queued, so the run is cancelled and out stays empty.
    run(folder(0), "precomp"); // cancelled
    EXPECT_TRUE(listing(out).isEmpty());

    prompt.answers = {{out}};
    run(folder(0), "precomp");
    // Precompiling the slot's folder leaves one folder in out, named after the slot.
    EXPECT_EQ(listing(out), QStringList({"Prec of CARTRIDGE/"}));

    QDir(out).removeRecursively();
    QDir().mkpath(out);
    prompt.answers = {{out}};
    QTreeWidgetItem *item = dumpItem(0, r2);
    ASSERT_EQ(item->text(0), " con/../..");
    run(item, "precomp");
    // Precompiling one dump uses its title, in which only each "/" is replaced with "!002F", so
    // the folder stays inside out.
    EXPECT_EQ(listing(out), QStringList({"Prec of  con!002F..!002F../"}));
    EXPECT_EQ(prompt.calls.last().caption, "Выбор директории для прекомпиляции");
}

} // namespace
