// Host input codes: forming, reading and the catalogue.
#include "input_codes.h"

#include "host_key_code.h"
#include "atranslation.h"

#include <QKeyEvent>

namespace InputCodes {

namespace {

// Passes a source-language literal through translate() and returns it as a QString; every
// catalogue title goes through here.
QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

// Accepts an optional sign, ASCII digits, and an optional point followed by more digits, with at
// least one digit and nothing left over. "-1", "+0.5", "2." and ".5" pass; "", "-", "." and "1e3"
// fail. The unicode() < 128 test turns away non-ASCII digits that isDigit() would accept.
bool isDecimal(const QStringRef &text)
{
    int i = 0;
    const int n = text.size();
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    int digits = 0;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    return digits > 0 && i == n;
}

} // namespace

// ---- forming --------------------------------------------------------------------------

QString keyCode(quint32 virtualKey)
{
    // Example: virtual key 65 gives "vk65".
    return QStringLiteral("vk") + QString::number(virtualKey);
}

QString keyCode(const QKeyEvent &event)
{
    // Numbers live events through hostKeyCode, so they come out the same as codes formed from a
    // virtual key.
    return keyCode(hostKeyCode(event));
}

QString windowButtonCode(int qtMouseButton)
{
    switch (qtMouseButton) {
    case Qt::LeftButton: return QStringLiteral("c0b0");
    case Qt::RightButton: return QStringLiteral("c0b1");
    case Qt::MiddleButton: return QStringLiteral("c0b2");
    // Any other button, such as Qt::BackButton or none, gives an empty string.
    default: return QString();
    }
}

QString joyButtonCode(quint32 joystick, int button)
{
    // Example: joystick 1, button 3 gives "j1b3".
    return QStringLiteral("j%1b%2").arg(joystick).arg(button);
}

QString joyAxisCode(quint32 joystick, int axis)
{
    return QStringLiteral("j%1a%2").arg(joystick).arg(axis);
}

QString mouseButtonCode(quint32 mouse, int button)
{
    return QStringLiteral("m%1b%2").arg(mouse).arg(button);
}

QString mouseMotionCode(quint32 mouse, int axis)
{
    return QStringLiteral("m%1d%2").arg(mouse).arg(axis);
}

// ---- reading ----------------------------------------------------------------------------

void splitAlternative(const QString &alternative, QString *code, QString *tail)
{
    // Only the first '@' splits, and the tail keeps it: "j0a1@0@1" gives code "j0a1" and tail
    // "@0@1". Without an '@', the tail is empty.
    const int at = alternative.indexOf(QLatin1Char('@'));
    if (at < 0) {
        *code = alternative;
        tail->clear();
    } else {
        *code = alternative.left(at);
        *tail = alternative.mid(at);
    }
}

bool parseRangeTail(const QString &tail, double *a, double *b)
{
    if (!tail.startsWith(QLatin1Char('@')))
        return false;
    // Without a second '@', as in "@+" or "@-", there is no range.
    const int second = tail.indexOf(QLatin1Char('@'), 1);
    if (second < 0)
        return false;
    // Fields after the second number are not read.
    int third = tail.indexOf(QLatin1Char('@'), second + 1);
    if (third < 0)
        third = tail.size();
    // Example "@0@-1": second = 2, third = 5 (size), first = midRef(1, 1) = "0", last = midRef(3,
    // 2) = "-1".
    const QStringRef first = tail.midRef(1, second - 1);
    const QStringRef last = tail.midRef(second + 1, third - second - 1);
    // Both fields are checked before any output is written, so a and b stay untouched on failure.
    // "@+@-" fails here because a sign alone has no digit.
    if (!isDecimal(first) || !isDecimal(last))
        return false;
    *a = first.toDouble();
    *b = last.toDouble();
    return true;
}

bool rangePressed(double a, double b, double v)
{
    // The midpoint splits the range, and the pressed side is the end b lies on. Example: a = 0, b
    // = -1 gives m = -0.5, so v = -0.7 is pressed and v = -0.2 is not. When a equals b, the else
    // branch presses for v <= a.
    const double m = (a + b) / 2;
    return b > a ? v >= m : v <= m;
}

// Leaves *pressed unwritten when the tail is no range.
bool rangeTailPressed(const QString &tail, double v, bool *pressed)
{
    double a, b;
    if (!parseRangeTail(tail, &a, &b))
        return false;
    *pressed = rangePressed(a, b, v);
    return true;
}

// ---- catalogue --------------------------------------------------------------------------

namespace {

struct Template
{
    const char *code;   // after the device prefix ("c0", "m<N>")
    const char *title;
};

// Six button entries with alternating tails, shared by the pointer-like kinds.
const Template kButtonTails[6] = {
    {"b0@+", "Левая кнопка (+)"},  {"b1@-", "Правая кнопка (-)"},
    {"b2@+", "Средняя кнопка (+)"}, {"b0@-", "Левая кнопка (-)"},
    {"b1@+", "Правая кнопка (+)"},  {"b2@-", "Средняя кнопка (-)"},
};

const Template kButtonKind[9] = {
    {"b0", "Левая кнопка"},          {"b1", "Правая кнопка"},
    {"b2", "Средняя кнопка"},        {"d0@+", "X Отклонение (+)"},
    {"d0@-", "X Отклонение (-)"},    {"d1@+", "Y Отклонение (+)"},
    {"d1@-", "Y Отклонение (-)"},    {"w0@+", "Прокрутка (+)"},
    {"w0@-", "Прокрутка (-)"},
};

const Template kPointerEnd[3] = {
    {"p0", "X Координата"}, {"p1", "Y Координата"}, {"w0", "Колесо"}};
const Template kMotionEnd[3] = {
    {"d0", "X Отклонение"}, {"d1", "Y Отклонение"}, {"w0", "Колесо"}};

// Appends count entries, each a translated title and prefix + code; for example, prefix "m1" and
// code "b0@+" give "m1b0@+".
void addEntries(CatalogueGroup &group, const QString &prefix, const Template *t, int count)
{
    for (int i = 0; i < count; ++i)
        group.entries.append({tr8(t[i].title), prefix + QLatin1String(t[i].code)});
}

// Fills one mouse group: prefix is "c0" or "m<N>"; pointer selects the
// coordinate entries (the window's mouse only).
void fillMouse(CatalogueGroup &group, const QString &prefix, int kind, bool pointer)
{
    // Kind 0 gets the nine button and direction entries. Every other kind gets the six tailed
    // button entries, then three axis-like entries.
    if (kind == 0) {
        addEntries(group, prefix, kButtonKind, 9);
        return;
    }
    addEntries(group, prefix, kButtonTails, 6);
    // Coordinates "p0"/"p1" appear only for the window's mouse and only for kind 2. Raw mice and
    // other kinds get motion "d0"/"d1" instead. Both sets end with "w0".
    addEntries(group, prefix, pointer && kind == 2 ? kPointerEnd : kMotionEnd, 3);
}

} // namespace

QVector<CatalogueGroup> catalogue(int kind, const QStringList &rawMouseNames,
                                  const QVector<CatalogueJoystick> &joysticks)
{
    QVector<CatalogueGroup> groups;
    CatalogueGroup cursor;
    cursor.title = tr8("Курсор");
    fillMouse(cursor, QStringLiteral("c0"), kind, true);
    groups.append(cursor);

    const QString mouseTitle = tr8("Мышь %1: %2");
    for (int i = 0; i < rawMouseNames.size(); ++i) {
        CatalogueGroup g;
        // Raw mouse i gets prefix "m<i>", so code numbers follow positions in rawMouseNames.
        g.title = mouseTitle.arg(QString::number(i), rawMouseNames.at(i));
        fillMouse(g, QStringLiteral("m") + QString::number(i), kind, false);
        groups.append(g);
    }

    const QString joyTitle = tr8("Джойстик %1: %2");
    // These are range tails in the form parseRangeTail reads. For "@1@0", a = 1 and b = 0 give m =
    // 0.5, and b < a means the button is pressed at v <= 0.5.
    static const struct { const char *tail; const char *title; } kRanges[4] = {
        {"@0@1", "Ось %1 0..V"}, {"@1@0", "Ось %1 V..0"},
        {"@0@-1", "Ось %1 0..-V"}, {"@-1@0", "Ось %1 -V..0"}};
    for (int j = 0; j < joysticks.size(); ++j) {
        CatalogueGroup g;
        g.title = joyTitle.arg(QString::number(j), joysticks.at(j).description);
        // A joystick with axisCount 0 still adds its group, but with no entries.
        for (int a = 0; a < joysticks.at(j).axisCount; ++a) {
            const QString code = joyAxisCode(quint32(j), a);
            if (kind == 0) {
                for (const auto &r : kRanges)
                    g.entries.append({tr8(r.title).arg(a), code + QLatin1String(r.tail)});
            } else {
                // Kinds other than 0 take the bare axis code, with no range tail.
                g.entries.append({tr8("Ось %1").arg(a), code});
            }
        }
        groups.append(g);
    }
    return groups;
}

} // namespace InputCodes
