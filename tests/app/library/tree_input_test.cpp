// Mouse and keyboard on the library tree: the double click by item kind,
// Delete over a mixed selection, Copy of the selected dumps.
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "commands_rig.h"
#include "savestation.h"

namespace {

// A machine of one RAM block, enough for a station to save.
class TinyMachine : public Platform
{
public:
    // One 16-byte RAM block is all a saveStation needs to record and restore a state.
    TinyMachine() : Platform(AString("SMS")) { addBlock("RAM", ram, sizeof ram, "8@h"); }
    uint8_t ram[16] = {};
};

// Fixture: an SMS library shown with two listed cartridges, gameA attached in slot 0, a "game"
// stack of four states, a "second" stack of one state, and one recording. The tree is fully
// expanded so every item tested exists.
class TreeInputTest : public cmdrig::LibraryTest
{
protected:
    void SetUp() override
    {
        cmdrig::LibraryTest::SetUp();
        show("SMS");
        gameA = writeFile("game.sms", cmdrig::romBytes(1));
        gameB = writeFile("other.sms", cmdrig::romBytes(2));
        listDump(0, gameA);
        listDump(0, gameB);
        // The attach attribute marks gameA as the dump attached in slot 0, which is how
        // double-click tests read the attachment back.
        slotNode(0)->setAttribute(AString("attach"), AVariant(AString(gameA)));
        // Four states in the game's stack and a second stack beside it.
        {
            saveStation station(AString(stackPath("game")), AString("SMS"));
            TinyMachine machine;
            for (int i = 0; i < 4; ++i) {
                // Each state stores its save index in RAM byte 0, so a later Load shows which
                // state survived a delete.
                machine.ram[0] = uint8_t(i);
                ASSERT_TRUE(station.Save(&machine, ATHash<AString, dumpSignature>(), nullptr, 0));
            }
        }
        {
            saveStation station(AString(stackPath("second")), AString("SMS"));
            TinyMachine machine;
            ASSERT_TRUE(station.Save(&machine, ATHash<AString, dumpSignature>(), nullptr, 0));
        }
        recording = writeFile("SMS/run.recplay", std::string(64, '\0'));
        // The Rec node's name embeds the escaped path as its key, and the path is also set as an
        // attribute.
        tree->recordsNode()->node(AString("Rec<path=\"") + AXObject::escape(AString(recording)) + AString("\">"))
            ->setAttribute(AString("path"), AVariant(AString(recording)));
        tree->gameName = AString("game");   // as after preparing its media
        tree->refresh();
        tree->expandAll();
    }

    QString stackPath(const char *game) const
    {
        // Stacks live under the work folder in SMS/Machine-Save-States as "<game>.states".
        return work + QStringLiteral("/SMS/Machine-Save-States/") + QLatin1String(game) + QStringLiteral(".states");
    }

    // Searches only the direct children of one top item and returns the first of the given kind; a
    // null key matches any key.
    QTreeWidgetItem *childOf(int topKind, int kind, const QString &key = QString())
    {
        QTreeWidgetItem *top = topItem(topKind);
        for (int i = 0; top && i < top->childCount(); ++i)
            if (dumpLibrary::itemKind(top->child(i)) == kind &&
                (key.isNull() || dumpLibrary::itemKey(top->child(i)) == key))
                return top->child(i);
        return nullptr;
    }
    QTreeWidgetItem *state(int index)
    {
        // State items are keyed by their index in decimal, e.g. "3" for the fourth state.
        return childOf(dumpLibrary::savesItem, dumpLibrary::stateItem, QString::number(index));
    }

    // A double click that lands on empty space: the action follows the
    // current item, not the pointer.
    void doubleClick(QTreeWidgetItem *current)
    {
        tree->setCurrentItem(current);
        // The point sits 2 px inside the viewport's bottom-left corner.
        QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(2, tree->viewport()->height() - 2),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &press);
    }

    void press(const QKeySequence &keys)
    {
        // The first key of the sequence packs key and modifiers into one value, so masking splits
        // them. The event goes to the tree itself rather than its viewport.
        QKeyEvent event(QEvent::KeyPress, keys[0] & ~Qt::KeyboardModifierMask,
                        Qt::KeyboardModifiers(keys[0] & Qt::KeyboardModifierMask));
        QApplication::sendEvent(tree.get(), &event);
    }

    // Any earlier selection is cleared first, so only the listed items end up selected; an empty
    // list leaves nothing selected.
    void select(const QList<QTreeWidgetItem *> &items)
    {
        tree->clearSelection();
        for (QTreeWidgetItem *item : items) {
            ASSERT_NE(item, nullptr);
            item->setSelected(true);
        }
    }

    QString gameA, gameB, recording;
};

// Only slot folders and the saves item flip their expansion; the recordings item stays as it was.
TEST_F(TreeInputTest, DoubleClickTogglesOnlySlotAndSavesFolders)
{
    struct Case { const char *what; QTreeWidgetItem *item; bool toggles; };
    const Case cases[] = {
        {"slot folder", folder(0), true},
        {"saves", topItem(dumpLibrary::savesItem), true},
        {"recordings", topItem(dumpLibrary::recordsItem), false},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.item, nullptr) << c.what;
        const bool before = c.item->isExpanded();
        doubleClick(c.item);
        EXPECT_EQ(c.item->isExpanded(), c.toggles ? !before : before) << c.what;
    }
}

