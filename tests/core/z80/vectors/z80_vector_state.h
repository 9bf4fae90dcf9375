// How the vectors runner puts a case's registers into the processor and reads
// them back.
#pragma once

#include <cstdint>
#include <memory>

#include "cpu_z80.h"

struct VectorState {
    uint16_t bc, de, hl, af, ix, iy, sp;
    uint16_t bc2, de2, hl2, af2;
    uint16_t pc, memptr;
    uint8_t r, i, im, iff1, iff2;
};

std::unique_ptr<cpuZ80> makeVectorCpu();
bool loadVectorState(cpuZ80& cpu, const VectorState& s);
VectorState saveVectorState(cpuZ80& cpu);
