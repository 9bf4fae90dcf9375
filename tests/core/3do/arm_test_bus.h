// Flat-RAM bus and instruction encoders for the ARM60 tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adelegate.h"
#include "cpu_arm.h"

namespace armtest {

// Little-endian flat RAM, wrapped at its size. Block pointers are handed out
// only when `blocks` is set and the whole block lies inside the RAM.
class FlatBus : public ADelegateAllow {
public:
    explicit FlatBus(uint32_t bytes = 0x100000) : ram(bytes / 4, 0), mask(bytes - 1) {}

    std::vector<uint32_t> ram;
    uint32_t mask;
    bool blocks = true;
    int blockCalls = 0;
    int wordReads = 0;
    int wordWrites = 0;

    uint32_t& word(uint32_t addr) { return ram[(addr & mask) >> 2]; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(ram.data()); }

    uint32_t fetch32(uint32_t addr) { return word(addr); }
    uint32_t read32(uint32_t addr) { ++wordReads; return word(addr); }
    uint8_t read8(uint32_t addr) { return bytes()[addr & mask]; }
    void write32(uint32_t addr, uint32_t v) { ++wordWrites; word(addr) = v; }
    void write8(uint32_t addr, uint8_t v) { bytes()[addr & mask] = v; }
    uint32_t* block(uint32_t addr, int count)
    {
        addr &= ~3u;
        if (!blocks || count < 0 || uint64_t(addr) + uint64_t(count) > uint64_t(mask) + 1)
            return nullptr;
        ++blockCalls;
        return &ram[addr >> 2];
    }

    void bind(cpuARM& cpu)
    {
        cpu.fetch32.bind<&FlatBus::fetch32>(this, 0u);
        cpu.read32.bind<&FlatBus::read32>(this, 0u);
        cpu.read8.bind<&FlatBus::read8>(this, uint8_t(0));
        cpu.write32.bind<&FlatBus::write32>(this);
        cpu.write8.bind<&FlatBus::write8>(this);
        cpu.readBlock.bind<&FlatBus::block>(this, nullptr);
        cpu.writeBlock.bind<&FlatBus::block>(this, nullptr);
    }

    void load(uint32_t addr, const std::vector<uint32_t>& words)
    {
        for (size_t i = 0; i < words.size(); ++i)
            word(addr + 4 * uint32_t(i)) = words[i];
    }
    bool loadFile(uint32_t addr, const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        if (!f)
            return false;
        std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (data.empty() || addr + data.size() > ram.size() * 4)
            return false;
        std::memcpy(bytes() + addr, data.data(), data.size());
        return true;
    }
};

// Records the owner notifications.
class Owner : public ADelegateAllow {
public:
    std::vector<uint32_t> modes;
    std::vector<uint32_t> swis;
    bool handleSwi = false;
    bool exited = false;  // the program ran SWI ExitComment (handled, no exception)
    static constexpr uint32_t ExitComment = 0xFFFFFF;
    void modeChanged(uint32_t cpsr) { modes.push_back(cpsr); }
    bool swi(uint32_t comment)
    {
        swis.push_back(comment);
        if (comment == ExitComment) {
            exited = true;
            return true;
        }
        return handleSwi;
    }
    void bind(cpuARM& cpu)
    {
        cpu.modeChanged.bind<&Owner::modeChanged>(this);
        cpu.swiHandler.bind<&Owner::swi>(this, false);
    }
};

// Encoders (condition AL unless given).
constexpr uint32_t AL = 0xE0000000;
enum : uint32_t { AND = 0, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };
enum : uint32_t { LSL = 0, LSR = 1, ASR = 2, ROR = 3 };

// Rotated immediate operand.
inline uint32_t dpImm(uint32_t opc, bool s, uint32_t rd, uint32_t rn, uint32_t imm8, uint32_t rot = 0)
{
    return AL | (1u << 25) | (opc << 21) | (uint32_t(s) << 20) | (rn << 16) | (rd << 12) | ((rot / 2) << 8) | imm8;
}
// Register operand shifted by an immediate amount.
inline uint32_t dpReg(uint32_t opc, bool s, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type = LSL, uint32_t amount = 0)
{
    return AL | (opc << 21) | (uint32_t(s) << 20) | (rn << 16) | (rd << 12) | (amount << 7) | (type << 5) | rm;
}
// Register operand shifted by Rs.
inline uint32_t dpRegShift(uint32_t opc, bool s, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type, uint32_t rs)
{
    return AL | (opc << 21) | (uint32_t(s) << 20) | (rn << 16) | (rd << 12) | (rs << 8) | (type << 5) | 0x10 | rm;
}
inline uint32_t mul(uint32_t rd, uint32_t rm, uint32_t rs, bool s = false)
{
    return AL | (uint32_t(s) << 20) | (rd << 16) | (rs << 8) | 0x90 | rm;
}
inline uint32_t mla(uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, bool s = false)
{
    return AL | (1u << 21) | (uint32_t(s) << 20) | (rd << 16) | (rn << 12) | (rs << 8) | 0x90 | rm;
}
// Single transfer with an immediate offset: flags P U B W L.
inline uint32_t xfer(bool load, bool byte, uint32_t rd, uint32_t rn, int32_t offset, bool pre = true, bool wb = false)
{
    const bool up = offset >= 0;
    const uint32_t off = uint32_t(up ? offset : -offset) & 0xFFF;
    return AL | (1u << 26) | (uint32_t(pre) << 24) | (uint32_t(up) << 23) | (uint32_t(byte) << 22) |
           (uint32_t(wb) << 21) | (uint32_t(load) << 20) | (rn << 16) | (rd << 12) | off;
}
// Block transfer: pu = 0 DA, 1 IA, 2 DB, 3 IB.
inline uint32_t block(bool load, uint32_t pu, uint32_t rn, uint32_t list, bool wb = false, bool s = false)
{
    return AL | (4u << 25) | (pu << 23) | (uint32_t(s) << 22) | (uint32_t(wb) << 21) | (uint32_t(load) << 20) |
           (rn << 16) | (list & 0xFFFF);
}
inline uint32_t branch(int32_t wordOffset, bool link = false)
{
    return AL | (5u << 25) | (uint32_t(link) << 24) | (uint32_t(wordOffset) & 0xFFFFFF);
}
inline uint32_t swi(uint32_t comment) { return AL | 0x0F000000 | (comment & 0xFFFFFF); }
inline uint32_t cond(uint32_t c, uint32_t word) { return (word & 0x0FFFFFFF) | (c << 28); }

// A processor on a flat bus, reset, with its owner notifications recorded.
struct Rig {
    FlatBus bus;
    Owner owner;
    cpuARM cpu{"ARM", nullptr};

    explicit Rig(uint32_t ramBytes = 0x100000) : bus(ramBytes)
    {
        bus.bind(cpu);
        owner.bind(cpu);
        cpu.reset();
        owner.modes.clear();
    }
    // Places one instruction at `addr`, points R15 at it and runs it.
    int exec(uint32_t word, uint32_t addr = 0x1000)
    {
        bus.word(addr) = word;
        cpu.gpr[15] = addr;
        return cpu.step();
    }
    // Status write of `psr` (bank switch included); the notification is not kept.
    void enterMode(uint32_t psr)
    {
        cpu.setCPSR(psr);
        owner.modes.clear();
    }
};

}  // namespace armtest
