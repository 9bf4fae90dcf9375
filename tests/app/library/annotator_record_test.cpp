// The annotation editor's record contract: filling the dialog, writing back
// only on an accepted close, version stamps, the bug-report list, the
// annotation text encoding, children order and the window geometry.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>

#include "acodec.h"
#include "annotator.h"
#include "annotator_rig.h"
#include "atranslation.h"
#include "bugreport.h"
#include "prompt.h"

using namespace annorig;

namespace {

// The settings object is fresh for each test. The editor and the bug-report dialog keep their
// window geometry in it, under "window" and "bugreport-window".
class AnnotatorRecord : public ::testing::Test
{
protected:
    AXObject settings{AString("annotator")};
};

// Looks for the attribute itself, so a record without a stamp is told apart from one that has it.
bool hasVer(Annotator &a)
{
    return a.record.attributes.indexOf(AString("ver")) >= 0;
}

QString ver(Annotator &a)
{
    return attr(&a.record, "ver");
}

TEST_F(AnnotatorRecord, ANewRecordShowsItsDefaultsAndAcceptingWritesSevenAttributes)
{
    AXObject rec;
    newRecord(rec, "Игра");
    Annotator ed(nullptr, &settings);
    EXPECT_EQ(ed.windowTitle(), QString::fromUtf8("Редактор аннотаций"));
    EXPECT_TRUE(ed.isModal());
    EXPECT_EQ(ed.pictureLabel->toolTip(),
              QString::fromUtf8("Двойной щелчек для замены изображения."));
    const QImage initial = ed.pictureLabel->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(initial.size(), QSize(320, 240));
    // Before any load, the label shows a black 320 x 240 picture.
    EXPECT_EQ(initial.pixel(160, 120), qRgb(0, 0, 0));

    // setPicture comes before load. Because the new record has no banner, load stores this picture
    // as one.
    ed.setPicture(solid(32, 24, qRgb(200, 0, 0)));
    ed.load(rec);
    EXPECT_EQ(ed.nameEdit->text(), QString::fromUtf8("Игра"));
    EXPECT_EQ(ed.yearEdit->text(), QStringLiteral("199?"));
    // These are the defaults of the new record: mark 5, one player and 100% compatibility. Each
    // label mirrors its slider.
    EXPECT_EQ(ed.markSlider->value(), 5);
    EXPECT_EQ(ed.markLabel->text(), QStringLiteral("5"));
    EXPECT_EQ(ed.playersSlider->value(), 1);
    EXPECT_EQ(ed.playersLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(ed.compatSlider->value(), 100);
    EXPECT_EQ(ed.compatLabel->text(), QStringLiteral("100%"));
    // The default picture becomes the record's banner before any input.
    EXPECT_EQ(childNames(ed.record), "legend banner");
    EXPECT_EQ(bannerImage(first(ed.record, "banner")).pixel(1, 1), qRgb(200, 0, 0));

    // runModal returns the dialog's result, 1 for an accepted run and 0 for a rejected one, as the
    // tests use it.
    EXPECT_EQ(runModal(ed, [&] { ed.slotAccept(); }), 1);
    AXObject *legend = first(ed.record, "legend");
    // Accept writes the seven legend attributes in this fixed order.
    EXPECT_EQ(attrNames(*legend), "name dev year genre mark emulevel players");
    EXPECT_EQ(dump(*legend), "legend[name=Игра:4 dev=:4 year=199?:4 genre=:4 mark=5:2 "
                             "emulevel=100:2 players=1:2 ]()");
    EXPECT_EQ(childNames(ed.record), "legend banner");
    // After accept the root carries the version stamp.
    EXPECT_EQ(ver(ed), QStringLiteral("2.8.J"));
}

TEST_F(AnnotatorRecord, OnlyAnAcceptedRunWritesTheRecord)
{
    // Cancel, the frame's close button and Escape must all leave the record as loaded; only OK
    // writes the edits.
    enum Way { Cancel, Frame, Escape, Ok };
    const struct
    {
        const char *name;
        Way way;
        int result;
    } cases[] = {{"Cancel", Cancel, 0}, {"frame close", Frame, 0}, {"Escape", Escape, 0},
                 {"OK", Ok, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AXObject rec;
        newRecord(rec, "Old");
        // A non-default mark makes it visible if a rejected run still wrote the slider's new value
        // of 1.
        first(rec, "legend")->setAttribute(AString("mark"), AVariant("3"));
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        const std::string before = dump(ed.record);
        // The edits are made inside the modal run, so they go through the live dialog before it
        // closes.
        const int r = runModal(ed, [&] {
            ed.nameEdit->setText(QStringLiteral("New"));
            ed.annotationEdit->setPlainText(QStringLiteral("text"));
            ed.markSlider->setValue(1);
            switch (c.way) {
            case Cancel: ed.slotReject(); break;
            case Frame: frameClose(&ed); break;
            case Escape: pressEscape(&ed); break;
            case Ok: ed.slotAccept(); break;
            }
        });
        EXPECT_EQ(r, c.result);
        if (c.result == 0) {
            // The dump compares the whole tree, attributes and children, with the state right
            // after load.
            EXPECT_EQ(dump(ed.record), before);
        } else {
            EXPECT_EQ(attr(first(ed.record, "legend"), "name"), QStringLiteral("New"));
            EXPECT_EQ(attr(first(ed.record, "legend"), "mark"), QStringLiteral("1"));
            EXPECT_NE(first(ed.record, "annotation"), nullptr);
        }
    }
}

TEST_F(AnnotatorRecord, NumbersAreReadWithToIntClampedAndStampedOnACompatibilityChange)
{
    const struct
    {
        const char *key;
        const char *text;
        int shown;
        const char *label;
        bool stamped;
    } cases[] = {
        {"emulevel", "80", 80, "80%", true},   {"emulevel", "100", 100, "100%", false},
        {"emulevel", "250", 100, "100%", false}, {"emulevel", "", 0, "0%", true},
        {"emulevel", "abc", 0, "0%", true},    {"mark", "7", 5, "5", false},
        {"mark", "-3", 0, "0", false},         {"mark", "2", 2, "2", false},
        {"players", "0", 1, "1", false},       {"players", "", 1, "1", false},
        {"players", "4", 4, "4", false},       {"players", "99999999999", 8, "8", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=\"" + c.text + "\"");
        AXObject rec;
        // With false as the third argument, the root has no ver attribute before load, as the
        // unstamped rows show. hasVer then reports only what load itself did.
        newRecord(rec, "G", false);
        first(rec, "legend")->setAttribute(AString(c.key), AVariant(c.text));
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        QSlider *slider = std::string(c.key) == "mark"       ? ed.markSlider
                          : std::string(c.key) == "players" ? ed.playersSlider
                                                              : ed.compatSlider;
        QLabel *label = std::string(c.key) == "mark"       ? ed.markLabel
                        : std::string(c.key) == "players" ? ed.playersLabel
                                                            : ed.compatLabel;
        EXPECT_EQ(slider->value(), c.shown);
        EXPECT_EQ(label->text(), QString::fromLatin1(c.label));
        // Stamping follows the compatibility slider. Emulevel rows that end at 100, including 250
        // clamped down, are not stamped, while every other emulevel row is. Mark and players rows
        // never stamp.
        EXPECT_EQ(hasVer(ed), c.stamped);
        ASSERT_EQ(runModal(ed, [&] { ed.slotAccept(); }), 1);
        const AXObject *legend = first(ed.record, "legend");
        const AVariant &v = legend->attributes.valueAt(legend->attributes.indexOf(AString(c.key)));
        // On accept the clamped number is written back as an Int, whatever text it was loaded
        // from.
        EXPECT_EQ(v.type, AVariant::Int);
        EXPECT_EQ(v.toInt(), c.shown);
    }
}

TEST_F(AnnotatorRecord, AUserMoveOfTheCompatibilityStampsOtherSlidersDoNot)
{
    AXObject rec;
    newRecord(rec, "G", false);
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // setValue stands in for a user move, and the labels follow at once.
    ed.markSlider->setValue(2);
    ed.playersSlider->setValue(3);
    EXPECT_FALSE(hasVer(ed));
    EXPECT_EQ(ed.markLabel->text(), QStringLiteral("2"));
    EXPECT_EQ(ed.playersLabel->text(), QStringLiteral("3"));
    ed.compatSlider->setValue(40);
    EXPECT_EQ(ed.compatLabel->text(), QStringLiteral("40%"));
    // Only the compatibility slider sets the stamp.
    EXPECT_EQ(ver(ed), QStringLiteral("2.8.J"));
}

// ---- bug reports ---------------------------------------------------------------------

void addEntry(AXObject *reports, const char *type, const char *info)
{
    // Each report is an "entry" child. A null type or info leaves that attribute out, which makes
    // the entry incomplete.
    AXObject *e = reports->addChild(AString("entry"));
    if (type)
        e->setAttribute(AString("type"), AVariant(type));
    if (info)
        e->setAttribute(AString("info"), AVariant(info));
}

void recordWithReports(AXObject &rec)
{
    newRecord(rec, "G", false);
    AXObject *reports = rec.addChild(AString("bugreport"));
    addEntry(reports, "Звук", "a");
    addEntry(reports, "Графика", nullptr); // incomplete: not listed, then gone
    addEntry(reports, "Графика", "b");
    // An entry without a type is also left out of the list, as the rows below show.
    addEntry(reports, nullptr, "c");
}

// Renders each top-level row as "type/description" so lists can be compared in one line.
QStringList rows(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0) + "/" + tree->topLevelItem(i)->text(1);
    return out;
}

// Returns "none" when the record has no bugreport element, so dropping the element can be checked.
std::string entries(AXObject &rec)
{
    AXObject *reports = first(rec, "bugreport");
    return reports ? dump(*reports) : std::string("none");
}

// The bug-report dialog that opens next is filled and closed by act.
void scriptBugReport(std::function<void(bugReport *)> act)
{
    // onNextDialog hands the next bugReport dialog to act. In every use here, act closes it with
    // slotAccept or slotReject.
    onNextDialog<bugReport>(act);
}

TEST_F(AnnotatorRecord, ReportsAreListedAddedEditedAndRemovedInOrder)
{
    AXObject rec;
    recordWithReports(rec);
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // Only the complete entries are listed, and they appear in record order.
    ASSERT_EQ(rows(ed.bugTree), QStringList({QString::fromUtf8("Звук/a"),
                                             QString::fromUtf8("Графика/b")}));
    EXPECT_EQ(ed.bugTree->headerItem()->text(0), QString::fromUtf8("Тип"));
    EXPECT_EQ(ed.bugTree->headerItem()->text(1), QString::fromUtf8("Описание"));

    const int r = runModal(ed, [&] {
        // Edit the first report: no stamp.
        scriptBugReport([](bugReport *b) {
            EXPECT_EQ(b->typeBox->currentText(), QString::fromUtf8("Звук"));
            EXPECT_EQ(b->descriptionEdit->text(), QStringLiteral("a"));
            // Index 4 of the type box is the category that appears as "Зависание" in the result
            // below.
            b->typeBox->setCurrentIndex(4);
            b->descriptionEdit->setText(QStringLiteral("a2"));
            b->slotAccept();
        });
        // Clicking a row opens the editing dialog for that entry; column 1 is clicked here and
        // column 0 elsewhere.
        ed.slot_bgClicked(ed.bugTree->topLevelItem(0), 1);
        EXPECT_FALSE(hasVer(ed));

        // A cancelled add changes nothing.
        scriptBugReport([](bugReport *b) {
            b->descriptionEdit->setText(QStringLiteral("lost"));
            b->slotReject();
        });
        ed.slotAdd();
        EXPECT_EQ(ed.bugTree->topLevelItemCount(), 2);
        EXPECT_FALSE(hasVer(ed));

        // An OK without a description is a cancel too.
        scriptBugReport([](bugReport *b) { b->slotAccept(); });
        ed.slotAdd();
        EXPECT_EQ(ed.bugTree->topLevelItemCount(), 2);

        // Removing with nothing selected does nothing.
        ed.bugTree->clearSelection();
        ed.slotRem();
        EXPECT_EQ(ed.bugTree->topLevelItemCount(), 2);
        EXPECT_FALSE(hasVer(ed));

        // An add stamps and goes last.
        scriptBugReport([](bugReport *b) {
            // Index 6 is the category written as "Другое" below.
            b->typeBox->setCurrentIndex(6);
            b->descriptionEdit->setText(QStringLiteral("c"));
            b->slotAccept();
        });
        ed.slotAdd();
        EXPECT_EQ(ver(ed), QStringLiteral("2.8.J"));
        ed.slotAccept();
    });
    ASSERT_EQ(r, 1);
    // The edited row keeps its place.
    EXPECT_EQ(rows(ed.bugTree),
              QStringList({QString::fromUtf8("Зависание/a2"), QString::fromUtf8("Графика/b"),
                           QString::fromUtf8("Другое/c")}));
    // The incomplete entries from the loaded record are absent from what accept writes.
    EXPECT_EQ(entries(ed.record), "bugreport[](entry[type=Зависание:4 info=a2:4 ]() "
                                  "entry[type=Графика:4 info=b:4 ]() "
                                  "entry[type=Другое:4 info=c:4 ]() )");
    // The geometry of the bug-report dialog is kept after every run.
    EXPECT_NE(first(settings, "bugreport-window"), nullptr);
}

TEST_F(AnnotatorRecord, RemovingStampsAndKeepsTheOthersInOrder)
{
    AXObject rec;
    newRecord(rec, "G", false);
    AXObject *reports = rec.addChild(AString("bugreport"));
    for (const char *info : {"1", "2", "3", "4"})
        addEntry(reports, "Звук", info);
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // Rows 0 and 2 are selected, so reports 1 and 3 go and reports 2 and 4 keep their order.
    ed.bugTree->topLevelItem(0)->setSelected(true);
    ed.bugTree->topLevelItem(2)->setSelected(true);
    ed.slotRem();
    // Removal stamps the version.
    EXPECT_EQ(ver(ed), QStringLiteral("2.8.J"));
    ASSERT_EQ(runModal(ed, [&] { ed.slotAccept(); }), 1);
    EXPECT_EQ(entries(ed.record), "bugreport[](entry[type=Звук:4 info=2:4 ]() "
                                  "entry[type=Звук:4 info=4:4 ]() )");

    // Removing every report drops the element.
    Annotator again(nullptr, &settings);
    // The second editor loads the record written by the first, so its run starts from two reports.
    again.load(ed.record);
    again.bugTree->selectAll();
    again.slotRem();
    ASSERT_EQ(runModal(again, [&] { again.slotAccept(); }), 1);
    EXPECT_EQ(entries(again.record), "none");
}

TEST_F(AnnotatorRecord, AnUnknownCategoryOpensUnselectedAndIsStoredEmpty)
{
    AXObject rec;
    newRecord(rec, "G", false);
    // "Sound" is not one of the box's categories.
    addEntry(rec.addChild(AString("bugreport")), "Sound", "old text");
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    const int r = runModal(ed, [&] {
        scriptBugReport([](bugReport *b) {
            // An unknown category leaves the type box with nothing selected.
            EXPECT_EQ(b->typeBox->currentIndex(), -1);
            b->slotAccept(); // the description is still there
        });
        ed.slot_bgClicked(ed.bugTree->topLevelItem(0), 0);
        ed.slotAccept();
    });
    ASSERT_EQ(r, 1);
    // Accepting keeps the description but writes an empty type.
    EXPECT_EQ(entries(ed.record), "bugreport[](entry[type=:4 info=old text:4 ]() )");
}

// ---- annotation text and children order ---------------------------------------------------

TEST_F(AnnotatorRecord, AnnotationTextIsPackedBase64OfUtf8AndRoundTrips)
{
    // Cyrillic, an emoji outside the Basic Multilingual Plane, a newline and markup-like text
    // check that the text passes as plain UTF-8 and is never read as rich text.
    const QString text = QString::fromUtf8("Первая строка 🎮\nвторая — <b>не</b> разметка");
    AXObject rec;
    newRecord(rec, "G");
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    ASSERT_EQ(runModal(ed, [&] {
                  ed.annotationEdit->setPlainText(text);
                  ed.slotAccept();
              }),
              1);
    AXObject *annotation = first(ed.record, "annotation");
    ASSERT_NE(annotation, nullptr);
    // The annotation is stored as the element's value, not as an attribute.
    const AString stored = annotation->value.toString();
    // The AString is turned into a QByteArray so that QByteArray's base64 helpers can check it.
    const QByteArray b64(stored.constData(), stored.length());
    // Standard alphabet with padding, no line breaks: it re-encodes to itself.
    EXPECT_EQ(QByteArray::fromBase64(b64).toBase64(), b64);
    EXPECT_FALSE(b64.contains('\n'));
    // The decoded bytes must equal compressPacked over the UTF-8 text, so the stored form is
    // base64 of packed UTF-8.
    const QByteArray packed = QByteArray::fromBase64(b64);
    const QByteArray utf8 = text.toUtf8();
    const AData expected = compressPacked(utf8.constData(), utf8.size());
    EXPECT_EQ(packed, QByteArray(reinterpret_cast<const char *>(expected.constData()),
                                 expected.length()));

    // A second editor reading the written record must get the exact text back.
    Annotator reader(nullptr, &settings);
    reader.load(ed.record);
    EXPECT_EQ(reader.annotationEdit->toPlainText(), text);
}

TEST_F(AnnotatorRecord, AnAnnotationThatDoesNotDecodeGivesAnEmptyText)
{
    // None of these values yields an annotation text.
    for (const char *bad : {"!!!", "wGFiYw==", "////////", "BA==", ""}) {
        SCOPED_TRACE(bad);
        AXObject rec;
        newRecord(rec, "G");
        rec.addChild(AString("annotation"))->setValue(AVariant(bad));
        Annotator ed(nullptr, &settings);
        // Stale text set before load checks that load clears the field when decoding fails, rather
        // than leaving the old text in place.
        ed.annotationEdit->setPlainText(QStringLiteral("stale"));
        ed.load(rec);
        EXPECT_TRUE(ed.annotationEdit->toPlainText().isEmpty());
        // Accepting with an empty text drops the element.
        ASSERT_EQ(runModal(ed, [&] { ed.slotAccept(); }), 1);
        EXPECT_EQ(first(ed.record, "annotation"), nullptr);
    }
}

TEST_F(AnnotatorRecord, UnknownKeysAreCarriedThroughAndChildrenKeepTheirOrder)
{
    // A root with its own name, extra attributes and interleaved unknown children tests what the
    // editor carries through.
    AXObject rec(AString("anno-file-root"));
    rec.setAttribute(AString("ver"), AVariant("1.0"));
    rec.setAttribute(AString("origin"), AVariant("import"));
    AXObject *legend = rec.addChild(AString("legend"));
    legend->setAttribute(AString("name"), AVariant("G"));
    legend->setAttribute(AString("region"), AVariant("PAL"));
    legend->setAttribute(AString("year"), AVariant("1994"));
    rec.addChild(AString("annotation"))->setValue(AVariant("stale"));
    rec.addChild(AString("extra"))->addChild(AString("deep"))->setAttribute(AString("k"),
                                                                           AVariant("v"));
    rec.addChild(AString("banner"))->setValue(AVariant(base64Png(solid(4, 3, qRgb(1, 2, 3)))));
    addEntry(rec.addChild(AString("bugreport")), "Звук", "x");
    rec.addChild(AString("note"))->setValue(AVariant("kept"));
    // A second banner holding a non-picture value must be carried through as well.
    rec.addChild(AString("banner"))->setValue(AVariant("second"));

    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // The copy keeps interleaved children in their order.
    EXPECT_EQ(childNames(ed.record), "legend annotation extra banner bugreport note banner");
    // Load takes an exact copy of the handed-in record.
    EXPECT_EQ(dump(ed.record), dump(rec));
    ASSERT_EQ(runModal(ed, [&] {
                  ed.annotationEdit->setPlainText(QStringLiteral("new"));
                  ed.slotAccept();
              }),
              1);
    EXPECT_EQ(std::string(ed.record.name.constData()), "anno-file-root");
    // After accept, the legend stays first and unknown children and banners keep their relative
    // order. The annotation and bugreport elements move to the end, in that order.
    EXPECT_EQ(childNames(ed.record), "legend extra banner note banner annotation bugreport");
    EXPECT_EQ(attrNames(ed.record), "ver origin");
    // Legend attributes already present keep their places, and the editor's own attributes that
    // were missing are appended in its fixed order.
    EXPECT_EQ(attrNames(*first(ed.record, "legend")),
              "name region year dev genre mark emulevel players");
    EXPECT_EQ(dump(*first(ed.record, "extra")), "extra[](deep[k=v:4 ]() )");
    // A dump shows an element's value in braces before its attribute list.
    EXPECT_EQ(dump(*first(ed.record, "note")), "note{kept}[]()");
    // The handed-in record is untouched.
    EXPECT_EQ(childNames(rec), "legend annotation extra banner bugreport note banner");
}

TEST_F(AnnotatorRecord, ARecordWithoutLegendGetsOneAtTheEnd)
{
    AXObject rec;
    rec.addChild(AString("banner"))->setValue(AVariant(base64Png(solid(4, 3, qRgb(1, 2, 3)))));
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // Without a legend, the name field is empty.
    EXPECT_EQ(ed.nameEdit->text(), QString());
    ASSERT_EQ(runModal(ed, [&] { ed.slotAccept(); }), 1);
    // Accept appends a legend after the existing children.
    EXPECT_EQ(childNames(ed.record), "banner legend");
    EXPECT_EQ(attrNames(*first(ed.record, "legend")),
              "name dev year genre mark emulevel players");
}

// ---- geometry ------------------------------------------------------------------------------

TEST_F(AnnotatorRecord, GeometryIsKeptAsLowerCaseHexAndRestored)
{
    AXObject rec;
    newRecord(rec, "G");
    // The size is read back after resize rather than assumed, so the later comparison uses what
    // the window really got.
    QSize editorSize;
    {
        Annotator ed(nullptr, &settings);
        ed.load(rec);
        const int r = runModal(ed, [&] {
            // Resizing inside a run that is then rejected checks that geometry is saved on any
            // close, not only on accept.
            ed.resize(900, 700);
            editorSize = ed.size();
            scriptBugReport([](bugReport *b) {
                b->resize(500, 160);
                b->slotReject();
            });
            ed.slotAdd();
            ed.slotReject();
        });
        EXPECT_EQ(r, 0);
    }
    // Both geometries must be stored as lower-case hex digits only.
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    for (const char *key : {"window", "bugreport-window"}) {
        AXObject *g = first(settings, key);
        ASSERT_NE(g, nullptr) << key;
        EXPECT_TRUE(hex.match(g->value.toString().toQString()).hasMatch()) << key;
    }
    Annotator again(nullptr, &settings);
    // A new editor built on the same settings already has the saved size before it is shown.
    EXPECT_EQ(editorSize, QSize(900, 700));
    EXPECT_EQ(again.size(), editorSize);
    QSize bugSize;
    ASSERT_EQ(runModal(again, [&] {
                  scriptBugReport([&](bugReport *b) {
                      bugSize = b->size();
                      b->slotReject();
                  });
                  again.slotAdd();
                  again.slotReject();
              }),
              0);
    // The bug-report dialog restores its own saved size when it opens again.
    EXPECT_EQ(bugSize, QSize(500, 160));
}

TEST_F(AnnotatorRecord, GeometryValuesThatAreNotHexAreHarmless)
{
    // A value that is not hex and an empty value must both be ignored; the editor and a bug-report
    // dialog still open and close normally.
    settings.addChild(AString("window"))->setValue(AVariant("zz not hex"));
    settings.addChild(AString("bugreport-window"))->setValue(AVariant(""));
    Annotator ed(nullptr, &settings);
    EXPECT_EQ(runModal(ed, [&] {
                  scriptBugReport([](bugReport *b) { b->slotReject(); });
                  ed.slotAdd();
                  ed.slotReject();
              }),
              0);
}

// ---- nothing leaves the dialog -------------------------------------------------------------

QStringList listing(const QString &dir)
{
    // Collects every file and directory under dir recursively, hidden ones included, so any stray
    // write shows up.
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

TEST_F(AnnotatorRecord, NothingIsSentAndNoFileIsWritten)
{
    QTemporaryDir work, pictures;
    ASSERT_TRUE(work.isValid() && pictures.isValid());
    const QString picture = pictures.path() + "/p.png";
    ASSERT_TRUE(solid(64, 48, qRgb(0, 90, 0)).save(picture));
    // The current directory is switched to an empty temporary one, so a file written through a
    // relative path shows up in the listing.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    {
        // URLs handed to the desktop are trapped for the whole program (main).
        ScriptedPrompt prompt;
        // One scripted answer serves the replace below; the count check proves no other open
        // dialog was requested.
        prompt.answers << QStringList{picture};
        AXObject rec;
        recordWithReports(rec);
        Annotator ed(nullptr, &settings);
        ed.setPicture(solid(32, 24, qRgb(9, 9, 9)));
        ed.load(rec);
        const int r = runModal(ed, [&] {
            scriptBugReport([](bugReport *b) {
                // Descriptions and annotation text that look like URLs must stay plain text.
                b->descriptionEdit->setText(QStringLiteral("mailto:someone@example.org"));
                b->slotAccept();
            });
            ed.slotAdd();
            scriptBugReport([](bugReport *b) {
                b->descriptionEdit->setText(QStringLiteral("https://example.org/bug"));
                b->slotAccept();
            });
            // Opens the first listed report for editing with the second scripted dialog.
            ed.slot_bgClicked(ed.bugTree->topLevelItem(0), 0);
            QAction replace(nullptr), remove(nullptr);
            replace.setData(QStringLiteral("replace"));
            remove.setData(QStringLiteral("delete"));
            QObject::connect(&replace, &QAction::triggered, &ed, &Annotator::slot_popup);
            QObject::connect(&remove, &QAction::triggered, &ed, &Annotator::slot_popup);
            replace.trigger();
            // A default is set, so this delete brings back the default picture.
            remove.trigger();
            ed.annotationEdit->setPlainText(QStringLiteral("file:///etc/passwd http://x"));
            ed.slotAccept();
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(prompt.count(ScriptedPrompt::OpenFileName), 1);
        // Pending events are processed so anything the dialog queued runs before the listings are
        // taken.
        QCoreApplication::processEvents();
    }
    // The working directory must stay empty; the failure message lists whatever was written there.
    EXPECT_TRUE(listing(work.path()).isEmpty()) << listing(work.path()).join(' ').toStdString();
    // The picture directory still holds only the original file.
    EXPECT_EQ(listing(pictures.path()), QStringList{picture});
    // The previous directory is restored so later tests do not run inside the removed temporary
    // one.
    QDir::setCurrent(previous);
}

} // namespace

namespace {

TEST_F(AnnotatorRecord, LoadingAPartOfItsOwnRecordIsSafe)
{
    AXObject rec;
    newRecord(rec, "G");
    // An "inner" child with its own legend forms a part of the record the editor will hold.
    AXObject *inner = rec.addChild(AString("inner"));
    inner->addChild(AString("legend"))->setAttribute(AString("name"), AVariant("Inner"));
    Annotator ed(nullptr, &settings);
    ed.load(rec);
    // The argument is a reference into ed.record itself. The expected result is the inner
    // element's content, so load must not lose it while replacing the record it points into.
    ed.load(*first(ed.record, "inner"));
    EXPECT_EQ(std::string(ed.record.name.constData()), "inner");
    EXPECT_EQ(ed.nameEdit->text(), QStringLiteral("Inner"));
    // Only the inner element's children remain.
    EXPECT_EQ(childNames(ed.record), "legend");
}

} // namespace

namespace {

TEST_F(AnnotatorRecord, ShownTextsPassThroughTheTranslationTable)
{
    const struct
    {
        const char *ru, *en;
    } pairs[] = {{"Редактор аннотаций", "Annotation editor"},
                 {"Двойной щелчек для замены изображения.", "Double-click to replace"},
                 {"Тип", "Kind"},
                 {"Открыть файл с изображением", "Open picture"},
                 {"199?", "never"}};
    // addTranslation fills a table that outlives this test, so the same keys are written again
    // after the block.
    for (const auto &p : pairs)
        addTranslation(AString(p.ru), AString(p.en));
    {
        ScriptedPrompt prompt;
        Annotator ed(nullptr, &settings);
        EXPECT_EQ(ed.windowTitle(), QStringLiteral("Annotation editor"));
        EXPECT_EQ(ed.pictureLabel->toolTip(), QStringLiteral("Double-click to replace"));
        EXPECT_EQ(ed.bugTree->headerItem()->text(0), QStringLiteral("Kind"));
        // The year field's "199?" comes from the record as data, so it is not translated even
        // though a pair exists for it.
        EXPECT_EQ(ed.yearEdit->text(), QStringLiteral("199?")); // a value, not a text
        QAction replace(nullptr);
        replace.setData(QStringLiteral("replace"));
        QObject::connect(&replace, &QAction::triggered, &ed, &Annotator::slot_popup);
        replace.trigger();
        ASSERT_EQ(prompt.calls.size(), 1);
        // The open dialog's caption passes through the table as well.
        EXPECT_EQ(prompt.calls[0].caption, QStringLiteral("Open picture"));
    }
    // Overwrites every pair added above, since the table is shared by the whole program.
    for (const auto &p : pairs)
        addTranslation(AString(p.ru), AString(""));
}

} // namespace
