// The pane layout (splits, focus, ownership, saved shape) and the marker list.
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

#include <gtest/gtest.h>

#include "atranslation.h"
#include "atree_layout.h"
#include "axobject.h"
#include "debug_marker_list.h"
#include "golden.h"

namespace {

// Looks up the caption through translate, so the checks hold under any translation table. The
// layout shows this caption for a pane whose widget has no "title-string" property, and for its
// own placeholder.
QString noContent()
{
    return translate(AString("Нет содержимого")).toQString();
}

// Delivers a synthetic FocusIn straight to the widget with sendEvent, so focus tracking can be
// exercised offscreen without the window really gaining focus.
void focusIn(QWidget *w)
{
    QFocusEvent e(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(w, &e);
}

// The layout reads the "title-string" property for the pane's caption (see the check that follows
// setWidget). The label has no parent, so whoever receives it must free it.
QWidget *titled(const char *title)
{
    auto *w = new QLabel(QString::fromUtf8(title));
    w->setProperty("title-string", QString::fromUtf8(title));
    return w;
}

// A pane becomes an inner node's holder when split, and its content is then a QSplitter. For a
// leaf the cast yields null, so callers must only pass split nodes.
QSplitter *splitterOf(ATLNode *n)
{
    return qobject_cast<QSplitter *>(n->pane->content);
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros cannot return from a function that
// returns a value. The file is read completely before dir goes out of scope and removes it.
QString xmlOf(AXObject &x)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("panes.xml");
    EXPECT_TRUE(x.save(AString(path)));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

} // namespace

// A fresh layout is a single leaf at the empty path holding a placeholder. setWidget swaps in the
// host's widget, deletes the placeholder, reparents the widget into the pane and signals it once.
TEST(ATreeLayout, NewLayoutAndTitles)
{
    ATreeLayout layout;
    EXPECT_EQ(layout.paths(), QStringList({""}));
    QWidget *placeholder = layout.widgetAt("");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(layout.root.pane->content, placeholder);
    EXPECT_EQ(layout.root.pane->title->text(), noContent());
    EXPECT_EQ(layout.root.pane->toolBar->windowTitle(), "Tool-Bar");
    EXPECT_EQ(layout.root.pane->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(layout.root.pane->node, &layout.root);
    EXPECT_EQ(layout.focused, nullptr);
    // The QPointer turns null when the placeholder is deleted, so the later check detects the
    // deletion without touching freed memory.
    QPointer<QWidget> gone = placeholder;

    // The spy is attached only after construction, so it counts just what setWidget emits.
    QSignalSpy spy(&layout, &ATreeLayout::focusAppalyWidget);
    QWidget *view = titled("Регистры");
    EXPECT_EQ(layout.setWidget(view), "");
    EXPECT_TRUE(gone.isNull()); // the replaced placeholder is deleted
    EXPECT_EQ(layout.root.pane->title->text(), QString::fromUtf8("Регистры"));
    EXPECT_EQ(view->parentWidget(), layout.root.pane);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QWidget *>(), view);
    // A bare QWidget carries no "title-string", so the pane title falls back to noContent().
    auto *plain = new QWidget;
    layout.setWidget(plain);
    EXPECT_EQ(layout.root.pane->title->text(), noContent());
    // Null widgets are refused.
    EXPECT_EQ(layout.setWidget(nullptr), "");
    // The refused call must also leave the current widget in place, which the next line confirms.
    EXPECT_FALSE(layout.setWidgetAt("", nullptr));
    EXPECT_EQ(layout.widgetAt(""), plain);
}

// split(false) divides the current leaf side by side and returns the path of the new half. The old
// widget moves to "l" and keeps the focus, "r" gets a placeholder, and no signal is sent.
TEST(ATreeLayout, SplitsAndPaths)
{
    ATreeLayout layout;
    QPointer<QWidget> first = titled("first");
    layout.setWidget(first);
    QSignalSpy spy(&layout, &ATreeLayout::focusAppalyWidget);
    EXPECT_EQ(layout.split(false), "r");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(layout.focused, first.data());
    EXPECT_EQ(layout.widgetAt("l"), first.data());
    QWidget *rContent = layout.widgetAt("r");
    ASSERT_NE(rContent, nullptr);
    EXPECT_NE(rContent, first.data());
    QSplitter *s = splitterOf(&layout.root);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->orientation(), Qt::Horizontal);
    // The splitter handle is 2 px wide. Its window brush is the same grey in all three colour
    // groups, so the handle looks the same whether or not the window is active.
    EXPECT_EQ(s->handleWidth(), 2);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(s->palette().brush(g, QPalette::Window).color(), QColor(150, 150, 150, 255));
    // Once the root becomes an inner node its own tool bar is hidden; only leaves show one.
    EXPECT_TRUE(layout.root.pane->toolBar->isHidden());
    EXPECT_EQ(s->widget(0), layout.root.left->pane);
    EXPECT_EQ(s->widget(1), layout.root.right->pane);
    EXPECT_EQ(layout.paths(), QStringList({"l", "r"}));

    // One-step paths: any character other than 'l' goes right.
    for (const char *p : {"r", "x", "R", "L"})
        EXPECT_EQ(layout.widgetAt(p), rContent) << p;
    // "r" is a leaf, so a longer path below it finds nothing. The empty path names the root, which
    // is now an inner node, so it also gives null.
    EXPECT_EQ(layout.widgetAt("rl"), nullptr);
    EXPECT_EQ(layout.widgetAt(""), nullptr);

    // The focus is still in "l": a stacked split there.
    EXPECT_EQ(layout.split(true), "lr");
    EXPECT_EQ(layout.widgetAt("ll"), first.data());
    EXPECT_EQ(layout.widgetAt("l"), nullptr);
    EXPECT_EQ(splitterOf(layout.root.left)->orientation(), Qt::Vertical);
    EXPECT_EQ(layout.paths(), QStringList({"ll", "lr", "r"}));
    // nodePath is the inverse of widgetAt: it rebuilds the l/r string from a node.
    EXPECT_EQ(layout.nodePath(layout.root.left->right), "lr");
    // For an inner node's pane, containerOf descends to the first leaf. For a widget that was
    // never placed (the stray below) it also lands on the first leaf, "ll", while null gives null.
    EXPECT_EQ(layout.containerOf(layout.root.left->pane), layout.root.left->left->pane); // first leaf below
    EXPECT_EQ(layout.containerOf(nullptr), nullptr);
    QWidget stray;
    EXPECT_EQ(layout.containerOf(&stray), layout.root.left->left->pane);
}

TEST(ATreeLayout, SetWidgetAtAndFocus)
{
    ATreeLayout layout;
    auto *left = new QWidget;
    auto *leftChild = new QTextEdit(left);
    layout.setWidget(left);
    layout.split(false);
    // Tracks the placeholder that split left in "r", to prove that setWidgetAt deletes it.
    QPointer<QWidget> oldRight = layout.widgetAt("r");
    QSignalSpy spy(&layout, &ATreeLayout::focusAppalyWidget);

    // Into a pane that is not current: its old widget goes, the focus stays, the signal still comes.
    QPointer<QWidget> right = titled("right");
    // The focus stays on left, so the signal carries left rather than the new widget.
    EXPECT_TRUE(layout.setWidgetAt("r", right));
    EXPECT_TRUE(oldRight.isNull());
    EXPECT_EQ(layout.focused, left);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QWidget *>(), left);
    // Both calls are refused: "" is an inner node, and "rr" runs past the leaf "r". The widgets
    // are parented to the layout so they are freed with it even though they are not placed.
    EXPECT_FALSE(layout.setWidgetAt("", new QWidget(&layout))); // an inner node
    EXPECT_FALSE(layout.setWidgetAt("rr", new QWidget(&layout)));

