// libFuzzer target: the Z80 machines over arbitrary cartridge images. The
// first byte picks the machine (bit 7: ColecoVision, else the Sega machine)
// and, for the Sega machine, the per-game group whose first text the host
// serves as the image's digest (so every mapper kind is reached); the rest is
// the image. Three frames run with the pads pressed in turn. A crash, a
// sanitizer report or a hang is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "frontend.h"
#include "platform_cv.h"
#include "platform_sms.h"

namespace {

class Host : public Frontend
{
public:
    Host() : previous_(gFrontend) { gFrontend = this; }
    ~Host() override { gFrontend = previous_; }

    const uint8_t *image = nullptr;
    int imageSize = -1;
    int group = -1;
    ATArray<feInputData> input;

    int xLoadMedia(int slot, void *buffer, int size) override
    {
        if (slot != 0 && slot != 1)
            return -1;
        if (imageSize < 0)
            return -1;
        const int n = size < imageSize ? size : imageSize;
        std::memcpy(buffer, image, size_t(n));
        return n;
    }
    AString xGetMediaDigest(int) override
    {
        if (group < 0 || group >= kGameGroupCount)
            return AString();
        return AString(smsGameGroups[group].texts[0]);
    }
    ATArray<feInputData> *xGetInputData() override { return &input; }

private:
    Frontend *previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    Host host;
    host.image = data + 1;
    host.imageSize = int(size - 1);
    host.group = (data[0] & 0x0F) < kGameGroupCount ? (data[0] & 0x0F) : -1;
    for (int p = 0; p < 2; ++p) {
        feInputData d;
        d.type = 0;
        host.input.append(d);
    }
    std::unique_ptr<Platform> m;
    if (data[0] & 0x80)
        m.reset(new platformCV());
    else
        m.reset(new platformSMS());
    for (int f = 0; f < 3; ++f) {
        for (int e = 0; e < 18; ++e)
            host.input[f & 1].values[e] = feInputValue{e & 1, (e + f) % 3 == 0 ? 1 : 0};
        m->runFrame();
    }
    m->reset();
    m->runFrame();
    return 0;
}
