// CEL engine: device, registers, state machine, list runs and the worker.
#include "gfx_cel_engine.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "frontend.h"
#include "vram_surface.h"

gfxCELEngine::gfxCELEngine(const AString &name, Device *parent, uint32_t *guestRam)
    : Device(name, parent),
      state(Idle), regs{}, dmaWords{}, CCBFLAGS(0), PRE0(0), PRE1(0), RMOD(0), WMOD(0),
      multiTask(false), postCCB(false), renderMode(0), outsideFrame(0), rateDivisor(1),
      maxCelsPerRun(0), runClocks(0), runCels(0), cachedTexels(0), listCutLogged(false), ram(guestRam),
      threadIndex(-1), fboScale(1), targetSurface(nullptr), counterA(-1), counterB(-1),
      pprocProgram(-1), pprocConstants(-1), pprocMods(-1), liteProgram(-1), liteMods(-1)
{
    // The saved-state blocks are registered by address, so the state word, regs, the DMA words and
    // the five flag words are saved and restored in place. REGS and DMA-WORDS go straight into
    // blockMap with no field format.
    addBlock("State", &state, sizeof state, "32:32@h=0 Idle|16 Busy|48 Pause");
    deviceBlock b;
    b.size = sizeof regs;
    b.data = reinterpret_cast<uint8_t *>(regs);
    blockMap.insert("REGS", b);
    b.size = sizeof dmaWords;
    b.data = reinterpret_cast<uint8_t *>(dmaWords);
    blockMap.insert("DMA-WORDS", b);
    addBlock("CCBFLAGS", &CCBFLAGS, sizeof CCBFLAGS,
             "32:SKIP 1@F,LAST 1@F,NPABS 1@F,SPABS 1@F,PPABS 1@F,LDSIZE 1@F,LDPRS 1@F,LDPIXC 1@F,LDPLUT 1@F,"
             "CCBPRE 1@F,YOXY 1@F,ACSC 1@F,ALSC 1@F,ACW 1@F,ACCW 1@F,TWD 1@F,LCE 1@F,ACE 1@F,1@F,MARIA 1@F,"
             "PXOR 1@F,USEAV 1@F,PACKED 1@F,POVER 2@b,PLUTPOS 1@F,BGND 1@F,NOBLK 1@F,PLUTA 4@h");
    addBlock("PRE0", &PRE0, sizeof PRE0, "32:4@F,SKIPX 4,8@F,VCNT 10,1@F,UNCODED 1@F,REP8 1@F,BPP 3");
    addBlock("PRE1", &PRE1, sizeof PRE1, "32:WOFF 8@h,WOFFX 10@h,1@F,NOSWAP 1@F,UNCLSB 2@b,LRFORM 1@F,TLHPCNT 11");
    addBlock("RMOD", &RMOD, sizeof RMOD, "32@u");
    addBlock("WMOD", &WMOD, sizeof WMOD, "32@u");

    // The bit reader pulls every byte through readByte, so cel data read at or above 0x300000
    // comes back as 0.
    reader.fetch.bind<&gfxCELEngine::readByte>(this);

    Frontend *fe = gFrontend;
    counterA = fe->xAddCounter("CEL", false);
    counterB = fe->xAddCounter("CEL", false);
    pprocProgram = fe->xCreateProgramm("pproc_3do", 3);
    pprocConstants = fe->xGetUniform(pprocProgram, "xConstants");
    pprocMods = fe->xGetUniform(pprocProgram, "xMods");
    liteProgram = fe->xCreateProgramm("pproc_3do_lite", 3);
    liteMods = fe->xGetUniform(liteProgram, "xMods");
    // The worker thread runs runWorkerJobs. render starts it only when a multitask run has queued
    // jobs, and syncWithWorker spins until it is idle again.
    feThreadJob job;
    job.bind<&gfxCELEngine::runWorkerJobs>(this);
    threadIndex = fe->addThread(job);
}