    // A focus-in on a descendant of the widget in "r" makes "r" current.
    auto *rightChild = new QLineEdit(right);
    // right is registered with the layout before the synthetic focus-in is sent to its child
    // rightChild.
    layout.watch(right);
    spy.clear();
    focusIn(rightChild);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QWidget *>(), rightChild);
    EXPECT_EQ(layout.focused, rightChild);
    // The current pane's title is drawn at weight 75 and every other pane's at 50. On Qt's 0–99
    // font weight scale these are bold and normal.
    EXPECT_EQ(layout.root.right->pane->title->font().weight(), 75);
    focusIn(leftChild);
    EXPECT_EQ(layout.root.right->pane->title->font().weight(), 50);
    EXPECT_EQ(layout.root.left->pane->title->font().weight(), 75);
    EXPECT_EQ(spy.last().at(0).value<QWidget *>(), leftChild);
    // Into the current pane: the new widget takes the focus.
    auto *replacement = new QWidget;
    // The target "l" is the current pane, so here, unlike the "r" case above, the newly placed
    // widget takes the focus.
    EXPECT_TRUE(layout.setWidgetAt("l", replacement));
    EXPECT_EQ(layout.focused, replacement);
    // A widget destroyed while focused reads null.
    delete layout.widgetAt("l");
    EXPECT_EQ(layout.focused, nullptr);
}

