// The pane layout: panes, splits, focus tracking and the saved shape.
#include "atree_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include "atranslation.h"
#include "axobject.h"

namespace {

// Marks the layout's own empty placeholders (deleted, never handed back).
const char *const kPlaceholder = "_atl_placeholder";

// Weight 75 makes the current pane's title bold and 50 restores the normal weight; a null pane is
// ignored, so a missing previous focus costs nothing.
void setTitleWeight(ATLContaner *pane, int weight)
{
    if (!pane)
        return;
    QFont f = pane->title->font();
    f.setWeight(weight);
    pane->title->setFont(f);
}

// Follows left children only, so an inner node gives the top or left-most leaf below it and a leaf
// gives itself.
ATLNode *firstLeaf(ATLNode *n)
{
    while (n->left)
        n = n->left;
    return n;
}

} // namespace

ATLContaner::ATLContaner(QWidget *parent) : QWidget(parent)
{
    boxLayout = new QVBoxLayout(this);
    setLayout(boxLayout);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    setFocusPolicy(Qt::ClickFocus);
    toolBar = new QToolBar(QStringLiteral("Tool-Bar"), this);
    title = new QLabel(QString());
    toolBar->addWidget(title);
    boxLayout->addWidget(toolBar, 0, Qt::AlignTop);
}

ATLContaner::~ATLContaner() = default;

void ATLContaner::setContent(QWidget *w)
{
    if (!w)
        return;
    if (content)
        boxLayout->removeWidget(content);
    content = w;
    boxLayout->addWidget(w);
    const QVariant t = w->property("title-string");
    title->setText(t.isValid() ? t.toString() : translate(AString("Нет содержимого")).toQString());
}

void ATLContaner::takeContent()
{
    if (!content)
        return;
    boxLayout->removeWidget(content);
    // Unparenting hands ownership back to the caller: deleting this pane afterwards no longer
    // deletes the widget.
    content->setParent(nullptr);
    content = nullptr;
}

ATreeLayout::ATreeLayout(QWidget *parent) : QWidget(parent)
{
    root.pane = new ATLContaner(this);
    root.pane->installEventFilter(this);
    root.pane->setContent(newPlaceholder());
    root.pane->node = &root;
    boxLayout = new QHBoxLayout(this);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    setLayout(boxLayout);
    boxLayout->addWidget(root.pane);
}

ATreeLayout::~ATreeLayout()
{
    if (root.left)
        freeNode(root.left);
    if (root.right)
        freeNode(root.right);
    root.left = root.right = nullptr;
}

QWidget *ATreeLayout::newPlaceholder()
{
    auto *w = new QWidget(this);
    w->setProperty(kPlaceholder, true);
    return w;
}

ATLContaner *ATreeLayout::newPane(ATLNode *node)
{
    auto *pane = new ATLContaner(this);
    pane->installEventFilter(this);
    pane->node = node;
    node->pane = pane;
    return pane;
}

// The nearest pane above w wins: a leaf pane gives itself, and the pane that hosts a splitter
// gives the first leaf of its split.
ATLContaner *ATreeLayout::containerOf(QWidget *w)
{
    if (!w)
        return nullptr;
    for (QObject *o = w; o && o->isWidgetType(); o = o->parent()) {
        if (auto *pane = qobject_cast<ATLContaner *>(o)) {
            if (pane->node)
                return firstLeaf(pane->node)->pane;
        }
    }
    return firstLeaf(&root)->pane;
}

ATLNode *ATreeLayout::currentLeaf()
{
    ATLContaner *pane = focused ? containerOf(focused) : nullptr;
    return pane ? pane->node : firstLeaf(&root);
}

// Every focus-in on a watched widget moves the current pane; the event is never consumed, so the
// widget still gets its focus.
bool ATreeLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        setTitleWeight(containerOf(focused), 50);
        focused = static_cast<QWidget *>(watched);
        setTitleWeight(containerOf(focused), 75);
        emit focusAppalyWidget(focused);
    }
    return QObject::eventFilter(watched, event);
}

