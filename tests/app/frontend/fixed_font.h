// A font whose glyphs have sizes the test chooses: each glyph is a solid
// block of its code (alpha 0xFF; the space is transparent white), page textures are recorded atlases and,
// unless realTextures is set, empty handles, so packing, the cache and
// layout run without a display.
#pragma once

#include <functional>
#include <vector>

#include "aglfont.h"

class FixedFont : public AGLFont
{
public:
    explicit FixedFont(int limit = 16, const char *family = "fixed") : AGLFont(AString(family), limit) {}

    // Width and height of a glyph (0 x 0: an empty image).
    std::function<std::pair<int, int>(uint16_t)> size = [](uint16_t) { return std::make_pair(8, 16); };
    float spacing = 0;
    bool fixed = false;
    bool realTextures = false;
    std::vector<AImage> atlases;
    std::vector<uint16_t> codes;
    int builtPages = 0;

    AImage glyph(uint16_t code) override
    {
        codes.push_back(code);
        const auto [w, h] = size(code);
        if (w <= 0 || h <= 0)
            return AImage();
        AImage g(w, h);
        g.detach();
        uint32_t *p = g.pixels();
        for (int i = 0; i < w * h; ++i)
            p[i] = code == ' ' ? 0x00FFFFFFu : 0xFF000000u | code;
        return g;
    }
    float letterSpacing() override { return spacing; }
    bool fixedAdvance() override { return fixed; }
    void endPage() override { ++builtPages; }

protected:
    AGLTexture *createPageTexture(const AImage &atlas) override
    {
        atlases.push_back(atlas);
        return realTextures ? AGLFont::createPageTexture(atlas) : new AGLTexture();
    }
};