TEST(ATreeLayout, Unsplit)
{
    ATreeLayout layout;
    QSignalSpy spy(&layout, &ATreeLayout::focusAppalyWidget);
    // No signal is sent and the single leaf is kept.
    layout.unsplit(); // not split: nothing
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(layout.paths(), QStringList({""}));

    QPointer<QWidget> l = titled("L");
    layout.setWidget(l);
    layout.split(false);
    QPointer<QWidget> r = titled("R");
    layout.setWidgetAt("r", r);
    // Making "r" current decides which half unsplit keeps. The other half, with l in it, is
    // deleted.
    focusIn(r);
    spy.clear();
    // The root becomes a leaf again. r moves up into the root pane, the tool bar shows again and
    // the title follows r. The signal and the focus both name the root pane itself.
    layout.unsplit();
    EXPECT_TRUE(l.isNull());
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(layout.root.left, nullptr);
    EXPECT_EQ(layout.root.right, nullptr);
    EXPECT_EQ(layout.widgetAt(""), r.data());
    EXPECT_EQ(r->parentWidget(), layout.root.pane);
    EXPECT_FALSE(layout.root.pane->toolBar->isHidden());
    EXPECT_EQ(layout.root.pane->title->text(), "R");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QWidget *>(), layout.root.pane);
    EXPECT_EQ(layout.focused, layout.root.pane);

    // Collapsing a split whose other half is split further frees all of it.
    layout.split(true);
    focusIn(layout.root.right->pane);
    layout.split(false);
    QPointer<QWidget> deep = layout.widgetAt("rr");
    focusIn(layout.widgetAt("l"));
    layout.unsplit();
    EXPECT_TRUE(deep.isNull());
    EXPECT_EQ(layout.widgetAt(""), r.data());
}

