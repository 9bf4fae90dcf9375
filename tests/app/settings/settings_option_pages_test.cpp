// The Video, Audio and Others pages: option widgets, the affect mechanism,
// stored choices and the pages' own settings.
#include "qfconfigaudio.h"
#include "qfconfigother.h"
#include "qfconfigvideo.h"

#include "axobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the key prefix for one platform's settings: "3DO" gives "Global/Platform-3DO". Loading,
// saving and the tests that write stored values by hand all go through it, so they address the
// same subtree.
QString platformPath(const QString &name)
{
    return QStringLiteral("Global/Platform-") + name;
}

// The three pages wired as the dialog wires them: every page's announcement
// reaches affect() of all three.
struct Pages
{
    // The spies record each page's announcements separately from the fan-out connections made
    // below. announced() reads and drains them, so a test sees every emission, including the one
    // made during the first load.
    Pages()
    {
        settings = root.node("Settings");
        for (auto *page : {static_cast<QObject *>(&video), static_cast<QObject *>(&audio),
                           static_cast<QObject *>(&other)})
            spies.emplace_back(std::make_unique<QSignalSpy>(page, SIGNAL(signalAffect(int, int))));
        // Forwards one announcement to all three pages, the sender included, so a page reacts to
        // its own announcement just as it reacts to another page's.
        auto all = [this](int mask, int value) {
            video.affect(mask, value);
            audio.affect(mask, value);
            other.affect(mask, value);
        };
        QObject::connect(&video, &qfConfigVideo::signalAffect, all);
        QObject::connect(&audio, &qfConfigAudio::signalAffect, all);
        QObject::connect(&other, &qfConfigOther::signalAffect, all);
    }
    // The options reach every page before load() runs, because load positions the widgets built
    // from them. The name and options are kept so that later save() and values() calls use the
    // same platform. Each call rebuilds the option widgets, so pointers returned earlier by
    // combo() or check() must be looked up again.
    void setPlatform(const PlatformInfo &info, const QString &name)
    {
        current = name;
        options = info.options;
        video.setPlatformOptions(info.options);
        audio.setPlatformOptions(info.options);
        other.setPlatformOptions(info.options);
        load();
    }
    void load()
    {
        video.loadConfig(settings, platformPath(current));
        audio.loadConfig(settings, platformPath(current));
        other.loadConfig(settings, platformPath(current));
    }
    void save()
    {
        video.saveConfig(settings, platformPath(current));
        audio.saveConfig(settings, platformPath(current));
        other.saveConfig(settings, platformPath(current));
    }
    // Reads through optionValues from the settings tree, not from the widgets, so it reflects only
    // what was stored. In StoredPositionOutOfRange, entry 0 is 99 before save() and -1 after it.
    ATArray<int> values() { return optionValues(settings, current, options); }
    // Every announcement of every page since the last call, as "mask:value".
    QStringList announced()
    {
        // Spies are visited in the order video, audio, other, so the list is grouped by page
        // rather than by time. Clearing each spy makes the next call return only newer
        // announcements.
        QStringList out;
        for (auto &spy : spies) {
            for (const QList<QVariant> &args : *spy)
                out << QStringLiteral("%1:%2").arg(args[0].toInt()).arg(args[1].toInt());
            spy->clear();
        }
        return out;
    }
    template <typename T>
    T *at(QWidget &page, int row, int column)
    {
        // Returns null both for an empty cell and for a widget that is not a T. Tests rely on this
        // to show that the row after the last option is empty.
        QLayoutItem *item = static_cast<QGridLayout *>(page.layout())->itemAtPosition(row, column);
        return item ? qobject_cast<T *>(item->widget()) : nullptr;
    }
    QComboBox *combo(QWidget &page, const char *name)
    {
        // Matches on the "index" property, which holds the option name, and returns the first
        // match or null. The page's own combos carry no such property and are never returned.
        for (QComboBox *c : page.findChildren<QComboBox *>())
            if (c->property("index").toString() == QString::fromUtf8(name))
                return c;
        return nullptr;
    }
    QCheckBox *check(QWidget &page, const char *name)
    {
        for (QCheckBox *c : page.findChildren<QCheckBox *>())
            if (c->property("index").toString() == QString::fromUtf8(name))
                return c;
        return nullptr;
    }

