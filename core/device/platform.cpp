/*
 * Supplies the Platform base, whose only state is a tick counter registered as a block and whose
 * other virtuals do nothing, and builds the shell descriptors of four machines. Small helpers make
 * slots, controls, controllers and options. A title wrapped in Tr goes through translate, while a
 * plain string is shown as written. Every list is filled by appending, so append order fixes
 * numbers used elsewhere: element order is the input key, controller order the type number, and
 * option order the setOption index.
 */
#include "platform.h"

#include <initializer_list>

#include "atranslation.h"

Platform::Platform(const AString &name)
    : Device(name, nullptr), tickCounter(0)
{
    // Registers tickCounter by address under the block name TickCounter; it starts at 0.
    addBlock("TickCounter", &tickCounter, sizeof(tickCounter), "32@h");
}

Platform::~Platform() = default;

uint16_t Platform::formatVersion()
{
    // The base's recording format is the device's own version(); a machine overrides this to stamp
    // another value.
    return version();
}

// The defaults ignore options, frames and redraws and report no status text or properties, so a
// bare Platform runs but shows nothing.
void Platform::setOption(int, int) {}

void Platform::runFrame() {}

AString Platform::statusText()
{
    return AString();
}

void Platform::redraw(bool) {}

ATHash<AString, AVariant> Platform::properties()
{
    return ATHash<AString, AVariant>();
}

// ---------------------------------------------------------------------------
// Descriptors. Russian titles go through the translation table when the
// descriptor is built; identifiers, digits and numbers are shown as they are.

namespace {

// Marks a title that is translated.
struct Tr
{
    const char *text;
};

// The overload chosen by the argument type decides translation: control(..., Tr{...}) calls
// translate, while control(..., "X") keeps "X".
AString title(const Tr &t)
{
    return translate(AString(t.text));
}
AString title(const char *t)
{
    return AString(t);
}

ATArray<AString> texts(std::initializer_list<const char *> list)
{
    ATArray<AString> out;
    for (const char *s : list)
        out.append(AString(s));
    return out;
}

// flags combine the MediaSlotInfo flags: 3 is Optional | GameMedium, 1 is Optional alone, and 0 is
// a required slot that holds no game. An empty extension list offers none.
MediaSlotInfo slot(int kind, int flags, const char *name, std::initializer_list<const char *> ext = {})
{
    MediaSlotInfo m;
    m.kind = kind;
    m.flags = flags;
    m.name = name;
    m.extensions = texts(ext);
    return m;
}

template <typename T>
ControlInfo control(int kind, const char *id, const T &t)
{
    ControlInfo c;
    c.kind = kind;
    c.id = id;
    c.title = title(t);
    return c;
}
ControlInfo button(const char *id)
{
    // An id-only button uses its id as a literal title, as the letter buttons and keypad digits
    // do.
    return control(ControlInfo::Button, id, id);
}
ControlInfo button(const char *id, Tr t)
{
    return control(ControlInfo::Button, id, t);
}

ControllerInfo controller(const char *id, Tr t, int size, std::initializer_list<ControlInfo> elements)
{
    ControllerInfo c;
    c.id = id;
    c.title = title(t);
    c.size = size;
    // Elements keep the order of the braced list, which is their input key order.
    for (const ControlInfo &e : elements)
        c.elements.append(e);
    return c;
}

void appendDirections(ControllerInfo &c)
{
    // Appends Up, Down, Left and Right as the next four keys; when this runs first, they take keys
    // 0-3.
    c.elements.append(button("Up", Tr{"Верх"}));
    c.elements.append(button("Down", Tr{"Низ"}));
    c.elements.append(button("Left", Tr{"Лево"}));
    c.elements.append(button("Right", Tr{"Право"}));
}

// The keypad of the 8-bit consoles: "0".."9", "*" and "#".
void appendKeypad(ControllerInfo &c)
{
    // The digits take keys in ascending order before star and pound, whose ids differ from their
    // shown titles.
    static const char *const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (const char *d : digits)
        c.elements.append(button(d));
    c.elements.append(control(ControlInfo::Button, "star", "*"));
    c.elements.append(control(ControlInfo::Button, "pound", "#"));
}

// caption is translated; choices are given as {text, translated?}.
struct Choice
{
    const char *text;
    bool translated;
};

OptionInfo option(int page, int kind, int enableMask, int disableMask, const char *name, Tr caption,
                  std::initializer_list<Choice> choices = {}, int flags = 0,
                  std::initializer_list<int> affectValues = {})
{
    OptionInfo o;
    o.page = page;
    o.kind = kind;
    o.enableMask = enableMask;
    o.disableMask = disableMask;
    o.name = name;
    // titles[0] is always the caption and choice i lands at titles[i + 1], so a list with n
    // choices has n + 1 titles.
    o.titles.append(title(caption));
    for (const Choice &c : choices)
        o.titles.append(c.translated ? translate(AString(c.text)) : AString(c.text));
    o.flags = flags;
    for (int v : affectValues)
        o.affectValues.append(v);
    return o;
}

OptionInfo notAllSprites()
{
    return option(OptionInfo::Video, OptionInfo::CheckBox, 0, 0, "NotAllSprites",
                  Tr{"Учитывать ограничения консоли на спрайты"});
}

// The one joypad of the 8-bit machines starts with the four directions.
ControllerInfo joypad(int size)
{
    ControllerInfo c;
    c.id = "Joy";
    c.title = translate(AString("Геймпад"));
    c.size = size;
    appendDirections(c);
    return c;
}

}  // namespace

