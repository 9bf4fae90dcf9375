// Texts of the 3DO guest operating system for diagnostics about the
// emulated machine: its error values, the CLIO's interrupt words and its
// system-call numbers.  They are the guest's own English vocabulary and
// never pass through the translation table.  Every input yields a text;
// nothing here fails.
#pragma once

#include <cstdint>

#include "astring.h"

// The text of a guest Err value: severity, owner, the reporting object
// (type and two-character id, a known component by name) and its code,
// looked up in the standard table or the component's own.  0 and positive
// values give "No Error".  The text lives in one process-wide buffer that
// the next call overwrites: not re-entrant, copy it to keep it.
const char *osErrorText(int32_t err);

// The six-bit character of error ids and object types: '0'..'9', 'a'..'z',
// 'A'..'Z', '['; 0 when the code stands for no character.
char osIdChar(uint32_t code);

// The names of the set bits of the CLIO's two interrupt words, in bit order,
// first word first, joined by "|".
AString clioIrqMaskText(uint32_t first, uint32_t second);

// The prototype of a guest system call (folio << 16 | index), or
// "? Unk<Folio>Vector<HEX>(?)" for a number no table row has.
AString osCallPrototype(int32_t number);
