// 3DO machine: state restore, debug dumps and the status text.
//
// A restore repairs what a state does not carry: the watched ranges (dropped,
// owners register again), the PAL and disc flags of the media attached now,
// the picture geometry and the ARM quota. A state whose blocks do not fit this
// machine is refused before any byte of it is copied.
#include "platform_3do.h"

#include "frontend.h"

bool platform3DO::restoreState(const ATHash<AString, AData> &saved, uint16_t stateVersion)
{
    command(3);

    releaseRegistries();
    surfaceWatches.clear();
    surfaceFinds.clear();
    for (int32_t &n : folioNodes)
        n = 0;
    folioEntries.clear();
    createRegistries();

    KernelBase = 0;
    if (stateVersion == 0) {
        IdleTask = -1;
        stateVersion = version();
    }

    // CLIO sets the VDLP's standard with its own (the VDLP announces a new
    // screen mode to the host); MADAM's picture size follows.
    const bool pal = isPalBios();
    const bool changed = vdlp->pal != pal;
    clio.setPal(pal);
    if (changed)
        refreshPictureSize();

    discFlag = false;
    {
        const AString digest = gFrontend->xGetMediaDigest(mediaIndex("CD-ROM"));
        if (!digest.isEmpty())
            for (const AString &d : knownDiscDigests())
                discFlag |= d == digest;
    }

    // Every saved block must fit before any is copied: a refused state leaves
    // memory and NVRAM as they were.
    bool fits = true;
    for (int32_t i = 0; i < blockMap.count(); ++i) {
        const int32_t j = saved.indexOf(blockMap.keyAt(i));
        if (j >= 0 && saved.valueAt(j).length() != blockMap.valueAt(i).size)
            fits = false;
    }
    const bool result = fits && Device::restoreState(saved, stateVersion);

    raiseEvent(this, 1, 0);
    return result;
}

void platform3DO::command(int code)
{
    if (code == 2) {
        Frontend *fe = gFrontend;
        fe->xSaveData("madam.bin", madam.regs, 0x800, 1);
        fe->xSaveData("clio.bin", clio.regs, 0x10000, 1);
        const AString base = KernelBase < 0
                                 ? AString("-") + AString::number(-int64_t(KernelBase), 16, true)
                                 : AString::number(int64_t(KernelBase), 16, true);
        fe->xSaveData(AString("memory_") + base + AString(".bin"), ramWords.get(), 0x300000, 1);
        fe->xSaveData("nvram.bin", nvram.get(), 0x8000, 0);
    }
    Device::command(code);
}

AString platform3DO::statusText()
{
    return AString("Texture cash size: ") + AString::number(cachedRangeCount()) + AString("\nFBO Count = ") +
           AString::number(surfaceWatches.length()) + AString("\n") + clio.dsp.instrumentsText();
}
