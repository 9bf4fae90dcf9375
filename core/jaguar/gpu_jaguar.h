// The GPU: Tom's RISC processor, the child "GPU" of the Jaguar machine.
//
// 4 KB of local RAM at 0xF03000, its register window at 0xF02000 (bank 1 from
// 0xF02080) and control registers at 0xF02100. The machine binds `bus` and
// `cpuInterrupt` (to Tom's interrupt input), routes host bytes of
// 0xF02000-0xF03FFF to readFromBus/writeFromBus, and calls run() while its
// clock budget for the GPU is positive. Everything else is the shared core
// (risc_jaguar.h).
//
// Left out: the per-opcode control-signal listing (nothing calls it and the
// table it prints is not part of execution).
#pragma once

#include "risc_jaguar.h"

extern template class riscJaguar<gpuTraits>;

class gpuJaguar : public riscJaguar<gpuTraits>
{
public:
    // The machine passes "GPU", lock 1 and big-endian 1.
    gpuJaguar(const AString &name, Device *parent, int lock, int bigEndian)
        : riscJaguar<gpuTraits>(name, parent, lock, bigEndian)
    {
    }
};