    // root is constructed before the constructor body runs, so settings can point into it. That
    // pointer is valid only while this Pages object lives.
    AXObject root{"Marlith"};
    AXObject *settings;
    qfConfigVideo video;
    qfConfigAudio audio;
    qfConfigOther other;
    // Held through unique_ptr because QSignalSpy is a QObject and so can be neither copied nor
    // moved into the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    QString current;
    // Kept so that values() can tell optionValues which names to read and in what order.
    ATArray<OptionInfo> options;
};

// Copies into a std::vector so that EXPECT_EQ can compare it with a brace list and print both
// sides.
std::vector<int> toVector(const ATArray<int> &a)
{
    return std::vector<int>(a.begin(), a.end());
}

// Returns an empty array when the file cannot be opened, so a missing golden file makes the
// comparison fail rather than crash.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The temporary directory and the file in it are removed when dir goes out of scope. A failed
// write yields an empty array.
QByteArray xmlOf(AXObject &node)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tree.xml");
    return node.writeFile(AString(path)) ? readFile(path) : QByteArray();
}

// Lists only the methods each class declares itself, starting at methodOffset, in declaration
// order. Adding, renaming or reordering a signal or slot changes these lists.
TEST(OptionPages, MetaObjectsFollowTheirTables)
{
    auto methods = [](const QMetaObject &mo) {
        QStringList out;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            out << QString::fromLatin1(mo.method(i).methodSignature());
        return out;
    };
    EXPECT_EQ(methods(qfConfigVideo::staticMetaObject),
              (QStringList{"signalAffect(int,int)", "slotFrameSlider(int)", "slotCheckBoxChanged(bool)",
                           "slotComboIndexChanged(int)"}));
    EXPECT_EQ(methods(qfConfigAudio::staticMetaObject),
              (QStringList{"signalAffect(int,int)", "slotCheckBoxChanged(bool)", "slotComboIndexChanged(int)"}));
    EXPECT_EQ(methods(qfConfigOther::staticMetaObject),
              (QStringList{"signalAffect(int,int)", "slotCheckBoxChanged(bool)", "slotComboIndexChanged(int)",
                           "slotSlider(int)"}));
}

// A list option takes two cells, its label in column 0 and its combo in column 1. A flag takes
// only a checkbox in column 0. On the 3DO, options start at row 9 on Video and at row 2 on Others.
// A label shares its combo's "cfg-index" but has no "index".
TEST(OptionPages, RowsOf3DO)
{
    Pages p;
    p.setPlatform(platformInfo3DO(), "3DO");
    const struct { QWidget *page; int row; const char *name; bool combo; const char *caption; } rows[] = {
        {&p.video, 9, "Render", true, "Рендер"},
        {&p.video, 10, "Video Mode", true, "Видеопоток"},
        {&p.video, 11, "Low Accuracy", false, "Не отслеживать модификации пикселов процессором"},
        {&p.video, 12, "Post CCB", false, nullptr},
        {&p.other, 2, "ARM Scale", true, "Множитель ARM"},
        {&p.other, 3, "Multy Task DSP", false, "Эмулровать DSP в отдельном потоке"},
        {&p.other, 4, "Multy Task CEL", false, "Эмулровать CEL-Engine в отдельном потоке"},
        {&p.other, 5, "CD-ROM Speed", true, "Скорость CD-привода"},
        {&p.other, 6, "CEL Rate", true, "Учет циклов CEL-Engine"},
    };
    for (const auto &r : rows) {
        if (r.combo) {
            QLabel *label = p.at<QLabel>(*r.page, r.row, 0);
            QComboBox *combo = p.at<QComboBox>(*r.page, r.row, 1);
            ASSERT_TRUE(label && combo) << r.name;
            EXPECT_EQ(combo->property("index").toString(), r.name);
            EXPECT_FALSE(label->property("index").isValid()) << r.name;
            EXPECT_EQ(label->property("cfg-index"), combo->property("cfg-index")) << r.name;
            EXPECT_EQ(label->text(), QString::fromUtf8(r.caption));
        } else {
            QCheckBox *box = p.at<QCheckBox>(*r.page, r.row, 0);
            ASSERT_TRUE(box) << r.name;
            EXPECT_EQ(box->property("index").toString(), r.name);
            if (r.caption) {
                EXPECT_EQ(box->text(), QString::fromUtf8(r.caption));
            }
        }
    }
    // The row after the last option is empty on both pages. Audio builds no option widgets because
    // no 3DO option is assigned to it.
    EXPECT_EQ(p.at<QWidget>(p.video, 13, 0), nullptr);
    EXPECT_EQ(p.at<QWidget>(p.other, 7, 0), nullptr);
    EXPECT_TRUE(p.audio.optionWidgets.widgets.isEmpty());
    EXPECT_EQ(p.combo(p.video, "Render")->count(), 3);
    EXPECT_EQ(p.combo(p.video, "Render")->itemText(2), "Аппаратный (Экспериментально)");

    // "ARM Scale" is the fourth option of the whole list.
    QComboBox *arm = p.combo(p.other, "ARM Scale");
    // Values are ordered by cfg-index, not by page layout. ARM Scale's 5 lands at position 3, CEL
    // Rate's 2 at position 7, and the checked Post CCB stores 1 at position 8. Everything else
    // stays 0.
    EXPECT_EQ(arm->property("cfg-index").toInt(), 3);
    EXPECT_EQ(p.at<QLabel>(p.other, 2, 0)->property("cfg-index").toInt(), 3);
    arm->setCurrentIndex(5);
    p.combo(p.other, "CEL Rate")->setCurrentIndex(2);
    p.check(p.video, "Post CCB")->setChecked(true);
    p.save();
    EXPECT_EQ(toVector(p.values()), (std::vector<int>{0, 0, 0, 5, 0, 0, 0, 2, 1}));
}

