#include "atranslation.h"

// Created empty before main; lives until exit.
static ATHash<AString, AString> s_translations;

void addTranslation(const AString &origin, const AString &translation)
{
    s_translations.set(origin, translation);
}

AString translate(const AString &text)
{
    const ATHash<AString, AString> &table = s_translations;
    int32_t i = table.indexOf(text);
    if (i < 0) {
        // Every text ever looked up is kept, untranslated.
        s_translations.detach();
        i = s_translations.addKey(text);
    }
    const AString &value = table.valueAt(i);
    return value.isEmpty() ? text : value;
}

ATHash<AString, AString> translationTable()
{
    return s_translations;
}
