// The compiled-in table of known DSP programs with their natives.
//
// The records, patterns, natives and entry lists are generated from guest
// programs by the DSP tools; until they are built in, the table is empty and
// every program runs in the interpreter.
#include "dsp_3do.h"

const dspInstrumentSet &dspBuiltinInstruments()
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    return empty;
}
