#include "atranslation.h"

namespace {

// Made on first use, so a lookup from another unit's start-up code finds a
// built table; the initialiser below makes it before main in any case.
// Lives until exit.
ATHash<AString, AString> &table()
{
    static ATHash<AString, AString> t;
    return t;
}

[[maybe_unused]] const bool s_tableMade = (table(), true);

} // namespace

void addTranslation(const AString &origin, const AString &translation)
{
    table().set(origin, translation);
}

void addTranslation(const ATHash<AString, AString> &pairs)
{
    // A copy keeps the pairs fixed even when they are the global table.
    const ATHash<AString, AString> p(pairs);
    for (int32_t i = 0, n = p.count(); i < n; ++i)
        table().set(p.keyAt(i), p.valueAt(i));
}

AString translate(const AString &text)
{
    ATHash<AString, AString> &global = table();
    const ATHash<AString, AString> &t = global;
    int32_t i = t.indexOf(text);
    if (i < 0) {
        // Every text ever looked up is kept, untranslated.
        global.detach();
        i = global.addKey(text);
    }
    const AString &value = t.valueAt(i);
    return value.isEmpty() ? text : value;
}

ATHash<AString, AString> translationTable()
{
    return table();
}