void ATreeLayout::watch(QWidget *w)
{
    if (!w)
        return;
    w->installEventFilter(this);
    for (QObject *child : w->children())
        if (child->isWidgetType())
            watch(static_cast<QWidget *>(child));
}

QString ATreeLayout::setWidget(QWidget *w)
{
    if (!w)
        return QString();
    ATLNode *leaf = currentLeaf();
    QWidget *old = leaf->pane->content;
    leaf->pane->setContent(w);
    // Placing the same widget again keeps it; otherwise the previous widget is deleted, including
    // the layout's placeholder.
    if (old && old != w)
        delete old;
    watch(w);
    focused = w;
    emit focusAppalyWidget(w);
    return nodePath(leaf);
}

// Each 'l' steps to the left half and any other character to the right; the empty path names the
// root, and a step past a leaf gives null.
ATLNode *ATreeLayout::walk(const QString &path)
{
    ATLNode *n = &root;
    for (const QChar c : path) {
        n = c == QLatin1Char('l') ? n->left : n->right;
        if (!n)
            return nullptr;
    }
    return n;
}

bool ATreeLayout::setWidgetAt(const QString &path, QWidget *w)
{
    if (!w)
        return false;
    // Read before the change, because the old content may be the focused widget and is deleted
    // below.
    ATLContaner *current = focused ? containerOf(focused) : nullptr;
    ATLNode *n = walk(path);
    // Only a leaf can take a widget; an inner node's content is its splitter.
    if (!n || n->left || n->right)
        return false;
    QWidget *old = n->pane->content;
    n->pane->setContent(w);
    if (old && old != w)
        delete old;
    if (n->pane == current)
        focused = w;
    watch(w);
    emit focusAppalyWidget(focused);
    return true;
}

QWidget *ATreeLayout::widgetAt(const QString &path)
{
    ATLNode *n = walk(path);
    if (!n || n->left || n->right)
        return nullptr;
    return n->pane->content;
}

// The current leaf becomes an inner node but keeps its pane, whose content turns into the splitter
// and whose title bar is hidden. Its widget moves into the first half and a placeholder fills the
// second. With the focused widget unchanged, the first half becomes current.
QString ATreeLayout::split(bool vertical)
{
    ATLNode *leaf = currentLeaf();
    auto *a = new ATLNode;
    newPane(a);
    auto *b = new ATLNode;
    newPane(b);
    auto *splitter = new QSplitter(vertical ? Qt::Vertical : Qt::Horizontal, this);
    splitter->addWidget(a->pane);
    splitter->addWidget(b->pane);
    splitter->setHandleWidth(2);
    QPalette pal = splitter->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(150, 150, 150, 255)));
    splitter->setPalette(pal);
    QWidget *old = leaf->pane->content;
    leaf->pane->takeContent();
    leaf->pane->setContent(splitter);
    leaf->pane->toolBar->hide();
    leaf->left = a;
    leaf->right = b;
    a->parent = b->parent = leaf;
    a->pane->setContent(old);
    b->pane->setContent(newPlaceholder());
    return nodePath(b);
}

void ATreeLayout::unsplit()
{
    ATLNode *leaf = currentLeaf();
    // The root, or a leaf with no parent, has nothing to collapse.
    if (leaf == &root || !leaf->parent)
        return;
    QWidget *kept = leaf->pane->content;
    leaf->pane->takeContent();
    // Given the layout as parent so it has an owner while the halves around it are deleted.
    if (kept)
        kept->setParent(this);
    ATLNode *p = leaf->parent;
    QWidget *splitter = p->pane->content;
    p->pane->takeContent();
    // Freeing the halves deletes the sibling subtree with its widgets; the kept widget was taken
    // out first and survives.
    freeNode(p->right);
    freeNode(p->left);
    delete splitter;
    p->left = p->right = nullptr;
    p->pane->setContent(kept);
    p->pane->toolBar->show();
    focused = p->pane;
    emit focusAppalyWidget(p->pane);
}

// Children first, then this node's content, pane and node; for an inner node the content is its
// splitter, by then emptied of the child panes.
void ATreeLayout::freeNode(ATLNode *node)
{
    if (!node)
        return;
    freeNode(node->left);
    freeNode(node->right);
    QWidget *content = node->pane->content;
    node->pane->takeContent();
    delete content;
    delete node->pane;
    delete node;
}

