// The annotation editor's banner: the first "banner" shown, the default
// picture standing in, replacing through the prompt layer (fitted into
// 320 x 240), deleting, and the picture menu and double click.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include "annotator.h"
#include "annotator_rig.h"
#include "prompt.h"

using namespace annorig;

namespace {

// Each test gets a fresh settings object named "annotator" for the editor to keep its state in. It
// also gets a temporary directory that is removed with the fixture, so picture files never outlive
// a test.
class AnnotatorPicture : public ::testing::Test
{
protected:
    AXObject settings{AString("annotator")};
    QTemporaryDir dir;

    // Writes img as PNG under the temporary directory and returns the full path for a scripted
    // prompt answer. EXPECT is used rather than ASSERT because a fatal gtest assertion cannot sit
    // in a helper that returns a value.
    QString pictureFile(const char *name, const QImage &img)
    {
        const QString path = dir.path() + "/" + name;
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
};

// Reads back what the label displays, as an image, so size and pixel checks see the fitted picture
// and not the stored banner.
QImage shown(Annotator &ed)
{
    return ed.pictureLabel->pixmap(Qt::ReturnByValue).toImage();
}

int bannerCount(Annotator &ed)
{
    return ed.record.childrenNamed(AString("banner")).length();
}

// Two 8 x 6 banners, red first and blue second, let a test tell which one the editor shows and
// which one it leaves alone.
void recordWithTwoBanners(AXObject &rec)
{
    newRecord(rec, "G");
    rec.addChild(AString("banner"))->setValue(AVariant(base64Png(solid(8, 6, qRgb(255, 0, 0)))));
    rec.addChild(AString("banner"))->setValue(AVariant(base64Png(solid(8, 6, qRgb(0, 0, 255)))));
}

// Drives slot_popup the way a menu item does. The slot reads the action's data string, "replace"
// or "delete", which the menu test below shows on the real actions. The action lives only for this
// call.
void trigger(Annotator &ed, const char *data)
{
    QAction action(nullptr);
    action.setData(QString::fromLatin1(data));
    QObject::connect(&action, &QAction::triggered, &ed, &Annotator::slot_popup);
    action.trigger();
}

TEST_F(AnnotatorPicture, OnlyTheFirstBannerIsShownAndReplaced)
{
    ScriptedPrompt prompt;
    // A 640 x 100 answer is scaled by min(320/640, 240/100) = 0.5 to 320 x 50, the size the checks
    // below expect.
    prompt.answers << QStringList{pictureFile("wide.png", solid(640, 100, qRgb(0, 200, 0)))};
    AXObject rec;
    recordWithTwoBanners(rec);
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // Red at the corner proves the first banner is displayed, not the blue second one.
    EXPECT_EQ(shown(ed).pixel(0, 0), qRgb(255, 0, 0));

    trigger(ed, "replace");
    ASSERT_EQ(prompt.calls.size(), 1);
    const ScriptedPrompt::Call &call = prompt.calls.first();
    EXPECT_EQ(call.kind, ScriptedPrompt::OpenFileName);
    EXPECT_EQ(call.parent, &ed);
    EXPECT_EQ(call.caption, QString::fromUtf8("Открыть файл с изображением"));
    // The open dialog starts with an empty directory and gets exactly this caption and filter.
    EXPECT_TRUE(call.dir.isEmpty());
    EXPECT_EQ(call.filter,
              QString::fromUtf8("Файлы изображений (*.jpg *.png);;Другие файлы (*.*)"));

    const AXObject::ChildList banners = ed.record.childrenNamed(AString("banner"));
    ASSERT_EQ(banners.length(), 2);
    const QImage stored = bannerImage(banners.at(0));
    EXPECT_EQ(stored.size(), QSize(320, 50));
    EXPECT_EQ(stored.pixel(5, 5), qRgb(0, 200, 0));
    // Only the first banner is replaced; the second keeps its blue picture.
    EXPECT_EQ(bannerImage(banners.at(1)).pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(shown(ed).size(), QSize(320, 50));
    // Replacing does not make the new picture the default; with no setPicture call the default
    // stays null.
    EXPECT_TRUE(ed.defaultPicture.isNull());
}

TEST_F(AnnotatorPicture, DeleteWithoutADefaultRemovesEveryBannerAndShowsBlack)
{
    AXObject rec;
    recordWithTwoBanners(rec);
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // Without a default, delete removes every banner and the label falls back to the black 320 x
    // 240 picture.
    trigger(ed, "delete");
    EXPECT_EQ(bannerCount(ed), 0);
    EXPECT_EQ(shown(ed).size(), QSize(320, 240));
    EXPECT_EQ(shown(ed).pixel(100, 100), qRgb(0, 0, 0));
    ASSERT_EQ(runModal(ed, [&] { ed.slotAccept(); }), 1);
    // After accept only the legend is left; the black placeholder is never written back as a
    // banner.
    EXPECT_EQ(childNames(ed.record), "legend");
}

TEST_F(AnnotatorPicture, DeleteAfterReplaceBringsBackTheDefaultNotThePreviousBanner)
{
    ScriptedPrompt prompt;
    prompt.answers << QStringList{pictureFile("new.png", solid(320, 240, qRgb(0, 200, 0)))};
    AXObject rec;
    recordWithTwoBanners(rec);
    Annotator ed(nullptr, &settings);
    // The default is set before load so load has to choose between it and the record's banner.
    ed.setPicture(solid(32, 24, qRgb(50, 60, 70)));
    ed.load(rec);
    // The record's own banner wins over the default when loading.
    EXPECT_EQ(shown(ed).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(bannerCount(ed), 2);

    trigger(ed, "replace");
    EXPECT_EQ(shown(ed).pixel(0, 0), qRgb(0, 200, 0));
    // The replacement leaves the default picture as it was, and that is what delete brings back
    // next.
    EXPECT_EQ(ed.defaultPicture.pixel(0, 0), qRgb(50, 60, 70));

    trigger(ed, "delete");
    // With a default, delete writes the default into the first banner instead of removing banners,
    // and the blue second banner survives. This contrasts with the no-default case above, where
    // every banner goes.
    EXPECT_EQ(shown(ed).size(), QSize(32, 24));
    EXPECT_EQ(shown(ed).pixel(0, 0), qRgb(50, 60, 70));
    const AXObject::ChildList banners = ed.record.childrenNamed(AString("banner"));
    ASSERT_EQ(banners.length(), 2);
    EXPECT_EQ(bannerImage(banners.at(0)).pixel(0, 0), qRgb(50, 60, 70));
    EXPECT_EQ(bannerImage(banners.at(1)).pixel(0, 0), qRgb(0, 0, 255));
}

TEST_F(AnnotatorPicture, AReplacementIsFittedInto320By240KeepingItsShape)
{
    // Each row is the source size, then the expected size, scaled by the smaller of 320/w and
    // 240/h. For example, 100 x 400 gives 0.6 and 60 x 240, and 32 x 24 is enlarged tenfold. 1000
    // x 1000 gives 0.24 and 240 x 240, and 320 x 240 stays as it is.
    const struct
    {
        int w, h, ew, eh;
    } cases[] = {{640, 100, 320, 50}, {100, 400, 60, 240}, {32, 24, 320, 240},
                 {320, 240, 320, 240}, {1000, 1000, 240, 240}};
    for (const auto &c : cases) {
        // The trace names the source size so a failing row can be found.
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ScriptedPrompt prompt;
        prompt.answers << QStringList{pictureFile("p.png", solid(c.w, c.h, qRgb(10, 20, 30)))};
        AXObject rec;
        newRecord(rec, "G");
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        trigger(ed, "replace");
        EXPECT_EQ(bannerImage(first(ed.record, "banner")).size(), QSize(c.ew, c.eh));
        EXPECT_EQ(shown(ed).size(), QSize(c.ew, c.eh));
    }
}

TEST_F(AnnotatorPicture, AJpegNamedLikeAnythingIsReadByItsContent)
{
    const QString path = dir.path() + "/picture.dat";
    // The extension says nothing of the format, so the editor must recognise JPEG from the bytes.
    // The 64 x 48 picture is then scaled by 5 to 320 x 240.
    ASSERT_TRUE(solid(64, 48, qRgb(250, 250, 250)).save(path, "JPG"));
    ScriptedPrompt prompt;
    prompt.answers << QStringList{path};
    AXObject rec;
    newRecord(rec, "G");
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    trigger(ed, "replace");
    const QImage stored = bannerImage(first(ed.record, "banner"));
    EXPECT_EQ(stored.size(), QSize(320, 240));
}

TEST_F(AnnotatorPicture, ACancelledOrUnreadableReplacement)
{
    AXObject rec;
    recordWithTwoBanners(rec);
    {
        SCOPED_TRACE("cancelled");
        // An empty answer list makes the scripted prompt report a cancel.
        ScriptedPrompt prompt; // no answer: the dialog was cancelled
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        const std::string before = dump(ed.record);
        trigger(ed, "replace");
        EXPECT_EQ(prompt.calls.size(), 1);
        // A cancel leaves both the record and the shown picture unchanged.
        EXPECT_EQ(dump(ed.record), before);
        EXPECT_EQ(shown(ed).pixel(0, 0), qRgb(255, 0, 0));
    }
    // Both rows write text.png. The first answer points at that non-image file and the second at a
    // path that never exists; both must fail in the same way.
    for (const char *name : {"text.png", "missing.png"}) {
        SCOPED_TRACE(name);
        QFile text(dir.path() + "/text.png");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        ScriptedPrompt prompt;
        prompt.answers << QStringList{dir.path() + "/" + name};
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        trigger(ed, "replace");
        // An unreadable pick still clears the label and empties the first banner's value, while
        // both banner elements remain.
        EXPECT_TRUE(ed.pictureLabel->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(first(ed.record, "banner")->value.toString().length(), 0);
        EXPECT_EQ(bannerCount(ed), 2);
    }
}

TEST_F(AnnotatorPicture, LoadingWithoutBannerOrWithABrokenOne)
{
    {
        SCOPED_TRACE("no banner, no default: the black picture stays, no banner added");
        AXObject rec;
        newRecord(rec, "G");
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        // With neither a banner nor a default, the black picture from construction stays and load
        // adds no banner element.
        EXPECT_EQ(shown(ed).size(), QSize(320, 240));
        EXPECT_EQ(bannerCount(ed), 0);
    }
    // None of these values yields a picture.
    for (const char *value : {"bm90IGEgcGljdHVyZQ==", "", "%%%"}) {
        SCOPED_TRACE(std::string("banner \"") + value + "\"");
        AXObject rec;
        newRecord(rec, "G");
        rec.addChild(AString("banner"))->setValue(AVariant(value));
        Annotator ed(nullptr, &settings);
        // The default is set to show that it does not stand in for a banner that exists but is
        // broken. The label goes blank and the broken element is kept.
        ed.setPicture(solid(32, 24, qRgb(1, 1, 1)));
        ed.load(rec);
        EXPECT_TRUE(ed.pictureLabel->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(bannerCount(ed), 1);
    }
    {
        SCOPED_TRACE("a banner element with children holds no picture");
        AXObject rec;
        newRecord(rec, "G");
        AXObject *banner = rec.addChild(AString("banner"));
        // The picture sits in a child element rather than in the banner's own value, so the editor
        // finds none.
        banner->addChild(AString("png"))->setValue(AVariant(base64Png(solid(4, 4, 0))));
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        EXPECT_TRUE(ed.pictureLabel->pixmap(Qt::ReturnByValue).isNull());
    }
}

TEST_F(AnnotatorPicture, TheMenuAndTheDoubleClickWorkOnlyOverThePicture)
{
    ScriptedPrompt prompt;
    AXObject rec;
    recordWithTwoBanners(rec);
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    ed.show();
    QCoreApplication::processEvents();
    // The window is shown and events processed so the label has a real geometry to aim at.
    const QRect picture = ed.pictureLabel->geometry();
    ASSERT_FALSE(picture.isEmpty());
    const QPoint inside = picture.center();
    // The name field's centre is a point of the dialog that lies outside the picture.
    const QPoint outside = ed.nameEdit->geometry().center();
    ASSERT_FALSE(picture.contains(outside));

    QContextMenuEvent away(QContextMenuEvent::Mouse, outside, ed.mapToGlobal(outside));
    QCoreApplication::sendEvent(&ed, &away);
    // A context menu requested outside the picture gets no actions at all.
    EXPECT_TRUE(ed.popupMenu->actions().isEmpty());

    QContextMenuEvent over(QContextMenuEvent::Mouse, inside, ed.mapToGlobal(inside));
    QCoreApplication::sendEvent(&ed, &over);
    const QList<QAction *> actions = ed.popupMenu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Заменить"));
    EXPECT_EQ(actions[0]->data().toString(), QStringLiteral("replace"));
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("Удалить"));
    EXPECT_EQ(actions[1]->data().toString(), QStringLiteral("delete"));
    // Delete carries no keyboard shortcut.
    EXPECT_TRUE(actions[1]->shortcut().isEmpty());
    // A second menu is built afresh, not appended to.
    QCoreApplication::sendEvent(&ed, &over);
    // A second context event still gives two actions, so the menu is cleared before it is filled.
    EXPECT_EQ(ed.popupMenu->actions().size(), 2);
    ed.popupMenu->actions()[1]->trigger();
    // Hiding the popup keeps it from staying open while the double clicks below are sent.
    ed.popupMenu->hide();
    // No default was set, so delete removes both banners.
    EXPECT_EQ(bannerCount(ed), 0);

    QTest::mouseDClick(&ed, Qt::LeftButton, Qt::NoModifier, outside);
    // A double click on the dialog outside the label opens no file dialog.
    EXPECT_EQ(prompt.calls.size(), 0);
    // A double click on the label itself reaches the dialog.
    QTest::mouseDClick(ed.pictureLabel, Qt::LeftButton, Qt::NoModifier,
                       ed.pictureLabel->rect().center());
    EXPECT_EQ(prompt.count(ScriptedPrompt::OpenFileName), 1);
    ed.hide();
}

} // namespace
