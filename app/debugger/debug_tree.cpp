// The device state tree: items for devices, blocks, elements and entries, the
// value refresh, the saved column width and expanded state, and the double click.
#include "debug_tree.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "atranslation.h"
#include "axobject.h"
#include "device.h"

namespace {

// Roles on column 1 of a value-bearing item hold the format spec, its optional sub-spec and the
// entry's byte offset in the block; column 0's Qt::UserRole holds the item's path.
constexpr int kSpecRole = Qt::UserRole;
constexpr int kSubRole = Qt::UserRole + 1;
constexpr int kOffsetRole = Qt::UserRole + 2;

// Named entry items carry no path of their own and take their parent's, which is the block or
// element they belong to.
QString itemPath(QTreeWidgetItem *item)
{
    QVariant p = item->data(0, Qt::UserRole);
    if (!p.isValid() && item->parent())
        p = item->parent()->data(0, Qt::UserRole);
    return p.toString();
}

void putEntry(QTreeWidgetItem *item, const ddlEntry &e)
{
    item->setData(1, kSpecRole, e.spec);
    // An empty sub is left unset, so reading it back gives an empty string either way.
    if (!e.sub.isEmpty())
        item->setData(1, kSubRole, e.sub);
    item->setData(1, kOffsetRole, QVariant(qulonglong(e.offset)));
}

} // namespace

DebugTree::DebugTree(AXObject *config_, QWidget *parent) : QTreeWidget(parent), config(config_)
{
    setAttribute(Qt::WA_MouseTracking);
    setFont(QFont(QStringLiteral("Courier"), 9, 75));
    setColumnCount(2);
    setExpandsOnDoubleClick(false);
    setHeaderLabels({translate(AString("Имя")).toQString(),
                     translate(AString("Значение")).toQString()});
    setIconSize(QSize(32, 24));
    // The saved width of the name column is applied only when the configuration has one.
    if (config && config->attributes.contains(AString("colw")))
        setColumnWidth(0, int(config->attribute(AString("colw")).toInt()));
}

// The caches belong to the previous device, so they are emptied with the items; a null device
// leaves the tree empty.
void DebugTree::setDevice(Device *dev)
{
    clear();
    formats_.clear();
    resolved_.clear();
    device = dev;
    if (device) {
        genStateNode(invisibleRootItem(), device);
        updateValues();
    }
}

// Child devices come first, each built recursively below its own item, then the device's blocks.
// Device items hold the full name as path and block items hold "fullName@block"; the '@' is what
// later tells block paths from device paths.
void DebugTree::genStateNode(QTreeWidgetItem *parent, Device *dev)
{
    for (int i = 0; i < dev->childCount(); ++i) {
        Device *child = dev->child(i);
        if (!child)
            continue;
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, child->name.toQString());
        genStateNode(item, child);
        item->setData(0, Qt::UserRole, child->fullName().toQString());
    }
    const QString devPath = dev->fullName().toQString();
    // Copy the map handle: blocks() may be asked again while laying out.
    const ATHash<AString, deviceBlock> blocks = dev->blocks();
    for (int b = 0; b < blocks.count(); ++b) {
        const QString name = blocks.keyAt(b).toQString();
        const QString path = devPath + QLatin1Char('@') + name;
        auto *blockItem = new QTreeWidgetItem(parent);
        blockItem->setText(0, name);
        blockItem->setData(0, Qt::UserRole, path);
        const QVector<QVector<ddlEntry>> elements = ddlLayout(blocks.valueAt(b).properties, path);
        // A layout of more than one element gives each element its own item, numbered from 1 as
        // name[1], name[2]; a single element puts its entries straight under the block item.
        const bool repeated = elements.size() > 1;
        for (int k = 0; k < elements.size(); ++k) {
            QTreeWidgetItem *element = blockItem;
            if (repeated) {
                element = new QTreeWidgetItem(blockItem);
                element->setText(0, name + QLatin1Char('[') + QString::number(k + 1) + QLatin1Char(']'));
                element->setData(0, Qt::UserRole, path);
            }
            for (const ddlEntry &e : elements[k]) {
                // An unnamed entry gives its value to the element or block item itself instead of
                // getting a row of its own.
                if (!e.named) {
                    putEntry(element, e);
                    continue;
                }
                auto *entry = new QTreeWidgetItem(element);
                entry->setText(0, e.name);
                putEntry(entry, e);
            }
        }
    }
}

void DebugTree::updateValues()
{
    updateItem(invisibleRootItem());
}

// Splits the path at its first '@' into device name and block name. Misses are cached too (found
// false), so a missing block is searched for once per refresh; a block with no data counts as size
// 0.
const DebugTree::ResolvedBlock &DebugTree::resolve(const QString &path)
{
    auto it = resolved_.find(path);
    if (it != resolved_.end())
        return it.value();
    ResolvedBlock r;
    const int at = path.indexOf(QLatin1Char('@'));
    Device *dev = device ? device->findDevice(AString(path.left(at))) : nullptr;
    if (dev) {
        const ATHash<AString, deviceBlock> &blocks = dev->blocks();
        const int i = blocks.indexOf(AString(path.mid(at + 1)));
        if (i >= 0) {
            r.found = true;
            r.data = blocks.valueAt(i).data;
            r.size = blocks.valueAt(i).size;
            if (!r.data)
                r.size = 0;
        }
    }
    return resolved_.insert(path, r).value();
}

