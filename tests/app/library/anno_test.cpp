// Annotations: where the ".anno" file of a dump lies, what a new annotation
// starts with, what acceptance writes and shows, and what a rejection or a
// dump without a node leaves alone. A scripted editor stands in for the
// dialog, and one test drives the real editor.
#include <QBuffer>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>
#include <functional>

#include "acodec.h"
#include "annotator.h"
#include "commands_rig.h"
#include "file_faults.h"

namespace {

// The scripted editor: records what the hook gives it, answers `result` and
// hands back the loaded annotation after `edit` changed it.
struct EditorScript
{
    // Counts the editors the factory made, whether or not they were accepted.
    int made = 0;
    QList<QImage> pictures;
    // The annotation exactly as the library handed it over, before edit ran.
    AXObject loaded;
    // What exec() returns: 1 is taken as acceptance and 0 as rejection in these tests.
    int result = 1;
    std::function<void(AXObject &)> edit;
};
// The factory is a plain function pointer and cannot capture, so the fixture points this global at
// its own script.
EditorScript *script = nullptr;

// load() keeps two copies: script->loaded stays as given, and edited is changed by the script and
// returned by tree().
class ScriptedEditor : public dumpLibrary::AnnotationEditor
{
public:
    void setPicture(const QImage &picture) override { script->pictures.append(picture); }
    void load(const AXObject &annotation) override
    {
        script->loaded = annotation;
        edited = annotation;
    }
    int exec() override
    {
        if (script->edit)
            script->edit(edited);
        return script->result;
    }
    const AXObject &tree() const override { return edited; }

    AXObject edited;
};

dumpLibrary::AnnotationEditor *makeScripted(QWidget *, AXObject *)
{
    ++script->made;
    return new ScriptedEditor;
}

// Empty when the tree has no legend node.
QString legendName(AXObject &tree)
{
    AXObject *legend = tree.find(AString("legend"));
    return legend ? legend->attribute(AString("name")).toString().toQString() : QString();
}

void setLegendName(AXObject &tree, const char *name)
{
    tree.node(AString("legend"))->setAttribute(AString("name"), AVariant(AString(name)));
}

// Each test runs with the scripted editor factory installed. TearDown restores the previous
// factory before the base teardown.
class AnnoTest : public cmdrig::LibraryTest
{
protected:
    void SetUp() override
    {
        cmdrig::LibraryTest::SetUp();
        script = &editor;
        previous = dumpLibrary::annotationEditorFactory;
        dumpLibrary::annotationEditorFactory = makeScripted;
        show("SMS");
    }
    void TearDown() override
    {
        dumpLibrary::annotationEditorFactory = previous;
        script = nullptr;
        cmdrig::LibraryTest::TearDown();
    }

    // Lists a cartridge (signed or not) and rebuilds; its item.
    QTreeWidgetItem *add(const char *name, int seed, bool signedDump = true)
    {
        // Writes the ROM bytes, lists them in slot 0 and rebuilds the tree; the item may be null,
        // so callers assert on it.
        const QString path = writeFile(QLatin1String(name), cmdrig::romBytes(seed));
        listDump(0, path, signedDump);
        tree->refresh();
        return dumpItem(0, path);
    }

    QStringList annoFiles() const
    {
        // Hidden files are included because an unsigned dump's file, "...anno", begins with a dot.
        return QDir(work + QStringLiteral("/SMS/CARTRIDGE")).entryList({QStringLiteral("*.anno")}, QDir::Files | QDir::Hidden);
    }