gfxCELEngine::~gfxCELEngine()
{
    // The thread goes first; only then are the jobs and pending removals it could use dropped.
    gFrontend->removeThread(threadIndex);
    jobs.clear();
    pendingRemovals.clear();
}

void gfxCELEngine::reset()
{
    // The worker is drained and queued range removals are applied before anything is zeroed. The
    // DMA words go through setDmaWord so each store stays atomic.
    syncWithWorker();
    std::memset(regs, 0, sizeof regs);
    for (int i = 0; i < 8; ++i)
        setDmaWord(i, 0);
    state = Idle;
    CCBFLAGS = PRE0 = PRE1 = RMOD = WMOD = 0;
    Device::reset();
}

void gfxCELEngine::command(int code)
{
    // Code 3 only drains the worker and applies pending removals; any other code is ignored.
    if (code == 3)
        syncWithWorker();
}

// ---- registers and states ----------------------------------------------------------------

void gfxCELEngine::computeModulo()
{
    // Each field takes one value from the first bit tested, not a sum, so 0x3 gives 32, not 544. b
    // adds a second term from bits 4, 5 and 7.
    auto a = [](uint32_t v) -> uint32_t {
        return (v & 1) ? 32 : (v & 2) ? 512 : (v & 4) ? 256 : (v & 8) ? 1024 : 0;
    };
    auto b = [](uint32_t v) -> uint32_t { return (v & 0x10) ? 64 : (v & 0x20) ? 128 : (v & 0x80) ? 1024 : 0; };
    const uint32_t m = regs[RegModulo];
    // The low byte gives the read modulo and the next byte the write modulo, in bytes. For example
    // m = 0x21 gives a = 32 and b = 128, so RMOD = 640, and the zero second byte gives WMOD = 0.
    RMOD = (a(m) + b(m)) * 4;
    WMOD = (a(m >> 8) + b(m >> 8)) * 4;
}

uint32_t gfxCELEngine::writeReg(uint32_t offset, uint32_t value)
{
    if (offset >= 0xC0)
        return 0;
    // Words at 0x80-0xBF load the PLUT two entries at a time, high half first: offset 0x84 sets
    // regs[34] from bits 16-31 and regs[35] from bits 0-15, so 16 words fill regs[32..63].
    if (offset >= 0x80) {
        const uint32_t k = (offset - 0x80) >> 2;
        regs[RegPlut + 2 * k] = value >> 16;
        regs[RegPlut + 2 * k + 1] = value & 0xFFFF;
        return 0;
    }
    switch (offset & ~3u) {
    case 0x00: {
        // A start while Busy or Paused is ignored. With postCCB set and multitask off, the run is
        // a dry run that only measures the budget; drawDeferred draws it later.
        if (state != Idle)
            return 0;
        state = Busy;
        gFrontend->xStartCounter(counterA);
        const uint32_t budget = render(postCCB && !multiTask);
        gFrontend->xStopCounter(counterA);
        return budget;
    }
    case 0x04:
        // Stop: the worker is drained, and a start that only measured is drawn now, before the
        // engine goes Idle.
        syncWithWorker();
        if (postCCB && state != Idle && !multiTask)
            drawDeferred();
        state = Idle;
        return 0;
    // Continue only leaves Pause, and pause (0x0C) only stops a Busy engine; other states stay as
    // they are.
    case 0x08:
        if (state == Pause)
            state = Busy;
        return 0;
    case 0x0C:
        if (state == Busy)
            state = Pause;
        return 0;
    default:
        // Other offsets below 0x80 store the whole word. A write to the modulo word at 0x30
        // recomputes RMOD and WMOD at once.
        regs[offset >> 2] = value;
        if ((offset & ~3u) == 0x30)
            computeModulo();
        return 0;
    }
}