// Parsed formats are kept under spec and sub joined by a newline until setDevice empties the
// cache.
const ddlFormat &DebugTree::formatFor(const QString &spec, const QString &sub)
{
    const QString key = spec + QLatin1Char('\n') + sub;
    auto it = formats_.find(key);
    if (it == formats_.end())
        it = formats_.insert(key, ddlParseFormat(spec, sub));
    return it.value();
}

void DebugTree::updateItem(QTreeWidgetItem *root)
{
    // Blocks are looked up afresh on every refresh; within one they are asked once.
    resolved_.clear();
    // One repaint for the whole refresh instead of a row relayout per changed text
    // (the texts are one line each, so no row height changes).
    const bool wasBlocked = model()->blockSignals(true);
    updateItems(root);
    // The previous blocked state is restored, so a caller that had already blocked the model keeps
    // it blocked.
    model()->blockSignals(wasBlocked);
    viewport()->update();
}

void DebugTree::updateItems(QTreeWidgetItem *root)
{
    // An explicit stack visits items depth-first in display order without recursion.
    QVector<QTreeWidgetItem *> stack{root};
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        const QVariant specValue = item->data(1, kSpecRole);
        if (specValue.isValid()) {
            const QString path = itemPath(item);
            // Each continue in this branch also skips the item's children, which are never pushed,
            // so their texts stay as they were.
            if (!path.contains(QLatin1Char('@')))
                continue;
            const ResolvedBlock &block = resolve(path);
            if (!block.found)
                continue;
            const QString sub = item->data(1, kSubRole).toString();
            const ddlFormat &format = formatFor(specValue.toString(), sub);
            const uint64_t offset = item->data(1, kOffsetRole).toULongLong();
            QString text, tip;
            // When formatting fails, the item keeps its previous text.
            if (!ddlFormatEntry(format, offset, block.data, block.size, &text,
                                format.hasSub ? &tip : nullptr))
                continue;
            // Texts are only written when they change, keeping refreshes of unchanged values
            // cheap.
            if (item->text(1) != text)
                item->setText(1, text);
            if (format.hasSub && item->data(1, Qt::ToolTipRole).toString() != tip)
                item->setData(1, Qt::ToolTipRole, tip);
        }
        // Children in order: push them reversed.
        for (int c = item->childCount() - 1; c >= 0; --c)
            stack.append(item->child(c));
    }
}

// Every item below item in pre-order, item itself excluded.
QList<QTreeWidgetItem *> DebugTree::allItems(QTreeWidgetItem *item)
{
    QList<QTreeWidgetItem *> out;
    for (int c = 0; c < item->childCount(); ++c) {
        QTreeWidgetItem *child = item->child(c);
        out.append(child);
        out.append(allItems(child));
    }
    return out;
}

void DebugTree::saveColumnWidths()
{
    if (config)
        config->setAttribute(AString("colw"), AVariant(int64_t(columnWidth(0))));
}

void DebugTree::saveExpanded()
{
    if (!device || !config)
        return;
    // Each device keeps its own node, named after it, which is emptied and rewritten on every
    // save.
    AXObject *node = config->node(AString("nodes/Platform-") + device->name);
    node->clear(false);
    const QList<QTreeWidgetItem *> items = allItems(invisibleRootItem());
    for (QTreeWidgetItem *item : items) {
        // Only items with children are recorded, each by its column-0 path with its expanded flag.
        if (item->childCount() == 0)
            continue;
        AXObject *n = node->addChild(AString("node"));
        n->setAttribute(AString("path"), AVariant(AString(item->data(0, Qt::UserRole).toString())));
        n->setAttribute(AString("exp"), AVariant(item->treeWidget() ? item->isExpanded() : false));
    }
}

void DebugTree::restoreExpanded()
{
    if (!device || !config)
        return;
    AXObject *node = config->node(AString("nodes/Platform-") + device->name);
    const QList<QTreeWidgetItem *> items = allItems(invisibleRootItem());
    for (QTreeWidgetItem *item : items) {
        if (item->childCount() == 0)
            continue;
        const AString path(item->data(0, Qt::UserRole).toString());
        // Looks up the saved entry by escaped path; an item with no saved entry is collapsed.
        AXObject *n = node->node(AString("node<path=") + AXObject::escape(path, true) + AString(">"));
        const bool exp = n ? n->attribute(AString("exp"), AVariant()).toBool() : false;
        item->setExpanded(exp);
    }
}

void DebugTree::mousePressEvent(QMouseEvent *event)
{
    QTreeView::mousePressEvent(event);
}

void DebugTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    // With expanding on double click turned off, a double click asks the host to show a view: for
    // a device item, or for an item on a block path that has no value of its own and no children.
    QTreeWidgetItem *item = currentItem();
    if (item) {
        const QVariant p = item->data(0, Qt::UserRole);
        if (p.isValid()) {
            const QString path = p.toString();
            if (!path.contains(QLatin1Char('@')))
                emit applayView(path);
            else if (!item->data(1, kSpecRole).isValid() && item->childCount() == 0)
                emit applayView(path);
        }
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void DebugTree::keyPressEvent(QKeyEvent *event)
{
    QTreeView::keyPressEvent(event);
}

void DebugTree::contextMenuEvent(QContextMenuEvent *event)
{
    (void)event;
    (void)currentItem();
}

void DebugTree::slot_popup()
{
}
