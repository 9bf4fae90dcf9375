// The input page's rows: collection into the binding map and live records,
// capacity marks, storage.
#include "qfconfiginput.h"

#include "fake_frontend.h"
#include "settings_log_capture.h"

#include "axobject.h"
#include "skin.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using Map = QMultiHash<QString, QString>;
using Rows = std::vector<std::pair<const char *, const char *>>;

// Holds a qfConfigInput page set to one platform. collect() fills map and the host's records and
// returns a reference to the host's array. values() sorts because the order of values in a
// QMultiHash is unspecified. marked() counts any icon as a mark.
struct InputPage
{
    explicit InputPage(const PlatformInfo &info, const QString &name = QStringLiteral("3DO"))
    {
        page.setPlatform(info.controllerBudget, info.controllers, name);
    }
    void rows(const Rows &rows)
    {
        for (const auto &r : rows)
            page.appendRow(QString::fromUtf8(r.first), QString::fromUtf8(r.second));
    }
    ATArray<feInputData> &collect()
    {
        page.collectBindings(&map, &host.inputs);
        return *host.xGetInputData();
    }
    QStringList values(const char *code) const
    {
        QStringList v = map.values(QString::fromUtf8(code));
        v.sort();
        return v;
    }
    bool marked(int row) const { return !page.bindingList->item(row)->icon().isNull(); }

    qfConfigInput page;
    Map map;
    FakeFrontend host;
};

TEST(InputBindings, JoyRowGivesOneValuePerAlternative)
{
    InputPage p(platformInfo3DO());
    // A value starts with the row's record index and the element's position in the comma list.
    // Every alternative joined by "|" in one element maps to that same element. A Joy record
    // stores no values of its own.
    p.rows({{"Joy", "vk38,vk40,vk37,vk39,vk90|j0b0"}});
    ATArray<feInputData> &records = p.collect();
    EXPECT_EQ(p.map.size(), 6);
    const std::vector<std::pair<const char *, const char *>> expected = {
        {"vk38", "0@0@0"}, {"vk40", "0@1@0"}, {"vk37", "0@2@0"},
        {"vk39", "0@3@0"}, {"vk90", "0@4@0"}, {"j0b0", "0@4@0"}};
    for (const auto &e : expected)
        EXPECT_EQ(p.values(e.first), QStringList{e.second}) << e.first;
    ASSERT_EQ(records.length(), 1);
    EXPECT_EQ(records[0].type, 0);
    EXPECT_EQ(records[0].values.count(), 0);
}

TEST(InputBindings, TailsKindsAndSettings)
{
    InputPage p(platformInfo3DO());
    // Tails such as @+ are kept as a further field. Element 8 of a light gun is a stored setting:
    // "1" reads as 1, but " 1" with a leading space reads as 0.
    p.rows({{"Joy", "vk38"},
            {"Joy", ",,,c0d0@+"},
            {"Lightgun", ",,,,,,,,1"},
            {"Lightgun", ",,c0p0,c0p1,,,,, 1"},
            {"Lightgun", ",,,,,,,,0"},
            {"Mouse", ",,,m0d0|c0d0"}});
    ATArray<feInputData> &records = p.collect();
    EXPECT_EQ(p.values("c0d0"), (QStringList{"1@3@0@+", "5@3@3"}));
    EXPECT_EQ(p.values("c0p0"), QStringList{"3@2@2"});
    EXPECT_EQ(p.values("m0d0"), QStringList{"5@3@3"});
    ASSERT_EQ(records.length(), 6);
    EXPECT_EQ(records[2].type, 2);
    // The crosshair setting, read as a machine reads it.
    EXPECT_EQ(records[2].read(8), 1);
    EXPECT_EQ(records[2].values.count(), 1);
    EXPECT_EQ(records[2].values[8].momentary, 0);
    EXPECT_EQ(records[3].read(8), 0);
    EXPECT_EQ(records[4].read(8), 0);
    EXPECT_EQ(records[5].type, 1);
}

