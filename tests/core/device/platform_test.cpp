/*
 * Checks the machine descriptors and the Platform base class. The dump helper prints a
 * PlatformInfo as one text line per record, and the golden test compares that text for the four
 * machines with the literal strings below. Further tests cover when title translations are taken,
 * that copied descriptor lists share storage until one is changed, and the defaults of a machine
 * that overrides nothing. The last test checks the TickCounter state block and how it is restored.
 */
#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "atranslation.h"

namespace {

// Copies exactly length() bytes from constData(), so the result does not depend on a terminating
// zero.
std::string str(const AString &s)
{
    return std::string(s.constData(), size_t(s.length()));
}

// One line per record, fields in their order; lists joined by ",".
std::string dump(const PlatformInfo &p)
{
    // Each slot line ends with " ext" and then its extensions. Each controller line is followed by
    // one indented line per element. Each option line is followed by its titles, one per line.
    std::string out;
    for (int i = 0; i < p.media.length(); ++i) {
        const MediaSlotInfo &m = p.media.at(i);
        out += "slot " + std::to_string(i) + " " + str(m.name) + " kind " + std::to_string(m.kind) +
               " flags " + std::to_string(m.flags) + " ext";
        // The first extension gets a leading space and later ones a comma. For {sms, mv, sg, gg}
        // this appends " sms,mv,sg,gg". With no extensions the line ends right after "ext", as in
        // the 3DO slots.
        for (int e = 0; e < m.extensions.length(); ++e)
            out += (e ? "," : " ") + str(m.extensions.at(e));
        out += "\n";
    }
    out += "budget " + std::to_string(p.controllerBudget) + "\n";
    for (int i = 0; i < p.controllers.length(); ++i) {
        const ControllerInfo &c = p.controllers.at(i);
        out += "controller " + std::to_string(i) + " " + str(c.id) + " \"" + str(c.title) + "\" size " +
               std::to_string(c.size) + "\n";
        for (int e = 0; e < c.elements.length(); ++e) {
            const ControlInfo &k = c.elements.at(e);
            out += "  " + std::to_string(e) + " " + std::to_string(k.kind) + " " + str(k.id) + " \"" +
                   str(k.title) + "\"\n";
        }
    }
    for (int i = 0; i < p.options.length(); ++i) {
        const OptionInfo &o = p.options.at(i);
        // Sixteen bytes hold "0x" plus up to eight hex digits of a 32-bit unsigned value, plus the
        // terminator.
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%X", unsigned(o.flags));
        out += "option " + std::to_string(i) + " " + str(o.name) + " page " + std::to_string(o.page) +
               " kind " + std::to_string(o.kind) + " enable " + std::to_string(o.enableMask) + " disable " +
               std::to_string(o.disableMask) + " flags " + flags + " values";
        // Uses the same join as the extensions. Render prints "values 0,0,1", and an empty list
        // leaves the line ending at "values".
        for (int v = 0; v < o.affectValues.length(); ++v)
            out += (v ? "," : " ") + std::to_string(o.affectValues.at(v));
        out += "\n";
        for (int t = 0; t < o.titles.length(); ++t)
            out += "  \"" + str(o.titles.at(t)) + "\"\n";
    }
    return out;
}

// Must equal the dump output byte for byte, including the final newline before the closing
// delimiter.
const char *const k3DO = R"G(slot 0 CD-ROM kind 0 flags 3 ext
slot 1 BIOS kind 1 flags 0 ext
slot 2 FONT-ROM kind 1 flags 1 ext
slot 3 FMV-ROM kind 1 flags 1 ext
slot 4 NVRAM kind 2 flags 1 ext
budget 240
controller 0 Joy "Геймпад" size 16
  0 0 Up "Верх"
  1 0 Down "Низ"
  2 0 Left "Лево"
  3 0 Right "Право"
  4 0 A "A"
  5 0 B "B"
  6 0 C "C"
  7 0 X "X"
  8 0 P "P"
  9 0 L "L"
  10 0 R "R"
controller 1 Mouse "Мышь/Трекбол" size 32
  0 0 LeftButton "Левая кнопка"
  1 0 MiddleButton "Средняя кнопка"
  2 0 RightButton "Правая кнопка"
  3 3 X "X"
  4 3 Y "Y"
controller 2 Lightgun "Световой пистолет" size 40
  0 0 Fire "Огонь"
  1 0 Reload "Перезарядка"
  2 2 X "X"
  3 2 Y "Y"
  4 0 Service "Сервис"
  5 0 Coin "Монетоприемник"
  6 0 Start "Старт"
  7 0 Holster "Кобура"
  8 4 Crosshair "Рисовать прицел?"
controller 3 OrbAtak "Сервисный контроллер OrbAtak" size 24
  0 0 Service "Сервис"
  1 0 LeftCoin "Левый монеториемник"
  2 0 LeftStart "Левый старт"
  3 0 RightCoin "Правый монеториемник"
  4 0 RightStart "Правый старт"
controller 4 Flightstick "Джойстик Flightstick Pro" size 72
  0 0 Up "Верх"
  1 0 Down "Низ"
  2 0 Left "Лево"
  3 0 Right "Право"
  4 0 A "A"
  5 0 B "B"
  6 0 C "C"
  7 0 X "X"
  8 0 P "P"
  9 0 L "L"
  10 0 R "R"
  11 0 Fire "Огонь"
  12 1 X "X"
  13 1 Y "Y"
  14 1 Z "Z"
option 0 Render page 1 kind 2 enable 0 disable 0 flags 0x1 values 0,0,1
  "Рендер"
  "Программный (Аппроксимация)"
  "Программный (Оригинал)"
  "Аппаратный (Экспериментально)"
option 1 Video Mode page 1 kind 2 enable 0 disable 0 flags 0x0 values
  "Видеопоток"
  "Внутренний"
  "Интерполированный"
option 2 Low Accuracy page 1 kind 1 enable 1 disable 0 flags 0x0 values
  "Не отслеживать модификации пикселов процессором"
option 3 ARM Scale page 3 kind 2 enable 0 disable 0 flags 0x10000 values
  "Множитель ARM"
  "---"
  "0.5"
  "0.6"
  "0.7"
  "0.8"
  "0.9"
  "1.1"
  "1.3"
  "1.4"
  "1.6"
  "1.7"
  "2.0"
  "2.2"
  "2.6"
  "3.2"
  "4.0"
option 4 Multy Task DSP page 3 kind 1 enable 0 disable 0 flags 0x20000 values
  "Эмулровать DSP в отдельном потоке"
option 5 Multy Task CEL page 3 kind 1 enable 0 disable 1 flags 0x0 values
  "Эмулровать CEL-Engine в отдельном потоке"
option 6 CD-ROM Speed page 3 kind 2 enable 0 disable 0 flags 0x10000 values
  "Скорость CD-привода"
  "Согласно платформе"
  "1x"
  "2x"
  "4x"
  "8x"
  "16x"
  "32x"
  "64x"
  "Без ограничений"
option 7 CEL Rate page 3 kind 2 enable 0 disable 0 flags 0x10000 values
  "Учет циклов CEL-Engine"
  "100%"
  "100% + вне кадра"
  "50%"
  "25%"
  "12%"
  "Не учитывать"
option 8 Post CCB page 1 kind 1 enable 0 disable 0 flags 0x0 values
  "Отрисовка всех CEL в конце CCB-списка"
)G";

