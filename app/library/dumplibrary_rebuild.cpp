// The rebuild of the library tree for a platform and the dump item builders.
#include "dumplibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <cstring>

#include "afile.h"
#include "atranslation.h"
#include "axobject.h"
#include "dumpadapter.h"
#include "recording_format.h"
#include "savestation.h"
#include "skin.h"

namespace {

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

QString attrText(AXObject *node, const char *name)
{
    return node->attribute(name).toString().toQString();
}

// The adapter's banner as a 32-bit RGB picture; null when it has none.
QImage bannerPicture(dumpAdapter *adapter)
{
    const AImage banner = adapter->banner();
    if (banner.isEmpty() || banner.width() <= 0 || banner.height() <= 0)
        return QImage();
    QImage picture(banner.width(), banner.height(), QImage::Format_RGB32);
    for (int y = 0; y < banner.height(); ++y)
        memcpy(picture.scanLine(y), banner.constPixels() + size_t(y) * size_t(banner.width()),
               size_t(banner.width()) * 4);
    return picture;
}

} // namespace

void dumpLibrary::setPlatform(const QString &name, const ATArray<MediaSlotInfo> &media)
{
    // The old platform's save station is dropped before the rebuild; the library holds none until
    // something opens one again.
    delete station;
    station = nullptr;

    // Callers such as refresh pass mediaSlots itself, so the list is copied before mediaSlots is
    // overwritten.
    const ATArray<MediaSlotInfo> given = media; // media may be our own list
    mediaSlots = given;
    platformName = name;

    // Creates the folder workDir/<platform> with a subfolder per Disc and Rom slot and one for
    // save-state stacks; mkdir on an existing folder just returns false, so repeated rebuilds do
    // no harm.
    QDir work(workDir);
    work.mkdir(name);
    QDir platformDir(workDir + QLatin1Char('/') + name);
    for (int i = 0; i < mediaSlots.length(); ++i)
        if (mediaSlots.at(i).kind == MediaSlotInfo::Disc || mediaSlots.at(i).kind == MediaSlotInfo::Rom)
            platformDir.mkdir(mediaSlots.at(i).name.toQString());
    platformDir.mkdir(QStringLiteral("Machine-Save-States"));

    clear();

    AXObject *platform = platformNode(name);
    // Each slot becomes a top-level folder whose KeyRole holds the slot's index in mediaSlots;
    // slot_popup reads that index back with itemKey(folder).toInt() and checks it against
    // mediaSlots.
    for (int i = 0; i < mediaSlots.length(); ++i) {
        const MediaSlotInfo &info = mediaSlots.at(i);
        auto *folder = new QTreeWidgetItem();
        folder->setText(0, info.name.toQString());
        folder->setData(0, KindRole, int(slotItem));
        folder->setData(0, KeyRole, i);
        // XOR clears the selectable flag that a new item carries by default, so folders cannot be
        // selected.
        folder->setFlags(folder->flags() ^ Qt::ItemIsSelectable);
        addTopLevelItem(folder);

        AXObject *slot = platform->node(info.name);
        const AXObject::ChildList dumps = slot->childrenNamed("Dump");
        switch (info.kind) {
        case MediaSlotInfo::Disc:
            folder->setIcon(0, iconDisc);
            for (int d = 0; d < dumps.length(); ++d) {
                QTreeWidgetItem *item = addDiscItem(i, folder, dumps[d]);
                // Disc dumps whose configuration marks them corrupted are drawn in the skin's
                // error colour.
                if (item && dumps[d]->attribute("corrupted").toBool())
                    item->setForeground(0, skinColorError);
            }
            break;
        case MediaSlotInfo::Rom:
            folder->setIcon(0, (info.flags & MediaSlotInfo::GameMedium) ? iconCartridge : iconRom);
            for (int d = 0; d < dumps.length(); ++d)
                addRomItem(i, folder, dumps[d]);
            break;
        case MediaSlotInfo::Nvram:
            folder->setIcon(0, iconNvram);
            for (int d = 0; d < dumps.length(); ++d)
                addNvramItem(i, folder, dumps[d]);
            break;
        default:
            break;
        }
        if (info.kind >= MediaSlotInfo::Disc && info.kind <= MediaSlotInfo::Nvram)
            folder->setExpanded(slot->attribute("expanded").toBool());
        // Only Disc and Rom folders are checked for duplicates; NVRAM files carry no signature, as
        // removeDuplicates also assumes.
        if (info.kind == MediaSlotInfo::Disc || info.kind == MediaSlotInfo::Rom)
            markDuplicates(folder);
        // Sorting happens after the annotations have been applied, so their leading space takes
        // effect here.
        folder->sortChildren(0, Qt::AscendingOrder);
        // The search line is added only to folders with at least 16 dumps.
        if (dumps.length() > 15)
            addSearchItem(folder);
    }

    auto *saves = new QTreeWidgetItem();
    saves->setText(0, tr8("Сохранения"));
    saves->setData(0, KindRole, int(savesItem));
    saves->setFlags(saves->flags() ^ Qt::ItemIsSelectable);
    saves->setIcon(0, iconSaves);
    addTopLevelItem(saves);
    saves->setExpanded(platform->node("Machine-Save-States")->attribute("expanded").toBool());

    auto *records = new QTreeWidgetItem();
    records->setText(0, tr8("Видео прохождения"));
    records->setData(0, KindRole, int(recordsItem));
    records->setFlags(records->flags() ^ Qt::ItemIsSelectable);
    records->setIcon(0, iconRecordPlay);
    addTopLevelItem(records);
    AXObject *recordsConfig = platform->node("Records");
    records->setExpanded(recordsConfig->attribute("expanded").toBool());

    const AXObject::ChildList recs = recordsConfig->childrenNamed("Rec");
    for (int r = 0; r < recs.length(); ++r) {
        const QString path = attrText(recs[r], "path");
        // A Rec node whose file no longer exists is deleted from the configuration, not just left
        // out of the tree.
        if (!QFileInfo::exists(path)) {
            delete recs[r];
            continue;
        }
        auto *item = new QTreeWidgetItem(records);
        item->setText(0, QFileInfo(path).completeBaseName());
        item->setData(0, KindRole, int(recordItem));
        item->setData(0, KeyRole, path);
        item->setToolTip(0, path);
        const QIcon icon = recordingIcon(path);
        if (!icon.isNull())
            item->setIcon(0, icon);
    }

    // The attached dumps are marked only once every folder and item exists.
    fillDumpItem(QString(), true);
}