TEST(InputBindings, AlternativesAndRows)
{
    InputPage p(platformInfo3DO());
    // Even an empty text binds element 0 to the empty code. A code repeated within one element is
    // stored once, while the same code in another row is kept, which gives five values.
    p.rows({{"Joy", ""},
            {"Joy", "vk1|vk1,c0b0@+|c0b0@-"},
            {"Joy", "vk1"}});
    p.collect();
    // An empty text binds the first element to the empty code.
    EXPECT_EQ(p.values(""), QStringList{"0@0@0"});
    EXPECT_EQ(p.values("vk1"), (QStringList{"1@0@0", "2@0@0"}));
    EXPECT_EQ(p.values("c0b0"), (QStringList{"1@1@0@+", "1@1@0@-"}));
    EXPECT_EQ(p.map.size(), 5);
}

TEST(InputBindings, EmptyListEmptiesMapAndRecords)
{
    InputPage p(platformInfo3DO());
    // collect() discards map entries and records that were there before.
    p.map.insert(QStringLiteral("vk1"), QStringLiteral("0@0@0"));
    p.host.inputs.append(feInputData());
    EXPECT_EQ(p.collect().length(), 0);
    EXPECT_TRUE(p.map.isEmpty());
}

TEST(InputBindings, UnknownRowKeepsValuesOnTheirRecords)
{
    InputPage p(platformInfo3DO());
    // The unknown id gives no record and no values. The record index counts only known rows, so
    // the Mouse row in position 2 becomes record 1.
    p.rows({{"Gamepad", "vk1"}, {"Joy", "vk38"}, {"Mouse", "m0b0"}});
    ATArray<feInputData> &records = p.collect();
    ASSERT_EQ(records.length(), 2);
    // The first field of every value names the record it drives.
    EXPECT_EQ(p.values("vk38"), QStringList{"0@0@0"});
    EXPECT_EQ(records[0].type, 0);
    EXPECT_EQ(p.values("m0b0"), QStringList{"1@0@0"});
    EXPECT_EQ(records[1].type, 1);
    EXPECT_TRUE(p.values("vk1").isEmpty());
}

TEST(InputBindings, MarkersInTypedTailsStayLiteral)
{
    InputPage p(platformInfo3DO());
    Rows rows(8, {"Joy", ""});
    // %1 and %0 after @ are copied literally; no argument substitution takes place.
    rows[0].second = ",,,,vk65@%1";
    rows[7].second = ",,,,vk66@%0";
    p.rows(rows);
    p.collect();
    EXPECT_EQ(p.values("vk65"), QStringList{"0@4@0@%1"});
    EXPECT_EQ(p.values("vk66"), QStringList{"7@4@0@%0"});
}

TEST(InputBindings, NothingValidatesCodes)
{
    // Texts that name no host input are mapped like any other and simply
    // never match; a range with a further field is still the range 0..1.
    LogCapture log;
    InputPage p(platformInfo3DO());
    const char *text = "vkx|vk38,j0a1@x@y|j0a1@0@1,j-1b0,vk39,j0a1@0@1@2";
    p.rows({{"Joy", text}});
    p.collect();
    EXPECT_EQ(p.values("vk38"), QStringList{"0@0@0"});
    EXPECT_EQ(p.values("vkx"), QStringList{"0@0@0"});
    // Every extra @ field is kept as written, including x@y and a third range field.
    EXPECT_EQ(p.values("j0a1"), (QStringList{"0@1@0@0@1", "0@1@0@x@y", "0@4@0@0@1@2"}));
    EXPECT_EQ(p.values("j-1b0"), QStringList{"0@2@0"});
    EXPECT_EQ(p.values("vk39"), QStringList{"0@3@0"});
    EXPECT_EQ(p.map.size(), 7);
    EXPECT_TRUE(log.with(QStringLiteral("Warning::> ")).isEmpty());
    // The text stays as the user wrote it.
    EXPECT_EQ(p.page.bindingList->item(0)->data(qfConfigInput::TextRole).toString(), QString::fromUtf8(text));
}

