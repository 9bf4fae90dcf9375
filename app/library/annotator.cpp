/*
 * Edits a game's annotation record, held as an AXObject tree in the member record. load copies a
 * source tree into record and fills the widgets from the legend attributes, the banner (base64
 * PNG), the annotation (base64 of compressed text) and the bugreport entries. After OK, closeEvent
 * writes the widgets back into the legend, annotation and bugreport children, while picture
 * changes write the banner child at once. The geometry of this dialog and of the bug-report dialog
 * is kept as hex text under the settings node, and some edits stamp the record with the program
 * version.
 */
#include "annotator.h"

#include <QAction>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QTreeWidget>

#include <climits>

#include "acodec.h"
#include "atranslation.h"
#include "bugreport.h"
#include "prompt.h"
#include "savestate_format.h"

namespace {

// This is the placeholder size and the box that replaced pictures are scaled to fit.
constexpr int kBannerWidth = 320;
constexpr int kBannerHeight = 240;

QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

AString bytesText(const QByteArray &bytes)
{
    return AString(bytes.constData(), bytes.size());
}

QByteArray textBytes(const AString &text)
{
    // Copies exactly length bytes, so the text needs no terminating zero.
    return QByteArray(text.constData(), text.length());
}

// Base64 of the picture as PNG; empty for a picture that gives no PNG.
AString pngText(const QImage &picture)
{
    // A null picture, or one that fails to encode, gives an empty string rather than partial data.
    QByteArray png;
    if (!picture.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG"))
            png.clear();
    }
    return bytesText(png.toBase64());
}

QImage blackPicture()
{
    QImage black(kBannerWidth, kBannerHeight, QImage::Format_RGB32);
    black.fill(Qt::black);
    return black;
}

AXObject *firstChild(AXObject &node, const char *name)
{
    // Null when the node has no child of that name.
    const AXObject::ChildList list = node.childrenNamed(AString(name));
    return list.isEmpty() ? nullptr : list.at(0);
}

// The value text of an attribute, or false when the node has none.
bool attributeText(const AXObject &node, const char *name, AVariant &out)
{
    const int32_t at = node.attributes.indexOf(AString(name));
    if (at < 0)
        return false;
    out = node.attributes.valueAt(at);
    return true;
}

// A deep copy of src into the free or attached node dst, children and
// attributes in their order (the tree's own copy groups children by name).
void copyInto(AXObject &dst, const AXObject &src)
{
    dst.setValue(src.value);
    // Attributes are added in attributeOrder, so the copy keeps their order; a name missing from
    // attributes is skipped.
    const ATArray<AString> order(src.attributeOrder);
    for (int32_t i = 0; i < order.length(); ++i) {
        const int32_t at = src.attributes.indexOf(order.at(i));
        if (at >= 0)
            dst.setAttribute(order.at(i), src.attributes.valueAt(at));
    }
    // Each child first gets a fresh namesake in dst and is then filled recursively, so the
    // children keep the source's order.
    const AXObject::ChildList kids(src.children);
    for (int32_t i = 0; i < kids.length(); ++i)
        copyInto(*dst.addChild(kids.at(i)->name), *kids.at(i));
}

// Deletes every child of that name; the others keep their order (a plain
// delete moves the last child into the hole).
void removeChildren(AXObject &node, const AString &name)
{
    const AXObject::ChildList doomed = node.childrenNamed(name);
    if (doomed.isEmpty())
        return;
    AXObject::ChildList keep;
    const AXObject::ChildList all(node.children);
    for (int32_t i = 0; i < all.length(); ++i)
        if (!(all.at(i)->name == name))
            keep.append(all.at(i));
    for (int32_t i = 0; i < doomed.length(); ++i)
        delete doomed.at(i);
    // Example: A, x, B, C with x deleted may become A, C, B. Moving each kept child before its
    // successor, from the back, puts B before C and then A before B, restoring A, B, C.
    for (int32_t i = keep.length() - 2; i >= 0; --i)
        node.moveBefore(keep.at(i), keep.at(i + 1));
}

AXObject *settingsChild(AXObject *settings, const char *name, bool create)
{
    // A null settings node turns every geometry save and restore into a no-op.
    if (!settings)
        return nullptr;
    AXObject *c = firstChild(*settings, name);
    // Only storing creates the node; restoring from a missing one leaves the geometry as it is.
    if (!c && create)
        c = settings->addChild(AString(name));
    return c;
}

void restoreGeometryFrom(QWidget *w, AXObject *settings, const char *name)
{
    if (AXObject *g = settingsChild(settings, name, false))
        w->restoreGeometry(QByteArray::fromHex(textBytes(g->value.toString())));
}

void storeGeometryTo(QWidget *w, AXObject *settings, const char *name)
{
    if (AXObject *g = settingsChild(settings, name, true))
        g->setValue(AVariant(bytesText(w->saveGeometry().toHex())));
}

int sliderValue(const AVariant &v)
{
    const long long n = v.toInt();
    // Clamps the 64-bit value to int. QSlider::setValue then bounds it to the slider's own range,
    // so a stored mark of 9 shows as 5.
    return n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

} // namespace

Annotator::Annotator(QWidget *parent, AXObject *settingsNode)
    : QDialog(parent), settings(settingsNode)
{
    setWindowTitle(tr8("Редактор аннотаций"));

    genreEdit = new QLineEdit(this);
    nameEdit = new QLineEdit(this);
    developerEdit = new QLineEdit(this);
    yearEdit = new QLineEdit(QStringLiteral("199?"), this);
    annotationEdit = new QTextEdit(this);
    compatSlider = new QSlider(Qt::Horizontal, this);
    // The sliders start at the values their labels show, because sliders() runs only when a value
    // changes.
    compatSlider->setRange(0, 100);
    compatSlider->setValue(100);
    playersSlider = new QSlider(Qt::Horizontal, this);
    playersSlider->setRange(1, 8);
    playersSlider->setValue(1);
    markSlider = new QSlider(Qt::Horizontal, this);
    markSlider->setRange(0, 5);
    markSlider->setValue(5);
    pictureLabel = new QLabel(this);
    pictureLabel->setPixmap(QPixmap::fromImage(blackPicture()));
    pictureLabel->setToolTip(tr8("Двойной щелчек для замены изображения."));
    compatLabel = new QLabel(QStringLiteral("100%"), this);
    playersLabel = new QLabel(QStringLiteral("1"), this);
    markLabel = new QLabel(QStringLiteral("5"), this);
    bugTree = new QTreeWidget(this);
    bugTree->setColumnCount(2);
    bugTree->setHeaderLabels({tr8("Тип"), tr8("Описание")});
    bugTree->setRootIsDecorated(false);
    // Extended selection lets slotRem delete several rows at once.
    bugTree->setSelectionMode(QAbstractItemView::ExtendedSelection);

    QPushButton *addButton = new QPushButton(tr8("Добавить"), this);
    QPushButton *remButton = new QPushButton(tr8("Удалить"), this);
    QDialogButtonBox *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    QGridLayout *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr8("Название"), this), 0, 0);
    grid->addWidget(nameEdit, 0, 1, 1, 3);
    grid->addWidget(new QLabel(tr8("Разработчик"), this), 1, 0);
    grid->addWidget(developerEdit, 1, 1, 1, 2);
    // The picture spans rows 1 to 7 of the last column, beside the text fields and sliders.
    grid->addWidget(pictureLabel, 1, 3, 7, 1);
    grid->addWidget(new QLabel(tr8("Год"), this), 2, 0);
    grid->addWidget(yearEdit, 2, 1, 1, 2);
    grid->addWidget(new QLabel(tr8("Жанр"), this), 3, 0);
    grid->addWidget(genreEdit, 3, 1, 1, 2);
    grid->addWidget(new QLabel(tr8("Оценка"), this), 4, 0);
    grid->addWidget(markSlider, 4, 1);
    grid->addWidget(markLabel, 4, 2);
    grid->addWidget(new QLabel(tr8("Число игроков"), this), 5, 0);
    grid->addWidget(playersSlider, 5, 1);
    grid->addWidget(playersLabel, 5, 2);
    grid->addWidget(new QLabel(tr8("Совместимость"), this), 6, 0);
    grid->addWidget(compatSlider, 6, 1);
    grid->addWidget(compatLabel, 6, 2);
    grid->addWidget(new QLabel(tr8("Ошибки эмуляции"), this), 7, 0);
    grid->addWidget(addButton, 7, 1);
    grid->addWidget(remButton, 7, 2);
    grid->addWidget(bugTree, 8, 0, 1, 4);
    grid->addWidget(new QLabel(tr8("Аннотация"), this), 9, 0, 1, 4);
    grid->addWidget(annotationEdit, 10, 0, 1, 4);
    grid->addWidget(buttons, 11, 0, 1, 4);

    setModal(true);
    // Both buttons go through slots that set the result before closing, and closeEvent commits
    // only for result 1.
    connect(buttons, &QDialogButtonBox::accepted, this, &Annotator::slotAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &Annotator::slotReject);
    connect(addButton, &QPushButton::clicked, this, &Annotator::slotAdd);
    connect(remButton, &QPushButton::clicked, this, &Annotator::slotRem);
    connect(markSlider, &QSlider::valueChanged, this, &Annotator::sliders);
    connect(playersSlider, &QSlider::valueChanged, this, &Annotator::sliders);
    connect(compatSlider, &QSlider::valueChanged, this, &Annotator::sliders);
    connect(bugTree, &QTreeWidget::itemDoubleClicked, this, &Annotator::slot_bgClicked);
    // Its actions are rebuilt on each right-click over the picture.
    popupMenu = new QMenu(this);

    // Restores the geometry the destructor saved; a missing node leaves the default size.
    restoreGeometryFrom(this, settings, "window");
}