    EditorScript editor;
    dumpLibrary::AnnotationEditor *(*previous)(QWidget *, AXObject *) = nullptr;
};

TEST_F(AnnoTest, FileIsNamedBySignatureInTheSlotFolder)
{
    QTreeWidgetItem *item = add("Game.One.sms", 1);
    ASSERT_NE(item, nullptr);
    AXObject *node = tree->findDumpNode(0, dumpLibrary::itemKey(item));
    // The expected name joins the node's md5, sh1 and size attributes with dots, then adds
    // ".anno".
    const QString name = node->attribute(AString("md5")).toString().toQString() + '.' +
                         node->attribute(AString("sh1")).toString().toQString() + '.' +
                         node->attribute(AString("size")).toString().toQString() + ".anno";
    editor.edit = [](AXObject &t) { setLegendName(t, "Первая игра"); };
    tree->annotate(item, QImage());
    EXPECT_EQ(annoFiles(), QStringList{name});

    AXObject saved;
    ASSERT_TRUE(saved.load(AString(work + "/SMS/CARTRIDGE/" + name)));
    EXPECT_EQ(legendName(saved), QString::fromUtf8("Первая игра"));
    // The item reads the title at once and after a rebuild.
    EXPECT_EQ(item->text(0), QString::fromUtf8(" Первая игра"));
    tree->refresh();
    EXPECT_EQ(dumpItem(0, work + "/Game.One.sms")->text(0), QString::fromUtf8(" Первая игра"));
}

// An accepted annotation that cannot be written is told with its file and
// the reason; a link planted at its name is replaced, never written through.
TEST_F(AnnoTest, AFailedWriteIsToldAndALinkIsNeverFollowed)
{
    QTreeWidgetItem *item = add("Game.One.sms", 1);
    ASSERT_NE(item, nullptr);
    AXObject *node = tree->findDumpNode(0, dumpLibrary::itemKey(item));
    const QString file = tree->annotationPath(node, QStringLiteral("CARTRIDGE"));
    editor.edit = [](AXObject &t) { setLegendName(t, "Игра"); };
    {
        // The fault lasts only for this scope, so writes fail with ENOSPC for this one annotate
        // and not for the link case below.
        SaveFileFault full(ASaveFile::Write, ENOSPC);
        tree->annotate(item, QImage());
    }
    ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompt.calls.last().text, QString::fromUtf8("Файл %1 не записан: нет места на диске.").arg(file));
    EXPECT_TRUE(annoFiles().isEmpty());

    QTemporaryDir outside;
    const std::string kept = "<root><legend name=\"old\"/></root>";
    const QString victim = writeFile(outside.filePath("victim.anno"), kept);
    // The link named like the annotation points at a file outside the work folder. After an
    // accepted edit, that file must stay byte for byte as it was.
    ASSERT_TRUE(QFile::link(victim, file));
    tree->annotate(item, QImage());
    // The count still being 1 shows the link case raised no new warning.
    EXPECT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    AXObject saved;
    ASSERT_TRUE(saved.load(AString(file)));
    EXPECT_EQ(legendName(saved), QString::fromUtf8("Игра"));
    EXPECT_EQ(readFile(victim), QByteArray(kept.c_str()));
}

TEST_F(AnnoTest, NewAnnotationStartsFromTheDisplayedText)
{
    QTreeWidgetItem *item = add("Game.One.sms", 1);
    editor.result = 0;
    tree->annotate(item, QImage());
    // Even a rejected edit shows what a new annotation starts from: the title without the
    // extension, and the ver attribute.
    EXPECT_EQ(legendName(editor.loaded), QStringLiteral("Game.One"));
    EXPECT_EQ(editor.loaded.attribute(AString("ver")).toString().toQString(), QStringLiteral("2.8.J"));

    // An annotated item whose file went away: the shown title, its leading
    // space included, starts the new one.
    editor.result = 1;
    editor.edit = [](AXObject &t) { setLegendName(t, "Titled"); };
    tree->annotate(item, QImage());
    ASSERT_EQ(item->text(0), QStringLiteral(" Titled"));
    ASSERT_EQ(annoFiles().size(), 1);
    // Removing the file leaves the item still showing " Titled", which then seeds the next edit.
    QFile::remove(work + "/SMS/CARTRIDGE/" + annoFiles().at(0));
    editor.result = 0;
    tree->annotate(item, QImage());
    EXPECT_EQ(legendName(editor.loaded), QStringLiteral(" Titled"));
}

TEST_F(AnnoTest, UnsignedDumpsShareTheDotsFile)
{
    // An unsigned dump has empty md5, sh1 and size, so any two unsigned dumps in the slot share
    // one file.
    QTreeWidgetItem *first = add("first.sms", 1, false);
    editor.edit = [](AXObject &t) { setLegendName(t, "Shared"); };
    tree->annotate(first, QImage());
    // Its three texts are empty: two dots, then ".anno".
    EXPECT_EQ(annoFiles(), QStringList{QStringLiteral("...anno")});

    QTreeWidgetItem *second = add("second.sms", 2, false);
    editor.edit = nullptr;
    editor.result = 0;
    tree->annotate(second, QImage());
    EXPECT_EQ(legendName(editor.loaded), QStringLiteral("Shared"));
}

TEST_F(AnnoTest, AcceptedEmptyTitleShowsTheBaseName)
{
    QTreeWidgetItem *item = add("My.Game.sms", 3);
    editor.edit = [](AXObject &t) { setLegendName(t, ""); };
    // The second pass starts from the saved file holding an empty name, and must still fall back
    // to the base name.
    for (int i = 0; i < 2; ++i) {
        tree->annotate(item, QImage());
        EXPECT_EQ(item->text(0), QStringLiteral(" My.Game"));
    }
}