TEST(InputBindings, CapacityIsInclusive)
{
    InputPage p(platformInfo3DO());
    Rows rows;
    std::vector<QByteArray> texts;
    // This platform admits 16 Joy rows. Row 15 is still collected, rows 16 and 17 are marked and
    // dropped, and the other platform stops after 3 rows.
    for (int i = 0; i < 18; ++i)
        texts.push_back("vk" + QByteArray::number(100 + i));
    for (int i = 0; i < 18; ++i)
        rows.push_back({"Joy", texts[size_t(i)].constData()});
    p.rows(rows);
    p.page.updateMarks();
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(p.marked(i), i >= 16) << "row " << i;
    EXPECT_EQ(p.collect().length(), 16);
    EXPECT_EQ(p.values("vk115"), QStringList{"15@0@0"});
    EXPECT_TRUE(p.values("vk116").isEmpty());
    EXPECT_TRUE(p.values("vk117").isEmpty());

    InputPage jaguar(platformInfoJaguar(), QStringLiteral("Jaguar"));
    jaguar.rows({{"Joy", "vk1"}, {"Joy", "vk2"}, {"Joy", "vk3"}, {"Joy", "vk4"}});
    jaguar.page.updateMarks();
    EXPECT_EQ(jaguar.collect().length(), 3);
    EXPECT_FALSE(jaguar.marked(2));
    EXPECT_TRUE(jaguar.marked(3));
}

// Whether every mostly opaque pixel of the icon has the colour rgb (the
// warning picture has no fully opaque pixel; premultiplied storage may be
// off by one step).
bool tintedWith(const QIcon &icon, QRgb rgb)
{
    // Pixels under alpha 128 are skipped and each channel may differ by 2. Returns false when no
    // pixel is mostly opaque.
    const QImage picture = icon.pixmap(QSize(30, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
    int seen = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) < 128)
                continue;
            ++seen;
            if (std::abs(qRed(p) - qRed(rgb)) > 2 || std::abs(qGreen(p) - qGreen(rgb)) > 2 ||
                std::abs(qBlue(p) - qBlue(rgb)) > 2)
                return false;
        }
    return seen > 0;
}

