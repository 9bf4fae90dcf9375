// The input page's widgets: the type box, the five row operations through
// real captures, drag re-marking and the poller's connection to the dialog.
#include "qfconfiginput.h"
#include "qfconfiginputdialog.h"
#include "qfrawinput.h"

#include "fake_frontend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace RawInput;

namespace {

// Builds a qfConfigInput over a qfRawInput fed by fake gamepad and mouse kits and drives its
// slots. The capture slots block while the capture dialog is open, so Page::run queues the answers
// with a zero single-shot that types keys or emits poller events into the open dialog and then
// closes it if it is still visible, which counts as a broken-off capture. Rows are read back as
// the list text "Type=codes", the TextRole data, the tooltip of element titles and the mark icon,
// and collectBindings gives the map from codes to positions.
ControlInfo buttonElement(const char *id)
{
    // A button element whose id and title are the same text.
    ControlInfo c;
    c.kind = ControlInfo::Button;
    c.id = id;
    c.title = id;
    return c;
}

// Two controller types of two buttons: "Pad" (size 2) and "Big" (size 3).
ATArray<ControllerInfo> twoButtonTypes()
{
    ATArray<ControllerInfo> list;
    for (auto t : {std::make_pair("Pad", 2), std::make_pair("Big", 3)}) {
        ControllerInfo c;
        c.id = t.first;
        c.title = t.first;
        // size is what each row of this type counts against the platform budget when marks are
        // set.
        c.size = t.second;
        c.elements.append(buttonElement("A"));
        c.elements.append(buttonElement("B"));
        list.append(c);
    }
    return list;
}

struct Page
{
    Page()
    {
        // The fake kits stand in for the device back ends; the page holds the poller, so poller is
        // declared first and destroyed after the page.
        poller = std::make_unique<qfRawInput>(std::make_unique<FakeGamepadKit>(),
                                              std::make_unique<FakeMouseKit>());
        page = std::make_unique<qfConfigInput>(poller.get());
    }
    // Runs the slot while the answers are fed into the open capture dialog.
    void run(void (qfConfigInput::*slot)(), std::function<void()> answers)
    {
        // The lambda runs inside the capture dialog's loop once the slot opens it; answers is
        // captured by value, so it outlives the caller's argument.
        QTimer::singleShot(0, [this, answers] {
            answers();
            if (page->captureDialog->isVisible())
                page->captureDialog->close(); // broken off
        });
        (page.get()->*slot)();
    }
    void keys(std::initializer_list<Qt::Key> list)
    {
        for (Qt::Key k : list)
            QTest::keyClick(page->captureDialog, k);
    }
    // TextRole holds only the codes, without the "Type=" prefix of the shown text.
    QString text(int row) const { return page->bindingList->item(row)->data(qfConfigInput::TextRole).toString(); }
    // A row counts as marked when it has any icon.
    bool marked(int row) const { return !page->bindingList->item(row)->icon().isNull(); }

