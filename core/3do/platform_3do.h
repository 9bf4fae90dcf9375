// The 3DO machine: device tree, memories, address decoding, frame run and
// the option and catalogue operations.
//
// The shell creates it by the name "3DO", applies the stored options through
// setOption and calls runFrame once per pass (0x40000 ARM cycles in slices of
// "ARMQuota", CLIO ticked after each slice). The ARM reaches RAM (3 MB, the
// top megabyte is video memory), the ROM window, the NVRAM window and the
// SPORT, MADAM and CLIO registers through the bus operations bound at
// construction; devices that write RAM report through onDmaWrite, onCelWrite
// and onSportPageWrite, which notify the two range registries. With "Render"
// at 2 the guest's bitmaps (found in its item table at each CEL run) live as
// video-memory surfaces paired with host FBOs; devices reach them through
// raiseEvent (0x10100 bind, 0x10101 SPORT page, 0x10102 FBO newer, 0x10103
// write back).
//
// Bad input: without a BIOS image the ROM reads as zero (logged once), a
// short image leaves the rest zero, unmapped words read 0xBADACCE5, device
// reports outside RAM are clipped, and an NVRAM image that failed to load is
// never written back over the player's file.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "cpu_arm.h"
#include "dev_clio.h"
#include "dev_madam.h"
#include "dev_sport.h"
#include "memory_mapper.h"
#include "platform.h"
#include "render_list.h"
#include "vram_surface.h"

// One watched range of the machine: its two registry entries, its place in
// the least-recently-used order and the caller's registration.
struct watchRecord
{
    uint64_t id = 0;              // the handle given to the caller; never reused
    addressRange3DO word;         // tag = id, value = the caller's key
    addressRange3DO page;
    bool hasPage = false;
    int lruSlot = -1;
    MemoryWatch watch;
    MemoryWatchHandler handler;
};

struct p3doSlot
{
    watchRecord *record = nullptr;
    int previous = -1;
    int next = -1;
};

// Least-recently-used order of the cached ranges (kinds 0x10001, 0x10003).
struct rangeLru
{
    ATArray<p3doSlot> nodes;
    ATArray<int> freeSlots;
    int head = -1;                // oldest
    int tail = -1;                // newest

    int add(watchRecord *record);
    void remove(int slot);
    void touch(int slot);
    int count() const { return nodes.length() - freeSlots.length(); }
    void clear();

private:
    void unlink(int slot);
    void linkAsTail(int slot);
};

// A function of a guest folio's table.
struct p3doTableEntry
{
    int32_t zero = 0;
    int32_t folio = 0;            // 1-5
    int32_t index = 0;            // negative: the first table
};

// A value of the machine's table by address; nothing fills the table.
struct p3doValue
{
    int32_t value = 0;
};

// The controller catalogue: the budget and the controllers.
struct p3doInputList
{
    int budget = 0;
    ATArray<ControllerInfo> controllers;
};

class platform3DO : public Platform
{
public:
    platform3DO();
    ~platform3DO() override;

    // ---- platform_3do.cpp: assembly, lifecycle, catalogues, options --------------
    uint16_t version() const override { return 1; }
    uint16_t formatVersion() override { return 2; }
    void reset() override;
    const ATHash<AString, deviceBlock> &blocks() override;
    void redraw(bool rebuild) override;
    void setOption(int index, int value) override;
    int64_t raiseEvent(Device *source, int code, int64_t value) override;
    bool isPalBios();

    // ---- platform_3do_state.cpp: restore, dumps, status ---------------------------------
    // Restores this machine's own blocks (children are restored by the caller,
    // before their parent); a saved block of another length refuses the whole
    // state before anything is copied.
    bool restoreState(const ATHash<AString, AData> &saved, uint16_t version) override;
    void command(int code) override;
    AString statusText() override;

    // ---- platform_3do_watch.cpp: watched guest-memory ranges ---------------------------
    void addRange(MemoryWatch &watch, const MemoryWatchHandler &handler) override;
    void removeRange(MemoryWatch &watch) override;
    void touchRange(MemoryWatch &watch) override;
    void trimRanges() override;
    void findRanges(ATArray<MemoryWatch> &out, uint32_t address, int kind) override;
    void queryRanges(ATArray<MemoryWatch> &out, const ATSet<int> &kinds) override;
    int cachedRangeCount() const { return lru.count(); }
    int liveRangeCount() const { return int(records.size()); }

    // ---- platform_3do_guest.cpp: guest operating-system introspection ------------------
    uint32_t lookupItem(uint32_t item);
    AString readGuestString(uint32_t address);
    void scanFolios();
    AString currentTaskName();
    AString taskPath(uint32_t item);
    uint32_t rootTask();
    bool isTopLevelTask();
    ATArray<int> listItems();
    uint32_t guestOffset(const void *hostPointer) const;

    static ATArray<MediaSlotInfo> mediaList();
    static p3doInputList inputList();
    static ATArray<OptionInfo> optionList();
    // Case-sensitive slot name -> index; -1 for any other text.
    static int mediaIndex(const AString &name);
    // Known digests (lower-case MD5 text); empty here, extended by tests.
    static ATArray<AString> &palBiosDigests();
    static ATArray<AString> &knownDiscDigests();
    // The 172-byte formatted, empty NVRAM volume.
    static void nvramPreset(uint8_t *out);

