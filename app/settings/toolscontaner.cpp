/*
 * Keeps a list widget and a stacked widget side by side. Each added page goes into the stack and
 * gets a list item that stores its stack index under Qt::UserRole. Selecting an item, whether by
 * the user or by setCurrentRow, makes currentItemChanged show the page with that stored index.
 */
#include "toolscontaner.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>

ToolsContaner::ToolsContaner(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    pageList = new QListWidget(this);
    pageStack = new QStackedWidget(this);
    pageList->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout->addWidget(pageList);
    layout->addWidget(pageStack);
    connect(pageList, &QListWidget::currentItemChanged, this, &ToolsContaner::currentItemChanged);
}

ToolsContaner::~ToolsContaner() = default;

int ToolsContaner::addPage(QWidget *page, const QString &title, const QIcon &icon)
{
    const int index = pageStack->addWidget(page);
    auto *item = new QListWidgetItem(icon, title);
    item->setData(Qt::UserRole, index);
    pageList->addItem(item);
    if (pageStack->count() == 1)
        pageList->setCurrentRow(0);
    return pageStack->count() - 1;
}

int ToolsContaner::currentRow() const
{
    return pageList->currentRow();
}

void ToolsContaner::setCurrentRow(int row)
{
    pageList->setCurrentRow(row);
}

void ToolsContaner::clear(bool deletePages)
{
    // The list is cleared first: its change of current item arrives with a null item and returns
    // before any page is looked up.
    pageList->clear();
    while (pageStack->count() > 0) {
        QWidget *page = pageStack->widget(0);
        pageStack->removeWidget(page);
        // removeWidget does not delete, so without deletePages the pages stay with the caller.
        if (deletePages)
            delete page;
    }
}

QWidget *ToolsContaner::pageAt(int row) const
{
    QListWidgetItem *item = pageList->item(row);
    return item ? pageStack->widget(item->data(Qt::UserRole).toInt()) : nullptr;
}

void ToolsContaner::currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    if (!current)
        return;
    // widget() gives null for an index outside the stack, which leaves the shown page as it was.
    if (QWidget *page = pageStack->widget(current->data(Qt::UserRole).toInt()))
        pageStack->setCurrentWidget(page);
}