// Only slot 1 lists an extension, so slot 0's line ends at "ext".
const char *const kColecoVision = R"G(slot 0 BIOS kind 1 flags 0 ext
slot 1 CARTRIDGE kind 1 flags 3 ext col
budget 2
controller 0 Joy "Геймпад" size 1
  0 0 Up "Верх"
  1 0 Down "Низ"
  2 0 Left "Лево"
  3 0 Right "Право"
  4 0 R "R"
  5 0 L "L"
  6 0 0 "0"
  7 0 1 "1"
  8 0 2 "2"
  9 0 3 "3"
  10 0 4 "4"
  11 0 5 "5"
  12 0 6 "6"
  13 0 7 "7"
  14 0 8 "8"
  15 0 9 "9"
  16 0 star "*"
  17 0 pound "#"
option 0 NotAllSprites page 1 kind 1 enable 0 disable 0 flags 0x0 values
  "Учитывать ограничения консоли на спрайты"
)G";

const char *const kSMS = R"G(slot 0 CARTRIDGE kind 1 flags 2 ext sms,mv,sg,gg
budget 2
controller 0 Joy "Геймпад" size 1
  0 0 Up "Верх"
  1 0 Down "Низ"
  2 0 Left "Лево"
  3 0 Right "Право"
  4 0 L "L"
  5 0 R "R"
  6 0 START "START"