TEST(ATreeLayout, SaveAndRestore)
{
    // Saving an unsplit layout wipes the target's attributes and children but keeps its name.
    ATreeLayout empty;
    AXObject unsplit(AString("Panes"));
    unsplit.setAttribute(AString("old"), AVariant(1));
    unsplit.addChild(AString("stale"));
    empty.save(&unsplit);
    EXPECT_EQ(unsplit.name, AString("Panes"));
    EXPECT_TRUE(unsplit.attributes.isEmpty());
    EXPECT_TRUE(unsplit.children.isEmpty());

    ATreeLayout once;
    once.resize(400, 300);
    once.split(false);
    AXObject x(AString("Panes"));
    once.save(&x);
    // toHex writes two lowercase digits per byte, which the next two checks confirm. Leaves are
    // saved as empty left/right elements, so no content is written.
    const QString state = QString::fromLatin1(splitterOf(&once.root)->saveState().toHex());
    EXPECT_EQ(state.size() % 2, 0);
    EXPECT_EQ(state, state.toLower());
    // "ori" is stored as an Int holding the splitter orientation; Qt::Horizontal is 1, so it
    // prints as ori="1".
    EXPECT_EQ(x.attribute(AString("ori")).type, int(AVariant::Int));
    EXPECT_EQ(xmlOf(x), QString("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                "<Panes ori=\"1\">\n"
                                "    <state>%1</state>\n"
                                "    <left />\n"
                                "    <right />\n"
                                "</Panes>\n")
                            .arg(state));

    // Three panes: stacked inside side by side, sizes set before saving.
    ATreeLayout three;
    // Shown and processed so the splitters have real geometry. 200+398 = 598, which is the 600 px
    // width less the 2 px handle. Likewise 100+298 = 398 out of 400.
    three.resize(600, 400);
    three.show();
    QPointer<QWidget> a = titled("A"), b = titled("B"), c = titled("C");
    three.setWidget(a);
    three.setWidgetAt(three.split(false), c);
    three.split(true);
    three.setWidgetAt("lr", b);
    QApplication::processEvents();
    splitterOf(&three.root)->setSizes({200, 398});
    splitterOf(three.root.left)->setSizes({100, 298});
    // The sizes are read back after setting them, in case the splitter adjusted them, and are
    // compared after restore.
    const QList<int> outer = splitterOf(&three.root)->sizes();
    const QList<int> inner = splitterOf(three.root.left)->sizes();
    AXObject saved(AString("Panes"));
    three.save(&saved);
    EXPECT_EQ(saved.attribute(AString("ori")).toInt(), 1);
    // Qt::Vertical is 2, so the stacked left half saves ori 2 on its own "left" element.
    EXPECT_EQ(saved.find(AString("left"))->attribute(AString("ori")).toInt(), 2);

    QSignalSpy spy(&three, &ATreeLayout::focusAppalyWidget);
    // restore rebuilds the shape and emits once with null, leaving no focused widget. Every leaf
    // gets a fresh placeholder titled noContent, while the host's widgets a, b and c are detached
    // but not deleted.
    three.restore(&saved);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QWidget *>(), nullptr);
    EXPECT_EQ(three.focused, nullptr);
    EXPECT_EQ(three.paths(), QStringList({"ll", "lr", "r"}));
    EXPECT_EQ(splitterOf(&three.root)->orientation(), Qt::Horizontal);
    EXPECT_EQ(splitterOf(three.root.left)->orientation(), Qt::Vertical);
    // Lets the restored splitter state take effect before the sizes are read.
    QApplication::processEvents();
    EXPECT_EQ(splitterOf(&three.root)->sizes(), outer);
    EXPECT_EQ(splitterOf(three.root.left)->sizes(), inner);
    for (const QString &p : three.paths()) {
        QWidget *w = three.widgetAt(p);
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w, a.data());
        EXPECT_EQ(three.containerOf(w)->title->text(), noContent());
    }
    for (QPointer<QWidget> *w : {&a, &b, &c}) {
        ASSERT_FALSE(w->isNull());
        EXPECT_EQ((*w)->parent(), nullptr);
    }
    // The host puts its widgets back; they belong to the layout again.
    three.setWidgetAt("ll", a);
    three.setWidgetAt("lr", b);
    three.setWidgetAt("r", c);
    EXPECT_EQ(a->parentWidget(), three.root.left->left->pane);

    // Malformed nodes: one half missing, or a bad orientation and state.
    struct Case
    {
        const char *xml;
        QStringList paths;
        Qt::Orientation orientation;
    };
    // A node missing one half stays a leaf. An orientation of 7 or "x" falls back to Horizontal
    // while the split is still built, and a bad state is ignored. The last case shows ori 2 on the
    // root and a nested split restored under "right".
    const std::vector<Case> cases = {
        {"<P ori=\"2\"><state>00ff</state><left/></P>", {""}, Qt::Horizontal},
        {"<P ori=\"7\"><state>zz</state><left/><right/></P>", {"l", "r"}, Qt::Horizontal},
        {"<P ori=\"x\"><left/><right/></P>", {"l", "r"}, Qt::Horizontal},
        {"<P ori=\"2\"><state><deep/></state><left/><right ori=\"2\"><left/><right/></right></P>",
         {"l", "rl", "rr"}, Qt::Vertical},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.xml);
        AXObject node;
        ASSERT_TRUE(node.parseXml(AString(k.xml)));
        ATreeLayout l;
        l.restore(&node);
        EXPECT_EQ(l.paths(), k.paths);
        // Only checked when a split was built, because splitterOf on a leaf returns null.
        if (k.paths.size() > 1) {
            EXPECT_EQ(splitterOf(&l.root)->orientation(), k.orientation);
        }
    }
}

TEST(ATreeLayout, ClearHandsBackTheHostsWidgets)
{
    // Created on the heap so that the effect of deleting the layout can be observed.
    auto *layout = new ATreeLayout;
    QPointer<QWidget> a = titled("A"), b = titled("B");
    layout->setWidget(a);
    layout->setWidgetAt(layout->split(false), b);
    QPointer<QWidget> placeholderKept;
    layout->split(true); // a placeholder in "lr"
    placeholderKept = layout->widgetAt("lr");
    // clear deletes placeholders but only detaches the host's widgets. It leaves a single leaf
    // with its tool bar visible and the noContent title.
    layout->clear();
    EXPECT_TRUE(placeholderKept.isNull());
    EXPECT_FALSE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(layout->paths(), QStringList({""}));
    EXPECT_FALSE(layout->root.pane->toolBar->isHidden());
    EXPECT_EQ(layout->root.pane->title->text(), noContent());
    // Widgets still placed die with the layout.
    layout->setWidget(a);
    delete layout;
    EXPECT_TRUE(a.isNull());
    delete b.data();
}