void dumpLibrary::refresh()
{
    // The expanded state of each folder is saved first, because the rebuild reads every folder's
    // "expanded" attribute back from the configuration.
    saveExpanded();
    setPlatform(platformName, mediaSlots);
}

QIcon dumpLibrary::recordingIcon(const QString &path)
{
    // Walks the recording's chunks from the start until the first "IMAG" chunk. The result is a
    // null icon if the file does not open, a chunk head is damaged, the end comes first or the PNG
    // does not decode.
    AFile file{AString(path)};
    if (!file.open(AFileProto::Read))
        return QIcon();
    recordingFileSource source(&file);
    for (;;) {
        // The chunk's start is kept because skipRecordingChunk moves past the whole chunk; the
        // body is then read by seeking back to start plus the head size.
        const int64_t at = file.pos();
        saveStateChunk head;
        if (skipRecordingChunk(source, head) != recordingChunkRead)
            return QIcon();
        if (head.tag != kTagImag)
            continue;
        // The body length must fit the int32_t that readData takes.
        if (head.totalLength - saveStateChunk::kSize > uint32_t(INT32_MAX))
            return QIcon();
        // The chunk's whole body is the picture.
        if (!file.seek(at + saveStateChunk::kSize))
            return QIcon();
        const AData body = file.readData(int32_t(head.totalLength - saveStateChunk::kSize));
        QImage picture;
        picture.loadFromData(reinterpret_cast<const uchar *>(body.constData()), body.size(), "PNG");
        return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
    }
}

QTreeWidgetItem *dumpLibrary::appendDumpItem(QTreeWidgetItem *folder, AXObject *dump)
{
    const QString path = attrText(dump, "path");
    auto *item = new QTreeWidgetItem(folder);
    // The shown name is the file name up to its last dot, e.g. "game.v2.iso" gives "game.v2"; the
    // full path goes in KeyRole, where itemKey finds it, and in the tooltip.
    item->setText(0, QFileInfo(path).completeBaseName());
    item->setData(0, KindRole, int(dumpItem));
    item->setData(0, KeyRole, path);
    item->setToolTip(0, path);
    return item;
}

