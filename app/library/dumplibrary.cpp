// The library tree's model: construction, item kinds and keys, the
// configuration node of an item, the expanded flags, the search line and the
// duplicate marking.
#include "dumplibrary.h"

#include <QDir>
#include <QHash>
#include <QMenu>
#include <QSet>

#include "atranslation.h"
#include "axobject.h"
#include "savestation.h"
#include "skin.h"

namespace {

// Shown texts go through the translation table.
QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

} // namespace

dumpLibrary::dumpLibrary(AXObject *libraryNode, QWidget *parent)
    : QTreeWidget(parent), libraryNode(libraryNode)
{
    // Both fonts start as copies of the widget's font; only boldFont is made bold, and the tree
    // keeps the normal one. workDir is the current directory at construction.
    normalFont = font();
    boldFont = font();
    workDir = QDir::currentPath();

    setAttribute(Qt::WA_MouseTracking);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnCount(1);
    setExpandsOnDoubleClick(false);
    setHeaderHidden(true);
    setIconSize(QSize(32, 24));

    popupMenu = new QMenu(this);

    boldFont.setWeight(QFont::Bold);
    setFont(normalFont);

    // itemChanged fires for any edit or data change of any item, including the backgrounds
    // markDuplicates sets; slot_on_search filters by kind.
    connect(this, &QTreeWidget::itemChanged, this, &dumpLibrary::slot_on_search);
    connect(this, &QTreeWidget::currentItemChanged, this, &dumpLibrary::slot_currentItemChanged);
}

dumpLibrary::~dumpLibrary()
{
    // Tasks still alive (never run, or done but not yet deleted) are deleted
    // with the widget after this body; their records must not be touched then.
    for (auto it = taskOrigins.cbegin(); it != taskOrigins.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, nullptr);
    // The children's destroyed signals are cut too, so no slot of this widget runs while its
    // children are deleted after this body.
    for (QObject *child : children())
        disconnect(child, &QObject::destroyed, this, nullptr);
    taskOrigins.clear();
    delete station;
    station = nullptr;
}

int dumpLibrary::itemKind(const QTreeWidgetItem *item)
{
    // Gives 0 for a null item and for an item without a kind, since an empty variant converts to
    // 0.
    return item ? item->data(0, KindRole).toInt() : 0;
}

QString dumpLibrary::itemKey(const QTreeWidgetItem *item)
{
    return item ? item->data(0, KeyRole).toString() : QString();
}

AXObject *dumpLibrary::platformNode(const QString &platform)
{
    return libraryNode->node(AString("Platform-") + AString(platform));
}

dumpLibrary::SlotRef dumpLibrary::slotRef(int mediaSlot) const
{
    SlotRef ref;
    // An out-of-range slot, such as -1, gives a default ref, which callers test with valid().
    if (mediaSlot < 0 || mediaSlot >= mediaSlots.length())
        return ref;
    ref.platform = platformName;
    ref.slotName = mediaSlots.at(mediaSlot).name;
    ref.kind = mediaSlots.at(mediaSlot).kind;
    return ref;
}

AXObject *dumpLibrary::slotNode(const SlotRef &ref)
{
    // An invalid ref leads to the ErrorAccess node instead of a null pointer, so callers such as
    // saveExpanded can use the result directly.
    if (!ref.valid())
        return errorNode();
    return platformNode(ref.platform)->node(ref.slotName);
}

AXObject *dumpLibrary::slotNode(int mediaSlot)
{
    return slotNode(slotRef(mediaSlot));
}

AXObject *dumpLibrary::recordsNode()
{
    return platformNode(platformName)->node("Records");
}

AXObject *dumpLibrary::errorNode()
{
    return libraryNode->node("ErrorAccess");
}

AString dumpLibrary::dumpSelector(const QString &path)
{
    return AString("Dump<path=") + AXObject::escape(AString(path), true) + AString(">");
}

AXObject *dumpLibrary::findDumpNode(int mediaSlot, const QString &path)
{
    const SlotRef ref = slotRef(mediaSlot);
    if (!ref.valid())
        return nullptr;
    return slotNode(ref)->find(dumpSelector(path));
}

