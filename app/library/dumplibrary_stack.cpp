// The parts of the tree that follow what is attached: the saves item lists
// the open stack (newest state first) and the platform's other stacks, and
// every slot folder marks its attached dump, with the dump's file tree when
// the image has a file system.
//
// The file tree is read once through the adapter and kept beside the image
// as "<image>.fstree". That cache is disposable: it is read by parsing its
// text (a malformed one is simply built again from the image and replaced),
// never through the loader that would set a ".bak" beside the user's image.
#include "dumplibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>

#include "atranslation.h"
#include "axobject.h"
#include "dumpadapter.h"
#include "dumpfiletree.h"
#include "savestation.h"
#include "skin.h"

namespace {

// A cache larger than this is taken for damaged and built again.
constexpr qint64 kMaxTreeCacheBytes = qint64(64) << 20;

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

// The screenshot of a state (bytes R, G, B, A in memory order) as an icon of
// the tree's icon size.
QIcon stateIcon(const AImage &image, const QSize &iconSize)
{
    if (image.isEmpty() || image.layers() < 1)
        return QIcon();
    const QImage view(reinterpret_cast<const uchar *>(image.constPixels()), image.width(),
                      image.height(), image.width() * 4, QImage::Format_RGBA8888);
    // Scaling first keeps a long stack's pixmaps small; the view would scale
    // the picture to this size anyway.
    QImage picture = iconSize.isValid() && !iconSize.isEmpty()
                         ? view.scaled(iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : view.copy();
    return QIcon(QPixmap::fromImage(std::move(picture)));
}

// What a state's stored picture is: its chunk's tag, length and a hash of
// its bytes (reading them costs far less than decoding them).
QString pictureKey(saveStation &st, int index)
{
    st.selectIfNeeded(index);
    for (const saveChunkEntry &c : st.currentChildren) {
        if (c.head.tag != kTagAimg && c.head.tag != kTagImag)
            continue;
        const AData bytes = st.readChunkData(c);
        return QString::number(c.head.tag) + QLatin1Char(':') + QString::number(bytes.length()) +
               QLatin1Char(':') +
               QString::number(qHashBits(bytes.constData(), size_t(bytes.length()), 0x5eed));
    }
    return QString();
}

// The cache as a tree; false when it is missing, too large or not XML.
bool readTreeCache(const QString &path, AXObject &tree)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTreeCacheBytes)
        return false;
    const QByteArray text = file.readAll();
    if (text.isEmpty())
        return false;
    return tree.parseXml(AString(text.constData(), int32_t(text.size())));
}

} // namespace

