#pragma once

// Rig of the library command tests: a library tree over a configuration of
// its own in a temporary working folder, dumps listed with the signature
// their adapter computes, the scripted prompt answering every box, and
// helpers that run a command the way the menu does (an action whose data is
// the command, sent to slot_popup with the item current).

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "axobject.h"
#include "dumpadapter.h"
#include "dumplibrary.h"
#include "platform.h"
#include "platform_3do.h"
#include "prompt.h"

namespace cmdrig {

inline MediaSlotInfo slotInfo(int kind, int flags, const char *name)
{
    MediaSlotInfo s;
    s.kind = kind;
    s.flags = flags;
    s.name = AString(name);
    return s;
}

inline ATArray<MediaSlotInfo> smsSlots()
{
    ATArray<MediaSlotInfo> l;
    l.append(slotInfo(MediaSlotInfo::Rom, 2, "CARTRIDGE"));
    return l;
}

inline ATArray<MediaSlotInfo> colecoSlots()
{
    ATArray<MediaSlotInfo> l;
    l.append(slotInfo(MediaSlotInfo::Rom, 0, "BIOS"));
    l.append(slotInfo(MediaSlotInfo::Rom, 3, "CARTRIDGE"));
    return l;
}

inline ATArray<MediaSlotInfo> slotsOf(const QString &platform)
{
    if (platform == "3DO")
        return platform3DO::mediaList();
    if (platform == "ColecoVision")
        return colecoSlots();
    return smsSlots();
}

// A cartridge image whose bytes depend on the seed.
inline std::string romBytes(int seed, size_t size = 32768)
{
    std::string s(size, '\0');
    uint32_t x = 0x9E3779B9u * uint32_t(seed + 1);
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = char(x >> 24);
    }
    return s;
}

class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(tmp.path()));
        work = QDir::currentPath();
        library = config.node(AString("Library"));
        tree.reset(new dumpLibrary(library));
    }

    void TearDown() override
    {
        tree.reset();
        QDir::setCurrent(oldCwd);
    }

    void show(const QString &platform)
    {
        tree->setPlatform(platform, slotsOf(platform));
    }

    QString writeFile(const QString &name, const std::string &bytes)
    {
        const QString path = QDir(work).absoluteFilePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The slot's configuration node of the current platform.
    AXObject *slotNode(int slot)
    {
        return library->node(AString("Platform-") + AString(tree->platformName) + "/"
                             + tree->mediaSlots.at(slot).name);
    }

    // Lists path in the slot with the signature its adapter computes (none
    // for NVRAM), without rebuilding.
    AXObject *listDump(int slot, QString path, bool signedDump = true)
    {
        AXObject *dump = slotNode(slot)->addChild(AString("Dump"));
        dump->setAttribute(AString("path"), AString(path));
        if (!signedDump || tree->mediaSlots.at(slot).kind == MediaSlotInfo::Nvram)
            return dump;
        dumpAdapter *a = tree->createAdapter(slot, path);
        EXPECT_NE(a, nullptr) << path.toStdString();
        if (!a)
            return dump;
        const dumpSignature s = a->computeSignature(true);
        delete a;
        dump->setAttribute(AString("size"), AVariant(s.size));
        dump->setAttribute(AString("fast-md5"), s.fastMd5.toHex());
        dump->setAttribute(AString("md5"), s.md5.toHex());
        dump->setAttribute(AString("sh1"), s.sha1.toHex());
        return dump;
    }

    QTreeWidgetItem *folder(int slot) { return tree->topLevelItem(slot); }

    // The dump item of path in the slot's folder, or null.
    QTreeWidgetItem *dumpItem(int slot, const QString &path)
    {
        QTreeWidgetItem *f = folder(slot);
        for (int i = 0; f && i < f->childCount(); ++i)
            if (dumpLibrary::itemKind(f->child(i)) == dumpLibrary::dumpItem
                && dumpLibrary::itemKey(f->child(i)) == path)
                return f->child(i);
        return nullptr;
    }

    QStringList dumpPaths(int slot)
    {
        QStringList out;
        QTreeWidgetItem *f = folder(slot);
        for (int i = 0; f && i < f->childCount(); ++i)
            if (dumpLibrary::itemKind(f->child(i)) == dumpLibrary::dumpItem)
                out << dumpLibrary::itemKey(f->child(i));
        return out;
    }

    QStringList nodePaths(int slot)
    {
        QStringList out;
        const AXObject::ChildList dumps = slotNode(slot)->childrenNamed(AString("Dump"));
        for (int32_t i = 0; i < dumps.length(); ++i)
            out << dumps.at(i)->attribute(AString("path")).toString().toQString();
        return out;
    }

    // The top-level item of a kind (saves, records), or null.
    QTreeWidgetItem *topItem(int kind)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (dumpLibrary::itemKind(tree->topLevelItem(i)) == kind)
                return tree->topLevelItem(i);
        return nullptr;
    }

    // Runs a command as the menu does.
    void run(QTreeWidgetItem *item, const QString &command)
    {
        ASSERT_NE(item, nullptr);
        tree->setCurrentItem(item);
        QAction action(nullptr);
        action.setData(command);
        QObject::connect(&action, &QAction::triggered, tree.get(), &dumpLibrary::slot_popup);
        action.trigger();
    }

    // A right click on the tree with item current (null: none); the menu is
    // hidden again once read.
    QList<QAction *> menuFor(QTreeWidgetItem *item, bool *accepted = nullptr)
    {
        tree->setCurrentItem(item);
        if (!item)
            tree->setCurrentItem(nullptr);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), QPoint(40, 40));
        event.setAccepted(false);
        QApplication::sendEvent(tree->viewport(), &event);
        if (accepted)
            *accepted = event.isAccepted();
        shown = tree->popupMenu->isVisible();
        QList<QAction *> actions = tree->popupMenu->actions();
        tree->popupMenu->hide();
        return actions;
    }

    // The configuration as text, to tell "nothing changed".
    QByteArray configText()
    {
        const QString f = QDir(tmp.path()).absoluteFilePath("snapshot.xml");
        library->save(AString(f));
        return readFile(f);
    }

    QTemporaryDir tmp;
    QString oldCwd;
    QString work;
    AXObject config{AString("root")};
    AXObject *library = nullptr;
    std::unique_ptr<dumpLibrary> tree;
    ScriptedPrompt prompt;
    bool shown = false;
};

} // namespace cmdrig
