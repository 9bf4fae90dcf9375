// 3DO machine: construction, wiring, reset, destruction, catalogues, options.
#include "platform_3do.h"

#include <cstring>

#include "frontend.h"
#include "xbus_cd_drive.h"

namespace {

// Byte sizes: 3 MiB of RAM, 2 MiB of ROM (BIOS and font ROM, 1 MiB each, side by side) and 32 KiB
// of NVRAM.
enum : uint32_t { RamBytes = 0x300000, RomBytes = 0x200000, NvramBytes = 0x8000, BiosBytes = 0x100000 };

// Stores v most significant byte first whatever the host's byte order: putWord(p, 0x84) writes 00
// 00 00 84.
void putWord(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// An empty digest never matches, so media without a digest never counts as listed, even if the
// list holds an empty string.
bool digestIn(const AString &digest, const ATArray<AString> &list)
{
    if (digest.isEmpty())
        return false;
    for (const AString &d : list)
        if (d == digest)
            return true;
    return false;
}

}  // namespace

// Function-local static shared by all machines; while the list is empty, digestIn finds nothing in
// it.
ATArray<AString> &platform3DO::palBiosDigests()
{
    static ATArray<AString> list;
    return list;
}

ATArray<AString> &platform3DO::knownDiscDigests()
{
    static ATArray<AString> list;
    return list;
}

// Writes only the first 172 bytes and leaves the rest of the buffer untouched. The last words
// written, at 0x98 + 4 * 4 = 0xA8, end exactly at byte 172.
void platform3DO::nvramPreset(uint8_t *p)
{
    std::memset(p, 0, 172);
    p[0x00] = 1;
    std::memcpy(p + 0x01, "ZZZZZ", 5);
    p[0x06] = 2;
    std::memcpy(p + 0x28, "NVRAM", 5);
    putWord(p + 0x48, 0xFFFFFFFF);
    putWord(p + 0x4C, 1);
    putWord(p + 0x50, 0x00008000);
    putWord(p + 0x54, 0xFFFFFFFE);
    putWord(p + 0x5C, 1);
    putWord(p + 0x64, 0x00000084);
    const uint32_t a[5] = {0x855A02B6, 0x98, 0x98, 0x14, 0x14};
    const uint32_t b[5] = {0x7AA565BD, 0x84, 0x84, 0x7F68, 0x14};
    for (int i = 0; i < 5; ++i) {
        putWord(p + 0x84 + 4 * i, a[i]);
        putWord(p + 0x98 + 4 * i, b[i]);
    }
}

// madam, clio and sport take ramWords and memorySpace, and ARMQuota reads clio, so those members
// must be declared, and thus built, before them. sport's pointer is 0x80000 words, or 0x200000
// bytes, into RAM, which leaves it the last 1 MiB of the 3 MiB.
platform3DO::platform3DO()
    : Platform("3DO"),
      CEL2ARMClocks(0), discFlag(false), execCounter(-1),
      memorySpace(gFrontend->xAddMemorySpace(fullName(), "~FullSpace", false)),
      lowAccuracy(true), armScale(16),
      romWords(new uint32_t[RomBytes / 4]()), ramWords(new uint32_t[RamBytes / 4]()),
      nvram(new uint8_t[NvramBytes]()),
      cpu("ARM", this),
      madam("MADAM", this, ramWords.get(), memorySpace),
      clio("CLIO", this, ramWords.get(), mediaIndex("CD-ROM"), isPalBios(), memorySpace),
      sport("SPORT", this, ramWords.get() + 0x80000, memorySpace),
      cel(nullptr), vdlp(nullptr), ARMQuota(clio.armQuotaFromSlack()), KernelBase(0), IdleTask(-1),
      wordRanges(nullptr), pageRanges(nullptr), surfaceGeneration(0), renderMode(0),
      folioNodes{}, nextRecordId(1)
{
    Frontend *fe = gFrontend;
    discFlag = digestIn(fe->xGetMediaDigest(mediaIndex("CD-ROM")), knownDiscDigests());

    // Bus and hooks of the processor.
    cpu.write32.bind<&platform3DO::write32>(this);
    cpu.write8.bind<&platform3DO::write8>(this);
    cpu.read32.bind<&platform3DO::read32>(this);
    cpu.fetch32.bind<&platform3DO::fetch32>(this);
    cpu.read8.bind<&platform3DO::read8>(this);
    cpu.readBlock.bind<&platform3DO::hostReadPointer>(this);
    cpu.writeBlock.bind<&platform3DO::hostWritePointer>(this);
    cpu.modeChanged.bind<&platform3DO::onModeChange>(this);
    cpu.swiHandler.bind<&platform3DO::onSoftwareInterrupt>(this, false);
    // The VDLP and CEL engine are looked up before the bindings below, since onDisplayList,
    // afterDraw and beforeRun bind to these pointers.
    vdlp = static_cast<vdlp3DO *>(clio.findDevice("VDLP"));
    cel = static_cast<gfxCELEngine *>(madam.findDevice("CELEngine"));

    // MADAM's interrupts are routed into CLIO, and CLIO's DMA register accesses and port transfers
    // go to MADAM, so the two chips reach each other only through these bindings.
    madam.onInterrupt.bind<&devCLIO::raiseIrq>(&clio);
    madam.onDisplayList.bind<&vdlp3DO::setHeadVDL>(vdlp);
    madam.onTransferWritten.bind<&platform3DO::onDmaWrite>(this);
    cel->afterDraw.bind<&platform3DO::onCelWrite>(this);
    cel->beforeRun.bind<&platform3DO::scanSurfaces>(this);
    clio.dmaRegWrite.bind<&devMADAM::writeDirect>(&madam);
    clio.dmaRegRead.bind<&devMADAM::readDirect>(&madam);
    clio.memoryWritten.bind<&platform3DO::onDmaWrite>(this);
    clio.portTransfer.bind<&devMADAM::pbusTransfer>(&madam);
    sport.onPageWritten.bind<&platform3DO::onSportPageWrite>(this);

    execCounter = fe->xAddCounter("Exec", false);

    // Host audio output: signed 16-bit stereo at 44100 Hz.
    feAudioFormat format;
    format.isSigned = true;
    format.rate = 44100;
    format.bits = 16;
    format.channels = 2;
    fe->xOpenAudio(&format);

    // ROM: raw images, then one byte swap of every word of both halves.
    uint8_t *rom = reinterpret_cast<uint8_t *>(romWords.get());
    // The BIOS fills the first 1 MiB of the ROM and the font ROM the second. The ROM words were
    // value-initialised, so anything an image does not cover stays zero. A negative result means
    // there was no image.
    const int bios = fe->xLoadMedia(mediaIndex("BIOS"), rom, BiosBytes);
    if (bios < 0)
        fe->xLog("Warning::> 3DO: no BIOS image; the ROM reads as zero");
    else if (bios < int(BiosBytes))
        fe->xLog(AString("Warning::> 3DO: BIOS image holds ") + AString::number(bios) +
                 AString(" bytes of 1048576; the rest reads as zero"));
    // Its result is not checked, so a missing font ROM leaves the second half zero with no
    // warning.
    fe->xLoadMedia(mediaIndex("FONT-ROM"), rom + BiosBytes, BiosBytes);
    // The swap runs after both loads and covers all 0x80000 words, so each word's four bytes are
    // reversed exactly once.
    for (uint32_t i = 0; i < RomBytes / 4; ++i)
        romWords[i] = __builtin_bswap32(romWords[i]);

    // The preset is written before the image load, so bytes an NVRAM image provides take the
    // preset's place.
    nvramPreset(nvram.get());
    fe->xLoadMedia(mediaIndex("NVRAM"), nvram.get(), NvramBytes);

    // The registries must exist before reset(), which releases and re-creates them.
    createRegistries();
    reset();
    // Set after reset(), so these are the values the machine starts from.
    CEL2ARMClocks = 0;
    cpu.gpr[15] = 0x03000000;

    addBlock("ARMQuota", &ARMQuota, sizeof ARMQuota, "32@u");
    addBlock("CEL2ARMClocks", &CEL2ARMClocks, sizeof CEL2ARMClocks, "32@u");
    // The Memory and NVRAM blocks point straight at the live buffers, and blocks() hands out this
    // map.
    deviceBlock mem;
    mem.size = RamBytes;
    mem.data = reinterpret_cast<uint8_t *>(ramWords.get());
    mem.byteSwizzle = 3;
    blockMap.insert("Memory", mem);
    deviceBlock nv;
    nv.size = NvramBytes;
    nv.data = nvram.get();
    blockMap.insert("NVRAM", nv);
    addBlock("KernelBase", &KernelBase, sizeof KernelBase, "32@h");
    addBlock("IdleTask", &IdleTask, sizeof IdleTask, "32@h");

    // Needs vdlp, found above, to size MADAM's picture.
    refreshPictureSize();
}

platform3DO::~platform3DO()
{
    // Each child runs command(3) before the NVRAM is stored and the registries are released.
    for (int32_t i = 0; i < children.length(); ++i)
        children.at(i)->command(3);
    // Always written back, whether or not the NVRAM changed or an image was
    // read at power-on: a first game's NVRAM (the preset and what the game
    // wrote) is the player's saves from then on. The host decides what it
    // can write: it keeps an image it could not read, and tells the player.
    if (!gFrontend->xStoreMedia(mediaIndex("NVRAM"), nvram.get(), NvramBytes))
        gFrontend->xLog("Warning::> 3DO: NVRAM not written back");
    releaseRegistries();
    surfaceWatches.clear();
    surfaceFinds.clear();
    children.clear();
}

void platform3DO::createRegistries()
{
    // The word registry has one slot per RAM word, since 0xC0000 = RamBytes / 4. Removals there go
    // to onRangeRemoved, while the page registry gets an empty removal handler, so its removals
    // notify no one.
    memoryMapper::RemovedHandler removed;
    removed.bind<&platform3DO::onRangeRemoved>(this);
    memoryMapper::TouchedHandler word, page;
    word.bind<&platform3DO::onWordTouched>(this);
    page.bind<&platform3DO::onPageTouched>(this);
    wordRanges = new memoryMapper(0xC0000, removed, word);
    pageRanges = new memoryMapper(0x200, memoryMapper::RemovedHandler(), page);
}

void platform3DO::releaseRegistries()
{
    // Every range leaves through onRangeRemoved; while the word registry goes
    // away, owners told so can neither add nor remove ranges.
    memoryMapper *words = wordRanges;
    wordRanges = nullptr;
    delete words;
    delete pageRanges;
    pageRanges = nullptr;
    // Ranges still waiting in a pending list leave the registry silently:
    // their owners are told here.
    while (!records.empty()) {
        // The record leaves the map before its handler runs, so the handler cannot find it again.
        // The handler gets a copy of the watch because the record is deleted right after.
        watchRecord *r = records.begin()->second;
        records.erase(records.begin());
        const MemoryWatch copy = r->watch;
        r->handler(&copy, false, 0u, 0u);
        delete r;
    }
    lru.clear();
}

void platform3DO::reset()
{
    // The registries are torn down and rebuilt rather than emptied, so every range owner is told
    // its range is gone, just as at destruction.
    command(3);
    releaseRegistries();
    surfaceWatches.clear();
    surfaceFinds.clear();
    createRegistries();
    IdleTask = -1;
    KernelBase = 0;
    // The kernel tracking values are cleared together, so nothing found before the reset is used
    // after it.
    for (int32_t &n : folioNodes)
        n = 0;
    folioEntries.clear();
    values.clear();
    Device::reset();
}

// command(3) and a surface write-back run before the map is returned, so the Memory block is read
// after those writes.
const ATHash<AString, deviceBlock> &platform3DO::blocks()
{
    command(3);
    writeBackSurfaces(false);
    return blockMap;
}

void platform3DO::redraw(bool rebuild)
{
    vdlp->refresh(rebuild);
}

bool platform3DO::isPalBios()
{
    return digestIn(gFrontend->xGetMediaDigest(mediaIndex("BIOS")), palBiosDigests());
}

// Code 1 is the only event without a pointer. Every other code carries a pointer in value, and a
// null one returns 0 with no action.
int64_t platform3DO::raiseEvent(Device *, int code, int64_t value)
{
    // Code 1 comes from CLIO (also from the end of its constructor, whose
    // registers are set by then): its slack changed.
    if (code == 1) {
        ARMQuota = clio.armQuotaFromSlack();
        return ARMQuota;
    }
    void *p = reinterpret_cast<void *>(intptr_t(value));
    if (!p)
        return 0;
    switch (code) {
    case 0x10100:
        bindSurface(static_cast<vramSurface *>(p));
        break;
    case 0x10101:
        onSportEvent(static_cast<const sportEvent *>(p));
        break;
    case 0x10102:
        surfaceNewer(static_cast<vramSurface *>(p));
        break;
    case 0x10103: {
        vramSurface *s = static_cast<vramSurface *>(p);
        // Only surfaces that are created and not yet current in VRAM are written. The flag is set
        // first, so a repeated event writes nothing more.
        if (s->created && !s->vramCurrent) {
            s->vramCurrent = true;
            writeBackSurface(s);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void platform3DO::refreshPictureSize()
{
    // An interpolated picture is twice the visible size each way, so 320 x 240 becomes 640 x 480.
    const int k = vdlp->isInterpolated() ? 2 : 1;
    madam.setPictureSize(vdlp->visibleWidth() * k, vdlp->visibleHeight() * k);
}

// ---- catalogues and options ----------------------------------------------------------

ATArray<MediaSlotInfo> platform3DO::mediaList()
{
    return platformInfo3DO().media;
}

p3doInputList platform3DO::inputList()
{
    const PlatformInfo info = platformInfo3DO();
    p3doInputList l;
    l.budget = info.controllerBudget;
    l.controllers = info.controllers;
    return l;
}

ATArray<OptionInfo> platform3DO::optionList()
{
    return platformInfo3DO().options;
}

// Slot index by name, in this list's order (CD-ROM 0, BIOS 1, FONT-ROM 2, FMV-ROM 3, NVRAM 4); any
// other name gives -1.
int platform3DO::mediaIndex(const AString &name)
{
    static const char *const names[] = {"CD-ROM", "BIOS", "FONT-ROM", "FMV-ROM", "NVRAM"};
    for (int i = 0; i < 5; ++i)
        if (name == AString(names[i]))
            return i;
    return -1;
}

// Every option ends in refreshPictureSize(), since render and video modes can change the picture
// size. An unknown index changes nothing else.
void platform3DO::setOption(int index, int value)
{
    switch (index) {
    case 0:
        // The CEL worker reads the mode of each cel it draws, and its pixels
        // land where the surfaces are written back: its queued cels go first.
        cel->command(3);
        renderMode = value;
        cel->renderMode = value;
        vdlp->setRenderMode(value);
        // Only modes 0 and 1 write the surfaces back after the switch.
        if (value <= 1)
            writeBackSurfaces(true);
        break;
    case 1:
        vdlp->setVideoMode(value != 0);
        break;
    case 2:
        lowAccuracy = value != 0;
        break;
    case 3: {
        // Out-of-range values fall back to 16, the same as index 0.
        static const int scales[16] = {16, 32, 27, 23, 20, 18, 14, 12, 11, 10, 9, 8, 7, 6, 5, 4};
        armScale = (value >= 0 && value < 16) ? scales[value] : 16;
        break;
    }
    case 4:
        clio.setDspThreaded(value != 0);
        break;
    case 5:
        cel->setMultiTask(value != 0);
        break;
    case 6: {
        static const uint32_t cycles[9] = {83333, 166666, 83333, 41666, 20833, 10416, 5208, 2604, 0};
        // Unknown values fall back to 83333, the same as indices 0 and 2; index 8 gives 0.
        clio.xbus.drive->speedCycles = (value >= 0 && value < 9) ? cycles[value] : 83333;
        break;
    }
    case 7: {
        static const int rates[5][2] = {{0, 1}, {1, 1}, {0, 2}, {0, 4}, {0, 8}};
        // Unknown values set both fields to 0, unlike index 0, which gives a divisor of 1.
        const bool known = value >= 0 && value < 5;
        cel->outsideFrame = known ? rates[value][0] : 0;
        cel->rateDivisor = known ? rates[value][1] : 0;
        break;
    }
    case 8:
        cel->setPostCCB(value != 0);
        break;
    default:
        break;
    }
    refreshPictureSize();
}
