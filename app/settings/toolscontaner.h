// ToolsContaner: a list of page titles with icons on the left and the
// selected page on the right, as the settings dialog shows its pages.
//
// Each list item carries its page's index in the stack under Qt::UserRole;
// choosing an item shows that page. A row that names no item shows nothing
// new. GUI thread only.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QStackedWidget;

class ToolsContaner : public QWidget
{
    Q_OBJECT
public:
    explicit ToolsContaner(QWidget *parent = nullptr);
    ~ToolsContaner() override;

    // Appends a page; the first one becomes current. Returns its stack index.
    int addPage(QWidget *page, const QString &title, const QIcon &icon);
    int currentRow() const;
    void setCurrentRow(int row);
    // Empties the list and the stack, deleting the pages when asked.
    void clear(bool deletePages);
    // The page the row's item names, or null.
    QWidget *pageAt(int row) const;

    QStackedWidget *pageStack;
    QListWidget *pageList;

public slots:
    void currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
};
