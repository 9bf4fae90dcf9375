// IR analysis speed on programs that branch and join: a compare ladder, a
// chain of if-then blocks and a jump table, at 8 to 64 rungs.  The goal is
// a time per guest instruction at 64 rungs within 16 times that at 8: the
// path walks must not grow with the number of paths.  Read items_per_second
// (guest instructions per second) across the sizes of one run.  The
// structure rows time the structuring pass alone on the analysed graph.

#include <benchmark/benchmark.h>

#include "ir_test_support.h"

using namespace irtest;

namespace {

// sub+tst and beq per rung; every case moves and jumps to the end.
int ladder(TableDecoder &t, int n)
{
    const u64 cases = 8 * u64(n) + 4, end = cases + 8 * u64(n);
    for (int k = 0; k < n; ++k) {
        t.set(8 * u64(k), guest(0, {ins(irSub, T(0), R(0), I(u64(k))), ins(irTst)}));
        t.set(8 * u64(k) + 4, guest(condEQ, {ins(irJmp, I(cases + 8 * u64(k)))}));
        t.set(cases + 8 * u64(k), guest(0, {ins(irMov, R(1), I(u64(k)))}));
        t.set(cases + 8 * u64(k) + 4, guest(0, {ins(irJmp, I(end))}));
    }
    t.set(8 * u64(n), guest(0, {ins(irRet)}));
    t.set(end, guest(0, {ins(irRet)}));
    return 4 * n + 2;
}

// if (r0 == k) r1 += 1, n times.
int ifChain(TableDecoder &t, int n)
{
    for (int k = 0; k < n; ++k) {
        const u64 a = 12 * u64(k);
        t.set(a, guest(0, {ins(irSub, T(0), R(0), I(u64(k))), ins(irTst)}));
        t.set(a + 4, guest(condNE, {ins(irJmp, I(a + 12))}));
        t.set(a + 8, guest(0, {ins(irAdd, R(1), R(1), I(1))}));
    }
    t.set(12 * u64(n), guest(0, {ins(irRet)}));
    return 3 * n + 1;
}

// cmp r0,#n-1; addls pc: a table of n jumps to n cases that join.
int jumpTable(TableDecoder &t, int n)
{
    const u64 table = 0x1000, cases = 0x2000, end = cases + 8 * u64(n);
    t.set(0, guest(0, {ins(irSub, T(0), R(0), I(u64(n - 1))), ins(irTst)}));
    t.set(4, guest(condLS, {ins(irShl, T(0), R(0), I(2)), ins(irAdd, T(1), I(table), T(0)), ins(irJmp, T(1))}));
    t.set(8, guest(0, {ins(irRet)}));
    for (int k = 0; k < n; ++k) {
        t.set(table + 4 * u64(k), guest(0, {ins(irJmp, I(cases + 8 * u64(k)))}));
        t.set(cases + 8 * u64(k), guest(0, {ins(irMov, R(1), I(u64(k)))}));
        t.set(cases + 8 * u64(k) + 4, guest(0, {ins(irJmp, I(end))}));
    }
    t.set(end, guest(0, {ins(irRet)}));
    return 3 * n + 4;
}

template <int (*Make)(TableDecoder &, int)>
void structureOnly(benchmark::State &state)
{
    TableDecoder t;
    const int insns = Make(t, int(state.range(0)));
    irDecoder d;
    d.decoderObject = &t;
    irCompiler c(armRegisters(), 0, d);
    c.analyse();
    for (auto _ : state) {
        c.structure();
        // structure keeps its first region and construct: drop them between runs
        c.regions.takeLast();
        c.constructs.takeLast();
        benchmark::DoNotOptimize(c.tree.children.length());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * insns);
}

template <int (*Make)(TableDecoder &, int), bool Simplify>
void run(benchmark::State &state)
{
    TableDecoder t;
    const int insns = Make(t, int(state.range(0)));
    irDecoder d;
    d.decoderObject = &t;
    irCompiler c(armRegisters(), 0, d);
    for (auto _ : state) {
        c.analyse();
        if (Simplify)
            c.simplifyGraph();
        benchmark::DoNotOptimize(c.nodes.count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * insns);
}

} // namespace

BENCHMARK_TEMPLATE(run, ladder, false)->RangeMultiplier(2)->Range(8, 64)->Name("analyse/ladder");
BENCHMARK_TEMPLATE(run, ifChain, false)->RangeMultiplier(2)->Range(8, 64)->Name("analyse/ifChain");
BENCHMARK_TEMPLATE(run, jumpTable, false)->RangeMultiplier(2)->Range(8, 64)->Name("analyse/jumpTable");
BENCHMARK_TEMPLATE(run, ladder, true)->RangeMultiplier(2)->Range(8, 64)->Name("simplify/ladder");
BENCHMARK_TEMPLATE(run, ifChain, true)->RangeMultiplier(2)->Range(8, 64)->Name("simplify/ifChain");
BENCHMARK_TEMPLATE(run, jumpTable, true)->RangeMultiplier(2)->Range(8, 64)->Name("simplify/jumpTable");

BENCHMARK_TEMPLATE(structureOnly, ladder)->RangeMultiplier(2)->Range(8, 64)->Name("structure/ladder");
BENCHMARK_TEMPLATE(structureOnly, ifChain)->RangeMultiplier(2)->Range(8, 64)->Name("structure/ifChain");
BENCHMARK_TEMPLATE(structureOnly, jumpTable)->RangeMultiplier(2)->Range(8, 64)->Name("structure/jumpTable");

BENCHMARK_MAIN();
