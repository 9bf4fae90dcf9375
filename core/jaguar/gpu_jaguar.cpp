// The GPU's instance of the shared RISC core.
#include "gpu_jaguar.h"

#include "risc_jaguar_host.h"

template class riscJaguar<gpuTraits>;
