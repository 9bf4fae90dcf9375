// 3DO frame run: ARM slices of "ARMQuota" cycles, CLIO ticked after each,
// the CEL engine's budget charged to the ARM, the idle task skipped, FIQ
// entered after any instruction and after CLIO's tick.
#include "frontend.h"
#include "platform_3do.h"

void platform3DO::enterFiq()
{
    cpu.enterException(0x11, 0xC0, cpu.gpr[15] + 4, 0x1C);
}

void platform3DO::runFrame()
{
    Frontend *fe = gFrontend;
    fe->xStartCounter(execCounter);
    // The quota lies in 33..284; a damaged state's 0 would never end the frame.
    if (ARMQuota == 0 || ARMQuota > 284)
        ARMQuota = clio.armQuotaFromSlack();
    int32_t remaining = 0x40000;
    do {
        uint32_t c = 0;
        while (c < ARMQuota) {
            if (IdleTask == int32_t(cpu.gpr[15])) {
                c += ARMQuota;
                break;
            }
            if (cel->state == gfxCELEngine::Busy) {
                if ((cpu.cpsr & 0x1F) != 0x11) {
                    if (ARMQuota < CEL2ARMClocks) {
                        c += ARMQuota;
                        CEL2ARMClocks -= ARMQuota;
                    } else {
                        c += CEL2ARMClocks;
                        CEL2ARMClocks = 0;
                        cel->setState(gfxCELEngine::Idle);
                    }
                    break;
                }
                cel->setState(gfxCELEngine::Pause);
            }
            c += uint32_t(cpu.step());
            if (clio.fiqRequest() && !(cpu.cpsr & 0x40))
                enterFiq();
        }
        remaining = int32_t(uint32_t(remaining) - c);
        tickCounter += c;
        clio.tick(uint32_t(int32_t(uint32_t(armScale) * c) >> 4));
        if (clio.fiqRequest() && !(cpu.cpsr & 0x40))
            enterFiq();
    } while (remaining > 0);
    fe->xSyncAudio();
    fe->xStopCounter(execCounter);
}
