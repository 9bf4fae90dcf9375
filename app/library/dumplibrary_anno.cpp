// Annotations: the ".anno" file of a dump and the hook that runs the editor.
//
// An annotation follows the image's content: its file lies in the slot's
// folder and is named by the dump's stored MD5, SHA-1 and size texts, so
// equal images in one slot share it and a dump added again finds it.
#include "dumplibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

#include <cerrno>

#include "afile.h"
#include "annotator.h"
#include "atranslation.h"
#include "axobject.h"
#include "dumpadapter.h"
#include "prompt.h"

namespace {

// Converts a QString to an AString through its UTF-8 bytes. File paths and attribute values are
// passed to AXObject in this form.
AString utf8(const QString &text)
{
    return AString(text.toUtf8().constData());
}

// The inverse of utf8: turns an AVariant's AString back into a QString by decoding it as UTF-8.
QString qtext(const AVariant &value)
{
    return QString::fromUtf8(value.toString().constData());
}

// The real editor behind the hook's interface.
class annotatorEditor : public dumpLibrary::AnnotationEditor
{
public:
    // Adapts Annotator to the AnnotationEditor interface so annotate can drive any editor that the
    // factory returns.
    annotatorEditor(QWidget *parent, AXObject *windowNode) : dialog(parent, windowNode) {}
    void setPicture(const QImage &picture) override { dialog.setPicture(picture); }
    void load(const AXObject &annotation) override { dialog.load(annotation); }
    int exec() override { return dialog.exec(); }
    // The edited tree, which annotate copies after exec returns 1.
    const AXObject &tree() const override { return dialog.record; }

private:
    Annotator dialog;
};

// The default factory. The caller owns the returned editor; annotate deletes it when it finishes.
dumpLibrary::AnnotationEditor *makeAnnotator(QWidget *parent, AXObject *windowNode)
{
    return new annotatorEditor(parent, windowNode);
}

// Offered pictures fit 320 x 240, aspect kept, unsmoothed.
QImage offered(const QImage &picture)
{
    // For example, 640 x 480 becomes 320 x 240, and 1000 x 500 becomes 320 x 160.
    return picture.scaled(320, 240, Qt::KeepAspectRatio, Qt::FastTransformation);
}

// The first child of that name, when it holds a value rather than children.
AXObject *valueChild(AXObject &tree, const char *name)
{
    const AXObject::ChildList list = tree.childrenNamed(AString(name));
    // Returns null when there is no such child or when the first one has children of its own.
    if (list.length() == 0 || list.at(0)->children.length() != 0)
        return nullptr;
    return list.at(0);
}

} // namespace

dumpLibrary::AnnotationEditor::~AnnotationEditor() = default;

// annotate checks this pointer for null before calling it, so it may be replaced or cleared.
dumpLibrary::AnnotationEditor *(*dumpLibrary::annotationEditorFactory)(QWidget *, AXObject *) =
    makeAnnotator;

QString dumpLibrary::annotationPath(AXObject *dumpNode, const QString &slotName) const
{
    // The name joins the three stored texts with dots and ends in ".anno". For example, a size of
    // 1048576 ends it with ".1048576.anno".
    const QString name = qtext(dumpNode->attribute("md5")) + QLatin1Char('.') +
                         qtext(dumpNode->attribute("sh1")) + QLatin1Char('.') +
                         qtext(dumpNode->attribute("size")) + QStringLiteral(".anno");
    // The texts are hex digits and a number; anything that could leave the
    // slot folder names no file.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return QString();
    // The layout is workDir/platformName/slotName/name.
    return workDir + QLatin1Char('/') + platformName + QLatin1Char('/') + slotName +
           QLatin1Char('/') + name;
}