Annotator::~Annotator()
{
    storeGeometryTo(this, settings, "window");
}

// ---- the record ------------------------------------------------------------------

void Annotator::stamp()
{
    // Called when compatibility changes and when a bug row is added or removed. Edits of text
    // fields or of an existing bug row do not stamp the record.
    record.setAttribute(AString("ver"), AVariant(kProgramVersion));
}

void Annotator::showBanner(const QImage &picture)
{
    // A null picture clears the label instead of showing a zero-sized pixmap.
    pictureLabel->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

void Annotator::setPicture(const QImage &picture)
{
    // The picture also becomes the one that load and the delete command fall back to. The record's
    // banner is rewritten at once, not on close.
    defaultPicture = picture;
    showBanner(picture);
    AXObject *banner = firstChild(record, "banner");
    if (!banner)
        banner = record.addChild(AString("banner"));
    banner->setValue(AVariant(pngText(picture)));
}

void Annotator::load(const AXObject &source)
{
    if (&source != &record) {
        bool inside = false;
        // Climbs the parent chain to see whether source lives inside record, because clearing
        // record would delete it.
        for (const AXObject *p = source.parent; p && !inside; p = p->parent)
            inside = p == &record;
        if (inside) { // the clear below would delete it: copy it out first
            AXObject keep(source.name);
            copyInto(keep, source);
            record.clear(true);
            record.name = keep.name;
            copyInto(record, keep);
        } else {
            record.clear(true);
            // record takes the source's name as well as its content.
            record.name = source.name;
            copyInto(record, source);
        }
    }

    // Only the attributes present overwrite the widgets; absent ones leave whatever a previous
    // load or the user put there.
    if (AXObject *legend = firstChild(record, "legend")) {
        AVariant v;
        if (attributeText(*legend, "name", v))
            nameEdit->setText(v.toString().toQString());
        if (attributeText(*legend, "dev", v))
            developerEdit->setText(v.toString().toQString());
        if (attributeText(*legend, "year", v))
            yearEdit->setText(v.toString().toQString());
        if (attributeText(*legend, "genre", v))
            genreEdit->setText(v.toString().toQString());
        // Each move runs sliders(), so the labels follow and a changed
        // compatibility stamps the record.
        if (attributeText(*legend, "mark", v))
            markSlider->setValue(sliderValue(v));
        if (attributeText(*legend, "emulevel", v))
            compatSlider->setValue(sliderValue(v));
        if (attributeText(*legend, "players", v))
            playersSlider->setValue(sliderValue(v));
    }

    // A banner that has child elements, or whose text does not decode as an image, shows a blank
    // label.
    if (AXObject *banner = firstChild(record, "banner")) {
        QImage picture;
        if (banner->childrenByName.count() == 0)
            picture.loadFromData(QByteArray::fromBase64(textBytes(banner->value.toString())));
        showBanner(picture);
    } else if (!defaultPicture.isNull()) {
        showBanner(defaultPicture);
        record.addChild(AString("banner"))->setValue(AVariant(pngText(defaultPicture)));
    }

    if (AXObject *annotation = firstChild(record, "annotation")) {
        const QByteArray packed =
            QByteArray::fromBase64(textBytes(annotation->value.toString()));
        // The decompressed bytes are read as UTF-8.
        const AData text = decompress(packed.constData(), packed.size(), 0);
        annotationEdit->setText(QString::fromUtf8(
            reinterpret_cast<const char *>(text.constData()), text.length()));
    }

    if (AXObject *reports = firstChild(record, "bugreport")) {
        // The tree is cleared only when the record has a bugreport child; otherwise earlier rows
        // stay. Entries lacking type or info are skipped.
        bugTree->clear();
        const AXObject::ChildList entries = reports->childrenNamed(AString("entry"));
        for (int32_t i = 0; i < entries.length(); ++i) {
            AVariant type, info;
            if (!attributeText(*entries.at(i), "type", type) ||
                !attributeText(*entries.at(i), "info", info))
                continue;
            QTreeWidgetItem *item = new QTreeWidgetItem(bugTree);
            item->setText(0, type.toString().toQString());
            item->setText(1, info.toString().toQString());
        }
    }
}

// ---- results -------------------------------------------------------------------------

void Annotator::showEvent(QShowEvent *event)
{
    // Each showing starts as cancelled, so closing from the title bar does not commit.
    setResult(0);
    QDialog::showEvent(event);
}

void Annotator::slotAccept()
{
    // Result 1 is set before close so that closeEvent commits the widgets.
    setResult(1);
    close();
}

void Annotator::slotReject()
{
    setResult(0);
    close();
}

void Annotator::closeEvent(QCloseEvent *event)
{
    // The close is never refused; only an accepted dialog writes back.
    event->accept();
    if (result() != 1)
        return;

    // Every legend attribute is overwritten from its widget. Numbers are stored as 64-bit
    // integers, which load reads back through sliderValue.
    AXObject *legend = firstChild(record, "legend");
    if (!legend)
        legend = record.addChild(AString("legend"));
    legend->setAttribute(AString("name"), AVariant(AString(nameEdit->text())));
    legend->setAttribute(AString("dev"), AVariant(AString(developerEdit->text())));
    legend->setAttribute(AString("year"), AVariant(AString(yearEdit->text())));
    legend->setAttribute(AString("genre"), AVariant(AString(genreEdit->text())));
    legend->setAttribute(AString("mark"), AVariant(static_cast<long long>(markSlider->value())));
    legend->setAttribute(AString("emulevel"),
                         AVariant(static_cast<long long>(compatSlider->value())));
    legend->setAttribute(AString("players"),
                         AVariant(static_cast<long long>(playersSlider->value())));

    // Old annotation children are removed first, so empty text leaves none. Otherwise the text is
    // compressed and stored as base64, the reverse of load.
    removeChildren(record, AString("annotation"));
    const AString text(annotationEdit->toPlainText());
    if (text.length() > 0) {
        const AData packed = compressPacked(text.constData(), text.length());
        const QByteArray raw(reinterpret_cast<const char *>(packed.constData()), packed.length());
        record.addChild(AString("annotation"))->setValue(AVariant(bytesText(raw.toBase64())));
    }

    // The bugreport child is rebuilt from the tree rows in their order. It is created only with
    // the first row, so an empty tree leaves none.
    removeChildren(record, AString("bugreport"));
    AXObject *reports = nullptr;
    for (int i = 0; i < bugTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = bugTree->topLevelItem(i);
        if (!reports)
            reports = record.addChild(AString("bugreport"));
        AXObject *entry = reports->addChild(AString("entry"));
        entry->setAttribute(AString("type"), AVariant(AString(item->text(0))));
        entry->setAttribute(AString("info"), AVariant(AString(item->text(1))));
    }
}

// ---- value labels ------------------------------------------------------------------

void Annotator::sliders(int)
{
    // All three labels refresh whichever slider moved; compatibility gets a percent sign, e.g.
    // "75%".
    markLabel->setText(QString::number(markSlider->value()));
    compatLabel->setText(QString::number(compatSlider->value()) + QLatin1Char('%'));
    playersLabel->setText(QString::number(playersSlider->value()));
    // Only compatibility moves stamp, including those load makes through setValue.
    if (sender() == compatSlider)
        stamp();
}

// ---- bug reports -------------------------------------------------------------------

bool Annotator::runBugReport(const QString *type, const QString *info, QString &typeOut,
                             QString &infoOut)
{
    // A new dialog is made each time, its geometry restored from and saved to its own settings
    // node.
    bugReport *dialog = new bugReport(this);
    restoreGeometryFrom(dialog, settings, "bugreport-window");
    if (type)
        dialog->typeBox->setCurrentIndex(dialog->typeBox->findText(*type));
    if (info)
        dialog->descriptionEdit->setText(*info);
    // exec returns 1 for an accepted dialog, and only then are the outputs written.
    const bool accepted = dialog->exec() == 1;
    if (accepted) {
        typeOut = dialog->typeBox->currentText();
        infoOut = dialog->descriptionEdit->text();
    }
    // The geometry is saved whether or not the dialog was accepted, before the dialog is deleted.
    storeGeometryTo(dialog, settings, "bugreport-window");
    delete dialog;
    return accepted;
}

void Annotator::slotAdd()
{
    QString type, info;
    if (!runBugReport(nullptr, nullptr, type, info))
        return;
    // New rows are appended at the end, which is the order closeEvent saves.
    QTreeWidgetItem *item = new QTreeWidgetItem(bugTree);
    item->setText(0, type);
    item->setText(1, info);
    stamp();
}

void Annotator::slot_bgClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    // The row's texts prefill the dialog. A cancelled edit leaves the row unchanged, and no edit
    // stamps the record.
    const QString oldType = item->text(0), oldInfo = item->text(1);
    QString type, info;
    if (!runBugReport(&oldType, &oldInfo, type, info))
        return;
    item->setText(0, type);
    item->setText(1, info);
}

