// glFontAttractor: the AGLFont whose glyphs Qt renders.
//
// `family` holds a Qt font description (QFont::toString, UTF-8); every call
// loads the font anew from it, so a caller switches font by writing
// `family` (each description has pages of its own in the cache). A glyph is
// drawn in white with its coverage as alpha, as wide as the character's
// advance and as high as the font's line; a character without width (a
// control code) gives an empty image. A description Qt cannot parse leaves
// Qt's default font. GUI thread only, with a Q(Gui)Application alive.
#pragma once

#include "aglfont.h"

class glFontAttractor : public AGLFont
{
public:
    // "Courier", page limit 16, then the description of bold 14-point Courier.
    glFontAttractor();

    AImage glyph(uint16_t code) override;
    float letterSpacing() override;
    // Whether the letter spacing is absolute (pixels) rather than a percentage.
    bool fixedAdvance() override;

    // The first 128 glyphs as a source-code array of packed images in hex.
    AString exportGlyphs();
};
