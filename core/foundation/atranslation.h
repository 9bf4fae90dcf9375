#ifndef ATRANSLATION_H
#define ATRANSLATION_H

// The process-wide translation table: every user-visible text is written in
// Russian and looked up here just before it is shown.  Used from the GUI
// thread only (the thread that started the process); it has no lock, and
// checked builds stop a call from any other thread.

#include "astring.h"
#include "athash.h"

// Sets the translation of a source text (a later pair for the same text wins).
void addTranslation(const AString &origin, const AString &translation);
// Sets every pair of the given table, in its order; the table is not changed.
void addTranslation(const ATHash<AString, AString> &pairs);

// The translation of text when one is set and not empty, else text itself.
// A text not yet in the table is added with an empty translation.
AString translate(const AString &text);

// A copy of the table that shares its block.
ATHash<AString, AString> translationTable();

#endif // ATRANSLATION_H