TEST(InputBindings, RowsBeyondTheCapacityShowTheSkinsWarning)
{
    QTemporaryDir skin;
    QFile ini(skin.filePath(QStringLiteral("style.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[colors]\nwarning=00ffff\n");
    ini.close();
    // The mark is read while this skin is loaded. The icon keeps the warning colour after the skin
    // is reset, and the row within capacity gets no icon.
    loadSkin(skin.path());
    InputPage jaguar(platformInfoJaguar(), QStringLiteral("Jaguar"));
    jaguar.rows({{"Joy", "vk1"}, {"Joy", "vk2"}, {"Joy", "vk3"}, {"Joy", "vk4"}});
    jaguar.page.updateMarks();
    const QIcon mark = jaguar.page.bindingList->item(3)->icon();
    loadSkin(QStringLiteral("/nonexistent/skin"));
    EXPECT_TRUE(tintedWith(mark, qRgb(0, 255, 255)));
    EXPECT_TRUE(jaguar.page.bindingList->item(2)->icon().isNull());
}

TEST(InputBindings, UnknownRowsKeepTheirIconAndAddNothing)
{
    // On this platform, Mouse rows are not controllers: updateMarks() leaves their icons alone and
    // they use none of the three-row budget, so the third Joy row stays unmarked.
    InputPage p(platformInfoJaguar(), QStringLiteral("Jaguar"));
    p.rows({{"Joy", ""}, {"Mouse", ""}, {"Joy", ""}, {"Joy", ""}, {"Mouse", ""}});
    QListWidgetItem *unknown = p.page.bindingList->item(1);
    unknown->setIcon(p.page.style()->standardIcon(QStyle::SP_DialogOkButton));
    p.page.updateMarks();
    EXPECT_FALSE(unknown->icon().isNull());
    EXPECT_TRUE(p.page.bindingList->item(4)->icon().isNull());
    EXPECT_FALSE(p.marked(3));
    EXPECT_EQ(p.collect().length(), 3);
}

TEST(InputBindings, EmptyingTheRecordArray)
{
    InputPage p(platformInfo3DO());
    p.rows({{"Joy", "vk1"}});
    for (int i = 0; i < 5; ++i)
        p.host.inputs.append(feInputData());
    // A copy that shares the block keeps its content.
    ATArray<feInputData> machineCopy = p.host.inputs;
    p.collect();
    EXPECT_EQ(machineCopy.length(), 5);
    EXPECT_EQ(p.host.inputs.length(), 1);
    // An unshared block is reused, capacity and all.
    const auto *block = p.host.inputs.block();
    const int capacity = block->capacity;
    p.collect();
    EXPECT_EQ(p.host.inputs.block(), block);
    EXPECT_EQ(p.host.inputs.block()->capacity, capacity);
}

TEST(InputBindings, RowRoles)
{
    InputPage p(platformInfo3DO());
    // A row shows id=text, and its tool tip lists the controller's element names, empty for an
    // unknown id. controllerIndex() is case-sensitive, and -1 gives empty ids.
    p.rows({{"Joy", "vk38,vk40"}, {"Nope", "vk1"}});
    QListWidgetItem *joy = p.page.bindingList->item(0);
    EXPECT_EQ(joy->data(qfConfigInput::IdRole).toString(), "Joy");
    EXPECT_EQ(joy->data(qfConfigInput::TextRole).toString(), "vk38,vk40");
    EXPECT_EQ(joy->text(), "Joy=vk38,vk40");
    EXPECT_EQ(joy->toolTip(), "Up,Down,Left,Right,A,B,C,X,P,L,R");
    EXPECT_EQ(p.page.bindingList->item(1)->toolTip(), "");
    EXPECT_EQ(p.page.controllerIndex("Lightgun"), 2);
    EXPECT_EQ(p.page.controllerIndex("joy"), -1);
    EXPECT_EQ(p.page.controlIds(-1), "");
    EXPECT_EQ(p.page.controlIds(1), "LeftButton,MiddleButton,RightButton,X,Y");
    // The page keeps a shared copy of the platform's list.
    PlatformInfo info = platformInfo3DO();
    // setPlatform() clears the rows and keeps a copy of the list that shares its block.
    p.page.setPlatform(info.controllerBudget, info.controllers, "3DO");
    EXPECT_EQ(p.page.controllers.block(), info.controllers.block());
    EXPECT_EQ(p.page.bindingList->count(), 0);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(InputBindings, XmlRoundTrip)
{
    AXObject root("Settings");
    AXObject *input = root.node("Global/Platform-3DO/Input");
    InputPage p(platformInfo3DO());
    p.rows({{"Lightgun", ",,c0p0,c0p1,,,,,1"}, {"Gamepad", "vk1"}, {"Joy", "vk38,vk40|j0b0"}, {"Joy", ""}});
    p.page.hideCursorBox->setChecked(true);
    p.page.saveConfig(input);
    // A node without "hide-cursor" gains it empty and reads unchecked.
    root.node("Global/Platform-SMS/Input")->addChild("Device")->setValue(AVariant("vk1"));
    qfConfigInput sms;
    sms.hideCursorBox->setChecked(true);
    sms.loadConfig(root.node("Global/Platform-SMS/Input"));
    EXPECT_FALSE(sms.hideCursorBox->isChecked());
    ASSERT_EQ(sms.bindingList->count(), 1);
    EXPECT_EQ(sms.bindingList->item(0)->text(), "=vk1");

    QTemporaryDir dir;
    const QString path = dir.filePath("config.xml");
    ASSERT_TRUE(root.writeFile(AString(path)));
    const QByteArray written = readFile(path);
    // The written file must match the golden file byte for byte, including the node that
    // loadConfig() extended.
    EXPECT_EQ(written, readFile(QStringLiteral(SETTINGS_GOLDEN_DIR "/input_bindings.xml"))) << written.constData();

    AXObject loaded("Settings");
    ASSERT_TRUE(loaded.load(AString(path)));
    InputPage q(platformInfo3DO());
    // Every row survives the round trip, including the unknown id, and the light-gun row is still
    // not marked.
    q.page.loadConfig(loaded.node("Global/Platform-3DO/Input"));
    EXPECT_TRUE(q.page.hideCursorBox->isChecked());
    ASSERT_EQ(q.page.bindingList->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QListWidgetItem *a = p.page.bindingList->item(i), *b = q.page.bindingList->item(i);
        EXPECT_EQ(a->text(), b->text());
        EXPECT_EQ(a->data(qfConfigInput::IdRole), b->data(qfConfigInput::IdRole));
        EXPECT_EQ(a->data(qfConfigInput::TextRole), b->data(qfConfigInput::TextRole));
        EXPECT_EQ(a->toolTip(), b->toolTip());
    }
    EXPECT_FALSE(q.marked(0));
}

} // namespace
