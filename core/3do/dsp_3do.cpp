// 3DO audio DSP: device, memories, saved state, data address map, ARM side.
#include "dsp_3do.h"

#include <cstring>

#include "frontend.h"

namespace {

// These give relaxed atomic access to plain fields shared with the worker thread. Each load or
// store is whole but has no ordering, so the mailbox word pairs are also taken under the frontend
// mutex.
template <typename T>
inline T loadRelaxed(const T &x)
{
    return __atomic_load_n(&x, __ATOMIC_RELAXED);
}

template <typename T>
inline void storeRelaxed(T &x, T v)
{
    __atomic_store_n(&x, v, __ATOMIC_RELAXED);
}

}  // namespace

// Bit r of entry RMAP: register r lies in the I-memory half (0x100).
const uint16_t dsp3DO::regMapBits[8] = {
    0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0,   // bit 2 of r
    0xFF00,                           // bit 3 of r
    0x00FF,                           // bit 3 of r clear
    0xF000,                           // bits 3 and 2 set
    0xFFF0,                           // bit 3 or bit 2 set
};

dsp3DO::dsp3DO(const AString &name, Device *parent, const dspInstrumentSet &instrumentTable)
    : Device(name, parent),
      NMem{}, EIRam{}, IRam{}, EORam{},
      PC(0), LR(0), RBASE(0), RMAP(0), M1(0), M2(0), A1(0), A2(0), Y(0), flags{},
      JustBrunch(0), Work(0), CountDown(0), RunControl(0), ComputeWait(0), Prefetch(0), RndSeed(0),
      wbPending(false), needM1(false), needM2(false), needA1(false), needA2(false), needBS(false),
      wbAddress(0), shiftCode(0), batchStart(0),
      threaded(false), waitRequested(false), mutexIndex(-1), threadIndex(-1),
      ring{}, ringSize(RingSize), ringWrite(0), ringRead(0),
      codeChanged(false), commonMask{}, nativeSlots{}, boundCount(0),
      fe(gFrontend), table(&instrumentTable)
{
    // The four memories carry no layout text.
    const auto rawBlock = [this](const char *blockName, void *data, int32_t size) {
        deviceBlock b;
        b.size = size;
        b.data = static_cast<uint8_t *>(data);
        blockMap.insert(blockName, b);
    };
    rawBlock("NMem", NMem, sizeof NMem);
    rawBlock("EIRam", EIRam, sizeof EIRam);
    rawBlock("IRam", IRam, sizeof IRam);
    rawBlock("EORam", EORam, sizeof EORam);
    addBlock("PC", &PC, sizeof PC, "16@h");
    addBlock("LR", &LR, sizeof LR, "16@h");
    addBlock("RBASE", &RBASE, sizeof RBASE, "16@h");
    addBlock("RMAP", &RMAP, sizeof RMAP, "16@h");
    addBlock("M1", &M1, sizeof M1, "16");
    addBlock("M2", &M2, sizeof M2, "16");
    addBlock("A1", &A1, sizeof A1, "16");
    addBlock("A2", &A2, sizeof A2, "16");
    addBlock("Y", &Y, sizeof Y, "32");
    // Through the union, AluFlags is flags.word and OperandMask is flags.OP_MASK, so this saved
    // block holds the same bits the generated code names X, Z, V, N and C.
    addBlock("AluFlags", &AluFlags, sizeof AluFlags, "32:27@F,X 1@f,Z 1@f,V 1@f,N 1@f,C 1@f");
    addBlock("OperandMask", &OperandMask, sizeof OperandMask, "16@h");
    addBlock("JustBrunch", &JustBrunch, sizeof JustBrunch, "8@f");
    addBlock("Work", &Work, sizeof Work, "8@f");
    addBlock("CountDown", &CountDown, sizeof CountDown, "16@s");
    addBlock("RunControl", &RunControl, sizeof RunControl, "32@h");
    addBlock("ComputeWait", &ComputeWait, sizeof ComputeWait, "32@s");
    addBlock("Prefetch", &Prefetch, sizeof Prefetch, "16@h");
    addBlock("RndSeed", &RndSeed, sizeof RndSeed, "32@h");

    operandSlot[0] = &shiftCode;
    operandSlot[1] = reinterpret_cast<uint16_t *>(&A2);
    operandSlot[2] = reinterpret_cast<uint16_t *>(&A1);
    operandSlot[3] = reinterpret_cast<uint16_t *>(&M2);
    operandSlot[4] = reinterpret_cast<uint16_t *>(&M1);
    fillScratch = 0;
    operandRecords.reset(new dspOperandRecord[1024]());
    for (int i = 0; i < 1024; ++i)
        operandRecords[i].key = ~uint64_t(0);     // no arithmetic word has this key
    operandContext = 0;
    // For each 5-bit need mask the needed registers are listed from bit 4 down, so M1 is filled
    // first, and the remaining entries point at fillScratch. Need 18 (bits 4 and 1) gives M1, A2,
    // then six scratch entries.
    for (unsigned need = 0; need < 32; ++need) {
        unsigned k = 0;
        for (int b = 4; b >= 0; --b)
            if (need & (1u << b))
                fillSlots[need][k++] = operandSlot[b];
        while (k < 8)
            fillSlots[need][k++] = &fillScratch;
    }

    buildInstrumentTable();
    // codeChanged is set here and wherever NMem or the whole state changes behind the binding
    // records.
    codeChanged = true;

    mutexIndex = fe->addMutex();
    feThreadJob job;
    job.bind<&dsp3DO::threadLoop, dsp3DO>(this, -1);
    threadIndex = fe->addThread(job);
}