TEST(OptionPages, HardwareRendererSwitchesAllThreePages)
{
    Pages p;
    p.setPlatform(platformInfo3DO(), "3DO");
    // A fresh load announces the software renderer once.
    EXPECT_EQ(p.announced(), QStringList{"1:0"});
    // Looked up afresh: a platform switch rebuilds the option widgets.
    auto render = [&] { return p.combo(p.video, "Render"); };
    // These are the page's own members, not option widgets, so they survive a platform switch and
    // can be captured once.
    QWidget *hardwareControls[] = {p.video.fboScaleSlider, p.video.fboScaleLabel, p.video.textureFilterCombo,
                                   p.video.textureFilterLabel, p.video.textureScriptCombo,
                                   p.video.textureScaleSlider, p.video.textureScaleLabel};
    // With the hardware renderer, Low Accuracy and the FBO and texture controls are enabled, while
    // Multy Task CEL and the screen filter are disabled. The remaining own controls of Video and
    // Others stay enabled either way.
    auto expectHardware = [&](bool hw) {
        EXPECT_EQ(p.check(p.video, "Low Accuracy")->isEnabled(), hw);
        EXPECT_EQ(p.check(p.other, "Multy Task CEL")->isEnabled(), !hw);
        for (QWidget *w : hardwareControls)
            EXPECT_EQ(w->isEnabled(), hw) << w->metaObject()->className();
        EXPECT_EQ(p.video.screenFilterCombo->isEnabled(), !hw);
        EXPECT_EQ(p.video.screenFilterLabel->isEnabled(), !hw);
        for (QCheckBox *own : {p.video.keepAspectCheck, p.video.vsyncCheck, p.video.extendBackgroundCheck,
                               p.video.bordersCheck})
            EXPECT_TRUE(own->isEnabled());
        EXPECT_TRUE(p.other.keyFrameSlider->isEnabled());
        EXPECT_TRUE(p.other.autosaveCheck->isEnabled());
    };
    expectHardware(false);

    // Index 2 is the hardware renderer and announces mask 1 with value 1. Returning to index 1
    // announces value 0.
    render()->setCurrentIndex(2);
    EXPECT_EQ(p.announced(), QStringList{"1:1"});
    expectHardware(true);
    render()->setCurrentIndex(1);
    EXPECT_EQ(p.announced(), QStringList{"1:0"});
    expectHardware(false);

    // On load alike, even when no widget changes.
    render()->setCurrentIndex(2);
    // The hardware choice is saved and then survives the rebuild done by setPlatform.
    p.save();
    p.setPlatform(platformInfo3DO(), "3DO");
    expectHardware(true);
    // Discards the announcement made by setPlatform, so the next check sees only the one made by
    // load(). That announcement comes even though the combo already shows index 2.
    p.announced();
    p.load();
    EXPECT_EQ(p.announced(), QStringList{"1:1"});
    expectHardware(true);

    // Lock flags alone announce nothing.
    p.combo(p.other, "ARM Scale")->setCurrentIndex(4);
    // Changing these three options emits nothing. In the 3DO set, only Render announces.
    p.check(p.other, "Multy Task DSP")->toggle();
    p.check(p.other, "Multy Task CEL")->toggle();
    EXPECT_TRUE(p.announced().isEmpty());
}