option 0 NotAllSprites page 1 kind 1 enable 0 disable 0 flags 0x0 values
  "Учитывать ограничения консоли на спрайты"
)G";

// Has no options, so the expected text ends after the last controller element.
const char *const kJaguar = R"G(slot 0 CARTRIDGE kind 1 flags 2 ext jag,cof,j64
slot 1 BIOS kind 1 flags 1 ext j64
budget 2
controller 0 Joy "Геймпад" size 1
  0 0 Up "Верх"
  1 0 Down "Низ"
  2 0 Left "Лево"
  3 0 Right "Право"
  4 0 A "A"
  5 0 B "B"
  6 0 C "C"
  7 0 Pause "Пауза"
  8 0 Option "Выбор"
  9 0 0 "0"
  10 0 1 "1"
  11 0 2 "2"
  12 0 3 "3"
  13 0 4 "4"
  14 0 5 "5"
  15 0 6 "6"
  16 0 7 "7"
  17 0 8 "8"
  18 0 9 "9"
  19 0 star "*"
  20 0 pound "#"
)G";

TEST(PlatformInfo, GoldenDescriptors)
{
    // Stores the describe function rather than its result, so each descriptor is built inside the
    // loop.
    struct Case { const char *machine; PlatformInfo (*describe)(); const char *golden; };
    const Case cases[] = {
        {"3DO", platformInfo3DO, k3DO},
        {"ColecoVision", platformInfoColecoVision, kColecoVision},
        {"SMS", platformInfoSMS, kSMS},
        {"Jaguar", platformInfoJaguar, kJaguar},
    };
    for (const Case &c : cases) {
        // Tags any failure in this iteration with the machine name.
        SCOPED_TRACE(c.machine);
        // The dump is a std::string, so this compares contents with the golden text, and a
        // mismatch is reported against the whole text.
        EXPECT_EQ(dump(c.describe()), c.golden);
    }
}

// Russian titles go through the translation table when the descriptor is
// built; identifiers, numbers and the two Jaguar keys stay as they are.
TEST(PlatformInfo, TitlesAreTranslatedWhenBuilt)
{
    // "Пауза" is registered too, but the test below expects the Jaguar's element 7 to keep that
    // title. So only some titles are expected to go through the table.
    const char *pairs[][2] = {{"Геймпад", "Gamepad"}, {"Верх", "Up!"}, {"Пауза", "Pause!"},
                              {"Рендер", "Renderer"}, {"Без ограничений", "Unlimited"}};
    for (auto &p : pairs)
        addTranslation(p[0], p[1]);
    // Both descriptors are built while the translations are registered.
    const PlatformInfo jag = platformInfoJaguar();
    const PlatformInfo tdo = platformInfo3DO();
    // Registering "" for each key is expected to undo the translation, as the last check relies
    // on.
    for (auto &p : pairs)
        addTranslation(p[0], "");

    // From the golden text, element 0 is Up and element 7 is Pause.
    const ControllerInfo &joy = jag.controllers.at(0);
    EXPECT_EQ(str(joy.title), "Gamepad");
    EXPECT_EQ(str(joy.elements.at(0).title), "Up!");
    EXPECT_EQ(str(joy.elements.at(7).title), "Пауза");
    const OptionInfo &render = tdo.options.at(0);
    EXPECT_EQ(str(render.titles.at(0)), "Renderer");
    // Index 9 of option 6's titles is "Без ограничений", the last choice in the golden text.
    EXPECT_EQ(str(tdo.options.at(6).titles.at(9)), "Unlimited");

    // Translations are taken when built, not kept live.
    EXPECT_EQ(str(platformInfoJaguar().controllers.at(0).title), "Геймпад");
}

