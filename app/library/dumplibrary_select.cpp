// Selection and game information: the annotation sent on a current-item
// change, the attached game item, the game's base name and the last folders.
#include "dumplibrary.h"

#include <QDir>
#include <QFileInfo>

#include "axobject.h"

// Emits the dump's annotation when one loads from its file, and null in every other case: items
// that are not dumps, a parent without a numeric slot key, a dump not found, or no annotation
// file. The emitted annotation lives only until this method returns.
void dumpLibrary::slot_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (!current)
        return;
    if (itemKind(current) != dumpItem) {
        emit signal_InfoUpdated(nullptr);
        return;
    }
    QTreeWidgetItem *folder = current->parent();
    bool ok = false;
    const int slot = folder ? folder->data(0, KeyRole).toInt(&ok) : -1;
    AXObject *dump = ok ? findDumpNode(slot, itemKey(current)) : nullptr;
    if (!dump) {
        emit signal_InfoUpdated(nullptr);
        return;
    }
    AXObject annotation;
    const QString file = annotationPath(dump, mediaSlots.at(slot).name.toQString());
    if (!file.isEmpty() && annotation.load(AString(file)))
        emit signal_InfoUpdated(&annotation);
    else
        emit signal_InfoUpdated(nullptr);
}

// Returns the first non-search child whose key equals its slot's "attach" path. Only folders whose
// slot index is in range and flagged as game medium are searched. Returns null when nothing
// matches.
QTreeWidgetItem *dumpLibrary::attachedItem()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *folder = topLevelItem(i);
        if (itemKind(folder) != slotItem)
            continue;
        const int slot = folder->data(0, KeyRole).toInt();
        if (slot < 0 || slot >= mediaSlots.length() ||
            !(mediaSlots.at(slot).flags & MediaSlotInfo::GameMedium))
            continue;
        const QString attach = slotNode(slot)->attribute("attach").toString().toQString();
        if (attach.isEmpty())
            continue;
        for (int c = 0; c < folder->childCount(); ++c) {
            QTreeWidgetItem *child = folder->child(c);
            if (itemKind(child) != searchItem && itemKey(child) == attach)
                return child;
        }
    }
    return nullptr;
}

// Joins each slot's attached file name, without folder or suffix, with '@', skipping slots with
// nothing attached. For "x/game.v1.iso" and "y/save.bin", firstDot gives "game@save" and otherwise
// "game.v1@save".
QString dumpLibrary::stateFileBaseName(bool firstDot)
{
    QString name;
    for (int i = 0; i < mediaSlots.length(); ++i) {
        const QString attach = slotNode(i)->attribute("attach").toString().toQString();
        const QString base =
            firstDot ? QFileInfo(attach).baseName() : QFileInfo(attach).completeBaseName();
        if (base.isEmpty())
            continue;
        if (!name.isEmpty())
            name += QLatin1Char('@');
        name += base;
    }
    return name;
}

// A negative slot reads the records node instead of a slot node. Without a stored "last-path", the
// process's current folder is returned.
QString dumpLibrary::lastPath(int mediaSlot)
{
    AXObject *node = mediaSlot >= 0 ? slotNode(mediaSlot) : recordsNode();
    if (node->attributes.contains("last-path"))
        return node->attribute("last-path").toString().toQString();
    return QDir::currentPath();
}