TEST(ATreeLayout, Picture)
{
    ATreeLayout layout;
    layout.resize(420, 260);
    auto view = [](const char *title, const char *text) {
        auto *w = new QLabel(QString::fromUtf8(text));
        w->setProperty("title-string", QString::fromUtf8(title));
        w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w->setFrameStyle(QFrame::Box);
        // An Expanding policy lets each label fill its pane, so the grab shows the real split
        // geometry.
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding); // as a view's
        return w;
    };
    QWidget *regs = view("Регистры", "PC 0000\nSP fffe");
    QWidget *mem = view("Память", "0000: 00 00 00 00");
    QWidget *log = view("Журнал", "");
    layout.setWidget(regs);
    // split(false) returns "r", which takes log. split(true) then splits the still-current "l" and
    // returns "lr", which takes mem, leaving regs in "ll".
    layout.setWidgetAt(layout.split(false), log);
    layout.setWidgetAt(layout.split(true), mem);
    layout.show();
    QApplication::processEvents();
    // 200+218 = 418 and 120+138 = 258: the widths and heights less a 2 px handle.
    splitterOf(&layout.root)->setSizes({200, 218});
    splitterOf(layout.root.left)->setSizes({120, 138});
    // Makes the "ll" pane current, so its title is drawn bold in the picture.
    focusIn(regs);
    QApplication::processEvents();
    EXPECT_TRUE(golden::matches(layout.grab().toImage(), "atree_layout", 0xa5475e9c9b1ffd5bull));
}

TEST(DebugMarkerList, Populate)
{
    // A fresh list is empty, with one column and a hidden header. It uses bold 9 pt Courier and
    // has mouse tracking on.
    debugMarkerList list;
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_EQ(list.columnCount(), 1);
    EXPECT_TRUE(list.isHeaderHidden());
    EXPECT_EQ(list.font().family(), "Courier");
    EXPECT_EQ(list.font().pointSize(), 9);
    EXPECT_EQ(list.font().weight(), 75);
    EXPECT_TRUE(list.testAttribute(Qt::WA_MouseTracking));

    QPixmap red(8, 8), blue(8, 8);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    ATHash<uintx, AString> regs;
    regs[uintx(0x10)] = AString("PC");
    regs[uintx(0x8000000000000001ull)] = AString("SP");
    regs[uintx(3)] = AString("A");
    // populate adds a top-level group named by its first argument, expanded and with no UserRole
    // data. Its children appear in insertion order (PC, SP, A), not key order, and each carries
    // its 64-bit key in UserRole.
    list.populate(AString("Regs"), regs, QIcon(red));
    ASSERT_EQ(list.topLevelItemCount(), 1);
    QTreeWidgetItem *g = list.topLevelItem(0);
    EXPECT_EQ(g->text(0), "Regs");
    EXPECT_TRUE(g->isExpanded());
    EXPECT_FALSE(g->data(0, Qt::UserRole).isValid());
    ASSERT_EQ(g->childCount(), 3);
    const QStringList names = {"PC", "SP", "A"};
    // 0x8000000000000001 has the top bit set, so reading it back with toULongLong proves the value
    // was not cut or sign-mangled.
    const quint64 values[] = {0x10, 0x8000000000000001ull, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g->child(i)->text(0), names[i]);
        EXPECT_EQ(g->child(i)->data(0, Qt::UserRole).toULongLong(), values[i]);
    }
    // Samples an inner pixel of the 8×8 icon to tell which pixmap is in use.
    EXPECT_EQ(g->icon(0).pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::red));

    // Again: the same row, the new icon, the collapsed state kept, as many children as markers.
    g->setExpanded(false);
    ATHash<uintx, AString> fewer;
    fewer[uintx(7)] = AString("HL");
    list.populate(AString("Regs"), fewer, QIcon(blue));
    ASSERT_EQ(list.topLevelItemCount(), 1);
    EXPECT_EQ(list.topLevelItem(0), g);
    EXPECT_FALSE(g->isExpanded());
    EXPECT_EQ(g->icon(0).pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::blue));
    ASSERT_EQ(g->childCount(), 1);
    EXPECT_EQ(g->child(0)->text(0), "HL");
    EXPECT_EQ(g->child(0)->data(0, Qt::UserRole).toULongLong(), 7u);
    list.populate(AString("Regs"), regs, QIcon(blue));
    EXPECT_EQ(g->childCount(), 3);
    EXPECT_EQ(g->child(2)->text(0), "A");

    // Case matters; other groups are untouched; an empty table empties the group.
    list.populate(AString("regs"), fewer, QIcon(red));
    EXPECT_EQ(list.topLevelItemCount(), 2);
    list.populate(AString("Regs"), ATHash<uintx, AString>(), QIcon(red));
    EXPECT_EQ(g->childCount(), 0);
    EXPECT_EQ(list.topLevelItem(1)->childCount(), 1);
    list.clear();
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

