// Native-code generator of the 3DO audio DSP tools.
//
// Turns one guest DSP program (its code words and the relocation records of
// its program file) into the C++ source of a member function of dsp3DO that
// does what the interpreter would do for that program, instruction by
// instruction: straight-line statements with gotos between instructions, the
// DSP's clock count kept, and the registers left as the interpreter leaves
// them where the function stops. The text names the DSP state by the aliases
// dsp3DO offers (PC, nrc, RBSR, DSPPCNT, flags.C, eiram, ...). With the
// function comes its entry list: the word offsets at which the DSP may enter
// it besides the program's first word.
//
// The program dump calls it once per program file and writes the text to a
// ".deco" file; the optimiser joins those files into the compiled natives.
//
// Any input is accepted. Words past the code read as Sleep; a move with an
// undefined source gives the statement "!!!;" and an operand that cannot be
// written gives "!!!" inside its statement, so such a program shows as text
// that does not compile. A program of fewer than three words gets a function
// that leaves at once with PC on its first word. Names are written as given:
// the caller makes them identifiers.
#pragma once

#include <cstdint>

#include "astring.h"
#include "atarray.h"
#include "dsp_3do_tools.h"

// The ".deco" text of a program: the member function named `name` and its
// array "entrylist_" + name.
AString dspGenerateNative(const uint16_t *code, int count, const AString &name,
                          const dspRelocation *records, int recordCount);

// ---- text builders (dsp_3do_gen.cpp) ----------------------------------------
// The expression reading operand `slot` of instruction `index`.
AString dspOperandReadText(const ATArray<dspDecodedInstruction> &list, int index, int slot);
// The statement writing `value` to operand `slot` of instruction `index`.
AString dspOperandWriteText(const ATArray<dspDecodedInstruction> &list, int index, int slot,
                            const AString &value);
// Reads and writes of a fixed data address.
AString dspReadConstText(const dspOperand &operand);
AString dspWriteConstText(uint32_t address, const AString &value);
// `x` through the barrel shifter with shift code `code` (0-31).
AString dspShiftText(const AString &x, int code);
// The statements of the control instruction `index` run in the slot after a
// taken branch.
AString dspDelaySlotText(const ATArray<dspDecodedInstruction> &list, int index,
                         const AString &indent);
