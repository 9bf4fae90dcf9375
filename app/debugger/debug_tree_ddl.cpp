// The block-layout language: laying a block out into entries, reading bits,
// and turning an entry's bytes into text.
#include "debug_tree.h"

#include <QDebug>

#include <cstring>

#include "astring.h"
#include "athash.h"

namespace {

// Mask of the low width bits. The shift count (width - 1) is taken modulo 64, and 2 << 63 wraps to
// 0. So width 8 gives (2 << 7) - 1 = 0xFF, while widths 64 and 0 both give all ones.
inline uint64_t widthMask(int32_t width)
{
    return (uint64_t(2) << (uint32_t(width - 1) & 63)) - 1;
}

// Width before the first '@' (0 when not a number).
int32_t specWidth(const QString &spec)
{
    const int at = spec.indexOf(QLatin1Char('@'));
    bool ok = false;
    // For "32@h" only "32" is read. A spec without '@', such as "8", is read whole.
    const int w = (at < 0 ? spec : spec.left(at)).toInt(&ok);
    return ok ? w : 0;
}

// Bytes that one value of this width takes, rounded up: 12 bits take 2 bytes and 32 bits take 4.
// Width 0 still takes one byte.
int32_t elementBytes(int32_t width)
{
    const int32_t e = (width + 7) / 8;
    return e == 0 ? 1 : e;
}

// Zero-pads the digits of v in the given base to at least the given number of characters. Longer
// numbers are not cut.
QString padded(uint64_t v, int base, int digits)
{
    QString s = QString::number(v, base);
    if (s.size() < digits)
        s.prepend(QString(digits - s.size(), QLatin1Char('0')));
    return s;
}

// Fills the bits above width with copies of bit width - 1. For width 8, v = 0xF0 has bit 7 set and
// becomes -16. For width 64 the mask is all ones, so v is returned unchanged.
int64_t signExtend(uint64_t v, int32_t width)
{
    const uint32_t sh = uint32_t(width - 1) & 63;
    if ((v >> sh) & 1)
        v |= ~widthMask(width);
    return int64_t(v);
}

// Gives '#' and lowercase hex digits, one digit per four bits rounded up. Width 12 with v = 0xAB
// gives "#0ab".
QString hexText(uint64_t v, int32_t width)
{
    return QLatin1Char('#') + padded(v, 16, (width + 3) / 4);
}

// Everything but a space separates nothing: runs of spaces are one separator.
inline QStringList spaceTokens(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Each layout error is one debug-log line holding the message, the index of the declaration, the
// whole type text and the block path.
void reportError(const char *message, int index, const QString &type, const QString &path)
{
    QMessageLogger("debug_tree", 0, "DebugTree::genStateNode").debug()
        << message << index << type << path;
}

} // namespace

uint64_t ddlReadBits(const uint8_t *data, int32_t offset, int32_t width)
{
    int32_t n = (width + 7) / 8;
    if (n == 0)
        n = 1;
    if (n < 0)
        return 0;
    uint64_t v = 0;
    const uint8_t *p = data + offset;
    // Little-endian: byte j lands at bit 8j. For width 12 over the bytes 34 12, n = 2 and v =
    // 0x1234, which is masked to 0x234.
    for (int32_t j = 0; j < n; ++j)
        v |= uint64_t(p[j]) << (uint32_t(8 * j) & 63);
    return v & widthMask(width);
}

QVector<QVector<ddlEntry>> ddlLayout(const ATHash<AString, AVariant> &properties,
                                     const QString &blockPath)
{
    // A missing "count" property means one element.
    long long count = 1;
    const int ci = properties.indexOf(AString("count"));
    if (ci >= 0)
        count = properties.valueAt(ci).toInt();
    if (count < 0)
        return {};
    const int ti = properties.indexOf(AString("type"));
    if (ti < 0)
        return {};
    return ddlLayoutType(properties.valueAt(ti).toString().toQString(), count, blockPath);
}

QVector<QVector<ddlEntry>> ddlLayoutType(const QString &type, long long count,
                                         const QString &blockPath)
{
    QVector<QVector<ddlEntry>> elements;
    if (count < 0)
        return elements;
    // A count of 0 lays out one element, the same as a missing count.
    if (count == 0)
        count = 1;
    // Empty pieces from doubled or trailing ';' are dropped before indexing, so the index in error
    // lines counts only non-empty declarations.
    const QStringList decls = type.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The offset is not reset per element, so the named entries of element k follow on after the
    // bytes of element k-1.
    uint64_t offset = 0;
    // Only the reservation is capped at 2^20 elements; the loop still runs count times.
    elements.reserve(int(std::min<long long>(count, 1 << 20)));
    for (long long k = 1; k <= count; ++k) {
        QVector<ddlEntry> entries;
        for (int i = 0; i < decls.size(); ++i) {
            const QStringList pieces = decls[i].split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (pieces.isEmpty()) {
                reportError("DDL::Error semi empty ", i, type, blockPath);
                continue;
            }
            // Names come first and the spec is the last space-separated token. In "SP LR 32@h" the
            // spec is "32@h", and SP and LR are names.
            const QStringList head = spaceTokens(pieces[0]);
            if (head.isEmpty()) {
                reportError("DDL::Error declare ", i, type, blockPath);
                continue;
            }
            const QString spec = head.last().trimmed();
            // A spec must start with its width digits. "h@8" is rejected, and that declaration
            // gives no entries.
            if (spec.isEmpty() || !spec.at(0).isDigit()) {
                reportError("DDL::Error type format ", i, type, blockPath);
                continue;
            }
            const int32_t bytes = elementBytes(specWidth(spec));
            // A spec with no name is kept only when it is the whole type text, as in "32:N
            // 1@f,...". It then becomes one unnamed entry carrying the sub-layout. Next to other
            // declarations it is dropped.
            if (head.size() == 1) {
                if (decls.size() == 1) {
                    ddlEntry e;
                    e.spec = spec;
                    if (pieces.size() > 1)
                        e.sub = pieces[1];
                    e.offset = offset;
                    entries.append(e);
                }
                continue;
            }
            const QString sub = pieces.size() > 1 ? pieces[1].trimmed() : QString();
            // Every token but the last is a name, and each takes its bytes in turn. With spec 32,
            // "R@12" gives R0..R11 at offsets 0, 4, ..., 44. A following "SP LR 32@h" then puts SP
            // at 48 and LR at 52.
            for (int t = 0; t + 1 < head.size(); ++t) {
                const QString &tok = head[t];
                const int at = tok.indexOf(QLatin1Char('@'));
                if (at < 0) {
                    entries.append({tok.trimmed(), true, spec, sub, offset});
                    offset += uint64_t(bytes);
                    continue;
                }
                const QString base = tok.left(at).trimmed();
                bool ok = false;
                int n = tok.mid(at + 1).trimmed().toInt(&ok);
                // A missing, non-numeric, zero or negative repeat count after '@' falls back to
                // one entry, so "X@" gives X0.
                if (!ok || n <= 0)
                    n = 1;
                for (int r = 0; r < n; ++r) {
                    entries.append({base + QString::number(r), true, spec, sub, offset});
                    offset += uint64_t(bytes);
                }
            }
        }
        elements.append(entries);
    }
    return elements;
}

QString DebugTree::ddlFormatValue(const QString &letter, int32_t width, int32_t offset,
                                  const uint8_t *data)
{
    // The value goes through ddlReadBits, so every letter except "r" sees only the low width bits.
    const uint64_t v = ddlReadBits(data, offset, width);
    if (letter == QLatin1String("h"))
        return hexText(v, width);
    if (letter == QLatin1String("b"))
        return padded(v, 2, width) + QLatin1Char('b');
    // Any non-zero value counts as true.
    if (letter == QLatin1String("f"))
        return v ? QStringLiteral("true") : QStringLiteral("false");
    if (letter == QLatin1String("u"))
        return QString::number(v);
    if (letter == QLatin1String("s"))
        return QString::number(signExtend(v, width));
    // "r" copies 8 or 4 raw bytes as a double or a float in host byte order. Other widths with "r"
    // fall through to the default text.
    if (letter == QLatin1String("r") && (width == 64 || width == 32)) {
        double d;
        if (width == 64) {
            std::memcpy(&d, data + offset, sizeof d);
        } else {
            float f;
            std::memcpy(&f, data + offset, sizeof f);
            d = f;
        }
        return QString::number(d, 'g', 10);
    }
    // Default text: hex, then signed decimal, then the unsigned decimal as well when the sign bit
    // is set. Width 8 with v = 0xF0 gives "#f0 | -16 | 240".
    const int64_t s = signExtend(v, width);
    QString text = hexText(v, width) + QLatin1String(" | ") + QString::number(s);
    if (s < 0)
        text += QLatin1String(" | ") + QString::number(v);
    return text;
}

ddlFormat ddlParseFormat(const QString &spec, const QString &sub)
{
    ddlFormat f;
    f.width = specWidth(spec);
    f.bytes = elementBytes(f.width);
    const int at = spec.indexOf(QLatin1Char('@'));
    // The letter is what follows the first '@'. A spec without '@', such as "32", keeps its whole
    // text as the letter. That text matches no letter, so it formats as the default.
    f.letter = at < 0 ? spec : spec.mid(at + 1);
    f.hasSub = !sub.isEmpty();
    if (!f.hasSub)
        return f;
    // Groups are separated by '/'. In "N 1@f/" the second group is empty and shows the whole
    // value.
    const QStringList groups = sub.split(QLatin1Char('/'));
    for (const QString &g : groups) {
        ddlGroup group;
        group.whole = g.isEmpty();
        if (!group.whole) {
            // A field reads "name width@letter=key text|key text". In "M 5@b=19 SVC" the tokens
            // are M and 5@b, giving width 5, letter b, a named field, and the label SVC for the
            // value 19.
            const QStringList fields = g.split(QLatin1Char(','));
            for (const QString &fieldText : fields) {
                ddlField field;
                const QStringList parts = fieldText.split(QLatin1Char('='));
                const QStringList tokens = spaceTokens(parts[0]);
                if (tokens.isEmpty()) {
                    field.skip = true;
                    group.fields.append(field);
                    continue;
                }
                const QString &last = tokens.last();
                const int first = last.indexOf(QLatin1Char('@'));
                bool ok = false;
                // The width is the last token up to its first '@', and the letter is what follows
                // its last '@'. Without '@' the letter is the whole last token.
                field.width = (first < 0 ? last : last.left(first)).trimmed().toInt(&ok);
                if (!ok)
                    field.width = 0;
                const int lastAt = last.lastIndexOf(QLatin1Char('@'));
                field.letter = (lastAt < 0 ? last : last.mid(lastAt + 1)).trimmed();
                // A single token means an unnamed field, whose name then holds that token.
                field.named = tokens.size() >= 2;
                field.name = tokens[0].trimmed();
                field.hasLabels = parts.size() >= 2;
                if (field.hasLabels) {
                    // Labels are separated by '|', and key and text part at the first space. A
                    // non-numeric key becomes 0. A negative key is sign-extended, so "-1" matches
                    // an all-ones value.
                    const QStringList labels = parts[1].split(QLatin1Char('|'));
                    for (const QString &entry : labels) {
                        const int sp = entry.indexOf(QLatin1Char(' '));
                        const QString keyText = (sp < 0 ? entry : entry.left(sp)).trimmed();
                        const QString text = (sp < 0 ? entry : entry.mid(sp + 1)).trimmed();
                        bool keyOk = false;
                        int32_t key = keyText.toInt(&keyOk);
                        if (!keyOk)
                            key = 0;
                        field.labels.insert(uint64_t(int64_t(key)), text);
                    }
                }
                group.fields.append(field);
            }
        }
        f.groups.append(group);
    }
    return f;
}

bool ddlFormatEntry(const ddlFormat &format, uint64_t offset, const uint8_t *data, int64_t size,
                    QString *text, QString *tooltip)
{
    // The offset is compared with size before subtracting, so the unsigned difference cannot wrap.
    // An offset equal to size never fits, because elementBytes never returns 0.
    if (size < 0 || offset > uint64_t(size) || uint64_t(size) - offset < uint64_t(format.bytes))
        return false;
    const int32_t off = int32_t(offset);
    if (!format.hasSub) {
        *text = DebugTree::ddlFormatValue(format.letter, format.width, off, data);
        return true;
    }
    const int32_t W = format.width;
    // The entry's whole value is read once, and every field is cut out of it.
    const uint64_t v = ddlReadBits(data, off, W);
    QString result;
    for (const ddlGroup &group : format.groups) {
        if (!result.isEmpty())
            result += QLatin1String(" .. ");
        if (group.whole) {
            result += DebugTree::ddlFormatValue(format.letter, W, off, data);
            continue;
        }
        QString g;
        // P counts the bits used so far, from the top. Each group starts again at the top bit, so
        // groups are separate views of the same value.
        int32_t P = 0;
        for (const ddlField &f : group.fields) {
            // Fields with no token take no bits. Every other field uses up its width, whether it
            // is shown or not.
            if (f.skip)
                continue;
            P += f.width;
            // An unnamed field without labels is a gap, marked "~". Letter "F" leaves no mark.
            if (!f.named && !f.hasLabels) {
                if (f.letter != QLatin1String("F"))
                    g += g.isEmpty() ? QStringLiteral("~") : QStringLiteral("|~");
                continue;
            }
            // The field's bits lie just below those already used. With W = 32 the first 1-bit
            // field is bit 31 and the next is bit 30.
            const uint64_t fv = (v >> (uint32_t(W - P) & 63)) & widthMask(f.width);
            const bool bar = !g.isEmpty();
            if (bar)
                g += QLatin1Char('|');
            if (f.hasLabels) {
                // A matching label replaces the letter's text, shown as name=label, or as the bare
                // label when the field is unnamed.
                const auto it = f.labels.constFind(fv);
                if (it != f.labels.constEnd()) {
                    if (f.named)
                        g += f.name + QLatin1Char('=') + it.value();
                    else
                        g += it.value();
                    continue;
                }
            }
            const QString &L = f.letter;
            // "F" shows the name only when the bit is set. When it is clear, the '|' just added is
            // removed, so clear flags leave no trace.
            if (L == QLatin1String("F")) {
                if (fv)
                    g += f.name;
                else if (bar)
                    g.chop(1);
            } else if (L == QLatin1String("f")) {
                // For fields N and Z with only N set, this gives "N|_".
                g += fv ? f.name : QStringLiteral("_");
            } else if (L == QLatin1String("h")) {
                g += f.name + QLatin1String("=#") + padded(fv, 16, (f.width + 3) / 4);
            } else if (L == QLatin1String("b")) {
                g += f.name + QLatin1Char('=') + padded(fv, 2, f.width) + QLatin1Char('b');
            } else {
                // Any other letter gives name=decimal value.
                g += f.name + QLatin1Char('=') + QString::number(fv);
            }
        }
        result += g;
    }
    *text = result;
    // In the tooltip each group becomes a paragraph and each field a line: " .. " becomes a blank
    // line and every '|' a line break.
    if (tooltip) {
        QString tip = result;
        tip.replace(QLatin1String(" .. "), QLatin1String("\n\n"));
        tip.replace(QLatin1Char('|'), QLatin1Char('\n'));
        *tooltip = tip;
    }
    return true;
}
