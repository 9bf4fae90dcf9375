/*
 * Keeps a two-level tree in step with the host's marker tables and turns mouse actions into
 * signals. populate finds a group row by exact text or creates it expanded. It then resizes the
 * group's children to the table's count and rewrites each child's text and stored value by index,
 * so existing items are reused. The handlers read the current item and emit its group name and
 * value.
 */
#include "debug_marker_list.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMetaType>
#include <QMouseEvent>

debugMarkerList::debugMarkerList(QWidget *parent) : QTreeWidget(parent)
{
    // The signals carry "uintx": known to the meta-type system by that name.
    static const int registered = qRegisterMetaType<uintx>("uintx");
    (void)registered;
    setAttribute(Qt::WA_MouseTracking);
    QFont f(QStringLiteral("Courier"), 9);
    f.setWeight(75);
    setFont(f);
    setColumnCount(1);
    header()->hide();
}

debugMarkerList::~debugMarkerList() = default;

void debugMarkerList::populate(const AString &group, const ATHash<uintx, AString> &markers, const QIcon &icon)
{
    const QString name = group.toQString();
    QTreeWidgetItem *row = nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == name) {
            row = topLevelItem(i);
            break;
        }
    }
    if (!row) {
        row = new QTreeWidgetItem(this);
        row->setText(0, name);
        row->setExpanded(true);
    }
    row->setIcon(0, icon);
    const int n = markers.count();
    const int c = row->childCount();
    // Surplus children go from the front, and all the rest are relabelled below; 5 children and 3
    // markers delete two.
    if (c > n) {
        for (int i = 0; i < c - n; ++i)
            delete row->takeChild(0);
    } else {
        for (int i = c; i < n; ++i)
            new QTreeWidgetItem(row);
    }
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *child = row->child(i);
        child->setText(0, markers.valueAt(i).toQString());
        child->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(markers.keyAt(i)));
    }
}

void debugMarkerList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only a marker, an item with a parent, emits; a group row gets just the default handling.
    QTreeWidgetItem *item = currentItem();
    if (item && item->parent())
        emit activateElement(item->parent()->text(0), item->data(0, Qt::UserRole).toULongLong());
    QTreeView::mouseDoubleClickEvent(event);
}

void debugMarkerList::contextMenuEvent(QContextMenuEvent *event)
{
    QTreeWidgetItem *item = currentItem();
    // A group reports its own name, value 0 and dev true; a marker reports its group, its value
    // and dev false. With no current item nothing is emitted, and the event is accepted in every
    // case.
    if (item) {
        if (item->parent())
            emit signalContextMenu(event->globalPos(), item->parent()->text(0),
                                   item->data(0, Qt::UserRole).toULongLong(), false);
        else
            emit signalContextMenu(event->globalPos(), item->text(0), 0, true);
    }
    event->accept();
}
