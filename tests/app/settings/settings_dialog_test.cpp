// The settings dialog and its page list: loading on show, storing on close,
// the stored page and geometry, platform switches and the written file.
#include "qfconfiginput.h"
#include "qfconfiginputdialog.h"
#include "qfconfigvideo.h"
#include "qfsettings.h"
#include "toolscontaner.h"

#include "fake_frontend.h"

#include "axobject.h"
#include "skin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test builds a qfSettings over the Settings node of a fresh AXObject tree through Dialog,
// drives it by showing, closing, running exec() with a queued single-shot, or switching platform,
// and then reads the tree back: the "current" attribute, Window/Geometry, and
// Global/Platform-<name>/Input with its Device children and hide-cursor. Dialog keeps the tree
// across make(), so a second dialog over the same tree shows what the first one stored. exec()
// blocks, so modal runs put their actions in QTimer::singleShot(0, ...) lambdas that finish by
// closing or rejecting. One test covers ToolsContaner, the page list and stack, on its own.
struct Dialog
{
    Dialog() { make(); }
    void make()
    {
        // Only the dialog is replaced; root and settings stay, so the new dialog loads whatever
        // the old one stored.
        dialog = std::make_unique<qfSettings>(settings, nullptr);
    }
    void platform(const QString &name, const PlatformInfo &info)
    {
        dialog->setPlatform(name, info.controllerBudget, info.controllers, info.options);
    }
    AXObject *input(const char *platform)
    {
        // Builds the path Global/Platform-<platform>/Input; find gives null when nothing for that
        // platform exists in the tree.
        return settings->find(AString("Global/Platform-") + AString(platform) + AString("/Input"));
    }
    int storedRows(const char *platform)
    {
        AXObject *in = input(platform);
        // Gives zero both when the Input node is absent and when it has no Device children.
        return in ? in->childrenNamed(AString("Device")).length() : 0;
    }

    // Declared before settings, which is initialised from root.node(...) in member order.
    AXObject root{AString("Root")};
    AXObject *settings = root.node(AString("Settings"));
    // Declared last so it is destroyed first, before the tree that its settings pointer refers to.
    std::unique_ptr<qfSettings> dialog;
};