void Annotator::slotRem()
{
    const QList<QTreeWidgetItem *> selected = bugTree->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting a tree item takes it out of the tree, so qDeleteAll removes the rows.
    stamp();
    qDeleteAll(selected);
}

// ---- pictures ------------------------------------------------------------------------

void Annotator::contextMenuEvent(QContextMenuEvent *event)
{
    // Both positions are in the dialog's coordinates, since the label is a direct child; clicks
    // elsewhere show no menu.
    if (!pictureLabel->geometry().contains(event->pos()))
        return;
    // clear deletes the actions the menu owns, so the previous connections go with them.
    popupMenu->clear();
    QAction *replace = popupMenu->addAction(tr8("Заменить"));
    replace->setData(QStringLiteral("replace"));
    connect(replace, &QAction::triggered, this, &Annotator::slot_popup);
    QAction *remove = popupMenu->addAction(tr8("Удалить"));
    remove->setData(QStringLiteral("delete"));
    connect(remove, &QAction::triggered, this, &Annotator::slot_popup);
    // popup returns at once; slot_popup runs when an action is triggered.
    popupMenu->popup(event->globalPos());
}

void Annotator::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Uses the same test as the context menu, with the click position converted to whole pixels.
    if (pictureLabel->geometry().contains(event->localPos().toPoint()))
        replacePicture();
}