TEST(PlatformInfo, CopiesShareListsUntilChanged)
{
    const PlatformInfo a = platformInfoSMS();
    ControllerInfo copy = a.controllers.at(0);
    // Copying a ControllerInfo is expected to share the elements storage, so both report the same
    // block.
    EXPECT_EQ(copy.elements.block(), a.controllers.at(0).elements.block());
    copy.elements.append(ControlInfo());
    // The append gives the copy its own block. The original keeps the 7 SMS pad elements.
    EXPECT_NE(copy.elements.block(), a.controllers.at(0).elements.block());
    EXPECT_EQ(a.controllers.at(0).elements.length(), 7);

    // Assignment to a default-constructed descriptor is expected to share the lists too.
    PlatformInfo b;
    b = a;
    EXPECT_EQ(b.media.block(), a.media.block());
    EXPECT_EQ(b.options.block(), a.options.block());
}

// The smallest Platform subclass: it only passes its name to the base.
class Bare : public Platform
{
public:
    Bare() : Platform("Bare") {}
};

TEST(PlatformBase, DefaultsOfAMachineThatOverridesNothing)
{
    Bare m;
    EXPECT_EQ(m.version(), 0);
    EXPECT_EQ(m.formatVersion(), 0);
    EXPECT_TRUE(m.statusText().isEmpty());
    EXPECT_TRUE(m.properties().isEmpty());
    // Called only to show the base versions return without effect on a machine that overrides
    // nothing.
    m.runFrame();
    m.redraw(true);
    m.setOption(99, 1);
    EXPECT_EQ(m.parent, nullptr);
    EXPECT_EQ(str(m.fullName()), "");

    // Shows that an override of formatVersion may build on version(): 1 + 1 gives 2.
    struct Versioned : Platform {
        Versioned() : Platform("V") {}
        uint16_t version() const override { return 1; }
        uint16_t formatVersion() override { return uint16_t(version() + 1); }
    } v;
    EXPECT_EQ(v.formatVersion(), 2);
}

TEST(PlatformBase, TickCounterIsAnOrdinaryBlock)
{
    Bare m;
    const ATHash<AString, deviceBlock> &map = m.blocks();
    // A machine that declares nothing is expected to have TickCounter as its only block.
    ASSERT_EQ(map.count(), 1);
    EXPECT_EQ(str(map.keyAt(0)), "TickCounter");
    EXPECT_EQ(map.valueAt(0).size, 4);
    EXPECT_EQ(str(map.valueAt(0).properties.valueAt(map.valueAt(0).properties.indexOf("type")).toString()),
              "32@h");

    // 0xFFFFFFFF + 2 is 0x100000001, and truncated to 32 bits that is 1.
    m.tickCounter = 0xFFFFFFFFu;
    m.tickCounter += 2;   // wraps at 32 bits
    EXPECT_EQ(m.tickCounter, 1u);

    const uint32_t value = 0x12345678;
    ATHash<AString, AData> state;
    // Passes the four raw bytes of value in host order, so a byte copy into tickCounter gives back
    // value whatever the byte order.
    state.insert("TickCounter", AData(&value, 4));
    EXPECT_TRUE(m.restoreState(state, 0));
    EXPECT_EQ(m.tickCounter, value);
}

}  // namespace
