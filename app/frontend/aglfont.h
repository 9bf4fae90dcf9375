// AGLFont: UTF-8 text drawn with OpenGL from glyph pictures a subclass
// renders.
//
// The glyphs of one code page (character code / 256) are rendered together
// and packed in rows into 256 x 256 atlas textures; pages stay in a cache
// ordered by last use, at most pageLimit + 1 of them, keyed by `family` (so
// a subclass that changes `family` starts pages of its own). The font
// measures text and draws it at a point, mapped onto a quadrilateral, or
// laid out inside a quadrilateral with alignment, fitting and word wrap.
//
// The owner constructs the subclass, sets `color` (0xAABBGGRR) and calls the
// drawing operations with its GL context current; page textures are GL
// objects, so evicting and clearing (the destructor too) need that context.
// Packing, the cache, the UTF-8 walk, measuring and layout touch GL only
// through createPageTexture, which a test subclass may replace.
//
// Bad input: invalid UTF-8 is drawn as U+FFFD (one byte consumed per bad
// byte, no overlong checks); carriage returns are skipped; an empty text
// measures (0, 0) and draws nothing; an empty glyph takes no room.
#pragma once

#include <cstdint>

#include "agltexture.h"
#include "aimage.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"

// One glyph's place in its page: corner and size as fractions of 256.
struct AGLFontCell
{
    float u = 0, v = 0;
    float w = 0, h = 0;
    int texture = 0;
};

// One cached page; copies share the cell and texture arrays.
struct AGLFontPage
{
    ATArray<AGLFontCell> cells;
    ATArray<AGLTexture *> textures;
    float lineHeight = 0;
    float letterSpacing = 0;
    bool fixedAdvance = false;
    int listIndex = -1;
};

struct AGLSize
{
    float width = 0;
    float height = 0;
};

// Where drawText puts a text: its lines after wrapping, the fitting scale
// and one quadrilateral (top-left, top-right, bottom-right, bottom-left)
// per span drawn with drawInQuad.
struct AGLTextSpan
{
    AString text;
    float corners[4][3];
};

struct AGLTextLayout
{
    bool wrapping = false;       // the wrap step ran
    double k = 1;
    double limit = 0;
    ATArray<AString> lines;
    ATArray<bool> wrapped;       // per line: broken inside a paragraph
    double fit = 1;              // the shrink factor s
    ATArray<AGLTextSpan> spans;
};

// A node of the use-order list.
struct glTextRecord
{
    AString family;
    int page = 0;
    int previous = -1;
    int next = -1;
};

// Doubly linked list in an array with reusable slots; head is the least,
// tail the most recently used node.
class AGLPageList
{
public:
    int pushBack(const glTextRecord &key);
    void remove(int index);
    void moveToBack(int index);
    int count() const { return nodes.length() - freeSlots.length(); }

    ATArray<glTextRecord> nodes;
    ATArray<int> freeSlots;
    int head = -1;
    int tail = -1;

private:
    void unlink(int index);
};

// One character of UTF-8 text at byte position i (< n): the code, and i
// moved past it. Bad bytes give U+FFFD and move by one.
uint32_t aglDecodeUtf8(const uint8_t *text, int n, int &i);

class AGLFont
{
public:
    AGLFont(const AString &family, int pageLimit);
    virtual ~AGLFont();
    AGLFont(const AGLFont &) = delete;
    AGLFont &operator=(const AGLFont &) = delete;

    virtual AImage glyph(uint16_t code) = 0;
    virtual float letterSpacing() { return 0.0f; }
    virtual bool fixedAdvance() { return false; }
    virtual void beginPage() {}
    virtual void endPage() {}

    void clearCache();
    void buildPage(int page);
    void trimCache();
    void takeCurrentColor();

    // Width and height in glyph pixels; lineCount (may be null) gets the
    // number of lines unless the text is empty.
    AGLSize textSize(const AString &text, int *lineCount = nullptr);
    void drawAt(const AString &text, const float position[2], float scale);
    void drawInQuad(const AString &text, const float topLeft[3], const float topRight[3],
                    const float bottomRight[3], const float bottomLeft[3], const uint32_t *background);
    // quad: top-left, top-right, bottom-right, bottom-left, three doubles
    // each. flags: bits 0-1 vertical mode (top, bottom, centred, shared),
    // bits 2-3 left, right, centred, justified; 0x100 wraps words.
    void drawText(const AString &text, const double quad[12], const uint32_t *background, int flags,
                  float scale);
    // drawText's layout without drawing.
    AGLTextLayout layoutText(const AString &text, const double quad[12], int flags, float scale);

    // The page, built when absent and made the most recently used.
    AGLFontPage *readyPage(int page);
    // Cached pages of the current family.
    int cachedPages() const { return recent.count(); }

    uint32_t color = 0xFFFFFFFFu;
    AString family;
    ATHash<AString, ATHash<int, AGLFontPage>> pages;
    AGLPageList recent;
    int pageLimit = 0;
    ATArray<float> vertexScratch;
    ATArray<float> texCoordScratch;

protected:
    // The one GL step of building: a texture of the 256 x 256 atlas.
    virtual AGLTexture *createPageTexture(const AImage &atlas);

private:
    void deletePage(AGLFontPage &page);
    void flush(int components);
    void bindCell(const AGLFontPage &page, int texture, int &current, int components);
};