    // ---- platform_3do_bus.cpp ----------------------------------------------------------
    void write32(uint32_t address, uint32_t value);
    void write8(uint32_t address, uint8_t value);
    uint32_t read32(uint32_t address);
    uint32_t fetch32(uint32_t address);
    uint8_t read8(uint32_t address);
    uint32_t *hostReadPointer(uint32_t address, int count);
    uint32_t *hostWritePointer(uint32_t address, int count);
    void onDmaWrite(uint32_t address, uint32_t count);
    void onCelWrite(uint32_t address, uint32_t count);
    void onSportPageWrite(int page);

    // ---- platform_3do_run.cpp ------------------------------------------------------------
    void runFrame() override;
    void enterFiq();

    // ---- platform_3do_surface.cpp: video-memory surfaces -------------------------------
    // The CEL engine's before-run hook: finds the guest's bitmaps in its item
    // table (only with "Render" above 1), keeps, creates and drops surfaces.
    void scanSurfaces();
    // The watch delegate of a surface: guest writes mark words and grow the
    // dirty rectangle; the removal writes a newer FBO back and frees the surface.
    bool onSurfaceWatch(const MemoryWatch *watch, bool written, uint32_t offset, uint32_t count);
    void bindSurface(vramSurface *s);          // event 0x10100
    void surfaceNewer(vramSurface *s);         // event 0x10102
    // Copies the FBO-owned words of the FBO into video memory.
    void writeBackSurface(vramSurface *s);
    void writeBackSurfaceAt(uint32_t address);
    void writeBackSurfaces(bool release);

    // ---- platform_3do_surface_sport.cpp: SPORT pages on surfaces, I/O hook ------------
    void onSportEvent(const sportEvent *r);    // event 0x10101
    bool surfaceStillValid(vramSurface *s);
    void sportFillOnGpu(vramSurface *s, const sportEvent *r);
    void sportFillRect(vramSurface *s, const sportEvent *r, int x, int y, int width, int height);
    void sportCopyOnGpu(vramSurface *d, const sportEvent *r);
    void sportCopyRect(vramSurface *d, vramSurface *s, const sportEvent *r, int x, int y, int width, int height,
                       int sourceY);
    void sportMarkWritten(vramSurface *s, const sportEvent *r);
    void onIORequest(uint32_t item, uint32_t address);

    // ---- hooks of other subsystems (watched ranges, guest OS) ----------------------------
    void onModeChange(uint32_t cpsr);
    bool onSoftwareInterrupt(uint32_t comment);
    void onRangeRemoved(memoryMapper *registry, const addressRange3DO *range);
    void onWordTouched(memoryMapper *registry, const addressRange3DO *range, uint32_t offset, uint32_t count);
    void onPageTouched(memoryMapper *registry, const addressRange3DO *range, uint32_t offset, uint32_t count);

    // ---- members -----------------------------------------------------------------------------
    uint32_t CEL2ARMClocks;
    bool discFlag;
    int execCounter;
    int memorySpace;
    bool lowAccuracy;
    int armScale;
    std::unique_ptr<uint32_t[]> romWords;     // 2 MB: BIOS, then font ROM
    std::unique_ptr<uint32_t[]> ramWords;     // 3 MB of guest RAM
    std::unique_ptr<uint8_t[]> nvram;         // 32 KB, one byte per guest word
    cpuARM cpu;
    devMADAM madam;
    devCLIO clio;
    devSPORT sport;
    gfxCELEngine *cel;
    vdlp3DO *vdlp;
    uint32_t ARMQuota;
    int32_t KernelBase;
    int32_t IdleTask;
    memoryMapper *wordRanges;
    memoryMapper *pageRanges;
    ATArray<MemoryWatch> surfaceWatches;      // every surface's registration, in creation order
    ATArray<MemoryWatch> surfaceFinds;        // scratch list of range look-ups
    int32_t surfaceGeneration;                // counts the surface scans
    int renderMode;
    int32_t folioNodes[5];                     // folios 1-5; 0 = not found
    ATHash<uint32_t, p3doTableEntry> folioEntries;
    ATHash<uint32_t, p3doValue> values;       // stays empty; emptied at reset
    rangeLru lru;
    std::unordered_map<uint64_t, watchRecord *> records;   // the live records by id
    uint64_t nextRecordId;

private:
    void createRegistries();
    void releaseRegistries();
    watchRecord *recordOf(const void *handle) const;
    uint32_t guestWord(uint32_t address) const;
    uint8_t guestByte(uint32_t address) const;
    bool kernelUsable() const;
    AString nodeName(uint32_t node);
    void detectIdleTask();
    void refreshPictureSize();
    void notifyWords(uint32_t first, uint32_t end, bool exceptSurfaces);
    // The surface of a registry entry of kind 0x10002 covering the slot, or null.
    vramSurface *surfaceAt(const memoryMapper *registry, uint32_t slot, int i) const;
    feRenderList sportList;                    // scratch list of the SPORT paths
    ATArray<uint32_t> surfacePixels;           // scratch pixels of uploads and write-backs
    void reportWrite(uint32_t address, uint32_t count, bool exceptSurfaces);
    uint32_t romHalf() const { return (clio.reg(0x084) & 4) ? 0x40000 : 0; }
};
