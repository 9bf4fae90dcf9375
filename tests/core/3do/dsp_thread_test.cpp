// DSP worker thread: samples through the ring, the wait protocol, teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dsp_asm.h"
#include "frontend.h"

using namespace dspasm;

namespace {

// One frame per sample: IRam[0] += 1; EO 0x3FF = IRam[0]; IRam[1] = noise
// XOR EI word 5 (so that the ARM side can change the output); EO 0x3FE = IRam[1].
void loadFrameProgram(dsp3DO &d)
{
    d.reset();
    const std::vector<uint16_t> code = {
        alu(2, MA1, MA2, 2), addr(0x100, false, true), imm(1),
        movAddr(0x3FF), addr(0x100),
        alu(3, MA1, MA2, 14), addr(0x0EA), addr(0x005), addr(0x101),
        movAddr(0x3FE), addr(0x101),
        SLEEP,
    };
    uint16_t at = 0;
    for (uint16_t w : code)
        d.NMem[at++] = w;
    d.RndSeed = 1;
    d.RunControl = 1;
    d.restartNoWait(true);
}

int stored(const dsp3DO &d)
{
    return (d.ringWrite.load() - d.ringRead.load() + dsp3DO::RingSize) % dsp3DO::RingSize;
}

bool waitFor(const std::function<bool()> &cond)
{
    for (int i = 0; i < 200000; ++i) {
        if (cond())
            return true;
        std::this_thread::yield();
    }
    return cond();
}

}  // namespace

TEST(DspThread, ThreadedSamplesEqualInlineSamples)
{
    FakeFrontend host;
    dsp3DO inl("DSP", nullptr), thr("DSP", nullptr);
    loadFrameProgram(inl);
    loadFrameProgram(thr);
    thr.threaded = true;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(thr.pullSample(), inl.pullSample()) << i;
    thr.command(3);
    EXPECT_TRUE(host.isThreadIdle(thr.threadIndex));
}

TEST(DspThread, WorkerRunsAheadAndFillsTheRing)
{
    FakeFrontend host;
    dsp3DO d("DSP", nullptr);
    loadFrameProgram(d);
    d.threaded = true;
    const uint32_t first = d.pullSample();
    EXPECT_EQ(first & 0xFFFF, 1u);
    ASSERT_TRUE(waitFor([&] { return stored(d) == 45; }));
    // The worker has computed far ahead; an EI change shows only after the
    // buffered samples (and the one computed while the ring was full).
    d.writeEIRam(5, 0x5555);
    int old = 0;
    uint32_t s = d.pullSample();
    std::vector<uint32_t> pulled{s};
    for (int i = 0; i < 60; ++i)
        pulled.push_back(d.pullSample());
    // Reference: the same program inline, with the change from sample 47 on.
    dsp3DO ref("DSP", nullptr);
    loadFrameProgram(ref);
    ref.pullSample();
    for (size_t i = 0; i < pulled.size(); ++i) {
        const uint32_t plain = ref.pullSample();
        if (pulled[i] == plain)
            ++old;
        else
            break;
    }
    EXPECT_GE(old, 45);
    EXPECT_LE(old, 46);
    d.command(3);
}

TEST(DspThread, StateChangesWaitForTheWorker)
{
    FakeFrontend host;
    dsp3DO d("DSP", nullptr);
    loadFrameProgram(d);
    d.threaded = true;
    d.pullSample();
    // restart, reset and command 3 return with the worker idle.
    d.restart(true);
    EXPECT_TRUE(host.isThreadIdle(d.threadIndex));
    EXPECT_FALSE(d.waitRequested.load());
    d.pullSample();                        // kicks it again
    d.reset();
    EXPECT_TRUE(host.isThreadIdle(d.threadIndex));
    d.RunControl = 1;
    d.pullSample();
    d.writeRunControl(1);
    EXPECT_TRUE(host.isThreadIdle(d.threadIndex));
    d.pullSample();
    d.command(3);
    EXPECT_TRUE(host.isThreadIdle(d.threadIndex));
}