uint32_t gfxCELEngine::readReg(uint32_t offset) const
{
    // Offsets 0x80-0xFF read back the split PLUT, one 16-bit entry per word, not the words the
    // guest wrote.
    return offset <= 0xFF ? regs[offset >> 2] : 0;
}

void gfxCELEngine::drawDeferred()
{
    gFrontend->xStartCounter(counterA);
    // The budget is discarded because the start already returned the dry run's budget.
    render(false);
    gFrontend->xStopCounter(counterA);
}

void gfxCELEngine::setState(int s)
{
    // State 0 acts as a stop, so a measured but undrawn run is drawn before the engine goes Idle.
    if (s == 0) {
        syncWithWorker();
        if (postCCB && !multiTask && state != Idle)
            drawDeferred();
    }
    state = uint32_t(s);
}

void gfxCELEngine::setMultiTask(bool on)
{
    syncWithWorker();
    // drawDeferred runs before multiTask changes, so the pending run is still drawn on this thread
    // and not queued for the worker.
    if (postCCB && !multiTask && on && state != Idle)
        drawDeferred();
    multiTask = on;
}

void gfxCELEngine::setPostCCB(bool on)
{
    // Only turning postCCB off on a busy engine matters. With multitask on, the start already drew
    // the run, so nothing is deferred.
    if (postCCB && !on && state != Idle) {
        syncWithWorker();
        if (!multiTask)
            drawDeferred();
    }
    postCCB = on;
}

// ---- memory -----------------------------------------------------------------------------------

uint8_t gfxCELEngine::readByte(uint32_t a)
{
    // Guest addresses count bytes from the top of each host-order word. On a little-endian host, a
    // ^ 3 makes address 0 read bits 24-31 of word 0.
    return a <= 0x2FFFFF ? reinterpret_cast<const uint8_t *>(ram)[a ^ 3] : 0;
}

uint32_t gfxCELEngine::word(uint32_t a) const
{
    return a <= 0x2FFFFC ? ram[a >> 2] : 0;
}

uint16_t gfxCELEngine::half(uint32_t a) const
{
    // (a ^ 2) >> 1 is the halfword form of the same swizzle: on a little-endian host, address 0
    // reads the upper half of word 0.
    return a <= 0x2FFFFE ? reinterpret_cast<const uint16_t *>(ram)[(a ^ 2) >> 1] : 0;
}

// ---- list runs ----------------------------------------------------------------------------------