// Climbs to the root prepending one step per level: the first half's second half gives "lr", and
// the root gives "".
QString ATreeLayout::nodePath(ATLNode *node)
{
    QString path;
    for (ATLNode *n = node; n && n->parent; n = n->parent)
        path.prepend(n == n->parent->left ? QLatin1Char('l') : QLatin1Char('r'));
    return path;
}

QStringList ATreeLayout::paths()
{
    return collectPaths(QString(), &root);
}

QStringList ATreeLayout::collectPaths(const QString &prefix, ATLNode *node)
{
    QStringList out;
    if (node->left)
        out += collectPaths(prefix + QLatin1Char('l'), node->left);
    if (node->right)
        out += collectPaths(prefix + QLatin1Char('r'), node->right);
    if (!node->left && !node->right)
        out << prefix;
    return out;
}

// Unlike freeNode, a leaf's widget from the host is taken out and left alive; only splitters and
// the layout's placeholders are deleted.
void ATreeLayout::clearNode(ATLNode *node)
{
    const bool inner = node->left || node->right;
    for (ATLNode **child : {&node->left, &node->right}) {
        if (!*child)
            continue;
        clearNode(*child);
        delete *child;
        *child = nullptr;
    }
    QWidget *content = node->pane->content;
    node->pane->takeContent();
    if (content && (inner || content->property(kPlaceholder).toBool()))
        delete content; // a splitter or one of our placeholders; the host's widgets go back
    // The root pane stays and gets back its title bar, which was hidden while it hosted a
    // splitter.
    if (node != &root)
        delete node->pane;
    else
        node->pane->toolBar->show();
}

void ATreeLayout::clear()
{
    clearNode(&root);
    root.pane->setContent(newPlaceholder());
    focused = nullptr;
}

void ATreeLayout::save(AXObject *x)
{
    if (!x)
        return;
    x->clear(false);
    saveNode(x, &root);
}

void ATreeLayout::saveNode(AXObject *x, ATLNode *node)
{
    auto *splitter = qobject_cast<QSplitter *>(node->pane->content);
    // Writes nothing for a leaf. An inner node writes "ori" (2 stacked, 1 side by side), then the
    // splitter sizes as a hex "state" child, then "left" and "right" children for its halves.
    if (!node->left || !node->right || !splitter)
        return;
    x->setAttribute(AString("ori"), AVariant(int64_t(splitter->orientation() == Qt::Vertical ? 2 : 1)));
    x->addChild(AString("state"))->setValue(AVariant(AString(splitter->saveState().toHex().constData())));
    saveNode(x->addChild(AString("left")), node->left);
    saveNode(x->addChild(AString("right")), node->right);
}

void ATreeLayout::restore(AXObject *x)
{
    clear();
    if (x)
        restoreNode(x, &root);
    focused = nullptr;
    emit focusAppalyWidget(nullptr);
}

// Rebuilds the shape through split: pointing focused at the node's placeholder makes that node the
// current leaf, so split acts on it.
void ATreeLayout::restoreNode(AXObject *x, ATLNode *node)
{
    AXObject *l = x->find(AString("left"));
    AXObject *r = x->find(AString("right"));
    if (!l || !r)
        return;
    focused = node->pane->content;
    const int oi = x->attributes.indexOf(AString("ori"));
    // Only 2 gives a stacked split; a missing "ori" or any other value splits side by side.
    const long long ori = oi >= 0 ? x->attributes.valueAt(oi).toInt() : 0;
    split(ori == 2);
    AXObject *state = x->find(AString("state"));
    QByteArray bytes;
    // The state must be a plain value node; otherwise the empty bytes fail to restore and the
    // splitter keeps its default sizes.
    if (state && state->children.isEmpty() && !state->value.isNone())
        bytes = QByteArray::fromHex(QByteArray(state->value.toString().constData()));
    if (auto *splitter = qobject_cast<QSplitter *>(node->pane->content))
        splitter->restoreState(bytes);
    restoreNode(l, node->left);
    restoreNode(r, node->right);
}
