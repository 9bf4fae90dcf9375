// The debugger's pane layout: an area tiled by repeated two-way splits.
//
// ATreeLayout holds a tree of nodes: every inner node is a QSplitter with two
// halves, every leaf a pane (ATLContaner) showing one widget under a title
// bar. The host puts its views into the current pane (setWidget) or into a
// pane named by a path of 'l'/'r' steps (setWidgetAt), splits and collapses
// panes, and keeps the tiling's shape in a configuration node (save, restore).
// The layout follows focus-in events on its panes and placed widgets to know
// the current pane (its title is bold) and tells the host through
// focusAppalyWidget.
//
// Ownership: a placed widget belongs to the layout until it is replaced, its
// half is collapsed or the layout dies; clear and restore hand the host's
// widgets back unparented and alive (the layout's own empty placeholders are
// deleted). A null widget is refused and changes nothing. A malformed saved
// node restores as far as it goes: a node without both halves is a leaf, an
// unknown orientation is side by side, a bad state keeps the default sizes.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class AXObject;
class ATLContaner;
class QHBoxLayout;
class QLabel;
class QToolBar;
class QVBoxLayout;

struct ATLNode
{
    ATLContaner *pane = nullptr;
    ATLNode *left = nullptr;   // first half (left or top); null for a leaf
    ATLNode *right = nullptr;  // second half (right or bottom)
    ATLNode *parent = nullptr; // null for the root
};

// One pane: a title bar, then the content.
class ATLContaner : public QWidget
{
    Q_OBJECT
public:
    explicit ATLContaner(QWidget *parent);
    ~ATLContaner() override;

    // Shows w below the title bar (w becomes the pane's child) and titles the
    // pane with w's "title-string" property or "Нет содержимого". Null: nothing.
    void setContent(QWidget *w);
    // Removes the content from the pane and unparents it.
    void takeContent();

    QVBoxLayout *boxLayout;
    // Guarded: a placed widget that is destroyed elsewhere leaves no dangling content.
    QPointer<QWidget> content;
    QToolBar *toolBar;
    QLabel *title;
    ATLNode *node = nullptr;
};

class ATreeLayout : public QWidget
{
    Q_OBJECT
public:
    explicit ATreeLayout(QWidget *parent = nullptr);
    ~ATreeLayout() override;

    // The current pane as seen from w: the first leaf below the pane holding
    // w, or the first leaf of the tree when w lies in no pane; null for null.
    ATLContaner *containerOf(QWidget *w);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Follows focus-in events of w and of its descendant widgets.
    void watch(QWidget *w);
    // Into the current pane; returns the pane's path.
    QString setWidget(QWidget *w);
    // Into the leaf at path; false when the path names no leaf.
    bool setWidgetAt(const QString &path, QWidget *w);
    QWidget *widgetAt(const QString &path);
    // Splits the current pane (stacked when vertical); returns the new half's path.
    QString split(bool vertical);
    // Collapses the split holding the current pane, keeping its widget.
    void unsplit();
    QString nodePath(ATLNode *node);
    QStringList paths();
    QStringList collectPaths(const QString &prefix, ATLNode *node);
    // Back to one empty pane; the host's widgets are handed back unparented.
    void clear();
    void save(AXObject *x);
    void restore(AXObject *x);

    ATLNode root;
    QPointer<QWidget> focused;
    QHBoxLayout *boxLayout;

signals:
    void focusAppalyWidget(QWidget *obj);

private:
    void saveNode(AXObject *x, ATLNode *node);
    void restoreNode(AXObject *x, ATLNode *node);
    void clearNode(ATLNode *node);
    void freeNode(ATLNode *node);
    ATLContaner *newPane(ATLNode *node);
    QWidget *newPlaceholder();
    ATLNode *currentLeaf();
    ATLNode *walk(const QString &path);
};