dsp3DO::~dsp3DO()
{
    // The worker may be running ahead (or waiting for room in the ring):
    // make it idle before its thread is removed, whatever the mode.
    waitRequested.store(true);
    // Unlike waitForIdle, this checks neither threaded nor clears the request afterwards, because
    // the thread is removed next.
    while (!fe->isThreadIdle(threadIndex))
        Frontend::usleep(0);
    fe->removeThread(threadIndex);
    fe->removeMutex(mutexIndex);
}

void dsp3DO::waitForIdle()
{
    if (!threaded.load())
        return;
    waitRequested.store(true);
    while (!fe->isThreadIdle(threadIndex))
        Frontend::usleep(0);
    // Clearing the request lets the worker run ahead again.
    waitRequested.store(false);
}

void dsp3DO::reset()
{
    // The worker is stopped first, because the memories and registers are rewritten below.
    waitForIdle();
    RndSeed = fe->xGetRandomSeed();
    std::memset(EIRam, 0, sizeof EIRam);
    std::memset(IRam, 0, sizeof IRam);
    std::memset(EORam, 0, sizeof EORam);
    // EO word 0xEF holds the budget that restartNoWait(true) reads: 0x238 - 1 gives the same
    // CountDown 0x237 that reset sets.
    EORam[0xEF] = 0x238;
    for (uint16_t &w : NMem)
        w = SleepWord;
    CountDown = 0x237;
    RBASE = 0;
    RMAP = 0;
    OperandMask = 0;
    JustBrunch = 0;
    ComputeWait = 0;
    RunControl = 4;
    Work = 1;
    PC = 1;
    // Word 0 is already prefetched, so PC starts at 1; after the fill above, the prefetched word
    // is SleepWord.
    Prefetch = NMem[0];
    codeChanged = true;
    Device::reset();
}

bool dsp3DO::restoreState(const ATHash<AString, AData> &saved, uint16_t savedVersion)
{
    waitForIdle();
    codeChanged = true;
    return Device::restoreState(saved, savedVersion);
}

void dsp3DO::command(int code)
{
    if (code == 3)
        waitForIdle();
}

