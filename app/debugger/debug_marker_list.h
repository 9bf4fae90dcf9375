// The debugger's two-level list of named markers.
//
// Top-level rows are groups (name and icon), their children the markers
// (name, and the marker's 64-bit value under Qt::UserRole). The host fills
// one group at a time with populate and reacts to activateElement (a double
// click on a marker) and signalContextMenu (a menu request on a marker or a
// group); the list builds no menu and reads no value. Both signals name a
// marker by its group and its value.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QTreeWidget>

#include "astring.h"
#include "athash.h"

// The unsigned 64-bit type of the debugger's signal signatures.
typedef quint64 uintx;

class debugMarkerList : public QTreeWidget
{
    Q_OBJECT
public:
    explicit debugMarkerList(QWidget *parent = nullptr);
    ~debugMarkerList() override;

    // Creates or updates the group: one child per marker, in the table's order.
    void populate(const AString &group, const ATHash<uintx, AString> &markers, const QIcon &icon);
    void clear() { QTreeWidget::clear(); }

signals:
    void activateElement(QString name, uintx data);
    void signalContextMenu(QPoint p, QString name, uintx data, bool dev);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
