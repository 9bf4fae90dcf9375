// A DSP with one rebuilt program loaded at L and an input FIFO behind it, for
// the tests of single natives: data words are named by the code word that
// addresses them ([k] in the programs' descriptions), every data chain gets an
// I-memory word of its own unless the test places it (a FIFO status or data
// port), and a call reports the clocks it charged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp_native_programs.h"
#include "fake_frontend.h"

namespace dspcall {

// The input FIFO: a status word and a queue of data words, reads counted.
struct Fifo : ADelegateAllow
{
    uint16_t status = 1;
    std::vector<uint16_t> words;
    size_t next = 0;
    int pops = 0;
    int statusReads = 0;

    uint16_t inStatus(int) { ++statusReads; return status; }
    uint16_t outStatus(int) { return 0; }
    uint16_t pop(int)
    {
        ++pops;
        return next < words.size() ? words[next++] : 0;
    }
    void write(int, uint16_t) {}
    void notify(uint16_t, uint16_t) {}
    void bind(dsp3DO &d)
    {
        d.fifoInStatus.bind<&Fifo::inStatus>(this);
        d.fifoOutStatus.bind<&Fifo::outStatus>(this);
        d.fifoPop.bind<&Fifo::pop>(this);
        d.fifoWrite.bind<&Fifo::write>(this);
        d.mailboxNotify.bind<&Fifo::notify>(this);
    }
};

inline const dsprebuild::Rebuild &program(const std::string &name)
{
    static const std::vector<dsprebuild::Rebuild> all = dsprebuild::testedPrograms();
    for (const dsprebuild::Rebuild &r : all)
        if (name == r.fullName)
            return r;
    std::abort();
}

// The fractional product as the DSP's multiplier gives it (upper half).
inline int16_t times(int16_t a, int16_t b)
{
    return int16_t(((uint32_t(int32_t(a) * b) << 1) & 0xFFFFF000u) >> 16);
}

class Call
{
public:
    FakeFrontend host;
    std::unique_ptr<dsp3DO> dsp;
    Fifo fifo;
    const dsprebuild::Rebuild &r;
    uint32_t L;
    std::vector<uint16_t> addresses;      // per data chain

    // Chains get I words 0x140 + i; `placed` maps a code word to the data
    // address its chain takes (0x0D0 FIFO status, 0x0F0 FIFO data, ...).
    explicit Call(const std::string &name, std::map<int, uint16_t> placed = {}, uint32_t at = 0x180,
                  const dspInstrumentSet &table = dspBuiltinInstruments())
        : r(program(name)), L(at)
    {
        dsp.reset(new dsp3DO("DSP", nullptr, table));
        dsp->reset();
        fifo.bind(*dsp);
        size_t i = 0;
        for (const dsprebuild::Patch &p : r.patches) {
            if (p.kind != dsprebuild::Field::Data)
                continue;
            uint16_t a = uint16_t(0x140 + i++);
            for (int k : dsprebuild::chainOf(r.words, p.word))
                if (placed.count(k))
                    a = placed[k];
            addresses.push_back(a);
        }
        const std::vector<uint16_t> w = dsprebuild::loaded(r, L, addresses);
        for (size_t k = 0; k < w.size(); ++k)
            dsp->NMem[L + k] = w[k];
    }
    // The data address code word k names.
    uint16_t address(int k) const { return dsp->NMem[L + uint32_t(k)] & 0x3FF; }
    // The I-memory word code word k names.
    uint16_t &mem(int k) { return dsp->IRam[address(k) & 0xFF]; }
    int16_t value(int k) { return int16_t(mem(k)); }
    void set(int k, int v) { mem(k) = uint16_t(v); }
    // The word the FIFO data port holds (the next read returns it).
    void feed(uint16_t word) { dsp->EIRam[0x70] = word; }
    // One call entered at offset e; returns the clocks charged.
    int call(uint32_t e = 0)
    {
        dsp->CountDown = 10000;
        dsp->tmp_clock = 10000;
        dsp->PC = uint16_t(L + e);
        dsp->JustBrunch = 0;
        EXPECT_EQ(((*dsp).*(r.native))(L), 0);
        return 10000 - dsp->CountDown;
    }
    bool left() const { return dsp->JustBrunch != 0; }
};

}  // namespace dspcall