uint32_t gfxCELEngine::render(bool dryRun)
{
    // Trimming runs before every walk, dry or full, so no lookup of this run sees a range that is
    // about to be dropped.
    trimRanges();

    uint32_t savedRegs[64], savedDma[8], savedWords[5] = {};
    // A dry run must leave no trace: the registers, the DMA words and the five flag words are
    // copied here and written back after the walk.
    if (dryRun) {
        std::memcpy(savedRegs, regs, sizeof regs);
        for (int i = 0; i < 8; ++i)
            savedDma[i] = dmaWord(i);
        const uint32_t w[5] = {CCBFLAGS, PRE0, PRE1, RMOD, WMOD};
        std::memcpy(savedWords, w, sizeof w);
    } else {
        // A full run starts with empty job, corner and orphan lists. The texels of orphans leave
        // the count, clamped so the count never wraps below zero.
        jobs.clear();
        corners.clear();
        for (const auto &t : orphans)
            cachedTexels -= std::min<uint64_t>(cachedTexels, uint64_t(t->pixels.size()));
        orphans.clear();
        // Each clip limit is 10 bits, X from bits 0-9 and Y from bits 16-25. cel copies the bases
        // and moduli so that queued jobs keep them.
        cel.clipX = int(regs[RegClip] & 0x3FF);
        cel.clipY = int((regs[RegClip] >> 16) & 0x3FF);
        cel.writeBase = regs[RegWriteBase];
        cel.readBase = regs[RegReadBase];
        cel.wmod = WMOD;
        cel.rmod = RMOD;
        beforeRun();
        renderList.batches.clear();
        targetSurface = nullptr;
        renderList.toScreen = 1;
        renderList.scissorX = -1;
        const uint32_t wb = cel.writeBase;
        // Render mode 2 looks up a surface range of kind 0x10002 at the write base. Only a surface
        // with created set takes the GL path.
        if (renderMode == 2 && wb >= 0x100000 && wb <= 0x2FFFFF) {
            surfaceQuery.clear();
            findRanges(surfaceQuery, wb, 0x10002);
            vramSurface *s = surfaceQuery.isEmpty() ? nullptr : static_cast<vramSurface *>(surfaceQuery.at(0).user);
            if (s)
                raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
            // A surface the host gave no FBO is drawn in software.
            if (s && s->created) {
                targetSurface = s;
                renderList.toScreen = 0;
                renderList.target = s->fbo;
                // The surface holds line pairs: one word holds a pixel of an even line and the
                // same pixel of the odd line. With width 320, start 0x100000 and wb = start +
                // 3880: half = 1940 and line = 640, so scissorX = 20 / 2 = 10 and scissorY = 2 * 3
                // + 0 = 6.
                const int32_t half = (int32_t(wb) - int32_t(s->start)) / 2;
                const int32_t line = 2 * (s->width > 0 ? s->width : 1);
                renderList.scissorX = (half % line) / 2;
                renderList.scissorY = 2 * (half / line) + ((wb & 2) ? 1 : 0) - ((s->start & 2) ? 1 : 0);
                renderList.scissorW = cel.clipX + 1;
                renderList.scissorH = cel.clipY + 1;
                fboScale = gFrontend->xGetFBOScale(s->fbo);
            }
        }
    }

    runClocks = 0;
    runCels = 0;
    uint64_t work = 0;
    int blocks = 0;
    bool cut = false;
    uint32_t next = dmaWord(1);
    if (next != 0) {
        uint32_t a = next & 0x00FFFFFC;
        while (a < 0x300000) {
            // The cut clears DMA word 1 so that the walk stops there. Blocks are capped at 65,536
            // and work units at 2^28.
            if (blocks >= MaxBlocks || work >= MaxWork) {
                cut = true;
                setDmaWord(1, 0);
                break;
            }
            ++blocks;
            bool drawn = false;
            // walkBlock returns the block's read cost and sets drawn. The loop then takes the next
            // address from DMA word 1, where 0 ends the list.
            const uint32_t cost = walkBlock(a, drawn);
            runClocks += cost;
            work += 1 + cost;
            if (drawn) {
                // Large distinct cels: keep the cache bounded inside the run too
                // (only when no queued job or batch may still use a texture).
                if (cachedTexels > MaxCachedTexels && !multiTask && !targetSurface)
                    trimRanges();
                // drawCost adds the destination side to the clock total; work also counts the
                // source area.
                const uint32_t d = drawCost();
                runClocks += d;
                // Source pixels visited and destination pixels covered.
                work += uint64_t(cel.width > 0 ? cel.width : 0) * uint64_t(cel.rows > 0 ? cel.rows : 0) + d;
                ++runCels;
                // A full run sends each cel to one of three places: the surface's GL batch, the
                // worker queue in multitask mode, or the software rasteriser. A dry run only
                // counts.
                if (!dryRun) {
                    if (targetSurface)
                        drawCelGL(static_cast<vramSurface *>(targetSurface), renderList.scissorX,
                                  renderList.scissorY);
                    else if (multiTask)
                        queueWorkerJob();
                    else
                        drawCel(cel);
                }
            }
            // After every block the position moves by rows row steps, with unsigned 32-bit wrap on
            // the signed step values.
            regs[RegPosX] += uint32_t(regs[RegRowStepX]) * uint32_t(cel.rows);
            regs[RegPosY] += uint32_t(regs[RegRowStepY]) * uint32_t(cel.rows);
            next = dmaWord(1);
            if (next == 0)
                break;
            a = next & 0x00FFFFFC;
        }
        // If the walk ended on a next pointer at or past 0x300000, that pointer is cleared, unless
        // the cut has already cleared it.
        if (!cut && next != 0 && a >= 0x300000)
            setDmaWord(1, 0);
    }
    // Only the first cut in this engine's life is logged.
    if (cut && !listCutLogged) {
        listCutLogged = true;
        gFrontend->xLog("Warning::> CEL: list cut");
    }

    if (!dryRun) {
        // Software runs in multitask mode hand the queued jobs to the worker. GL runs send the
        // batches still pending and then empty the batch and corner lists.
        if (!targetSurface) {
            if (multiTask && !jobs.isEmpty())
                gFrontend->runThread(threadIndex, this);
        } else if (!renderList.batches.isEmpty()) {
            raiseEvent(this, 0x10102, int64_t(reinterpret_cast<intptr_t>(targetSurface)));
            gFrontend->xRenderBatch(&renderList, 0);
            renderList.batches.clear();
            corners.clear();
        }
        gFrontend->xAddCounterEvent(counterB, int(runClocks));
        if (runCels > 0) {
            const uint32_t y = uint32_t(cel.clipY), x = uint32_t(cel.clipX);
            // The byte span from the write base to just past the clip window's last pixel. For
            // example, clipX 319, clipY 239 and wmod 1280 give 119 * 1280 + 2 + 1276 + 4 = 153602.
            afterDraw(cel.writeBase, (y / 2) * cel.wmod + (y % 2) * 2 + x * 4 + 4);
            if (targetSurface)
                raiseEvent(this, 0x10102, int64_t(reinterpret_cast<intptr_t>(targetSurface)));
        }
    } else {
        // The dry run's walk and position updates are undone, so the later full run starts from
        // the same registers.
        std::memcpy(regs, savedRegs, sizeof regs);
        for (int i = 0; i < 8; ++i)
            setDmaWord(i, savedDma[i]);
        CCBFLAGS = savedWords[0];
        PRE0 = savedWords[1];
        PRE1 = savedWords[2];
        RMOD = savedWords[3];
        WMOD = savedWords[4];
    }
    if (runCels > maxCelsPerRun)
        maxCelsPerRun = runCels;
    if (rateDivisor == 0)
        return 0;
    // The budget is a quarter of the clocks, divided by the rate option. For example, 8000 clocks
    // with divisor 2 return 1000, and divisor 0 returns no budget.
    return (runClocks / 4) / uint32_t(rateDivisor);
}

// ---- worker ---------------------------------------------------------------------------------------

int gfxCELEngine::runWorkerJobs(void *)
{
    // The job list changes hands only at the sync points: the emulation
    // thread leaves it alone until the worker is idle again.
    for (int i = 0; i < jobs.length(); ++i)
        drawCel(jobs.at(i));
    // Jobs stay in the list after drawing; a later full run clears them.
    return 0;
}

void gfxCELEngine::queueWorkerJob()
{
    // Bits 24-27 of PRE0 skip source pixels. A cel no wider than that skip draws nothing and is
    // not queued; for example, width 4 with skip 4 is dropped.
    const int skipX = int((cel.pre0 >> 24) & 0xF);
    if (cel.width <= skipX)
        return;
    jobs.append(cel);
}

void gfxCELEngine::syncWithWorker()
{
    // A spinning emulation thread must leave the core to the worker.
    while (!gFrontend->isThreadIdle(threadIndex))
        std::this_thread::yield();
    // Ranges whose removal had to wait while jobs could still use them are removed here, oldest
    // first.
    while (!pendingRemovals.isEmpty()) {
        MemoryWatch w = pendingRemovals.at(0);
        pendingRemovals.remove(0);
        removeRange(w);
    }
}