// Steps that change nothing must keep the previous state, so each step's expectations depend on
// the step before it.
TEST(OptionPages, AffectTestsTheValueAgainstTheMaskOnly)
{
    Pages p;
    p.setPlatform(platformInfo3DO(), "3DO");
    // "Low Accuracy" has enableMask 1, "Multy Task CEL" disableMask 1; the
    // Video page's own controls follow bit 0 of the value.
    const struct { int mask, value; bool lowAccuracy, multiCel, fbo; } steps[] = {
        {1, 1, true, false, true},
        {2, 0, true, false, true},   // bit 1 leaves bit 0's dependants alone
        {1, 0, false, true, false},
        {0x10001, 0x10000, true, false, false}, // mask and value share bit 16
        {1, 1, true, false, true},
    };
    for (const auto &s : steps) {
        // Calls affect() directly, bypassing the fan-out. In step 4 the value 0x10000 shares bit
        // 16 with the mask: Low Accuracy is enabled and Multy Task CEL is disabled. The FBO slider
        // follows only bit 0 of the value, which is 0 there, so it is disabled. In step 2 the mask
        // lacks bit 0, so nothing changes.
        p.video.affect(s.mask, s.value);
        p.other.affect(s.mask, s.value);
        EXPECT_EQ(p.check(p.video, "Low Accuracy")->isEnabled(), s.lowAccuracy) << s.mask << ":" << s.value;
        EXPECT_EQ(p.check(p.other, "Multy Task CEL")->isEnabled(), s.multiCel) << s.mask << ":" << s.value;
        EXPECT_EQ(p.video.fboScaleSlider->isEnabled(), s.fbo) << s.mask << ":" << s.value;
    }
}

// ColecoVision and SMS each have a single option, the "NotAllSprites" checkbox at Video row 9.
// Checking it announces nothing and stores 1. The Jaguar has no options, so values() is empty.
// With no hardware announcement, the screen filter stays enabled and the FBO slider disabled.
TEST(OptionPages, SpriteMachinesAndTheJaguar)
{
    for (const auto &m : {std::make_pair(platformInfoColecoVision(), QStringLiteral("ColecoVision")),
                          std::make_pair(platformInfoSMS(), QStringLiteral("SMS"))}) {
        Pages p;
        p.setPlatform(m.first, m.second);
        QCheckBox *box = p.at<QCheckBox>(p.video, 9, 0);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->property("index").toString(), "NotAllSprites");
        EXPECT_EQ(p.video.optionWidgets.widgets.size(), 1);
        EXPECT_TRUE(p.audio.optionWidgets.widgets.isEmpty());
        EXPECT_TRUE(p.other.optionWidgets.widgets.isEmpty());
        box->setChecked(true);
        EXPECT_TRUE(p.announced().isEmpty());
        p.save();
        EXPECT_EQ(toVector(p.values()), std::vector<int>{1});
        EXPECT_TRUE(p.video.screenFilterCombo->isEnabled());
        EXPECT_FALSE(p.video.fboScaleSlider->isEnabled());
        EXPECT_FALSE(p.video.textureScriptCombo->isEnabled());
    }
    Pages p;
    p.setPlatform(platformInfoJaguar(), "Jaguar");
    EXPECT_TRUE(p.video.optionWidgets.widgets.isEmpty());
    EXPECT_TRUE(p.other.optionWidgets.widgets.isEmpty());
    EXPECT_EQ(p.values().length(), 0);
    EXPECT_TRUE(p.video.screenFilterCombo->isEnabled());
    EXPECT_FALSE(p.video.fboScaleSlider->isEnabled());
}

// The tree has been read but never saved. All nine values come back 0, and the golden file fixes
// exactly what reading alone leaves in the tree.
TEST(OptionPages, FreshConfigurationReadsZeros)
{
    AXObject settings("Settings");
    const ATArray<int> values = optionValues(&settings, "3DO", platformInfo3DO().options);
    EXPECT_EQ(toVector(values), std::vector<int>(9, 0));
    EXPECT_EQ(xmlOf(settings), readFile(QStringLiteral(SETTINGS_GOLDEN_DIR "/options_fresh.xml")))
        << xmlOf(settings).constData();
}

