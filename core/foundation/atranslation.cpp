#include "atranslation.h"

#include <cassert>
#include <thread>

namespace {

// Made on first use, so a lookup from another unit's start-up code finds a
// built table; the initialiser below makes it before main in any case.
// Lives until exit.
ATHash<AString, AString> &table()
{
    static ATHash<AString, AString> t;
    return t;
}

// The thread that made the table, the GUI thread: checked builds stop a
// lookup from any other (the table has no lock, its strings plain counts).
const std::thread::id &owner()
{
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}

[[maybe_unused]] const bool s_tableMade = (table(), owner(), true);

void checkThread()
{
    assert(std::this_thread::get_id() == owner() && "translation table used off the GUI thread");
}

} // namespace

void addTranslation(const AString &origin, const AString &translation)
{
    checkThread();
    table().set(origin, translation);
}

void addTranslation(const ATHash<AString, AString> &pairs)
{
    checkThread();
    // A copy keeps the pairs fixed even when they are the global table.
    const ATHash<AString, AString> p(pairs);
    for (int32_t i = 0, n = p.count(); i < n; ++i)
        table().set(p.keyAt(i), p.valueAt(i));
}

AString translate(const AString &text)
{
    checkThread();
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
    checkThread();
    return table();
}