void dsp3DO::restartNoWait(bool useBudget)
{
    // An EO 0xEF of 0x100 gives CountDown 0xFF; without useBudget it is 0x237.
    CountDown = useBudget ? int16_t(EORam[0xEF] - 1) : int16_t(0x237);
    // RunControl and Work are stored atomically because nothing waits before them here and
    // readRunControl reads them without waiting. Bit 2 is added to the bits already there.
    storeRelaxed(RunControl, RunControl | 4u);
    RBASE = 0;
    RMAP = 0;
    OperandMask = 0;
    JustBrunch = 0;
    ComputeWait = 0;
    storeRelaxed(Work, uint8_t(1));
    PC = 1;
    Prefetch = NMem[0];
}

void dsp3DO::restart(bool useBudget)
{
    waitForIdle();
    restartNoWait(useBudget);
}

// ---------------------------------------------------------------------------
// ARM side.

void dsp3DO::writeEIRam(uint16_t index, uint16_t value)
{
    // EI words are written without waiting for the worker, so a batch in progress may see the new
    // value at once.
    if (index <= 0xFF)
        storeRelaxed(EIRam[index & 0x7F], value);
}

uint16_t dsp3DO::readEORam(uint16_t address)
{
    return address >= 0x300 ? loadRelaxed(EORam[address & 0xFF]) : uint16_t(0);
}

void dsp3DO::writeProgramWord(uint16_t index, uint16_t value)
{
    const uint16_t a = index & 0x7FF;
    const bool mt = threaded.load();
    // The rescan rewrites the binding records under the lock.
    if (mt)
        fe->lockMutex(mutexIndex);
    // The word changes in place only when it has free bits and every changed bit is free. With
    // free bits 0x00FF and old word 0x1234, new 0x12AB keeps the bindings and new 0x1334 drops
    // them.
    const uint16_t f = nativeSlots[a].freeBits;
    const uint16_t o = NMem[a];
    if (f != 0 && ((o ^ value) & ~f & 0xFFFF) == 0) {
        // Only operand bits change: the natives read the live word.
        storeRelaxed(NMem[a], value);
        if (mt)
            fe->unlockMutex(mutexIndex);
        return;
    }
    // Any other change is stored only after the worker is idle, and codeChanged marks the bindings
    // for a rescan. The lock is released before that wait.
    if (mt)
        fe->unlockMutex(mutexIndex);
    if (mt) {
        waitRequested.store(true);
        while (!fe->isThreadIdle(threadIndex))
            Frontend::usleep(0);
    }
    codeChanged = true;
    storeRelaxed(NMem[a], value);
    if (mt)
        waitRequested.store(false);
}

void dsp3DO::writeMailbox(uint16_t value)
{
    const bool mt = threaded.load();
    if (mt)
        fe->lockMutex(mutexIndex);
    // Data and status are stored under one lock, so readMailbox can't pair the new data with the
    // old status.
    storeRelaxed(EORam[0xED], value);
    storeRelaxed(EORam[0xEC], uint16_t(8));
    if (mt)
        fe->unlockMutex(mutexIndex);
}

uint32_t dsp3DO::readMailbox()
{
    const bool mt = threaded.load();
    if (mt)
        fe->lockMutex(mutexIndex);
    // Status goes in the high half: status 8 with data 0x1234 reads 0x00081234.
    const uint32_t v = (uint32_t(loadRelaxed(EORam[0xEC])) << 16) | loadRelaxed(EORam[0xED]);
    if (mt)
        fe->unlockMutex(mutexIndex);
    return v;
}

void dsp3DO::writeRunControl(uint32_t value)
{
    waitForIdle();
    // Every bit but bit 0 is dropped, so the 4 that reset or restart set is cleared too.
    RunControl = value & 1u;
}

uint32_t dsp3DO::readRunControl()
{
    return loadRelaxed(RunControl) | (loadRelaxed(Work) ? 0u : 1u);
}