// The values are written before setPlatform, so the first load finds them. A position outside the
// combo's items leaves it at -1, and Render's 99 announces nothing.
TEST(OptionPages, StoredPositionOutOfRange)
{
    Pages p;
    p.settings->node(AString(optionItemPath(platformPath("3DO"), "Render")))
        ->setAttribute("value", AVariant(99));
    p.settings->node(AString(optionItemPath(platformPath("3DO"), "CD-ROM Speed")))
        ->setAttribute("value", AVariant(-2));
    p.setPlatform(platformInfo3DO(), "3DO");
    EXPECT_EQ(p.combo(p.video, "Render")->currentIndex(), -1);
    EXPECT_EQ(p.combo(p.other, "CD-ROM Speed")->currentIndex(), -1);
    EXPECT_TRUE(p.announced().isEmpty());
    // The machine receives the stored number as it stands.
    EXPECT_EQ(p.values()[0], 99);
    // save() writes back the combos' -1. CD-ROM Speed sits at position 6 of the list.
    p.save();
    EXPECT_EQ(p.values()[0], -1);
    EXPECT_EQ(p.values()[6], -1);
}

// The names contain a slash, '=', a comma, '#', a quote and non-ASCII text. Each must still map to
// exactly one node under Options.
TEST(OptionPages, NamesAreEscapedAndPlatformsKeptApart)
{
    const char *names[] = {"a/b", "x=y", "c,d", "#1", "q\"q", "Режим > 2"};
    PlatformInfo info;
    for (const char *n : names) {
        OptionInfo o;
        o.page = OptionInfo::Others;
        o.kind = OptionInfo::List;
        o.name = n;
        o.titles.append("Caption");
        o.titles.append("zero");
        o.titles.append("one");
        o.titles.append("two");
        info.options.append(o);
    }
    Pages p;
    p.setPlatform(info, "A");
    for (int i = 0; i < 6; ++i) {
        QComboBox *c = p.combo(p.other, names[i]);
        ASSERT_TRUE(c) << names[i];
        // i % 3 gives the choices 0, 1, 2, 0, 1, 2, which the stored values and values() must
        // reproduce.
        c->setCurrentIndex(i % 3);
    }
    p.save();
    // Each name is one node whose "index" holds it as written.
    AXObject *options = p.settings->find("Global/Platform-A/Options");
    ASSERT_TRUE(options);
    // Six children in option order show that "a/b" did not create a nested node.
    ASSERT_EQ(options->children.length(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(options->children.at(i)->attribute("index").toString(), AString(names[i]));
        EXPECT_EQ(options->children.at(i)->attribute("value").toInt(), i % 3);
    }
    EXPECT_EQ(toVector(p.values()), (std::vector<int>{0, 1, 2, 0, 1, 2}));

    // The same names on platform B: its own choices.
    p.setPlatform(info, "B");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.combo(p.other, names[i])->currentIndex(), 0) << names[i];
    p.combo(p.other, "a/b")->setCurrentIndex(2);
    p.save();
    p.setPlatform(info, "A");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.combo(p.other, names[i])->currentIndex(), i % 3) << names[i];
    EXPECT_EQ(p.values()[0], 0);
    // Setting current directly, without a load, makes values() read B's stored choices.
    p.current = "B";
    EXPECT_EQ(p.values()[0], 2);
}

