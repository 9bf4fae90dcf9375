// Text of any bytes through the font's UTF-8 walk, measuring and layout
// (a font with fixed glyph sizes and no GL). The first byte picks the
// drawText flags and the glyph widths, the rest is the text.
#include <cstddef>
#include <cstdint>

#include "../fixed_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static FixedFont font(4);
    const uint8_t control = data[0];
    font.size = [control](uint16_t code) {
        return std::make_pair(int((code * 7 + control) % 19), 8 + (control & 7));
    };
    font.clearCache();
    const AString text(reinterpret_cast<const char *>(data + 1), int(size - 1));
    int lines = 0;
    font.textSize(text, &lines);
    const double quad[12] = {0, 0, 0, 100.0 + control, 0, 0, 120, 90, 0, 5, 70, 0};
    const int flags = (control & 0xF) | ((control & 0x10) ? 0x100 : 0);
    font.layoutText(text, quad, flags, 1.0f + float(control >> 5) / 4);
    font.atlases.clear();
    font.codes.clear();
    return 0;
}
