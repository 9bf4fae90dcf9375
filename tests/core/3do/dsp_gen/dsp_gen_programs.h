// Guest DSP programs assembled for the generated-natives test: every
// instruction family, loops that cross the run's clock budget, calls out of a
// program and back, FIFO reads, semaphore and interrupt writes, indirect
// operands, relocations of every kind. A build-time tool packs them into
// program files on an Opera image and runs the optimiser over it; the test
// program compiles what comes out and runs it against the interpreter.
//
// Every program ends with two words outside its pattern: Sleep (or a NOP
// when the program is chained into the next) and the 0x8000 terminator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp_3do_tools.h"
#include "dsp_asm.h"
#include "dsp_program_file.h"

namespace dspgen {

using namespace dspasm;
using dspfile::Program;

// Relocation flags.
constexpr uint16_t KeepNumber = 1, Chain = 2;

inline Program program(const char *name, std::vector<uint16_t> body,
                       std::vector<dspfile::Relocation> relocations = {},
                       std::vector<dspfile::Resource> extra = {}, std::string extraNames = {})
{
    Program p;
    p.name = std::string(name) + ".dsp";
    p.code = std::move(body);
    p.code.push_back(SLEEP);
    p.code.push_back(0x8000);
    p.resources.push_back({8, 40});
    p.names = std::string("clk\0", 4);
    for (const dspfile::Resource &r : extra)
        p.resources.push_back(r);
    p.names += extraNames;
    p.relocations = relocations;
    // Jumps, branches and calls to words of the program keep their number and
    // are moved with the program, as the guest's assembler marks them.
    std::vector<char> relocated(p.code.size(), 0);
    for (const dspfile::Relocation &r : p.relocations)
        relocated[r.codeIndex] = 1;
    dspCodeContext ctx;
    ctx.code = p.code.data();
    ctx.count = int(p.code.size());
    for (int at = 0; at < ctx.count;) {
        const int start = at;
        const dspDecodedInstruction d = dspDecodeInstruction(ctx, at);
        const bool transfer = d.kind == 7 || d.kind == 8 || d.kind == 9;
        if (transfer && d.operands[0].value < p.code.size() && !relocated[size_t(start)])
            p.relocations.push_back({KeepNumber, 10, uint32_t(p.resources.size()), uint32_t(start)});
    }
    if (p.relocations.size() > relocations.size()) {
        p.resources.push_back({1, 0});
        p.names += std::string("code\0", 5);
    }
    return p;
}

inline std::vector<Program> programs()
{
    const uint16_t I = 0x100;   // internal memory used by the programs
    std::vector<Program> v;
    v.push_back(program("moves", {
        movAddr(I + 1), addr(I + 2),                 // direct
        movAddr(I + 3), imm(-5),                     // short immediate
        movAddr(I + 4), immLong(0x8008),             // long immediate
        movAddrIndirect(I + 5), addr(I + 6, true),   // indirect both sides
        movReg(2), addr(0x10),                       // to a register
        movReg(3, true), reg(4, true),               // register indirect
        movAddr(0x3FE), addr(I + 7),                 // the output sample
        movAddr(0x3FF), addr(I + 8),
        movAddr(0x20), addr(I + 9),                  // below 0x100: no write
    }));
    v.push_back(program("alu_ops", {
        alu(3, MA1, MA2, 0), addr(I + 1), addr(I + 2), addr(I + 0x20, false, true),
        alu(3, MA1, MA2, 1), addr(I + 1), addr(I + 2), addr(I + 0x21, false, true),
        alu(3, MA1, MA2, 2), addr(I + 1), addr(I + 2), addr(I + 0x22, false, true),
        alu(3, MA1, MA2, 3), addr(I + 1), addr(I + 2), addr(I + 0x23, false, true),
        alu(3, MA1, MA2, 4), addr(I + 1), addr(I + 2), addr(I + 0x24, false, true),
        alu(3, MA1, MA2, 5), addr(I + 1), addr(I + 2), addr(I + 0x25, false, true),
        alu(3, MA1, MA2, 6), addr(I + 1), addr(I + 2), addr(I + 0x26, false, true),
        alu(3, MA1, MA2, 7), addr(I + 1), addr(I + 2), addr(I + 0x27, false, true),
        alu(3, MA2, MA1, 8), addr(I + 1), addr(I + 2), addr(I + 0x28, false, true),
        alu(3, MA1, MA2, 9), addr(I + 1), addr(I + 2), addr(I + 0x29, false, true),
        alu(3, MA1, MA2, 10), addr(I + 1), addr(I + 2), addr(I + 0x2A, false, true),
        alu(3, MA1, MA2, 11), addr(I + 1), addr(I + 2), addr(I + 0x2B, false, true),
        alu(3, MA1, MA2, 12), addr(I + 1), addr(I + 2), addr(I + 0x2C, false, true),
        alu(3, MA1, MA2, 13), addr(I + 1), addr(I + 2), addr(I + 0x2D, false, true),
        alu(3, MA1, MA2, 14), addr(I + 1), addr(I + 2), addr(I + 0x2E, false, true),
        alu(3, MA1, MA2, 15), addr(I + 1), addr(I + 2), addr(I + 0x2F, false, true),
        alu(1, MY, MA1, 2), addr(I + 3, false, true),
        alu(1, MA2, MY, 4), addr(I + 4, false, true),
    }));
    {
        std::vector<uint16_t> s;
        for (unsigned bs : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
            s.push_back(alu(1, MA1, MY, 2, bs));
            s.push_back(addr(I + 0x30 + bs, false, true));
            s.push_back(uint16_t(alu(1, MA1, MY, 4, bs) | 0x80));
            s.push_back(addr(I + 0x50 + bs, false, true));
        }
        v.push_back(program("shifts", s));
    }
    v.push_back(program("shift_operand", {
        alu(1, MA1, MY, 2, 8), addr(I + 1), imm(8),             // rotate through carry
        alu(1, MA1, MY, 2, 8), addr(I + 2), imm(24),
        alu(1, MA1, MY, 4, 8), addr(I + 3), addr(I + 4),        // amount from memory
        alu(2, MA1, MY, 2, 8), addr(I + 5), reg(1), addr(I + 6, false, true),
        alu(1, MA1, MY, 2, 7), addr(I + 7, false, true),        // clip
        uint16_t(alu(1, MA1, MY, 4, 7) | 0x80), addr(I + 8, false, true),
    }));
    v.push_back(program("products", {
        alu(2, MP, MY, 0, 0, true), imm(0x123), immLong(0x4000),
        alu(2, MP, MA1, 2), addr(I + 1), addr(I + 2),
        alu(3, MP, MY, 2, 0, true), addr(I + 3), addr(I + 4), addr(I + 5, false, true),
        alu(1, MP, MY, 3), addr(I + 6),                         // with carry: -M1 or 0
        alu(2, MY, MP, 5), addr(I + 7), addr(I + 8, false, true),
        alu(0, MP, MA2, 4, 0, true), imm(-1), imm(-4096), addr(I + 9), addr(I + 10, false, true),
    }));
    v.push_back(program("registers", {
        setRBase(4), setRMap(2),
        alu(3, MA1, MA2, 2), regs3(1, 2, 3),
        alu(2, MA1, MY, 4), regs2(4, 5, false, true),
        setRMap(5), setRBase(0x11),
        alu(1, MA1, MY, 10), reg(6, true, true),
        alu(3, MA1, MA2, 12), regs3(7, 8, 9, true, false, true),
        movReg(10), reg(11),
        setRMap(0),
    }));
    v.push_back(program("indirect", {
        alu(3, MA1, MA2, 2), addr(I + 1, true), addr(I + 2, true), addr(I + 3, true, true),
        movAddrIndirect(I + 4), addr(I + 5, true),
        alu(1, MA1, MY, 0), addr(I + 6, true, true),
        branchIf(21, 0),
        NOP,
    }));
    // A count-down that runs far past the budget: the native stops on a
    // taken backward branch, the next run comes back at the loop head.
    v.push_back(program("busyloop", {
        movAddr(I + 1), immLong(0x0F00),
        alu(1, MA1, MY, 7), addr(I + 1, false, true),
        branchIf(21, 2),
        NOP,
        movAddr(0x3FE), addr(I + 1),
    }));
    v.push_back(program("loops", {
        movAddr(I + 0x11), imm(5),
        alu(3, MA1, MA2, 2), addr(I + 0x12), addr(I + 0x13), addr(I + 0x12, false, true), // 2
        branchIf(9, 10),                                        // 6: V: skip forward
        NOP,
        alu(1, MA1, MY, 6), addr(I + 0x15, false, true),        // 8
        alu(1, MA1, MY, 7), addr(I + 0x11, false, true),        // 10: count
        branchIf(21, 2),                                        // 12: !Z back
        NOP,
        jump(16),
        NOP,
        alu(1, MA1, MY, 2), addr(I + 0x14, false, true),        // 16
    }));
    // Calls out to another program (patched at load) and back.
    v.push_back(program("caller", {
        movAddr(I + 0x18), imm(1),
        call(0),                                               // 2: relocated
        alu(1, MA1, MY, 2), addr(I + 0x18, false, true),        // 3: return point
        call(0),                                               // 5
        movAddr(0x3FF), addr(I + 0x18),
    }, {{0, 10, 1, 2}, {0, 10, 1, 5}}, {{1, 0}}, std::string("sub\0", 4)));
    v.push_back(program("subroutine", {
        alu(1, MA1, MY, 6), addr(I + 0x18, false, true),
        RTS,
        NOP,
    }));
    v.push_back(program("fifo", {
        movAddr(I + 1), addr(0xF0),                            // input FIFO 0, stored in EI
        movAddr(I + 2), addr(0xF3),
        movAddr(I + 3), addr(0xD0),                            // status
        movAddr(I + 4), addr(0xDC),
        movAddr(I + 5), addr(0xE1),
        movAddr(0x3F0), addr(I + 1),                           // output FIFO
        movAddr(0x3F3), addr(0xF1),
        alu(1, MA1, MY, 2), addr(0xF2),
        alu(3, MA1, MA2, 2), addr(0xEA), addr(0xEB), addr(I + 6, false, true),
        movAddr(0x3FD), addr(I + 6),                           // flush
    }));
    v.push_back(program("semaphore", {
        movAddr(I + 1), addr(0xEC),
        movAddr(I + 2), addr(0xED),
        movAddr(0x3ED), addr(I + 3),
        movAddr(0x3EC), imm(7),
        movAddr(0x3EE), addr(I + 4),                           // interrupt
        alu(1, MA1, MY, 2), addr(0xEC),
        alu(1, MA1, MY, 2), addr(0x3ED, false, true),
        movAddr(0x3F8), addr(I + 5),
    }));
    v.push_back(program("special_reads", {
        movAddr(I + 1), addr(0xEE),                            // the program counter
        alu(1, MA1, MY, 2), addr(0xEE),
        movAddr(I + 2), addr(0xEF),                            // the clock count
        movAddr(I + 3), addr(0xDD),
        movAddr(I + 4), addr(0xDF),
        movAddr(I + 5), addr(0xE5),
        movAddr(I + 6), addr(0xFE),
        movAddr(I + 7), addr(0x300),
        movAddr(I + 8), addr(0x85),
    }));
    v.push_back(program("branch_from", {
        jump(5),
        branchFrom(3),
        NOP,
        movAddr(I + 1), imm(1),                                // 3: reached
        movAddr(I + 2), imm(2),                                // 5
    }));
    v.push_back(program("delay_slots", {
        movAddr(I + 1), imm(3),
        alu(1, MA1, MY, 7), addr(I + 1, false, true),          // 2
        branchIf(21, 2),
        setRBase(3),
        setMask(0),
        movReg(1), imm(9),
    }));
    {
        std::vector<uint16_t> s;
        // Codes 16 and 20 test no flag: not branches for the tools.
        for (unsigned code = 8; code < 32; ++code) {
            if (code == 16 || code == 20)
                continue;
            const uint16_t at = uint16_t(s.size());
            s.push_back(alu(1, MA1, MY, 2));
            s.push_back(addr(I + (code & 7)));
            s.push_back(branchIf(code, at + 6u));
            s.push_back(NOP);
            s.push_back(movAddr(I + 0x60 + code));
            s.push_back(imm(int(code)));
        }
        v.push_back(program("conditions", s));
    }
    v.push_back(program("accumulator", {
        alu(1, MA1, MY, 0), immLong(0x3F00),
        NOP, NOP, NOP,
        BRANCH_ACCUME,
        NOP,
    }));
    v.push_back(program("sleep_middle", {
        alu(1, MA1, MY, 2), addr(I + 1),
        branchIf(21, 5),
        NOP,
        SLEEP,
        movAddr(I + 2), imm(4),                                // 5
    }));
    v.push_back(program("jump_out", {                          // to its own end
        movAddr(I + 1), imm(6),
        jump(4),
        NOP,
    }));
    v.push_back(program("relocated_branch", {
        alu(1, MA1, MY, 2), addr(I + 1),
        branchIf(9, 0),                                        // patched: to another program
        NOP,
        movAddr(I + 2), addr(I + 1),
    }, {{0, 10, 1, 2}}, {{1, 0}}, std::string("far\0", 4)));
    v.push_back(program("kept_branch", {
        movAddr(I + 0x1A), imm(2),
        alu(1, MA1, MY, 7), addr(I + 0x1A, false, true),        // 2
        branchIf(21, 2),                                       // code-relative
        NOP,
    }, {{KeepNumber, 10, 1, 4}}, {{1, 0}}, std::string("here\0", 5)));
    // A chain of three words that all name one resource: each field holds
    // the index of the next word until the loader patches it.
    v.push_back(program("chain", {
        movAddr(3), imm(3),                                    // 0: chain start
        alu(1, MA1, MY, 2), addr(5),                           // 3
        alu(1, MA1, MY, 4), addr(0, false, true),              // 5: chain end
        movAddr(I + 1), immLong(0x10),
    }, {{Chain, 10, 1, 0}}, {{2, 1}}, std::string("buf\0", 4)));
    v.push_back(program("relocated_operands", {
        alu(3, MA1, MA2, 2), addr(0), imm(0), addr(I + 1, false, true),
        movReg(0), reg(0),
        alu(1, MA1, MY, 0), immLong(0),
        movAddr(I + 2), addr(I + 3),
    }, {{0, 10, 1, 1}, {0, 13, 2, 2}, {0, 4, 3, 4}, {0, 4, 3, 5}, {0, 13, 2, 7}},
       {{2, 1}, {1, 1}, {4, 1}}, std::string("a\0k\0r\0", 6)));
    v.push_back(program("carries", {
        alu(2, MA1, MA2, 2), addr(I + 1), addr(I + 2),
        alu(1, MA1, MY, 3), addr(I + 3, false, true),           // C only
        alu(2, MA1, MA2, 4), addr(I + 4), addr(I + 5),
        alu(1, MA1, MY, 5), addr(I + 6, false, true),
        alu(2, MA1, MA2, 2), addr(I + 7), addr(I + 8),
        SLEEP,                                                 // no flags needed
    }));
    v.push_back(program("nops", {
        NOP, 0x9400, 0x8300, branchIf(16, 0), branchIf(20, 0),
        movAddr(I + 1), imm(1),
    }));
    v.push_back(program("last_branch", {
        movAddr(I + 1), imm(1),
        alu(1, MA1, MY, 7), addr(I + 1, false, true),          // 2
        branchIf(21, 2),
    }));
    v.push_back(program("wait_leftover", {
        alu(2, MP, MY, 0, 0, true), addr(I + 1), addr(I + 2),  // class 3
        movAddr(I + 3), addr(I + 4),
        branchIf(21, 6),                                       // the wait left: not charged
        NOP,
        movAddr(I + 5), imm(1),                                // 6
    }));
    return v;
}

}  // namespace dspgen
