// A GPU on the test bus, with the host-side moves a 68000 program makes:
// loading code through the bus, setting PC and GO, and running until the
// program clears GO itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gpu_jaguar.h"
#include "jaguar_test_bus.h"
#include "risc_asm.h"

constexpr uint32_t kGpuRam = 0xF03000;
constexpr uint32_t kGpuCtrl = 0xF02114;
constexpr uint32_t kGpuPC = 0xF02110;
constexpr uint32_t kGpuFlags = 0xF02100;

// Appends the end of every test program: GO = 0 through the bus (3 clocks).
inline riscasm::Program &stopGpu(riscasm::Program &p)
{
    return p.movei(kGpuCtrl, 29).moveq(0, 28).store(28, 29).nop().nop();
}

struct RiscRig
{
    jaguarTestBus bus;
    std::unique_ptr<gpuJaguar> gpu;

    explicit RiscRig(bool bigEndian = true)
        : gpu(std::make_unique<gpuJaguar>("GPU", nullptr, 0, bigEndian ? 1 : 0))
    {
        bus.bind(gpu->bus);
        bus.attachRisc(*gpu, 0xF02000, 0xF03FFF);
    }
    void load(uint32_t at, const riscasm::Program &p)
    {
        const std::vector<uint32_t> l = p.longs();
        for (size_t i = 0; i < l.size(); ++i)
            bus.write32(at + uint32_t(4 * i), l[i]);
    }
    void start(uint32_t pc)
    {
        bus.write32(kGpuPC, pc);
        bus.write32(kGpuCtrl, 1);
    }
    // Clocks until the program clears GO; -1 (and a failure) when it never does.
    int64_t runToStop(int maxSteps = 200000)
    {
        int64_t clocks = 0;
        for (int i = 0; i < maxSteps; ++i) {
            if (!(gpu->regBank[RISC_CTRL] & 1))
                return clocks;
            clocks += gpu->run();
        }
        ADD_FAILURE() << "the program never cleared GO";
        return -1;
    }
    int64_t loadAndRun(uint32_t at, const riscasm::Program &p)
    {
        load(at, p);
        start(at);
        return runToStop();
    }
    uint32_t &r(int i) { return gpu->regs[i]; }
};