TEST_F(AnnoTest, RejectionOrNoDumpNodeWritesNothing)
{
    QTreeWidgetItem *item = add("game.sms", 1);
    const QString text = item->text(0);
    editor.result = 0;
    editor.edit = [](AXObject &t) { setLegendName(t, "Changed"); };
    tree->annotate(item, QImage());
    // A rejected edit still made an editor but wrote nothing and left the item's text alone.
    EXPECT_EQ(editor.made, 1);
    EXPECT_TRUE(annoFiles().isEmpty());
    EXPECT_EQ(item->text(0), text);

    // The node leaves the library while its item is still shown.
    slotNode(0)->remove(dumpLibrary::dumpSelector(dumpLibrary::itemKey(item)));
    editor.result = 1;
    tree->annotate(item, QImage());
    // With the node gone, an accepted editor still opens, yet nothing is written.
    EXPECT_EQ(editor.made, 2);
    EXPECT_TRUE(annoFiles().isEmpty());

    // No item, or not a dump: no editor at all.
    tree->annotate(nullptr, QImage());
    tree->annotate(folder(0), QImage());
    EXPECT_EQ(editor.made, 2);
}

TEST_F(AnnoTest, ScreenshotIsOfferedScaledAndBannerBecomesTheIcon)
{
    QTreeWidgetItem *item = add("game.sms", 1);
    // The slot's attach attribute names this item, and annotateAttached() acts on that item.
    slotNode(0)->setAttribute(AString("attach"), AVariant(AString(dumpLibrary::itemKey(item))));
    tree->refresh();
    QImage shot(640, 400, QImage::Format_RGB32);
    shot.fill(Qt::red);
    QImage banner(8, 6, QImage::Format_RGB32);
    banner.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    banner.save(&buffer, "PNG");
    editor.edit = [&png](AXObject &t) {
        t.node(AString("banner"))->setValue(AVariant(AString(png.toBase64().constData())));
    };
    tree->annotateAttached(shot);
    ASSERT_EQ(editor.pictures.size(), 1);   // a cartridge draws no banner of its own
    // The 640x400 screenshot reaches the editor at half size, 320x200.
    EXPECT_EQ(editor.pictures.at(0).size(), QSize(320, 200));
    item = dumpItem(0, work + "/game.sms");
    EXPECT_FALSE(item->icon(0).isNull());
    AXObject saved;
    ASSERT_EQ(annoFiles().size(), 1);
    ASSERT_TRUE(saved.load(AString(work + "/SMS/CARTRIDGE/" + annoFiles().at(0))));
    EXPECT_EQ(dumpLibrary::annotationPicture(saved).size(), QSize(8, 6));
}

TEST_F(AnnoTest, RealEditorWritesACyrillicTextThatDecodes)
{
    // The real factory is restored, so annotate() opens a modal Annotator.
    dumpLibrary::annotationEditorFactory = previous;
    QTreeWidgetItem *item = add("game.sms", 1);
    const QString text = QString::fromUtf8("Жили-были дед да баба.\nИ была у них курочка Ряба.");
    // The zero timer fires from the editor's own event loop, once the modal dialog is shown. It
    // fills in the name and the text and accepts; if no Annotator is open, it fails the test.
    QTimer::singleShot(0, [&text] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (Annotator *a = qobject_cast<Annotator *>(w)) {
                a->nameEdit->setText(QString::fromUtf8("Курочка Ряба"));
                a->annotationEdit->setPlainText(text);
                a->slotAccept();
                return;
            }
        ADD_FAILURE() << "no editor open";
    });
    tree->annotate(item, QImage());
    ASSERT_EQ(annoFiles().size(), 1);
    AXObject saved;
    ASSERT_TRUE(saved.load(AString(work + "/SMS/CARTRIDGE/" + annoFiles().at(0))));
    EXPECT_EQ(legendName(saved), QString::fromUtf8("Курочка Ряба"));
    AXObject *annotation = saved.find(AString("annotation"));
    ASSERT_NE(annotation, nullptr);
    const AString base64 = annotation->value.toString();
    // The annotation is stored as base64 of compressed UTF-8. Decoding and decompressing it must
    // give back exactly the typed text, line break included.
    const QByteArray packed = QByteArray::fromBase64(QByteArray(base64.constData(), base64.length()));
    const AData raw = decompress(packed.constData(), packed.size(), 0);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char *>(raw.constData()), raw.length()), text);
    EXPECT_EQ(item->text(0), QString::fromUtf8(" Курочка Ряба"));
}

} // namespace