void Annotator::replacePicture()
{
    const QString path = prompt::getOpenFileName(
        this, tr8("Открыть файл с изображением"), QString(),
        tr8("Файлы изображений (*.jpg *.png);;Другие файлы (*.*)"));
    // A cancelled file dialog changes nothing.
    if (path.isEmpty())
        return;
    QImage picture;
    QFile file(path);
    // A file that cannot be read or decoded still replaces the banner: the label goes blank and
    // the banner value becomes empty.
    if (file.open(QIODevice::ReadOnly))
        picture.loadFromData(file.readAll());
    if (!picture.isNull())
        picture = picture.scaled(kBannerWidth, kBannerHeight, Qt::KeepAspectRatio,
                                 Qt::FastTransformation);
    showBanner(picture);
    AXObject *banner = firstChild(record, "banner");
    if (!banner)
        banner = record.addChild(AString("banner"));
    banner->setValue(AVariant(pngText(picture)));
}

void Annotator::slot_popup()
{
    const QAction *action = qobject_cast<QAction *>(sender());
    // Any command other than "replace" is treated as delete, including when no action sent the
    // signal.
    const QString command = action ? action->data().toString() : QString();
    if (command == QLatin1String("replace")) {
        replacePicture();
        return;
    }
    // Delete falls back to the default picture when there is one. Otherwise the banner child is
    // removed and the black placeholder is shown.
    if (!defaultPicture.isNull()) {
        showBanner(defaultPicture);
        AXObject *banner = firstChild(record, "banner");
        if (!banner)
            banner = record.addChild(AString("banner"));
        banner->setValue(AVariant(pngText(defaultPicture)));
    } else {
        removeChildren(record, AString("banner"));
        showBanner(blackPicture());
    }
}