QImage dumpLibrary::annotationPicture(AXObject &annotation)
{
    // Returns a null image when there is no usable banner value or its base64 text does not decode
    // to a picture.
    AXObject *banner = valueChild(annotation, "banner");
    if (!banner)
        return QImage();
    const AString text = banner->value.toString();
    return QImage::fromData(QByteArray::fromBase64(QByteArray(text.constData(), text.length())));
}

void dumpLibrary::annotate(QTreeWidgetItem *item, const QImage &shot)
{
    // Only dump items that sit under a slot folder are annotated.
    if (!item || itemKind(item) != dumpItem || !item->parent())
        return;
    AnnotationEditor *editor =
        annotationEditorFactory ? annotationEditorFactory(this, libraryNode->node("annotator")) : nullptr;
    if (!editor)
        return;

    // The slot index is read from the parent item's key. An index outside mediaSlots leaves
    // slotName empty, so no node and no file are found. The editor still opens, but only the
    // item's title can change.
    const int slot = itemKey(item->parent()).toInt();
    const QString path = itemKey(item);
    const QString slotName =
        slot >= 0 && slot < mediaSlots.length() ? qtext(AVariant(mediaSlots.at(slot).name)) : QString();
    AXObject *node = slotName.isEmpty() ? nullptr : findDumpNode(slot, path);
    const QString file = node ? annotationPath(node, slotName) : QString();

    AXObject annotation(AString("root"));
    // A missing file or a failed load starts a new tree. Its legend takes the item's current title
    // and its root gets a ver attribute.
    if (file.isEmpty() || !QFileInfo(file).isFile() || !annotation.load(utf8(file))) {
        annotation = AXObject(AString("root"));
        annotation.node("legend")->setAttribute("name", AVariant(utf8(item->text(0))));
        annotation.setAttribute("ver", AVariant(AString("2.8.J")));
    }

    // The adapter's banner is offered after the shot, so when both exist it comes last.
    if (!shot.isNull())
        editor->setPicture(offered(shot));
    // createAdapter takes the path by reference, so a copy keeps path intact for the title
    // fallback below.
    QString adapterPath = path;
    if (dumpAdapter *adapter = createAdapter(slot, adapterPath)) {
        const AImage banner = adapter->banner();
        delete adapter;
        if (!banner.isEmpty()) {
            // This QImage only views the banner's pixels. The copy() gives the editor its own data
            // before banner goes out of scope.
            const QImage picture(reinterpret_cast<const uchar *>(banner.constPixels()), banner.width(),
                                 banner.height(), QImage::Format_RGB32);
            editor->setPicture(offered(picture.copy()));
        }
    }
    editor->load(annotation);

    // A result of 1 is QDialog::Accepted. Any other result discards the edits.
    if (editor->exec() == 1) {
        AXObject accepted(editor->tree());
        if (node && !file.isEmpty()) {
            // Creates the slot folder when it does not exist yet.
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (!accepted.save(utf8(file), false)) {
                // errno is read at once, before other calls can change it.
                const int error = errno;
                prompt::warning(this, translate(AString("Аннотация")).toQString(),
                                translate(AString("Файл %1 не записан: %2."))
                                    .toQString()
                                    .arg(QDir::toNativeSeparators(file), fileErrorText(error, AString(file)).toQString()));
            } else if (accepted.find(AString("banner"))) {
                // The item icon shows the banner that was just saved.
                item->setIcon(0, QIcon(QPixmap::fromImage(annotationPicture(accepted))));
            }
        }
        AXObject *legend = accepted.find(AString("legend"));
        const QString name = legend ? qtext(legend->attribute("name")) : QString();
        // The title gets a leading space. With no legend name, "/x/game.bin" becomes " game".
        item->setText(0, QLatin1Char(' ') + (name.isEmpty() ? QFileInfo(path).completeBaseName() : name));
    }
    delete editor;
}

void dumpLibrary::annotateAttached(QImage shot)
{
    // attachedItem may be null; annotate returns early in that case.
    annotate(attachedItem(), shot);
}