TEST_F(TreeInputTest, DoubleClickOnADumpAttachesItAndReopensTheStack)
{
    // Also when it is attached already: attached again, the stack reopened.
    for (const QString &path : {gameB, gameA, gameA}) {
        // Dropping the station before each click means a non-null station afterwards proves the
        // click reopened it; the third pass clicks the already attached gameA.
        delete tree->station;
        tree->station = nullptr;
        doubleClick(dumpItem(0, path));
        EXPECT_EQ(slotNode(0)->attribute(AString("attach")).toString().toQString(), path);
        ASSERT_NE(tree->station, nullptr);
        if (path == gameA) {
            // gameA's stack is the "game" stack holding the four states saved in SetUp.
            EXPECT_EQ(tree->station->count(), 4);
            EXPECT_NE(state(3), nullptr);
        }
    }
}

TEST_F(TreeInputTest, DoubleClickLoadsStatesOpensStacksPlaysRecordings)
{
    QSignalSpy loads(tree.get(), &dumpLibrary::signal_ForLoadState);
    QSignalSpy plays(tree.get(), &dumpLibrary::signal_videoSetup);

    // The load signal carries the state's index, so state 2 must emit 2.
    doubleClick(state(2));
    ASSERT_EQ(loads.count(), 1);
    EXPECT_EQ(loads.at(0).at(0).toInt(), 2);

    doubleClick(childOf(dumpLibrary::recordsItem, dumpLibrary::recordItem));
    ASSERT_EQ(plays.count(), 1);
    EXPECT_EQ(plays.at(0).at(0).toString(), recording);

    // Opening the second stack must still list the game stack, and must emit no load or play
    // signal.
    doubleClick(childOf(dumpLibrary::savesItem, dumpLibrary::stackItem, QStringLiteral("second.states")));
    ASSERT_NE(tree->station, nullptr);
    EXPECT_EQ(tree->station->count(), 1);
    EXPECT_NE(childOf(dumpLibrary::savesItem, dumpLibrary::stackItem, QStringLiteral("game.states")), nullptr);
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(plays.count(), 1);
}

TEST_F(TreeInputTest, DeleteRemovesNodesAndStatesThenRebuildsOnce)
{
    // A mixed selection of two dumps, a recording and three states; the whole delete must reset
    // the model exactly once.
    select({dumpItem(0, gameA), dumpItem(0, gameB), childOf(dumpLibrary::recordsItem, dumpLibrary::recordItem),
            state(0), state(1), state(3)});
    QSignalSpy rebuilds(tree->model(), &QAbstractItemModel::modelReset);
    press(QKeySequence(QKeySequence::Delete));

    EXPECT_TRUE(nodePaths(0).isEmpty());
    EXPECT_EQ(tree->recordsNode()->childrenNamed(AString("Rec")).length(), 0);
    EXPECT_EQ(rebuilds.count(), 1);
    // The one state left is the third saved (RAM byte 2); files stay.
    saveStation left(AString(stackPath("game")), AString("SMS"));
    ASSERT_EQ(left.count(), 1);
    TinyMachine machine;
    ASSERT_TRUE(left.Load(&machine, 0));
    // States 0, 1 and 3 were removed, so the survivor holds RAM byte 2.
    EXPECT_EQ(machine.ram[0], 2);
    EXPECT_TRUE(QFileInfo::exists(gameA));
    EXPECT_TRUE(QFileInfo::exists(recording));
}

TEST_F(TreeInputTest, DeleteWithOnlyFoldersChangesNoConfiguration)
{
    // A folder is current but nothing is selected. The tree still rebuilds once, while both dumps,
    // the recording and all four states remain.
    tree->setCurrentItem(folder(0));
    select({});
    QSignalSpy rebuilds(tree->model(), &QAbstractItemModel::modelReset);
    press(QKeySequence(QKeySequence::Delete));
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_EQ(nodePaths(0).size(), 2);
    EXPECT_EQ(tree->recordsNode()->childrenNamed(AString("Rec")).length(), 1);
    EXPECT_EQ(saveStation(AString(stackPath("game")), AString("SMS")).count(), 4);
}

TEST_F(TreeInputTest, CopyListsTheSelectedDumps)
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("untouched"));
    // A state and a recording alone put nothing on the clipboard, so the earlier text remains.
    select({state(0), childOf(dumpLibrary::recordsItem, dumpLibrary::recordItem)});
    press(QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(clipboard->text(), QStringLiteral("untouched"));

    QTreeWidgetItem *a = dumpItem(0, gameA);
    QTreeWidgetItem *b = dumpItem(0, gameB);
    select({a, b, state(1)});
    press(QKeySequence(QKeySequence::Copy));
    const QStringList lines = clipboard->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << clipboard->text().toStdString();
    // Each dump line ends in a newline, so two lines split into three parts with an empty last
    // one.
    EXPECT_TRUE(lines.at(2).isEmpty());
    QStringList expected;
    for (QTreeWidgetItem *item : {a, b}) {
        AXObject *node = tree->findDumpNode(0, dumpLibrary::itemKey(item));
        ASSERT_NE(node, nullptr);
        // Each line is the item key, " ~~~ ", then the status tip, which must contain the node's
        // md5; states in the selection add nothing.
        expected << dumpLibrary::itemKey(item) + QStringLiteral(" ~~~ ") + item->statusTip(0);
        EXPECT_TRUE(item->statusTip(0).contains(node->attribute(AString("md5")).toString().toQString()));
    }
    QStringList got = lines.mid(0, 2);
    // Both lists are sorted, because the order of the copied lines is not fixed by the test.
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
}

} // namespace