PlatformInfo platformInfo3DO()
{
    using O = OptionInfo;
    PlatformInfo p;
    // Slot order: CD-ROM 0 (an optional game medium), a required BIOS 1, then the optional
    // FONT-ROM, FMV-ROM and NVRAM.
    p.media.append(slot(MediaSlotInfo::Disc, 3, "CD-ROM"));
    p.media.append(slot(MediaSlotInfo::Rom, 0, "BIOS"));
    p.media.append(slot(MediaSlotInfo::Rom, 1, "FONT-ROM"));
    p.media.append(slot(MediaSlotInfo::Rom, 1, "FMV-ROM"));
    p.media.append(slot(MediaSlotInfo::Nvram, 1, "NVRAM"));

    // The controller sizes below count against this budget: 240 units are fifteen joypads of 16,
    // or three Flightsticks of 72 with 24 to spare.
    p.controllerBudget = 240;

    // Keys 0-3 are the directions from joypad, then A, B, C, X, P, L and R take keys 4-10.
    ControllerInfo joy = joypad(16);
    for (const char *b : {"A", "B", "C", "X", "P", "L", "R"})
        joy.elements.append(button(b));
    p.controllers.append(joy);

    p.controllers.append(controller("Mouse", Tr{"Мышь/Трекбол"}, 32,
                                    {button("LeftButton", Tr{"Левая кнопка"}),
                                     button("MiddleButton", Tr{"Средняя кнопка"}),
                                     button("RightButton", Tr{"Правая кнопка"}),
                                     control(ControlInfo::Motion, "X", "X"),
                                     control(ControlInfo::Motion, "Y", "Y")}));

    // Crosshair is a Setting element rather than a button, and it sits at key 8 after the eight
    // elements before it.
    p.controllers.append(controller("Lightgun", Tr{"Световой пистолет"}, 40,
                                    {button("Fire", Tr{"Огонь"}),
                                     button("Reload", Tr{"Перезарядка"}),
                                     control(ControlInfo::Pointer, "X", "X"),
                                     control(ControlInfo::Pointer, "Y", "Y"),
                                     button("Service", Tr{"Сервис"}),
                                     button("Coin", Tr{"Монетоприемник"}),
                                     button("Start", Tr{"Старт"}),
                                     button("Holster", Tr{"Кобура"}),
                                     control(ControlInfo::Setting, "Crosshair", Tr{"Рисовать прицел?"})}));

    p.controllers.append(controller("OrbAtak", Tr{"Сервисный контроллер OrbAtak"}, 24,
                                    {button("Service", Tr{"Сервис"}),
                                     button("LeftCoin", Tr{"Левый монеториемник"}),
                                     button("LeftStart", Tr{"Левый старт"}),
                                     button("RightCoin", Tr{"Правый монеториемник"}),
                                     button("RightStart", Tr{"Правый старт"})}));

    // Built empty and filled afterwards: directions 0-3, the seven letters 4-10, Fire 11, and the
    // axes X, Y and Z 12-14.
    ControllerInfo stick = controller("Flightstick", Tr{"Джойстик Flightstick Pro"}, 72, {});
    appendDirections(stick);
    for (const char *b : {"A", "B", "C", "X", "P", "L", "R"})
        stick.elements.append(button(b));
    stick.elements.append(button("Fire", Tr{"Огонь"}));
    stick.elements.append(control(ControlInfo::Axis, "X", "X"));
    stick.elements.append(control(ControlInfo::Axis, "Y", "Y"));
    stick.elements.append(control(ControlInfo::Axis, "Z", "Z"));
    p.controllers.append(stick);

    // flags 1 raises affect bit 0, and affectValues {0, 0, 1} sets that bit only for the third
    // choice, the hardware renderer.
    p.options.append(option(O::Video, O::List, 0, 0, "Render", Tr{"Рендер"},
                            {{"Программный (Аппроксимация)", true},
                             {"Программный (Оригинал)", true},
                             {"Аппаратный (Экспериментально)", true}},
                            1, {0, 0, 1}));
    p.options.append(option(O::Video, O::List, 0, 0, "Video Mode", Tr{"Видеопоток"},
                            {{"Внутренний", true}, {"Интерполированный", true}}));
    // enableMask 1 leaves this check box enabled only while affect bit 0 is raised, that is, with
    // the hardware Render choice.
    p.options.append(option(O::Video, O::CheckBox, 1, 0, "Low Accuracy",
                            Tr{"Не отслеживать модификации пикселов процессором"}));
    // The numeric choices are literal. Recorded is 0x10000, above the affect bits, so this option
    // raises none.
    p.options.append(option(O::Others, O::List, 0, 0, "ARM Scale", Tr{"Множитель ARM"},
                            {{"---", false}, {"0.5", false}, {"0.6", false}, {"0.7", false},
                             {"0.8", false}, {"0.9", false}, {"1.1", false}, {"1.3", false},
                             {"1.4", false}, {"1.6", false}, {"1.7", false}, {"2.0", false},
                             {"2.2", false}, {"2.6", false}, {"3.2", false}, {"4.0", false}},
                            O::Recorded));
    p.options.append(option(O::Others, O::CheckBox, 0, 0, "Multy Task DSP",
                            Tr{"Эмулровать DSP в отдельном потоке"}, {}, O::ForcedOff));
    // disableMask 1 is the opposite of Low Accuracy: this box is disabled while the hardware
    // renderer raises bit 0.
    p.options.append(option(O::Others, O::CheckBox, 0, 1, "Multy Task CEL",
                            Tr{"Эмулровать CEL-Engine в отдельном потоке"}));
    // Translated and literal choices mix: the first and last go through translate, the speeds do
    // not.
    p.options.append(option(O::Others, O::List, 0, 0, "CD-ROM Speed", Tr{"Скорость CD-привода"},
                            {{"Согласно платформе", true}, {"1x", false}, {"2x", false},
                             {"4x", false}, {"8x", false}, {"16x", false}, {"32x", false},
                             {"64x", false}, {"Без ограничений", true}},
                            O::Recorded));
    p.options.append(option(O::Others, O::List, 0, 0, "CEL Rate", Tr{"Учет циклов CEL-Engine"},
                            {{"100%", false}, {"100% + вне кадра", true}, {"50%", false},
                             {"25%", false}, {"12%", false}, {"Не учитывать", true}},
                            O::Recorded));
    p.options.append(option(O::Video, O::CheckBox, 0, 0, "Post CCB",
                            Tr{"Отрисовка всех CEL в конце CCB-списка"}));
    return p;
}

