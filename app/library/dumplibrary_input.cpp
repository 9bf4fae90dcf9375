// Mouse and keyboard on the library tree: a double click does the current
// item's main action, Delete removes dumps, recordings and saved states,
// Copy puts the selected dumps' paths and signatures on the clipboard.
//
// Delete leaves every file on disk (images, annotations, file-tree caches,
// recordings); only the library's nodes and the chosen states go.
#include "dumplibrary.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPersistentModelIndex>

#include "axobject.h"
#include "savestation.h"

namespace {

AString utf8(const QString &text)
{
    return AString(text.toUtf8().constData());
}

} // namespace

void dumpLibrary::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
}

void dumpLibrary::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (QTreeWidgetItem *item = currentItem()) {
        switch (itemKind(item)) {
        case slotItem:
        case savesItem:
            item->setExpanded(!item->isExpanded());
            break;
        case dumpItem:
            if (item->parent()) {
                itemNode(item->parent())->setAttribute("attach", AVariant(utf8(itemKey(item))));
                fillDumpItem(QString(), true);
            }
            break;
        case stateItem:
            emit signal_ForLoadState(itemKey(item).toInt());
            break;
        case stackItem: {
            const QString file = itemKey(item);
            delete station;
            station = nullptr;
            fillDumpItem(file, true);
            break;
        }
        case recordItem:
            emit signal_videoSetup(itemKey(item));
            break;
        default:
            break;
        }
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void dumpLibrary::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Delete)) {
        // Persistent indices: an entry that goes with an earlier deleted
        // dump (its file tree) is skipped.
        QList<QPersistentModelIndex> chosen;
        for (QTreeWidgetItem *item : selectedItems())
            chosen.append(QPersistentModelIndex(indexFromItem(item)));
        ATArray<int> states;
        for (const QPersistentModelIndex &index : chosen) {
            if (!index.isValid())
                continue;
            QTreeWidgetItem *item = itemFromIndex(index);
            if (!item)
                continue;
            switch (itemKind(item)) {
            case dumpItem:
                if (item->parent()) {
                    itemNode(item->parent())->remove(dumpSelector(itemKey(item)));
                }
                delete item;
                break;
            case recordItem:
                recordsNode()->remove(AString("Rec<path=\"") + AXObject::escape(utf8(itemKey(item))) +
                                      AString("\">"));
                delete item;
                break;
            case stateItem:
                states.append(itemKey(item).toInt());
                break;
            default:
                break;
            }
        }
        if (states.length() > 0 && station) {
            // The run's quick state stays the run's where the delete moves it.
            const bool ownStack = runQuickPath == stationPath;
            station->ownQuick = ownStack ? runQuick : stateMark();
            station->deleteStates(states);
            if (ownStack)
                runQuick = station->ownQuick;
            tellKeptCopy();
            if (station->error)
                tellDeleteFailure(station->error);
        }
        fillDumpItem(QString(), true);
        refresh();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        QString text;
        for (QTreeWidgetItem *item : selectedItems()) {
            if (itemKind(item) == dumpItem)
                text += item->toolTip(0) + QStringLiteral(" ~~~ ") + item->statusTip(0) + QLatin1Char('\n');
        }
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text, QClipboard::Clipboard);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
