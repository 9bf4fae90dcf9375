// The device state tree over real chips and over a small fake device: items,
// paths, refresh, double clicks, saved state and the picture.
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "aclock.h"
#include "atranslation.h"
#include "axobject.h"
#include "cpu_arm.h"
#include "cpu_z80.h"
#include "ddl_capture.h"
#include "debug_tree.h"
#include "fake_frontend.h"
#include "golden.h"
#include "platform.h"
#include "vdlp_tms99xxa.h"

namespace {

// Column 0 under UserRole holds an item's path: the device name, or "Device@Block" for blocks and
// the elements below them.
constexpr int kPath = Qt::UserRole;

// A device whose blocks a test controls.
class FakeDevice : public Device
{
public:
    FakeDevice(const AString &name, Device *parent) : Device(name, parent)
    {
        // Each byte is set to k truncated to 8 bits, so byte 256 reads 0 again. Every one of the
        // 500 bytes is distinct from its neighbours, which lets the test locate each element's
        // fields.
        std::memset(toc, 0, sizeof toc);
        for (int k = 0; k < 500; ++k)
            toc[k] = uint8_t(k);
        // Each element has five 8-bit fields: C and T in hex, M, S and F unsigned. The checks
        // below expect 100 elements of five bytes each, covering all 500 bytes.
        addBlock(AString("TOC"), toc, sizeof toc, AString("C T 8@h;M S F 8@u"), 0, 100);
        // Raw gets an empty spec and loses its "type" property, so it shows as a childless leaf
        // whose double click emits "Drive@Raw".
        addBlock(AString("Raw"), raw, sizeof raw, AString()).properties.remove(AString("type"));
        // A shows 0x5A in hex as "#5a" and B shows 7 in decimal as "7".
        addBlock(AString("Regs"), regs, sizeof regs, AString("A 8@h;B 8@u"));
    }
    // Removes the block from the map directly, so a later updateValues sees it gone after
    // setDevice already built its items.
    void dropBlock(const char *name) { blockMap.remove(AString(name)); }

    uint8_t toc[500];
    uint8_t raw[16] = {};
    uint8_t regs[2] = {0x5A, 7};
};

// Writes made through the returned pointer change what the next updateValues shows. An unknown
// name gives null.
uint8_t *blockData(Device *dev, const char *name)
{
    const ATHash<AString, deviceBlock> &blocks = dev->blocks();
    const int i = blocks.indexOf(AString(name));
    return i < 0 ? nullptr : blocks.valueAt(i).data;
}

QStringList texts(QTreeWidgetItem *parent, int column)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(column);
    return out;
}

QTreeWidgetItem *childNamed(QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    return nullptr;
}

// Members are built in declaration order, so host exists before root, and root before the chips
// that take &root as parent.
struct ChipRig
{
    FakeFrontend host;
    Platform root{AString("Machine")};
    cpuZ80 *z80 = new cpuZ80(AString("Z80"), &root, 0);
    cpuARM *arm = new cpuARM(AString("ARM"), &root);
    vdlpTMS99XXA *vdp = new vdlpTMS99XXA(AString("VDP"), &root, 0, 0);
};