TEST(VideoPage, SlidersAndLabels)
{
    Pages p;
    p.setPlatform(platformInfo3DO(), "3DO");
    // Each scale label reads "x" followed by its slider's value. At an FBO scale of 2 the label
    // carries a "!!! " prefix, and at 3 it does not.
    EXPECT_EQ(p.video.fboScaleLabel->text(), "Масштаб FBO x1");
    EXPECT_EQ(p.video.textureScaleLabel->text(), "Масштабирование текстур x1");
    p.video.textureScaleSlider->setValue(3);
    p.video.fboScaleSlider->setValue(2);
    EXPECT_EQ(p.video.fboScaleLabel->text(), "!!! Масштаб FBO x2");
    EXPECT_EQ(p.video.textureScaleLabel->text(), "Масштабирование текстур x3");
    // Moving the FBO slider leaves the texture label alone, so each slider relabels only its own
    // label.
    p.video.textureScaleLabel->setText("untouched");
    p.video.fboScaleSlider->setValue(3);
    EXPECT_EQ(p.video.fboScaleLabel->text(), "Масштаб FBO x3");
    EXPECT_EQ(p.video.textureScaleLabel->text(), "untouched");

    // Stored scales are clamped to 1..6: 0, -4 and the empty text show 1, 9 shows 6, and 4 is
    // kept.
    const struct { const char *stored; int shown; } scales[] = {{"0", 1}, {"9", 6}, {"-4", 1}, {"4", 4}, {"", 1}};
    for (const auto &s : scales) {
        p.settings->node("Video")->setAttribute("fbo-scale", AVariant(s.stored));
        p.settings->node("Video")->setAttribute("texture-scale", AVariant(s.stored));
        p.video.loadConfig(p.settings, platformPath("3DO"));
        EXPECT_EQ(p.video.fboScaleSlider->value(), s.shown) << s.stored;
        EXPECT_EQ(p.video.textureScaleSlider->value(), s.shown) << s.stored;
    }
}

TEST(VideoPage, ShaderAndScriptNames)
{
    Pages p;
    // The lists are given before setPlatform, so they are in the combos when the first load
    // positions them.
    p.video.setShaderList({"crt", "scanlines"});
    p.video.setScalerList({"hq2x"});
    p.setPlatform(platformInfo3DO(), "3DO");
    // Two shader entries follow two built-in items, so "scanlines" sits at position 3.
    EXPECT_EQ(p.video.screenFilterCombo->count(), 4);
    EXPECT_EQ(p.video.screenFilterCombo->itemText(3), "Шейдер: scanlines");
    EXPECT_EQ(p.video.textureScriptCombo->itemText(1), "Скрипт: hq2x");
    AXObject *video = p.settings->node("Video");
    auto saved = [&](const char *key) { return video->attribute(key).toString().toQString(); };

    // Saving stores the position as text. For a shader or script entry it also stores the entry's
    // name in the "-proc" attribute.
    p.video.screenFilterCombo->setCurrentIndex(3);
    p.video.textureScriptCombo->setCurrentIndex(1);
    p.video.saveConfig(p.settings, platformPath("3DO"));
    EXPECT_EQ(saved("screen-shader"), "3");
    EXPECT_EQ(saved("screen-shader-proc"), "scanlines");
    EXPECT_EQ(saved("texture-script"), "1");
    EXPECT_EQ(saved("texture-script-proc"), "hq2x");

    // A built-in item stores an empty name.
    p.video.screenFilterCombo->setCurrentIndex(1);
    p.video.textureScriptCombo->setCurrentIndex(0);
    p.video.saveConfig(p.settings, platformPath("3DO"));
    EXPECT_EQ(saved("screen-shader"), "1");
    EXPECT_EQ(saved("screen-shader-proc"), "");
    EXPECT_EQ(saved("texture-script-proc"), "");

    // A stored position beyond the items: no current item, -1 and no name.
    video->setAttribute("screen-shader", AVariant(7));
    p.video.loadConfig(p.settings, platformPath("3DO"));
    EXPECT_EQ(p.video.screenFilterCombo->currentIndex(), -1);
    p.video.saveConfig(p.settings, platformPath("3DO"));
    EXPECT_EQ(saved("screen-shader"), "-1");
    EXPECT_EQ(saved("screen-shader-proc"), "");
}

TEST(AudioPage, VolumeAndSwap)
{
    Pages p;
    p.setPlatform(platformInfo3DO(), "3DO");
    // A fresh tree gives volume 100 and an unchecked swap.
    EXPECT_EQ(p.audio.volumeSlider->value(), 100);
    EXPECT_FALSE(p.audio.swapCheck->isChecked());
    AXObject *audio = p.settings->node("Audio");
    // Volume is clamped to 0..100, and the clamped value is what saveConfig writes back.
    const struct { const char *volume; int shown; } volumes[] = {{"150", 100}, {"-5", 0}, {"37", 37}};
    for (const auto &v : volumes) {
        audio->setAttribute("volume", AVariant(v.volume));
        p.audio.loadConfig(p.settings, platformPath("3DO"));
        EXPECT_EQ(p.audio.volumeSlider->value(), v.shown) << v.volume;
        p.audio.saveConfig(p.settings, platformPath("3DO"));
        EXPECT_EQ(audio->attribute("volume").toInt(), v.shown) << v.volume;
    }
    // Only the exact lowercase "true" checks the box. "1" and "True" leave it unchecked.
    const struct { const char *text; bool checked; } swaps[] = {{"1", false}, {"True", false}, {"true", true}};
    for (const auto &s : swaps) {
        audio->setAttribute("swap-chennels", AVariant(s.text));
        p.audio.loadConfig(p.settings, platformPath("3DO"));
        EXPECT_EQ(p.audio.swapCheck->isChecked(), s.checked) << s.text;
    }
    // No announcement ever disables the page's own controls.
    for (int value : {0, 0xFFFF}) {
        p.audio.affect(0xFFFF, value);
        EXPECT_TRUE(p.audio.swapCheck->isEnabled());
        EXPECT_TRUE(p.audio.volumeSlider->isEnabled());
    }
}