TEST(DspThread, FullRingAndAWaitDropTheSample)
{
    FakeFrontend host;
    dsp3DO d("DSP", nullptr);
    loadFrameProgram(d);
    d.RunControl = 0;                     // the worker stores the unchanged sample
    d.threaded = true;
    d.pullSample();
    ASSERT_TRUE(waitFor([&] { return stored(d) == 45; }));
    const int w = d.ringWrite.load();
    d.command(3);
    EXPECT_TRUE(host.isThreadIdle(d.threadIndex));
    EXPECT_EQ(d.ringWrite.load(), w);
    EXPECT_EQ(stored(d), 45);
}

TEST(DspThread, ProgramStoresWaitOnlyWhenTheyDropBindings)
{
    FakeFrontend host;
    dsp3DO d("DSP", nullptr);
    loadFrameProgram(d);
    d.threaded = true;
    d.pullSample();
    d.command(3);
    d.codeChanged = false;
    d.pullSample();                      // the worker runs again, nothing to rescan
    d.writeProgramWord(0x200, 0x1234);   // outside every program: drops, so it waits
    EXPECT_TRUE(host.isThreadIdle(d.threadIndex));
    EXPECT_TRUE(d.codeChanged);
    EXPECT_EQ(d.NMem[0x200], 0x1234);
    d.pullSample();
    d.command(3);
}

TEST(DspThread, MailboxAndEiWhileTheWorkerRuns)
{
    FakeFrontend host;
    dsp3DO d("DSP", nullptr);
    d.reset();
    // Every frame: mailbox data = EI word 1, status bit 0 set.
    const std::vector<uint16_t> code = {movAddr(0x3ED), addr(0x001), movAddr(0x3EC), imm(0), SLEEP};
    for (size_t i = 0; i < code.size(); ++i)
        d.NMem[i] = code[i];
    d.RunControl = 1;
    d.threaded = true;
    for (int i = 0; i < 500; ++i) {
        d.writeEIRam(1, uint16_t(i));
        const uint32_t m = d.readMailbox();
        EXPECT_TRUE((m >> 16) == 0 || (m >> 16) == 4 || (m >> 16) == 5 || (m >> 16) == 8 || (m >> 16) == 9) << std::hex << m;
        if (i % 50 == 0)
            d.writeMailbox(uint16_t(i));
        d.pullSample();
    }
    d.command(3);
}

TEST(DspThread, StatusTextWhileRescansRunOnTheWorker)
{
    static const uint32_t pat[] = {0x1000, 0xFFFF, 0x2000, 0xFFFF};
    static const dsp_3do_static_table rec[] = {{pat, "two_4_Z", 0, 2}};
    static const dspInstrumentSet table = {rec, nullptr, 1};
    FakeFrontend host;
    dsp3DO d("DSP", nullptr, table);
    d.reset();
    d.NMem[0x40] = 0x1000;
    d.NMem[0x41] = 0x2000;
    d.NMem[0x43] = 0x8000;
    d.RunControl = 1;
    d.threaded = true;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const AString t = d.instrumentsText();
            const std::string s(t.constData(), size_t(t.length()));
            ASSERT_TRUE(s == "DSP Instruments:\n" || s == "DSP Instruments:\n\ttwo_4_Z\t => 0x40 ... 0x43\n") << s;
        }
    });
    for (int i = 0; i < 200; ++i) {
        d.writeProgramWord(0x43, (i & 1) ? 0x8000 : 0x8001);   // binds and unbinds
        d.pullSample();
    }
    stop = true;
    reader.join();
    d.command(3);
}

TEST(DspThread, DestroyingWhileTheWorkerRunsDoesNotHang)
{
    FakeFrontend host;
    for (int run = 0; run < 2; ++run) {
        auto d = std::make_unique<dsp3DO>("DSP", nullptr);
        loadFrameProgram(*d);
        d->RunControl = run;              // 0: storing the same sample into a full ring
        d->threaded = true;
        d->pullSample();
        if (run == 0)
            waitFor([&] { return stored(*d) == 45; });
        d.reset();
    }
    EXPECT_TRUE(true);
}