void doubleClick(DebugTree &tree, QTreeWidgetItem *item)
{
    // Scrolled into view first: visualItemRect of an item off screen is empty, and the click would
    // miss.
    tree.scrollToItem(item);
    tree.setCurrentItem(item);
    const QPoint at = tree.visualItemRect(item).center();
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

TEST(DebugTree, ConstructionLook)
{
    AXObject config(AString("Debug"));
    DebugTree tree(&config);
    EXPECT_EQ(tree.columnCount(), 2);
    EXPECT_EQ(tree.font().family(), "Courier");
    EXPECT_EQ(tree.font().pointSize(), 9);
    EXPECT_EQ(tree.font().weight(), 75);
    EXPECT_EQ(tree.iconSize(), QSize(32, 24));
    EXPECT_FALSE(tree.expandsOnDoubleClick());
    EXPECT_TRUE(tree.testAttribute(Qt::WA_MouseTracking));
    EXPECT_EQ(tree.headerItem()->text(0), translate(AString("Имя")).toQString());
    EXPECT_EQ(tree.headerItem()->text(1), translate(AString("Значение")).toQString());
    // "colw" absent: Qt's default stays and reading it added nothing.
    EXPECT_FALSE(config.attributes.contains(AString("colw")));
    const int defaultWidth = tree.columnWidth(0);
    tree.saveColumnWidths();
    EXPECT_EQ(config.attribute(AString("colw")).toInt(), defaultWidth);
    EXPECT_EQ(config.attribute(AString("colw")).type, int(AVariant::Int));
    // Stored as a 64-bit value, yet a second tree built from the same config still applies 217.
    config.setAttribute(AString("colw"), AVariant(int64_t(217)));
    DebugTree second(&config);
    EXPECT_EQ(second.columnWidth(0), 217);
    // Nothing shown: refreshing, saving and restoring do nothing.
    second.updateValues();
    second.saveExpanded();
    second.restoreExpanded();
    EXPECT_EQ(config.find(AString("nodes")), nullptr);
    EXPECT_EQ(second.topLevelItemCount(), 0);
}

TEST(DebugTree, RealChips)
{
    ChipRig rig;
    AXObject config(AString("Debug"));
    DebugTree tree(&config);
    // Collects any messages raised while setDevice reads the chips' block specs. None are
    // expected, and any that appear are printed on failure.
    DdlCapture capture;
    tree.setDevice(&rig.root);
    EXPECT_TRUE(capture.lines.isEmpty()) << capture.lines.join('\n').toStdString();

    QTreeWidgetItem *top = tree.invisibleRootItem();
    // Three chips plus the platform's own TickCounter. Its path starts with "@" because no device
    // name precedes it, and it has no children.
    ASSERT_EQ(top->childCount(), 4);
    EXPECT_EQ(texts(top, 0), QStringList({"Z80", "ARM", "VDP", "TickCounter"}));
    EXPECT_EQ(top->child(0)->data(0, kPath).toString(), "Z80");
    EXPECT_EQ(top->child(3)->data(0, kPath).toString(), "@TickCounter");
    EXPECT_EQ(top->child(3)->childCount(), 0);

    uint8_t *gpr = blockData(rig.z80, "GPR");
    // The register pair is little-endian: bytes 0x34, 0x12 give BC #1234 with B=#12 and C=#34. The
    // value text joins its parts with " .. " and "|", while the tooltip splits them over lines.
    gpr[0] = 0x34;
    gpr[1] = 0x12;
    rig.arm->cpsr = 0x600000D3;
    rig.root.tickCounter = 123456;
    tree.updateValues();

    QTreeWidgetItem *bc = childNamed(childNamed(top->child(0), "GPR"), "BC");
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->text(1), "#1234 .. B=#12|C=#34");
    EXPECT_EQ(bc->data(1, Qt::ToolTipRole).toString(), "#1234\n\nB=#12\nC=#34");
    // UserRole holds the entry's own spec, UserRole+1 its sub-field spec and UserRole+2 its offset
    // in the block: 0 for BC, 12 for SP. SP has no sub-fields, so it has no tooltip.
    EXPECT_EQ(bc->data(1, Qt::UserRole).toString(), "16@h");
    EXPECT_EQ(bc->data(1, Qt::UserRole + 1).toString(), "/B 8@h,C 8@h");
    EXPECT_EQ(bc->data(1, Qt::UserRole + 2).toInt(), 0);
    EXPECT_FALSE(bc->data(0, kPath).isValid());
    QTreeWidgetItem *sp = childNamed(childNamed(top->child(0), "GPR"), "SP");
    EXPECT_EQ(sp->data(1, Qt::UserRole + 2).toInt(), 12);
    EXPECT_FALSE(sp->data(1, Qt::UserRole + 1).isValid());
    EXPECT_FALSE(sp->data(1, Qt::ToolTipRole).isValid());

    QTreeWidgetItem *cpsr = childNamed(top->child(1), "CPSR");
    ASSERT_NE(cpsr, nullptr);
    EXPECT_EQ(cpsr->childCount(), 0); // the unnamed declaration sits on the block item
    EXPECT_EQ(cpsr->data(0, kPath).toString(), "ARM@CPSR");
    EXPECT_EQ(cpsr->text(1), "_|Z|C|_|~|I|F|~|M=SVC");
    // 123456 is 0x1e240, printed as eight hex digits.
    EXPECT_EQ(top->child(3)->text(1), "#0001e240");

    // The untyped VRAM block is a leaf whose double click emits its path.
    QTreeWidgetItem *vram = childNamed(top->child(2), "VRAM");
    ASSERT_NE(vram, nullptr);
    EXPECT_EQ(vram->childCount(), 0);
    EXPECT_FALSE(vram->data(1, Qt::UserRole).isValid());
    tree.resize(500, 700);
    tree.show();
    QSignalSpy spy(&tree, &DebugTree::applayView);
    top->child(2)->setExpanded(true);
    doubleClick(tree, vram);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "VDP@VRAM");
    // No expand on double click.
    spy.clear();
    QTreeWidgetItem *z80 = top->child(0);
    // expandsOnDoubleClick is off, so the collapsed device stays collapsed while its name is
    // emitted.
    z80->setExpanded(false);
    doubleClick(tree, z80);
    EXPECT_FALSE(z80->isExpanded());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "Z80");
    // Detaches the tree from the device before rig is destroyed; the tree is left empty.
    tree.setDevice(nullptr);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST(DebugTree, FakeDeviceItemsAndDoubleClicks)
{
    FakeFrontend host;
    Platform root(AString("Machine"));
    auto *dev = new FakeDevice(AString("Drive"), &root);
    AXObject config(AString("Debug"));
    DebugTree tree(&config);
    tree.setDevice(&root);
    QTreeWidgetItem *drive = tree.topLevelItem(0);
    ASSERT_EQ(drive->text(0), "Drive");
    QTreeWidgetItem *toc = childNamed(drive, "TOC");
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(toc->data(0, kPath).toString(), "Drive@TOC");
    ASSERT_EQ(toc->childCount(), 100);
    for (int k = 1; k <= 100; ++k) {
        QTreeWidgetItem *el = toc->child(k - 1);
        EXPECT_EQ(el->text(0), QString("TOC[%1]").arg(k));
        EXPECT_EQ(el->data(0, kPath).toString(), "Drive@TOC");
        EXPECT_EQ(texts(el, 0), QStringList({"C", "T", "M", "S", "F"}));
        // For element k the first field is byte 5(k−1) and F is byte 5(k−1)+4, both truncated to 8
        // bits. For k = 1 that gives "#00" and "4"; for k = 52, 255 gives "#ff".
        EXPECT_EQ(el->child(0)->text(1), QString("#%1").arg(5 * (k - 1) & 0xFF, 2, 16, QChar('0')));
        EXPECT_EQ(el->child(4)->text(1), QString::number((5 * (k - 1) + 4) & 0xFF));
    }
    QTreeWidgetItem *regs = childNamed(drive, "Regs");
    EXPECT_EQ(texts(regs, 1), QStringList({"#5a", "7"}));

    tree.resize(500, 700);
    tree.show();
    QSignalSpy spy(&tree, &DebugTree::applayView);
    drive->setExpanded(true);
    toc->setExpanded(true);
    struct Click
    {
        QTreeWidgetItem *item;
        QString emitted; // empty: nothing
    };
    // Only device items and childless, untyped block items emit. Elements, entries and the
    // TickCounter, which has a spec, stay silent.
    const std::vector<Click> clicks = {
        {drive, "Drive"},
        {toc->child(0), ""},            // an element with children
        {toc->child(0)->child(0), ""},  // an entry: no path of its own
        {childNamed(drive, "Raw"), "Drive@Raw"},
        {tree.topLevelItem(1), ""},     // TickCounter carries a spec
    };
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.item->text(0).toStdString());
        spy.clear();
        // Expanded so the item is visible and can be clicked.
        if (c.item->parent())
            c.item->parent()->setExpanded(true);
        doubleClick(tree, c.item);
        if (c.emitted.isEmpty()) {
            EXPECT_EQ(spy.count(), 0);
        } else {
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(0).toString(), c.emitted);
        }
    }

    // A context menu shows nothing and changes nothing.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
    QApplication::sendEvent(tree.viewport(), &menu);
    EXPECT_EQ(tree.topLevelItemCount(), 2);

    // A block removed after setDevice is skipped; the rest still refreshes.
    dev->regs[0] = 0x11;
    dev->toc[0] = 0xEE;
    dev->dropBlock("TOC");
    tree.updateValues();
    EXPECT_EQ(toc->child(0)->child(0)->text(1), "#00");
    EXPECT_EQ(regs->child(0)->text(1), "#11");
    tree.setDevice(nullptr);
}