PlatformInfo platformInfoColecoVision()
{
    PlatformInfo p;
    p.media.append(slot(MediaSlotInfo::Rom, 0, "BIOS"));
    p.media.append(slot(MediaSlotInfo::Rom, 3, "CARTRIDGE", {"col"}));
    // A budget of 2 with joypads of size 1 leaves room for two joypads.
    p.controllerBudget = 2;
    // Keys: directions 0-3, R 4, L 5, digits 6-15, star 16, pound 17.
    ControllerInfo joy = joypad(1);
    joy.elements.append(button("R"));
    joy.elements.append(button("L"));
    appendKeypad(joy);
    p.controllers.append(joy);
    p.options.append(notAllSprites());
    return p;
}

PlatformInfo platformInfoSMS()
{
    PlatformInfo p;
    p.media.append(slot(MediaSlotInfo::Rom, 2, "CARTRIDGE", {"sms", "mv", "sg", "gg"}));
    p.controllerBudget = 2;
    // Keys: directions 0-3, L 4, R 5, START 6; here L comes before R, unlike on ColecoVision.
    ControllerInfo joy = joypad(1);
    joy.elements.append(button("L"));
    joy.elements.append(button("R"));
    joy.elements.append(button("START"));
    p.controllers.append(joy);
    p.options.append(notAllSprites());
    return p;
}

PlatformInfo platformInfoJaguar()
{
    PlatformInfo p;
    p.media.append(slot(MediaSlotInfo::Rom, 2, "CARTRIDGE", {"jag", "cof", "j64"}));
    p.media.append(slot(MediaSlotInfo::Rom, 1, "BIOS", {"j64"}));
    p.controllerBudget = 2;
    // Keys: directions 0-3, A to C 4-6, Pause 7, Option 8, keypad 9-20.
    ControllerInfo joy = joypad(1);
    for (const char *b : {"A", "B", "C"})
        joy.elements.append(button(b));
    // Shown as they are, without the translation table.
    joy.elements.append(control(ControlInfo::Button, "Pause", "Пауза"));
    joy.elements.append(control(ControlInfo::Button, "Option", "Выбор"));
    appendKeypad(joy);
    p.controllers.append(joy);
    return p;
}
