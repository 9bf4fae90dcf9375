// The library's context menu and the commands that manage the library
// itself: attaching, deleting and removing dumps and recordings, the
// annotation commands and the clean-up of duplicates and missing files.
//
// The menu follows the current item, not the one under the pointer; every
// entry carries its command string as the action's data and lands in
// slot_popup.  Commands that rebuild the tree do so last, and commands that
// delete an item use only the folder taken before the deletion.
#include "dumplibrary.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QSet>

#include "atranslation.h"
#include "axobject.h"
#include "prompt.h"

namespace {

QString tr8(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

// One menu entry; a null text stands for a separator.
struct MenuRow
{
    const char *text;
    const char *command;
};

const MenuRow dumpMenu[] = {
    {"Подключить", "attach"},
    {"Удалить", "delete"},
    {"Удалить навсегда", "remove"},
    {nullptr, nullptr},
    {"Разобрать", "parce"},
    {nullptr, nullptr},
    {"Клонировать", "rip"},
    {"Сжать", "pack"},
    {"Проверить целостность", "verify"},
    {nullptr, nullptr},
    {"Редактировать аннотацию", "anno"},
    {"Удалить аннотацию", "anno-del"},
};

const MenuRow slotMenu[] = {
    {"Отключить", "detach"},
    {"Проверить оригинальные сигнатуры", "verify"},
    {nullptr, nullptr},
    {"Создать список совместимости", "complist"},
    {nullptr, nullptr},
    {"Удалить дубликаты", "rem-doubles"},
    {"Удалить дубликаты насовсем", "rem-doubles-files"},
    {nullptr, nullptr},
    {"Убрать ненайденные дампы", "unexist-del"},
};

const MenuRow fileMenu[] = {
    {"Экспортировать", "export"},
};

const MenuRow recordMenu[] = {
    {"Удалить", "delete"},
    {"Удалить навсегда", "remove"},
};

// The attribute's text, empty when absent (never adds it).
QString attributeText(const AXObject *node, const char *name)
{
    const int32_t i = node->attributes.indexOf(AString(name));
    return i < 0 ? QString() : node->attributes.valueAt(i).toString().toQString();
}

} // namespace

// ---- the menu ---------------------------------------------------------------

void dumpLibrary::contextMenuEvent(QContextMenuEvent *event)
{
    popupMenu->clear();
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;

    const MenuRow *rows = nullptr;
    size_t count = 0;
    switch (itemKind(item)) {
    case dumpItem:
        rows = dumpMenu;
        count = sizeof dumpMenu / sizeof *dumpMenu;
        break;
    case slotItem:
        rows = slotMenu;
        count = sizeof slotMenu / sizeof *slotMenu;
        break;
    case fileItem:
        rows = fileMenu;
        count = sizeof fileMenu / sizeof *fileMenu;
        break;
    case recordItem:
        rows = recordMenu;
        count = sizeof recordMenu / sizeof *recordMenu;
        break;
    default:
        return;
    }

    for (size_t i = 0; i < count; ++i) {
        if (!rows[i].text) {
            popupMenu->addSeparator();
            continue;
        }
        QAction *action = popupMenu->addAction(tr8(rows[i].text), this, &dumpLibrary::slot_popup);
        action->setData(QString::fromUtf8(rows[i].command));
    }
    popupMenu->popup(event->globalPos());
    event->accept();
}

// ---- dispatch -----------------------------------------------------------------

void dumpLibrary::slot_popup()
{
    QTreeWidgetItem *item = currentItem();
    QAction *action = qobject_cast<QAction *>(sender());
    if (!item || !action)
        return;
    const QString command = action->data().toString();
    // Whatever the command changed in the library is stored soon after.
    struct Told
    {
        dumpLibrary *lib;
        ~Told() { emit lib->configChanged(); }
    } told{this};

    switch (itemKind(item)) {
    case slotItem: {
        if (command == "verify") {
            verifyFolder(item);
        } else if (command == "detach") {
            itemNode(item)->setAttribute(AString("attach"), AString());
            fillDumpItem(QString(), true);
        } else if (command == "complist") {
            makeHtml(item);
        } else if (command == "precomp") {
            precompFolder(item);
        } else if (command == "rem-doubles") {
            removeDuplicates(item, false);
        } else if (command == "rem-doubles-files") {
            if (prompt::question(nullptr, tr8("Удаление дубликатов"),
                                 tr8("Вы действительно хотите удалить файл с компьютера?")))
                removeDuplicates(item, true);
        } else if (command == "unexist-del") {
            removeMissingDumps(item);
        }
        break;
    }
    case fileItem:
        exportEntry(item);
        break;
    case recordItem: {
        const QString path = itemKey(item);
        const AString record = "Rec<path=\"" + AXObject::escape(AString(path)) + "\">";
        if (command == "delete") {
            recordsNode()->remove(record);
            delete item;
        } else if (command == "remove") {
            if (!prompt::question(nullptr, tr8("Удаление: ") + path,
                                  tr8("Вы действительно хотите удалить файл с компьютера?")))
                break;
            recordsNode()->remove(record);
            QFile::remove(path);
            delete item;
        }
        break;
    }
    case dumpItem: {
        QTreeWidgetItem *folder = item->parent();
        const int slot = folder ? itemKey(folder).toInt() : -1;
        if (!folder || itemKind(folder) != slotItem || slot < 0 || slot >= mediaSlots.length())
            break;
        const QString path = itemKey(item);
        const QString slotName = mediaSlots.at(slot).name.toQString();

        if (command == "anno-del") {
            if (!prompt::question(nullptr, tr8("Удаление"),
                                  tr8("Вы действительно хотите удалить аннотацию?")))
                break;
            if (AXObject *node = findDumpNode(slot, path))
                QFile::remove(annotationPath(node, slotName));
        } else if (command == "anno") {
            annotate(item, QImage());
        } else if (command == "attach") {
            itemNode(folder)->setAttribute(AString("attach"), AString(path));
            fillDumpItem(QString(), true);
        } else if (command == "delete") {
            slotNode(slot)->remove(dumpSelector(path));
            delete item;
            fillDumpItem(QString(), true);
            markDuplicates(folder);
        } else if (command == "remove") {
            if (!prompt::question(nullptr, tr8("Удаление: ") + path,
                                  tr8("Вы действительно хотите удалить файл с компьютера?")))
                break;
            slotNode(slot)->remove(dumpSelector(path));
            QFile::remove(path);
            delete item;
            fillDumpItem(QString(), true);
            markDuplicates(folder);
        } else if (command == "parce") {
            parceDump(item);
        } else if (command == "precomp") {
            precompDump(item);
        } else if (command == "rip") {
            ripDump(item);
        } else if (command == "pack") {
            packDump(item);
        } else if (command == "verify") {
            verifyDump(item);
        }
        break;
    }
    default:
        break;
    }
}

// ---- clean-up -------------------------------------------------------------------

void dumpLibrary::removeDuplicates(QTreeWidgetItem *folder, bool deleteFiles)
{
    if (!folder)
        return;
    const int slot = itemKey(folder).toInt();
    // NVRAM files carry no signature: none of them is a copy of another.
    const bool nvram = slot >= 0 && slot < mediaSlots.length()
        && mediaSlots.at(slot).kind == MediaSlotInfo::Nvram;
    if (!nvram) {
        // Signature -> the kept dump's node and its file's canonical path.
        QHash<QString, QPair<AXObject *, QString>> kept;
        QSet<AXObject *> doomed;
        QStringList files;
        for (int i = 0; i < folder->childCount(); ++i) {
            QTreeWidgetItem *child = folder->child(i);
            if (itemKind(child) != dumpItem)
                continue; // the search line
            AXObject *node = itemNode(child);
            const QString size = attributeText(node, "size");
            const QString md5 = attributeText(node, "md5");
            const QString sh1 = attributeText(node, "sh1");
            // A dump still being signed has no identity yet.
            if (size.isEmpty() || md5.isEmpty() || sh1.isEmpty() || size == "0")
                continue;
            const QString identity = size + ' ' + md5 + ' ' + sh1;
            const QString path = itemKey(child);
            const QString canonical = QFileInfo(path).canonicalFilePath();
            auto first = kept.constFind(identity);
            if (first == kept.constEnd()) {
                kept.insert(identity, qMakePair(node, canonical));
                continue;
            }
            // Two items of one node (a path listed twice) share it: keep it.
            if (node != first->first)
                doomed.insert(node);
            // Removing the kept dump's own file under another spelling (a
            // linked folder) would lose it; a link to it goes, being only a
            // name.  The last copy stays when the kept dump's file is gone.
            if (deleteFiles && !canonical.isEmpty() && !first->second.isEmpty()
                && (canonical != first->second || QFileInfo(path).isSymLink()))
                files.append(path);
        }
        for (AXObject *node : doomed)
            delete node;
        for (const QString &file : files)
            QFile::remove(file);
    }
    refresh();
}

void dumpLibrary::removeMissingDumps(QTreeWidgetItem *folder)
{
    if (!folder)
        return;
    QSet<AXObject *> doomed;
    for (int i = 0; i < folder->childCount(); ++i) {
        QTreeWidgetItem *child = folder->child(i);
        if (itemKind(child) != dumpItem)
            continue; // the search line
        if (!QFileInfo::exists(itemKey(child)))
            doomed.insert(itemNode(child));
    }
    for (AXObject *node : doomed)
        delete node;
    refresh();
}