uint16_t dsp3DO::stepNoise()
{
    uint32_t seed = loadRelaxed(RndSeed);
    uint32_t next;
    do {
        // The new seed keeps 31 bits. The weak compare-exchange retries until no other thread has
        // stepped the seed in between, so a concurrent step is not lost. The result is bits 16-30,
        // at most 0x7FFF.
        next = (seed * 0x41C64E6Du + 0x3039u) & 0x7FFFFFFFu;
    } while (!__atomic_compare_exchange_n(&RndSeed, &seed, next, true, __ATOMIC_RELAXED,
                                          __ATOMIC_RELAXED));
    return uint16_t(next >> 16);
}

uint16_t dsp3DO::readNoise()
{
    return stepNoise();
}

uint16_t dsp3DO::fastrand()
{
    return stepNoise();
}

// ---------------------------------------------------------------------------
// Data address map.

uint16_t dsp3DO::EInFIFOStore(uint32_t fifo, uint32_t eiWord)
{
    (void)eiWord;
    const unsigned n = fifo & 0xF;
    // EI word 0x70 + n holds input FIFO n's current sample: the read returns it and refills the
    // word with the next value popped from that FIFO.
    uint16_t &slot = EIRam[(0x70 + n) & 0x7F];
    const uint16_t v = loadRelaxed(slot);
    storeRelaxed(slot, uint16_t(fifoPop(int(n))));
    return v;
}

// ireadh sends 0xD0-0xFF and 0x300 and up here. 0xD0-0xDC give input FIFO status, 0xE0-0xE3 output
// FIFO status, and 0xDF, 0xE4-0xE9 and 0xFD-0xFF EI words. 0xF0-0xFC are FIFO reads, so 0xF3
// returns and refills EI word 0x73.
uint16_t dsp3DO::ireadSpecial(uint16_t address)
{
    if (address >= 0x100)
        return 0;                                   // 0x300 and up: EO is not readable
    if (address >= 0xF0) {
        if (address <= 0xFC)
            return EInFIFOStore(address & 0xF, address & 0x7F);
        return loadRelaxed(EIRam[address & 0x7F]);
    }
    if (address <= 0xDC)
        return fifoInStatus(address & 0xF);
    if (address <= 0xDE)
        return 0;
    if (address == 0xDF)
        return loadRelaxed(EIRam[0x5F]);
    if (address <= 0xE3)
        return fifoOutStatus(address & 0xF);
    if (address <= 0xE9)
        return loadRelaxed(EIRam[address & 0x7F]);
    switch (address) {
    case 0xEA: return stepNoise();
    case 0xEB: case 0xEC: case 0xED: return loadRelaxed(EORam[address]);
    case 0xEE: return PC;
    default: return uint16_t(CountDown);            // 0xEF
    }
}

void dsp3DO::iwriteOutput(uint16_t address, uint16_t value)
{
    switch (address) {
    case 0x3EC:
    case 0x3ED: {
        const bool mt = threaded.load();
        if (mt)
            fe->lockMutex(mutexIndex);
        // 0x3EC only sets bit 0 of the status and keeps the rest. 0x3ED stores the data and sets
        // status 4, where writeMailbox sets 8.
        if (address == 0x3EC) {
            storeRelaxed(EORam[0xEC], uint16_t(loadRelaxed(EORam[0xEC]) | 1u));
        } else {
            storeRelaxed(EORam[0xED], value);
            storeRelaxed(EORam[0xEC], uint16_t(4));
        }
        if (mt)
            fe->unlockMutex(mutexIndex);
        return;
    }
    case 0x3EE:
        storeRelaxed(EORam[0xEE], value);
        // The word is stored first, so EO 0xEE already holds it when the parent is notified.
        mailboxNotify(address, value);
        return;
    case 0x3F0: case 0x3F1: case 0x3F2: case 0x3F3:
        // The low nibble picks output FIFO 0-3.
        fifoWrite(address & 0xF, value);
        return;
    case 0x3FD:
        return;
    default:
        // Everything else lands in EO at address AND 0xFF, so 0x3FE and 0x3FF are the two sample
        // words that currentSample reads.
        storeRelaxed(EORam[address & 0xFF], value);
        return;
    }
}