TEST(DebugTree, SaveAndRestoreExpanded)
{
    FakeFrontend host;
    Platform root(AString("Machine"));
    new FakeDevice(AString("Drive"), &root);
    AXObject config(AString("Debug"));
    DebugTree tree(&config);
    tree.setDevice(&root);
    QTreeWidgetItem *drive = tree.topLevelItem(0);
    QTreeWidgetItem *toc = childNamed(drive, "TOC");
    drive->setExpanded(true);
    toc->child(1)->setExpanded(true);
    // saveExpanded writes one "node" per item that has children, in pre-order, under
    // nodes/Platform-Machine. Raw, the entries and other childless items add none.
    tree.saveExpanded();

    AXObject *saved = config.find(AString("nodes/Platform-Machine"));
    ASSERT_NE(saved, nullptr);
    // Pre-order: Drive, TOC, TOC[1..100] (same path), Regs.
    ASSERT_EQ(saved->children.length(), 1 + 1 + 100 + 1);
    QStringList paths;
    QList<bool> exp;
    for (int i = 0; i < saved->children.length(); ++i) {
        AXObject *n = saved->children.at(i);
        EXPECT_EQ(n->name, AString("node"));
        paths << n->attribute(AString("path")).toString().toQString();
        exp << n->attribute(AString("exp")).toBool();
    }
    EXPECT_EQ(paths.mid(0, 4), QStringList({"Drive", "Drive@TOC", "Drive@TOC", "Drive@TOC"}));
    EXPECT_EQ(paths.last(), "Drive@Regs");
    // Drive is true and TOC false; TOC[1] is false and TOC[2], which is child(1), is true.
    EXPECT_EQ(exp.mid(0, 4), QList<bool>({true, false, false, true}));

    // A second save replaces the first (no stale nodes).
    tree.saveExpanded();
    EXPECT_EQ(saved->children.length(), 103);

    // Restoring: shared paths take the first saved state (the block item's).
    drive->setExpanded(false);
    toc->setExpanded(true);
    tree.restoreExpanded();
    EXPECT_TRUE(drive->isExpanded());
    EXPECT_FALSE(toc->isExpanded());
    EXPECT_FALSE(toc->child(1)->isExpanded());

    // An item never saved gets a node with an empty "exp" and is collapsed.
    saved->clear(false);
    drive->setExpanded(true);
    tree.restoreExpanded();
    EXPECT_FALSE(drive->isExpanded());
    AXObject *created = saved->find(AString("node<path=\"Drive\">"));
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->attribute(AString("exp")).isNone());
    tree.setDevice(nullptr);
}