// Reads the dump's annotation: its banner becomes the icon (true when the
// annotation has one, decoded or not), its legend name the text, and the
// text gets a leading space so annotated dumps sort first.
bool dumpLibrary::applyAnnotation(int mediaSlot, QTreeWidgetItem *item, AXObject *dump)
{
    // No annotation file, or one that does not load, leaves the item untouched and returns false.
    AXObject annotation;
    if (!annotation.load(AString(annotationPath(dump, mediaSlots.at(mediaSlot).name.toQString()))))
        return false;
    bool bannerSet = false;
    if (AXObject *banner = annotation.find("banner")) {
        QByteArray text;
        // Only a banner node without children gives text; its value is decoded from base64. Even
        // an empty or undecodable picture sets an icon and counts as a banner.
        if (banner->children.length() == 0) {
            const AString value = banner->value.toString();
            text = QByteArray(value.constData(), value.length());
        }
        QImage picture;
        picture.loadFromData(QByteArray::fromBase64(text));
        item->setIcon(0, QIcon(QPixmap::fromImage(picture)));
        bannerSet = true;
    }
    QString text = item->text(0);
    if (AXObject *legend = annotation.find("legend")) {
        const QString name = attrText(legend, "name");
        if (!name.isEmpty())
            text = name;
    }
    // The leading space sorts before letters in the folder's ascending sort, e.g. " Zork" comes
    // before "Alpha".
    item->setText(0, QLatin1Char(' ') + text);
    return bannerSet;
}

QTreeWidgetItem *dumpLibrary::addDiscItem(int mediaSlot, QTreeWidgetItem *folder, AXObject *dump)
{
    // The status line shows the dump's signature from the configuration, not one computed from the
    // file.
    QTreeWidgetItem *item = appendDumpItem(folder, dump);
    item->setStatusTip(0, tr8("размер:%1 md5:%2 sha1:%3")
                              .arg(attrText(dump, "size"), attrText(dump, "md5"), attrText(dump, "sh1")));
    QString path = itemKey(item);
    // A missing file gets the error icon and neither its annotation nor the file is read.
    if (!QFileInfo::exists(path)) {
        item->setIcon(0, iconProblemError);
        return item;
    }
    const bool bannerSet = applyAnnotation(mediaSlot, item, dump);
    if (!QFileInfo::exists(path)) {
        item->setIcon(0, iconProblemWarning);
        return item;
    }
    // An annotation banner takes the place of the adapter's banner, so the image is not opened at
    // all.
    if (bannerSet)
        return item;
    // The adapter is opened only to read the banner and is deleted at once. A file that will not
    // open gets the warning icon, and an image without a banner gets iconDiscAbsent.
    dumpAdapter *adapter = createAdapter(slotRef(mediaSlot), path, dump);
    if (!adapter) {
        item->setIcon(0, iconProblemWarning);
        return item;
    }
    const QImage picture = bannerPicture(adapter);
    item->setIcon(0, picture.isNull() ? iconDiscAbsent : QIcon(QPixmap::fromImage(picture)));
    delete adapter;
    return item;
}

QTreeWidgetItem *dumpLibrary::addRomItem(int mediaSlot, QTreeWidgetItem *folder, AXObject *dump)
{
    QTreeWidgetItem *item = appendDumpItem(folder, dump);
    item->setStatusTip(0, tr8("размер:%1 md5:%2 sha1:%3")
                              .arg(attrText(dump, "size"), attrText(dump, "md5"), attrText(dump, "sh1")));
    QString path = itemKey(item);
    if (!QFileInfo::exists(path)) {
        item->setIcon(0, iconProblemError);
        return item;
    }
    // Unlike discs, the adapter is opened before the annotation is read and whether or not there
    // is a banner. A failed open shows the warning icon even over an annotation banner.
    dumpAdapter *adapter = createAdapter(slotRef(mediaSlot), path, dump);
    const bool bannerSet = applyAnnotation(mediaSlot, item, dump);
    if (!adapter) {
        item->setIcon(0, iconProblemWarning);
    } else if (!bannerSet) {
        const QImage picture = bannerPicture(adapter);
        if (!picture.isNull())
            item->setIcon(0, QIcon(QPixmap::fromImage(picture)));
        else if (mediaSlots.at(mediaSlot).flags & MediaSlotInfo::GameMedium)
            item->setIcon(0, iconCartridgeAbsent);
        else
            item->setIcon(0, iconRomAbsent);
    }
    delete adapter;
    return item;
}

void dumpLibrary::addNvramItem(int, QTreeWidgetItem *folder, AXObject *dump)
{
    QTreeWidgetItem *item = appendDumpItem(folder, dump);
    // NVRAM items get no annotation and no adapter: an existing file gets iconNvramAbsent, a
    // missing one iconProblemError.
    item->setIcon(0, QFileInfo::exists(itemKey(item)) ? iconNvramAbsent : iconProblemError);
}