void dumpLibrary::fillDumpItem(const QString &fileName, bool reopen)
{
    for (int t = 0; t < topLevelItemCount(); ++t) {
        QTreeWidgetItem *top = topLevelItem(t);
        const int kind = itemKind(top);
        if (kind == savesItem) {
            qDeleteAll(top->takeChildren());

            // The current game's stack unless another is named: the game of
            // the attached dumps, so a stack is there to load from before the
            // first power-on (after a power-on or a save it is gameName's).
            QString stackName = fileName;
            if (stackName.isEmpty())
                stackName = QFileInfo(gameStackPath(stateFileBaseName(), stateFileBaseName(true)))
                                .fileName();
            const QString folder =
                workDir + QLatin1Char('/') + platformName + QStringLiteral("/Machine-Save-States/");
            if (reopen) {
                delete station;
                stationPath = folder + stackName;
                station = new saveStation(AString(stationPath), AString(platformName));
            }

            if (station) {
                const QFont italic = [this] {
                    QFont f = normalFont;
                    f.setItalic(true);
                    return f;
                }();
                const QString tip = QStringLiteral("State");
                QHash<QString, QIcon> listed;
                for (int i = station->count() - 1; i >= 0; --i) {
                    auto *item = new QTreeWidgetItem(top);
                    const QString time = station->stateTime(i).toQString();
                    item->setText(0, time);
                    item->setData(0, KindRole, int(stateItem));
                    item->setData(0, KeyRole, i);
                    item->setToolTip(0, tip);
                    const saveChunkEntry root = station->states.at(i);
                    const QString key = stationPath + QLatin1Char('|') +
                                        QString::number(root.position) + QLatin1Char('|') +
                                        pictureKey(*station, i);
                    auto cached = stateIcons.constFind(key);
                    const QIcon icon = cached != stateIcons.constEnd()
                                           ? *cached
                                           : stateIcon(station->stateImage(i), iconSize());
                    listed.insert(key, icon);
                    item->setIcon(0, icon);
                    const uint32_t flags = root.head.flags;
                    item->setFont(0, (flags & kRootDelta) ? italic : normalFont);
                    if (flags & kRootQuick)
                        item->setText(0, QStringLiteral("*** ") + item->text(0) +
                                             QStringLiteral(" ***"));
                }
                stateIcons.swap(listed);
            }

            const QStringList stacks = QDir(folder).entryList(
                QStringList{QStringLiteral("*.states")}, QDir::Files, QDir::Name);
            const QString stackTip = tr8("Стек сохранений");
            for (const QString &name : stacks) {
                if (name == stackName)
                    continue;
                auto *item = new QTreeWidgetItem(top);
                item->setText(0, name.section(QLatin1Char('.'), 0, 0));
                item->setData(0, KindRole, int(stackItem));
                item->setData(0, KeyRole, name);
                item->setToolTip(0, stackTip);
                item->setIcon(0, iconState);
                item->setFont(0, normalFont);
            }
        } else if (kind == slotItem) {
            const int slot = itemKey(top).toInt();
            if (slot < 0 || slot >= mediaSlots.length())
                continue;
            const QString slotName = mediaSlots.at(slot).name.toQString();
            AXObject *node = slotNode(slot);
            const QString attach = node->attribute("attach").toString().toQString();
            top->setText(0, slotName);
            if (top->childCount() == 0) {
                node->setAttribute("attach", AString());
                continue;
            }
            bool found = false;
            for (int c = 0; c < top->childCount(); ++c) {
                QTreeWidgetItem *child = top->child(c);
                if (itemKind(child) == searchItem || itemKey(child) != attach) {
                    child->setFont(0, normalFont);
                    qDeleteAll(child->takeChildren());
                    continue;
                }
                found = true;
                child->setFont(0, boldFont);
                top->setText(0, slotName + QStringLiteral(" ~ ") + child->text(0));
                if (child->childCount() != 0)
                    continue;
                QString path = attach;
                dumpAdapter *adapter = createAdapter(slot, path);
                if (!adapter)
                    continue;
                const QString cachePath = attach + QStringLiteral(".fstree");
                AXObject cached;
                if (readTreeCache(cachePath, cached)) {
                    addFileItems(&cached, child);
                } else {
                    AXObject tree = dumpFileTree(adapter, dumpPath());
                    if (addFileItems(&tree, child))
                        tree.save(AString(cachePath));
                }
                delete adapter;
            }
            if (!found)
                node->setAttribute("attach", AString());
        }
    }
    emit configChanged();
}

bool dumpLibrary::addFileItems(AXObject *node, QTreeWidgetItem *parent)
{
    const AXObject::ChildList dirs = node->childrenNamed("dir");
    const AXObject::ChildList files = node->childrenNamed("file");
    if (dirs.isEmpty() && files.isEmpty())
        return false;
    auto entry = [parent](AXObject *n, const char *key, const QIcon &icon) {
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, n->attribute("name").toString().toQString());
        item->setData(0, KindRole, int(fileItem));
        item->setData(0, KeyRole, QString::fromLatin1(key));
        item->setIcon(0, icon);
        item->setFlags(item->flags() ^ Qt::ItemIsSelectable);
        return item;
    };
    for (AXObject *dir : dirs)
        addFileItems(dir, entry(dir, "dir", iconFolder));
    for (AXObject *file : files)
        entry(file, "file", iconFile);
    return true;
}