TEST(DebugTree, Picture)
{
    ChipRig rig;
    AXObject config(AString("Debug"));
    DebugTree tree(&config);
    tree.setDevice(&rig.root);
    uint8_t *gpr = blockData(rig.z80, "GPR");
    gpr[0] = 0x34;
    gpr[1] = 0x12;
    rig.arm->cpsr = 0x600000D3;
    tree.updateValues();
    // A fixed column width and widget size keep the grab the same size on each run.
    tree.setColumnWidth(0, 140);
    tree.resize(460, 420);
    tree.topLevelItem(0)->setExpanded(true);
    childNamed(tree.topLevelItem(0), "GPR")->setExpanded(true);
    tree.topLevelItem(1)->setExpanded(true);
    tree.show();
    // With the focus, so the current item's frame is always drawn.
    QApplication::setActiveWindow(&tree);
    tree.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(tree.hasFocus());
    const QImage picture = tree.grab().toImage();
    EXPECT_TRUE(golden::matches(picture, "debug_tree", 0x3f572d9b35df82aeull));
    // Detaches the tree before rig's chips are destroyed.
    tree.setDevice(nullptr);
}

TEST(TimeStampCounter, RisesAndNeverGoesBack)
{
    uint64_t last = readTimeStampCounter();
    // A thousand back-to-back reads must never decrease.
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = readTimeStampCounter();
        EXPECT_GE(now, last);
        last = now;
    }
    // After sleeping 1 ms the counter must have moved strictly past the last read.
    QThread::msleep(1);
    EXPECT_GT(readTimeStampCounter(), last);
}