    std::unique_ptr<qfRawInput> poller;
    std::unique_ptr<qfConfigInput> page;
};

TEST(InputPageWidgets, TypeBoxAndButtons)
{
    Page p;
    const PlatformInfo info = platformInfo3DO();
    p.page->setPlatform(info.controllerBudget, info.controllers, QStringLiteral("3DO"));
    // The 3DO descriptor gives five controller types, the first selected.
    ASSERT_EQ(p.page->typeBox->count(), 5);
    EXPECT_EQ(p.page->typeBox->currentIndex(), 0);
    EXPECT_EQ(p.page->typeBox->itemText(0), "Геймпад");
    EXPECT_EQ(p.page->typeBox->itemText(4), "Джойстик Flightstick Pro");
    QStringList captions;
    for (QPushButton *b : p.page->findChildren<QPushButton *>())
        captions << b->text();
    // The five row buttons are expected in this order.
    EXPECT_EQ(captions, (QStringList{"Создать", "Дополнить", "Переопределить", "Редактировать", "Удалить"}));
    EXPECT_EQ(p.page->hideCursorBox->text(), "Скрывать курсор в полноэкранном режиме");
    EXPECT_EQ(p.page->captureDialog->parent(), p.page.get());
    // A zero budget with no types empties the type box.
    p.page->setPlatform(0, ATArray<ControllerInfo>(), QStringLiteral("SMS"));
    EXPECT_EQ(p.page->typeBox->count(), 0);
}

TEST(InputPageWidgets, CreateCapturesARowOfTheChosenType)
{
    Page p;
    const PlatformInfo info = platformInfo3DO();
    p.page->setPlatform(info.controllerBudget, info.controllers, QStringLiteral("3DO"));
    // Five keys fill all five elements, so the capture completes; the tooltip lists the element
    // titles.
    p.page->typeBox->setCurrentIndex(3); // OrbAtak, five buttons
    p.run(&qfConfigInput::slot_Create, [&] { p.keys({Qt::Key_Up, Qt::Key_Down, Qt::Key_A, Qt::Key_B, Qt::Key_C}); });
    ASSERT_EQ(p.page->bindingList->count(), 1);
    QListWidgetItem *row = p.page->bindingList->item(0);
    EXPECT_EQ(row->text(), "OrbAtak=vk38,vk40,vk65,vk66,vk67");
    EXPECT_EQ(row->toolTip(), "Service,LeftCoin,LeftStart,RightCoin,RightStart");
    // A capture broken off adds nothing.
    p.run(&qfConfigInput::slot_Create, [&] { p.keys({Qt::Key_Up}); });
    EXPECT_EQ(p.page->bindingList->count(), 1);
}

TEST(InputPageWidgets, CreateWithoutTypesDoesNothing)
{
    Page p;
    p.page->setPlatform(0, ATArray<ControllerInfo>(), QStringLiteral("SMS"));
    bool opened = false;
    // If slot_Create opened the dialog, the lambda would see it visible.
    QTimer::singleShot(0, [&] {
        opened = p.page->captureDialog->isVisible();
        p.page->captureDialog->close();
    });
    p.page->slot_Create();
    // Runs the queued lambda even though the slot returned without entering an event loop.
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(p.page->bindingList->count(), 0);
}

TEST(InputPageWidgets, ExtendingAddsAlternativesPartByPart)
{
    const struct
    {
        const char *before;
        std::function<void(Page &)> answers;
        const char *after;
    } cases[] = {
        // The joystick button arrives through the poller's signal.
        {"vk38,vk40", [](Page &p) { p.keys({Qt::Key_Up}); p.poller->emitJoyPress(0, 1); }, "vk38,vk40|j0b1"},
        // Whole alternatives are compared: j0b1 is not part of j0b10.
        {"j0b10,vk38|j0b0", [](Page &p) { p.poller->emitJoyPress(0, 1); p.keys({Qt::Key_Up}); }, "j0b10|j0b1,vk38|j0b0"},
        // A part count changed by hand leaves the row.
        {"vk38", [](Page &p) { p.keys({Qt::Key_Up, Qt::Key_Down}); }, "vk38"},
        {"vk38,vk40,", [](Page &p) { p.keys({Qt::Key_Up, Qt::Key_Down}); }, "vk38,vk40,"},
        // A capture broken off changes nothing.
        {"vk38,vk40", [](Page &p) { p.keys({Qt::Key_A}); }, "vk38,vk40"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.before);
        Page p;
        // A budget of 10 keeps every row within capacity here.
        p.page->setPlatform(10, twoButtonTypes(), QStringLiteral("Test"));
        p.page->appendRow("Pad", k.before);
        p.page->bindingList->setCurrentRow(0);
        // Extending adds a code as a new "|" alternative to its part unless that exact alternative
        // is present: in the first case Up is vk38, already in part 0, so only part 1 gains j0b1.
        p.run(&qfConfigInput::slot_Extending, [&] { k.answers(p); });
        EXPECT_EQ(p.text(0), k.after);
        EXPECT_EQ(p.page->bindingList->item(0)->text(), QStringLiteral("Pad=") + k.after);
    }
}

TEST(InputPageWidgets, RedefineReplacesTheText)
{
    Page p;
    p.page->setPlatform(10, twoButtonTypes(), QStringLiteral("Test"));
    p.page->appendRow("Big", "vk1,vk2");
    p.page->bindingList->setCurrentRow(0);
    // Redefine replaces the whole text: Left and Right give vk37,vk39 and the tooltip becomes the
    // titles A,B.
    p.run(&qfConfigInput::slot_Redefine, [&] { p.keys({Qt::Key_Left, Qt::Key_Right}); });
    EXPECT_EQ(p.page->bindingList->item(0)->text(), "Big=vk37,vk39");
    EXPECT_EQ(p.page->bindingList->item(0)->toolTip(), "A,B");
    // One key of two breaks the capture off, so the text stays.
    p.run(&qfConfigInput::slot_Redefine, [&] { p.keys({Qt::Key_A}); });
    EXPECT_EQ(p.text(0), "vk37,vk39");
}

TEST(InputPageWidgets, RowsOfUnknownTypesOrNoCurrentRowOpenNothing)
{
    Page p;
    p.page->setPlatform(10, twoButtonTypes(), QStringLiteral("Test"));
    // "Ghost" names none of the platform's types.
    p.page->appendRow("Ghost", "vk1,vk2");
    int asked = 0;
    // Counts calls; Edit on these rows must not ask for text.
    p.page->askText = [&](const QString &, const QString &, QString *) { return ++asked, true; };
    // -1 means no current row, 0 is the Ghost row.
    for (int current : {-1, 0}) {
        p.page->bindingList->setCurrentRow(current);
        for (auto slot : {&qfConfigInput::slot_Extending, &qfConfigInput::slot_Redefine, &qfConfigInput::slot_Edit}) {
            bool opened = false;
            QTimer::singleShot(0, [&] {
                opened = p.page->captureDialog->isVisible();
                p.page->captureDialog->close();
            });
            (p.page.get()->*slot)();
            QCoreApplication::processEvents();
            EXPECT_FALSE(opened);
        }
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(p.text(0), "vk1,vk2");
}

TEST(InputPageWidgets, EditTypedText)
{
    const PlatformInfo info = platformInfo3DO();
    const struct
    {
        bool confirm;
        const char *typed;
        const char *after;
    } cases[] = {{true, "", "vk1,vk2"}, {false, "vk38", "vk1,vk2"}, {true, "vk38", "vk38"}};
    for (const auto &k : cases) {
        Page p;
        p.page->setPlatform(info.controllerBudget, info.controllers, QStringLiteral("3DO"));
        p.page->appendRow("Joy", "vk1,vk2");
        p.page->bindingList->setCurrentRow(0);
        QString title, label, initial;
        p.page->askText = [&](const QString &t, const QString &l, QString *text) {
            title = t;
            label = l;
            initial = *text;
            *text = k.typed;
            return k.confirm;
        };
        p.page->slot_Edit();
        EXPECT_EQ(title, "Редактировать Joy");
        EXPECT_EQ(label, "Скрипт:");
        EXPECT_EQ(initial, "vk1,vk2");
        EXPECT_EQ(p.text(0), k.after);
        EXPECT_EQ(p.page->bindingList->item(0)->text(), QStringLiteral("Joy=") + k.after);
    }
    // vk38 typed on an eleven-element row binds the first element only.
    Page p;
    p.page->setPlatform(info.controllerBudget, info.controllers, QStringLiteral("3DO"));
    p.page->appendRow("Joy", "vk1,vk2");
    p.page->bindingList->setCurrentRow(0);
    p.page->askText = [](const QString &, const QString &, QString *text) { return *text = "vk38", true; };
    p.page->slot_Edit();
    QMultiHash<QString, QString> map;
    FakeFrontend host;
    p.page->collectBindings(&map, &host.inputs);
    // Only one binding results: vk38 for the first element of row 0.
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.values("vk38"), QStringList{"0@0@0"});
}

TEST(InputPageWidgets, DraggingMovesMarksAndRenumbersTheRows)
{
    Page p;
    // Capacity 2: the "Pad" row (2) fits, the "Big" row after it crosses the
    // capacity and still takes part, a third row is marked.
    p.page->setPlatform(2, twoButtonTypes(), QStringLiteral("Test"));
    p.page->appendRow("Pad", "vk1,vk2");
    p.page->appendRow("Big", "vk3,vk4");
    p.page->appendRow("Pad", "vk5,vk6");
    p.page->updateMarks();
    EXPECT_FALSE(p.marked(0));
    EXPECT_FALSE(p.marked(1));
    EXPECT_TRUE(p.marked(2));

    // A drag moves the row and adds and removes a child of the list.
    QListWidgetItem *last = p.page->bindingList->takeItem(2);
    // The icon travels with the moved item, so row 0 is still marked before any re-marking.
    p.page->bindingList->insertItem(0, last);
    EXPECT_TRUE(p.marked(0));
    // Adding a child to the list re-marks the rows in their new order: Pad, Pad, Big, so only the
    // Big row is marked now.
    auto *dragChild = new QObject(p.page->bindingList);
    EXPECT_FALSE(p.marked(0));
    EXPECT_FALSE(p.marked(1));
    EXPECT_TRUE(p.marked(2));
    delete dragChild;

    QMultiHash<QString, QString> map;
    FakeFrontend host;
    p.page->collectBindings(&map, &host.inputs);
    // Rows are numbered in their new order, so vk5 is row 0 and vk1 row 1, while the marked Big
    // row yields no binding.
    EXPECT_EQ(map.values("vk5"), QStringList{"0@0@0"});
    EXPECT_EQ(map.values("vk1"), QStringList{"1@0@0"});
    EXPECT_TRUE(map.values("vk3").isEmpty());

    // Entering the list re-marks as well.
    p.page->bindingList->item(0)->setIcon(p.page->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    // Entering the list re-marks as well, clearing the icon planted on row 0.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(p.page->bindingList, &enter);
    EXPECT_FALSE(p.marked(0));
}

TEST(InputPageWidgets, DeleteRemovesTheCurrentRowOrOnlyReMarks)
{
    Page p;
    p.page->setPlatform(2, twoButtonTypes(), QStringLiteral("Test"));
    p.page->appendRow("Big", "vk3,vk4");
    p.page->appendRow("Pad", "vk1,vk2");
    p.page->appendRow("Pad", "vk5,vk6");
    // With no current row, slot_Delete removes nothing and only re-marks: the planted icon goes,
    // the third row is marked.
    p.page->bindingList->setCurrentRow(-1);
    p.page->bindingList->item(0)->setIcon(p.page->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    p.page->slot_Delete();
    ASSERT_EQ(p.page->bindingList->count(), 3);
    EXPECT_FALSE(p.marked(0));
    EXPECT_TRUE(p.marked(2));
    p.page->bindingList->setCurrentRow(0);
    // With row 0 current, the Big row is deleted and the two Pad rows are left unmarked.
    p.page->slot_Delete();
    ASSERT_EQ(p.page->bindingList->count(), 2);
    EXPECT_EQ(p.text(0), "vk1,vk2");
    EXPECT_FALSE(p.marked(1));
}

TEST(InputPageWidgets, OnlyJoystickPressAndMoveReachTheDialog)
{
    Page p;
    ATArray<ControllerInfo> types = twoButtonTypes();
    p.page->setPlatform(10, types, QStringLiteral("Test"));
    p.page->captureDialog->setController(types.at(0), QStringLiteral("Test"));
    p.page->captureDialog->show();
    // Neither a joystick release nor a raw mouse press reaches the dialog; its codes stay empty.
    p.poller->emitJoyRelease(0, 1);
    emit p.poller->rawMousePressEvent(0, 1);
    EXPECT_EQ(p.page->captureDialog->codes, "");
    // A joystick press is forwarded and recorded as j0b7.
    p.poller->emitJoyPress(0, 7);
    EXPECT_EQ(p.page->captureDialog->codes, "j0b7");
    p.page->captureDialog->close();
}

} // namespace