AXObject *dumpLibrary::itemNode(QTreeWidgetItem *item)
{
    // A null item and the invisible root both stand for the whole library node.
    if (!item || item == invisibleRootItem())
        return libraryNode;
    switch (itemKind(item)) {
    case slotItem: {
        bool ok = false;
        // A slot item's key is its slot index; a key that is not a number leads to the error node.
        const int slot = item->data(0, KeyRole).toInt(&ok);
        return ok ? slotNode(slot) : errorNode();
    }
    case savesItem:
        return platformNode(platformName)->node("Machine-Save-States");
    case dumpItem: {
        // A dump item takes its slot from its parent folder's key; a dump without a parent gives
        // -1 and so the error node.
        QTreeWidgetItem *folder = item->parent();
        bool ok = false;
        const int slot = folder ? folder->data(0, KeyRole).toInt(&ok) : -1;
        const SlotRef ref = slotRef(ok ? slot : -1);
        if (!ref.valid())
            return errorNode();
        return slotNode(ref)->node(dumpSelector(itemKey(item)));
    }
    default:
        return errorNode();
    }
}

void dumpLibrary::saveExpanded()
{
    // Only top-level folders are stored; other kinds, search items among them, are skipped by
    // continue.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        AXObject *node = nullptr;
        switch (itemKind(item)) {
        case slotItem:
            node = itemNode(item);
            break;
        case savesItem:
            node = platformNode(platformName)->node("Machine-Save-States");
            break;
        case recordsItem:
            node = recordsNode();
            break;
        default:
            continue;
        }
        node->setAttribute("expanded", AVariant(item->isExpanded()));
    }
}

void dumpLibrary::addSearchItem(QTreeWidgetItem *folder)
{
    auto *item = new QTreeWidgetItem();
    // XOR flips the folder's editable flag, so under a folder that is not editable the search item
    // becomes editable.
    item->setFlags(folder->flags() ^ Qt::ItemIsEditable);
    item->setIcon(0, iconSearch);
    item->setData(0, KindRole, int(searchItem));
    item->setData(0, KeyRole, QString());
    // Inserted at row 0; the filter in slot_on_search starts at row 1, so it never hides the
    // search line itself.
    folder->insertChild(0, item);
}

void dumpLibrary::slot_on_search(QTreeWidgetItem *item, int)
{
    if (itemKind(item) != searchItem)
        return;
    const QString text = item->text(0);
    // The key holds the last applied text. The setData at the end fires itemChanged again, and
    // this equality ends that second call.
    if (text == itemKey(item))
        return;
    QTreeWidgetItem *folder = item->parent();
    if (folder) {
        // Both sides are lowered, so the case-sensitive contains matches regardless of case:
        // "mario" finds "Super Mario". An empty text shows every sibling again.
        const QString needle = text.toLower();
        for (int i = 1; i < folder->childCount(); ++i) {
            QTreeWidgetItem *sibling = folder->child(i);
            if (needle.isEmpty())
                sibling->setHidden(false);
            else
                sibling->setHidden(!sibling->text(0).toLower().contains(needle, Qt::CaseSensitive));
        }
    }
    item->setData(0, KeyRole, text);
}

void dumpLibrary::markDuplicates(QTreeWidgetItem *folder)
{
    QHash<QString, QList<QTreeWidgetItem *>> byKey;
    QList<QString> repeated;
    QSet<QString> seen;
    const QBrush own = folder->background(0);
    const int count = folder->childCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *child = folder->child(i);
        // The status tip serves as the duplicate key. Every child is first reset to the folder's
        // background, then every child of a key held by two or more children gets the duplicate
        // colour.
        const QString key = child->statusTip(0);
        byKey[key].append(child);
        if (seen.contains(key)) {
            // A key enters repeated once, when its second child is seen: for keys A, B, A, C, A
            // only A is listed, and all three A children are marked.
            if (byKey[key].size() == 2)
                repeated.append(key);
        } else {
            seen.insert(key);
        }
        child->setBackground(0, own);
    }
    const QBrush mark(skinColorDuplicate, Qt::SolidPattern);
    for (const QString &key : repeated)
        for (QTreeWidgetItem *child : byKey.value(key))
            child->setBackground(0, mark);
    // The total counts every child of the folder, the search item included when there is one.
    folder->setStatusTip(0, tr8("Всего: %1").arg(count));
}