// A list option's first title is its caption, and the remaining titles become the combo items. On
// Audio the option rows start at row 2.
TEST(AudioPage, OptionsOfTheAudioPage)
{
    PlatformInfo info;
    OptionInfo o;
    o.page = OptionInfo::Audio;
    o.kind = OptionInfo::List;
    o.name = "Mixer";
    o.titles.append("Микшер");
    o.titles.append("A");
    o.titles.append("B");
    info.options.append(o);
    Pages p;
    p.setPlatform(info, "Test");
    EXPECT_EQ(p.at<QLabel>(p.audio, 2, 0)->text(), "Микшер");
    EXPECT_EQ(p.at<QComboBox>(p.audio, 2, 1)->property("index").toString(), "Mixer");
}

TEST(OthersPage, KeyFrameAndAutosave)
{
    Pages p;
    p.setPlatform(platformInfo3DO(), "3DO");
    const QString pattern = QStringLiteral("Опорные кадры при записи раз в %1 сек.");
    EXPECT_EQ(p.other.keyFrameLabel->text(), pattern.arg(1));
    AXObject *others = p.settings->node("Others");
    // The key-frame period is clamped to 1..60. Empty or non-positive text shows 1, and the label
    // follows the slider.
    const struct { const char *stored; int shown; } periods[] = {
        {"0", 1}, {"-3", 1}, {"", 1}, {"61", 60}, {"15", 15}};
    for (const auto &s : periods) {
        others->setAttribute("key-frame", AVariant(s.stored));
        p.other.loadConfig(p.settings, platformPath("3DO"));
        EXPECT_EQ(p.other.keyFrameSlider->value(), s.shown) << s.stored;
        EXPECT_EQ(p.other.keyFrameLabel->text(), pattern.arg(s.shown)) << s.stored;
    }
    others->setAttribute("key-frame", AVariant("5"));
    p.other.loadConfig(p.settings, platformPath("3DO"));
    // Moving the slider relabels at once, but the stored attribute changes only on saveConfig.
    p.other.keyFrameSlider->setValue(15);
    EXPECT_EQ(p.other.keyFrameLabel->text(), pattern.arg(15));
    EXPECT_EQ(others->attribute("key-frame").toInt(), 5);
    p.other.saveConfig(p.settings, platformPath("3DO"));
    EXPECT_EQ(others->attribute("key-frame").toInt(), 15);
    // Only the page's own slider relabels.
    p.other.slotSlider(33);
    EXPECT_EQ(p.other.keyFrameLabel->text(), pattern.arg(15));

    // no-autosave checks the box only for the exact lowercase "true".
    const struct { const char *text; bool checked; } flags[] = {{"1", false}, {"TRUE", false}, {"true", true}};
    for (const auto &f : flags) {
        others->setAttribute("no-autosave", AVariant(f.text));
        p.other.loadConfig(p.settings, platformPath("3DO"));
        EXPECT_EQ(p.other.autosaveCheck->isChecked(), f.checked) << f.text;
    }
}

// Pins the whole tree after one default load and save. On a mismatch the actual XML is printed.
TEST(OptionPages, GoldenConfigurationAfterOneLoadAndSave)
{
    Pages p;
    p.setPlatform(platformInfo3DO(), "3DO");
    p.save();
    const QByteArray xml = xmlOf(*p.settings);
    EXPECT_EQ(xml, readFile(QStringLiteral(SETTINGS_GOLDEN_DIR "/options_saved.xml"))) << xml.constData();
}

} // namespace