TEST(SettingsDialog, PageIconsAreTheSkinsTintedOnes)
{
    QTemporaryDir skin;
    QFile ini(skin.filePath(QStringLiteral("style.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The skin makes the standard colour pure magenta, so every fully opaque pixel of a tinted
    // icon must be ff00ff.
    ini.write("[colors]\nstd=ff00ff\n");
    ini.close();
    // The skin is loaded before the dialog exists, so the page icons made in its constructor take
    // the magenta tint.
    loadSkin(skin.path());
    Dialog d;
    // Switched to a path that does not exist once the dialog is built; the checks below show the
    // icons keep the tint they were made with.
    loadSkin(QStringLiteral("/nonexistent/skin"));
    QListWidget *list = d.dialog->pages->pageList;
    ASSERT_EQ(list->count(), 4);
    for (int i = 0; i < 4; ++i) {
        const QImage picture =
            list->item(i)->icon().pixmap(QSize(30, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0, other = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                // Semi-transparent edge pixels carry blended colour and are skipped; only pixels
                // with alpha 255 are judged.
                if (qAlpha(p) != 255)
                    continue;
                ++opaque;
                // Masking with 0xFFFFFF drops alpha, e.g. 0xFFFF00FF becomes 0xFF00FF and counts
                // as matching; any other colour adds one.
                other += (p & 0xFFFFFFu) != 0xFF00FFu;
            }
        // Requiring opaque pixels keeps an empty icon from passing the colour check trivially.
        EXPECT_GT(opaque, 0) << i;
        EXPECT_EQ(other, 0) << i;
    }
}

TEST(ToolsContaner, ItemsCarryTheirStackIndex)
{
    ToolsContaner pages;
    QWidget *a = new QWidget, *b = new QWidget, *c = new QWidget;
    EXPECT_EQ(pages.addPage(a, "A", QIcon()), 0);
    EXPECT_EQ(pages.currentRow(), 0);
    EXPECT_EQ(pages.addPage(b, "B", QIcon()), 1);
    EXPECT_EQ(pages.addPage(c, "C", QIcon()), 2);
    EXPECT_EQ(pages.currentRow(), 0);
    // addPage returns the stack index and stores it under Qt::UserRole on the item; only the first
    // add selects row 0.
    EXPECT_EQ(pages.pageList->item(2)->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(pages.pageList->item(1)->text(), "B");
    // An item may name any page of the stack.
    pages.pageList->item(2)->setData(Qt::UserRole, 1);
    // pageAt follows the index stored in the item, not the row number, so row 2 now yields page b.
    EXPECT_EQ(pages.pageAt(2), b);
    pages.setCurrentRow(2);
    EXPECT_EQ(pages.pageStack->currentWidget(), b);
    // An out-of-range row leaves no current row (-1) while the stack keeps showing its last page
    // b, and pageAt gives null.
    pages.setCurrentRow(9);
    EXPECT_EQ(pages.currentRow(), -1);
    EXPECT_EQ(pages.pageStack->currentWidget(), b);
    EXPECT_EQ(pages.pageAt(9), nullptr);
    QPointer<QWidget> kept(a), gone(b);
    // clear(false) empties list and stack but leaves the widgets alive, which QPointer kept
    // confirms; the test then deletes a itself.
    pages.clear(false);
    EXPECT_EQ(pages.pageList->count(), 0);
    EXPECT_EQ(pages.pageStack->count(), 0);
    EXPECT_TRUE(kept);
    delete a;
    pages.addPage(b, "B", QIcon());
    // clear(true) deletes the pages, so the guarded pointer to b becomes null.
    pages.clear(true);
    EXPECT_FALSE(gone);
    // c was removed by clear(false) and never added again, so the test still owns it.
    delete c;
}

TEST(SettingsDialog, Construction)
{
    Dialog d;
    EXPECT_EQ(d.dialog->windowTitle(), "Настройки");
    EXPECT_TRUE(d.dialog->isModal());
    QStringList titles;
    for (int i = 0; i < d.dialog->pages->pageList->count(); ++i)
        titles << d.dialog->pages->pageList->item(i)->text();
    // The four pages in order: input, video, audio, others.
    EXPECT_EQ(titles, (QStringList{"Ввод", "Видео", "Аудио", "Прочее"}));
    EXPECT_EQ(d.dialog->pages->pageAt(0), d.dialog->inputPage);
    // The input page is both the first item's page and the page shown right after construction.
    EXPECT_EQ(d.dialog->pages->pageStack->currentWidget(), d.dialog->inputPage);
}

TEST(SettingsDialog, FirstShowOnAnEmptyConfiguration)
{
    Dialog d;
    d.platform("3DO", platformInfo3DO());
    d.dialog->resize(1000, 450);
    d.dialog->show();
    EXPECT_EQ(d.dialog->pages->currentRow(), 0);
    EXPECT_EQ(d.dialog->pages->pageStack->currentWidget(), d.dialog->inputPage);
    // With no stored page, showing selects row 0 and writes current = 0 into the tree.
    EXPECT_EQ(d.settings->attribute(AString("current")).toInt(), 0);
    AXObject *geometry = d.settings->find(AString("Window/Geometry"));
    ASSERT_NE(geometry, nullptr);
    // The Geometry node exists after the show but has no value until a close stores one, so the
    // size from resize() stays as it was.
    EXPECT_TRUE(geometry->value.isNone());
    EXPECT_EQ(d.dialog->size(), QSize(1000, 450));
    EXPECT_EQ(d.dialog->inputPage->bindingList->count(), 0);
    EXPECT_FALSE(d.dialog->inputPage->hideCursorBox->isChecked());
    d.dialog->hide();
}

TEST(SettingsDialog, StoredPageThatNamesNoRow)
{
    Dialog d;
    d.platform("3DO", platformInfo3DO());
    // 7 names no row of the four pages.
    d.settings->setAttribute(AString("current"), AVariant(7));
    d.dialog->show();
    // The stored index goes to the page list unchanged, so no row is current while the stack keeps
    // the input page, and the close writes back -1 rather than 7.
    EXPECT_EQ(d.dialog->pages->currentRow(), -1);
    EXPECT_EQ(d.dialog->pages->pageStack->currentWidget(), d.dialog->inputPage);
    d.dialog->close();
    EXPECT_EQ(d.settings->attribute(AString("current")).toInt(), -1);
}

TEST(SettingsDialog, CloseStoresAndTheNextShowRestores)
{
    Dialog d;
    d.platform("3DO", platformInfo3DO());
    d.dialog->show();
    d.dialog->pages->setCurrentRow(2);
    d.dialog->setGeometry(40, 50, 1010, 470);
    d.dialog->inputPage->appendRow("Joy", "vk38");
    d.dialog->inputPage->hideCursorBox->setChecked(true);
    // Closing stores the page row, the geometry, the input rows and the hide-cursor box into the
    // tree.
    d.dialog->close();
    EXPECT_EQ(d.settings->attribute(AString("current")).toInt(), 2);
    const QString hex = d.settings->find(AString("Window/Geometry"))->value.toString().toQString();
    EXPECT_FALSE(hex.isEmpty());
    // Geometry is kept as lowercase hex text.
    EXPECT_EQ(hex, hex.toLower());
    EXPECT_EQ(d.storedRows("3DO"), 1);
    EXPECT_TRUE(d.input("3DO")->attribute(AString("hide-cursor")).toBool());

    d.make(); // a new dialog over the same tree
    d.platform("3DO", platformInfo3DO());
    d.dialog->show();
    EXPECT_EQ(d.dialog->pages->currentRow(), 2);
    EXPECT_EQ(d.dialog->pages->pageStack->currentWidget(), d.dialog->pages->pageAt(2));
    // The next show restores exactly the geometry set before the close.
    EXPECT_EQ(d.dialog->geometry(), QRect(40, 50, 1010, 470));
    EXPECT_EQ(d.dialog->inputPage->bindingList->count(), 1);
    EXPECT_TRUE(d.dialog->inputPage->hideCursorBox->isChecked());
    d.dialog->hide();
}

TEST(SettingsDialog, EscapeStoresNothingYetTheRowsAreCollected)
{
    Dialog d;
    d.platform("3DO", platformInfo3DO());
    // exec() blocks in its own event loop, so the row, the page change and the Escape press are
    // queued to run inside it.
    QTimer::singleShot(0, [&] {
        d.dialog->inputPage->appendRow("Joy", "vk38");
        d.dialog->pages->setCurrentRow(3);
        QTest::keyClick(d.dialog.get(), Qt::Key_Escape);
    });
    // Escape rejects the dialog: no Device rows are stored, and current keeps the 0 the show
    // wrote, not the 3 selected.
    EXPECT_EQ(d.dialog->exec(), QDialog::Rejected);
    EXPECT_EQ(d.storedRows("3DO"), 0);
    EXPECT_EQ(d.settings->attribute(AString("current")).toInt(), 0); // added by the show
    QMultiHash<QString, QString> map;
    FakeFrontend host;
    // collectBindings reads the rows still in the page widget, so the unstored Joy row is reported
    // for vk38.
    d.dialog->collectBindings(&map, &host.inputs);
    EXPECT_EQ(map.values("vk38"), QStringList{"0@0@0"});
    // The next show reloads what was stored.
    d.dialog->show();
    EXPECT_EQ(d.dialog->inputPage->bindingList->count(), 0);
    d.dialog->hide();
}

TEST(SettingsDialog, SwitchingPlatformReloadsAtOnce)
{
    Dialog d;
    // SMS input settings go straight into the tree before the dialog knows that platform.
    AXObject *sms = d.settings->node(AString("Global/Platform-SMS/Input"));
    sms->setAttribute(AString("hide-cursor"), AVariant(true));
    sms->node(AString("Device<0>"))->setAttribute(AString("name"), AVariant("Joy")).setValue(AVariant("vk38,vk40"));
    d.platform("3DO", platformInfo3DO());
    EXPECT_EQ(d.dialog->inputPage->bindingList->count(), 0);
    // setPlatform reloads the input page at once, without a show: one SMS row and the stored
    // hide-cursor state.
    d.platform("SMS", platformInfoSMS());
    EXPECT_EQ(d.dialog->platformName, "SMS");
    ASSERT_EQ(d.dialog->inputPage->bindingList->count(), 1);
    EXPECT_TRUE(d.dialog->inputPage->hideCursorBox->isChecked());
    // A platform without stored settings.
    d.platform("Jaguar", platformInfoJaguar());
    EXPECT_EQ(d.dialog->inputPage->bindingList->count(), 0);
    EXPECT_FALSE(d.dialog->inputPage->hideCursorBox->isChecked());
    // Switching to a platform with nothing stored still creates its Input node.
    EXPECT_NE(d.settings->find(AString("Global/Platform-Jaguar/Input")), nullptr);
    // Option values follow the current platform.
    EXPECT_EQ(d.dialog->optionValues(platformInfoJaguar().options).length(), 0);
}

// The main window reads the shared page keys with its own defaults right
// after a switch; the switch must not have added them without a value.
TEST(SettingsDialog, SwitchLeavesTheSharedKeysToTheMainWindow)
{
    Dialog d;
    d.settings->node(AString("Audio"))->setAttribute(AString("volume"), AVariant(40));
    d.platform("3DO", platformInfo3DO());
    // A node that does not exist passes; one that exists must not hold any attribute without a
    // value.
    for (const char *node : {"Video", "Audio", "Others"}) {
        AXObject *n = d.settings->find(AString(node));
        if (!n)
            continue;
        for (int i = 0; i < n->attributes.count(); ++i)
            EXPECT_FALSE(n->attributes.valueAt(i).isNone()) << node << " " << n->attributes.keyAt(i).constData();
    }
    // The volume written before the switch is left as it was.
    EXPECT_EQ(d.settings->find(AString("Audio"))->attribute(AString("volume")).toInt(), 40);
    // Showing the dialog reads (and so adds) them as the pages do.
    d.dialog->show();
    // The show makes the video page read keep-aspect, which adds the key to the Video node.
    EXPECT_TRUE(d.settings->find(AString("Video"))->attributes.contains(AString("keep-aspect")));
    d.dialog->hide();
}

TEST(SettingsDialog, ShaderAndScalerListsReachTheVideoPage)
{
    Dialog d;
    d.platform("3DO", platformInfo3DO());
    d.dialog->slotShaderList({"crt", "scan"});
    d.dialog->slotScalerList({"hq2x"});
    QComboBox *filters = d.dialog->videoPage->screenFilterCombo;
    QComboBox *scripts = d.dialog->videoPage->textureScriptCombo;
    // Each list is appended at the end of its combo box with a prefix: shader names to the screen
    // filters, scaler names to the texture scripts.
    EXPECT_EQ(filters->itemText(filters->count() - 1), "Шейдер: scan");
    EXPECT_EQ(scripts->itemText(scripts->count() - 1), "Скрипт: hq2x");
}

// Drives the dialog with the 3DO descriptor: a captured "Joy", a changed
// option, closed; the tree written to a file equals the golden one.
TEST(SettingsDialog, WrittenConfigurationMatchesTheGolden)
{
    Dialog d;
    d.platform("3DO", platformInfo3DO());
    // Runs inside exec(). The inner single-shot is queued before slot_Create opens the capture
    // dialog, so its keys are typed inside that dialog's loop.
    QTimer::singleShot(0, [&] {
        qfConfigInput *page = d.dialog->inputPage;
        d.dialog->pages->setCurrentRow(0);
        QTimer::singleShot(0, [page] {
            // Eleven keys for the eleven elements of the first 3DO type, giving the captured Joy
            // row.
            for (Qt::Key k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_A, Qt::Key_B,
                              Qt::Key_C, Qt::Key_X, Qt::Key_P, Qt::Key_L, Qt::Key_R})
                QTest::keyClick(page->captureDialog, k);
        });
        page->slot_Create();
        page->hideCursorBox->setChecked(true);
        d.dialog->setGeometry(10, 20, 1000, 440);
        // Closing stores the row, the hide-cursor state and the geometry, which ends exec().
        d.dialog->close();
    });
    d.dialog->exec();
    QTemporaryDir dir;
    const QString path = dir.filePath("marlith.config.xml");
    // The whole tree from root is saved, so the file holds the Settings node under Root.
    ASSERT_TRUE(d.root.save(AString(path)));
    QFile written(path), golden(QStringLiteral(SETTINGS_GOLDEN_DIR "/settings_dialog_3do.xml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // With SETTINGS_WRITE_GOLDEN set, the output first overwrites the golden file, so the
    // comparison below passes and the new file stays in place.
    if (qEnvironmentVariableIsSet("SETTINGS_WRITE_GOLDEN")) {
        QFile out(golden.fileName());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text), QString::fromUtf8(golden.readAll()));

    // Runs xmllint --xpath on the written file, waiting up to ten seconds, and returns its trimmed
    // output, which is empty when xmllint cannot run.
    auto xpath = [&](const char *expr) {
        QProcess p;
        p.start("xmllint", {"--xpath", expr, path});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    // Reads single values from the XML apart from the text comparison: the audio volume, the nine
    // 3DO option items and the stored device name.
    EXPECT_EQ(xpath("string(//Settings/Audio/@volume)"), "100");
    EXPECT_EQ(xpath("count(//Settings/Global/Platform-3DO/Options/Item)"), "9");
    EXPECT_EQ(xpath("string(//Settings/Global/Platform-3DO/Input/Device/@name)"), "Joy");
}

} // namespace