TEST(DebugMarkerList, Signals)
{
    debugMarkerList list;
    list.resize(300, 300);
    ATHash<uintx, AString> marks;
    marks[uintx(0x8000000000000001ull)] = AString("top bit");
    marks[uintx(42)] = AString("answer");
    list.populate(AString("Labels"), marks, QIcon());
    list.show();
    QApplication::processEvents();
    // activateElement carries the group name and the marker's key. signalContextMenu carries the
    // global position, group name, key and whether the row is a group.
    QSignalSpy activate(&list, &debugMarkerList::activateElement);
    QSignalSpy menu(&list, &debugMarkerList::signalContextMenu);
    ASSERT_TRUE(activate.isValid());
    QTreeWidgetItem *group = list.topLevelItem(0);
    QTreeWidgetItem *marker = group->child(0);
    // The events of a real double click: press, release, double click, release.
    auto dclick = [&](QTreeWidgetItem *item) {
        // Only the click position matters to the double click; setting the current item first
        // mirrors what a real first press would do.
        list.setCurrentItem(item);
        const QPoint at = list.visualItemRect(item).center();
        const QPoint global = list.viewport()->mapToGlobal(at);
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                               QEvent::MouseButtonRelease}) {
            // The buttons state is NoButton on each release because no button is held once it is
            // let go.
            QMouseEvent e(t, at, global, Qt::LeftButton,
                          t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list.viewport(), &e);
        }
    };
    dclick(marker);
    ASSERT_EQ(activate.count(), 1);
    EXPECT_EQ(activate.at(0).at(0).toString(), "Labels");
    EXPECT_EQ(activate.at(0).at(1).value<uintx>(), 0x8000000000000001ull);
    // A group emits nothing but toggles.
    const bool wasExpanded = group->isExpanded();
    dclick(group);
    EXPECT_EQ(activate.count(), 1);
    EXPECT_NE(group->isExpanded(), wasExpanded);

    group->setExpanded(true);
    list.setCurrentItem(marker);
    // Both menu events use the same local point (5,5) but report different rows. This shows the
    // list answers for its current item, not the clicked position, and passes the event's global
    // position through.
    QContextMenuEvent onMarker(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(111, 222));
    QApplication::sendEvent(list.viewport(), &onMarker);
    EXPECT_TRUE(onMarker.isAccepted());
    list.setCurrentItem(group);
    QContextMenuEvent onGroup(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(333, 444));
    QApplication::sendEvent(list.viewport(), &onGroup);
    ASSERT_EQ(menu.count(), 2);
    EXPECT_EQ(menu.at(0).at(0).toPoint(), QPoint(111, 222));
    EXPECT_EQ(menu.at(0).at(1).toString(), "Labels");
    EXPECT_EQ(menu.at(0).at(2).value<uintx>(), 0x8000000000000001ull);
    EXPECT_FALSE(menu.at(0).at(3).toBool());
    EXPECT_EQ(menu.at(1).at(0).toPoint(), QPoint(333, 444));
    EXPECT_EQ(menu.at(1).at(1).toString(), "Labels");
    // A group row reports key 0 and true as its last argument; a marker reports its key and false.
    EXPECT_EQ(menu.at(1).at(2).value<uintx>(), 0u);
    EXPECT_TRUE(menu.at(1).at(3).toBool());
    // With no current item nothing is emitted.
    list.setCurrentItem(nullptr);
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(1, 1));
    QApplication::sendEvent(list.viewport(), &none);
    EXPECT_EQ(menu.count(), 2);
}
