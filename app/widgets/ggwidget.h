// ggWidget: the base of the on-screen widget kit, the small controls drawn
// with OpenGL over the emulator picture.
//
// A widget holds its rectangle in view pixels (origin top left, y down), a
// few flags and a text scale. Its host (the view, a layout container or the
// pager) places it with setGeometry, hands the visible ones mouse events
// (point in view pixels, button mask with bit 0 the left button) and calls
// paint with its GL context current; it deletes widgets through the virtual
// destructor, also with the context current, since the last widget takes
// the shared font and its GL pages with it.
//
// Shared by all widgets: the widget font (made with the first widget by
// fontFactory, deleted with the last), a table of reference-counted
// textures made from images (equal images share one entry; uploaded to GL
// on first use) and the rectangle fill ggFillRect. Bad input: an empty
// image gives no texture (-1); a lookup of -1, of a freed slot or outside
// the table gives the empty texture, which draws nothing; releasing an
// index outside the table is ignored. Every GL call goes through ggGL().
#pragma once

#include <cstdint>

#include "agltexture.h"
#include "aimage.h"
#include "atarray.h"
#include "glfontattractor.h"

struct ggPoint
{
    int x;
    int y;
};

struct ggRectF
{
    float x;
    float y;
    float w;
    float h;
};

// One entry of the texture table.
struct ggTexture
{
    int refs = 0;
    uint32_t checksum = 0;
    AImage image;
    AGLTexture texture;     // empty until the first ggWidget::texture
};

class ggWidget
{
public:
    ggWidget();
    virtual ~ggWidget();
    ggWidget(const ggWidget &) = delete;
    ggWidget &operator=(const ggWidget &) = delete;

    virtual bool mousePress(const ggPoint &p, int buttons);
    virtual bool mouseRelease(const ggPoint &p, int buttons);
    virtual bool mouseMove(const ggPoint &p, int buttons);
    virtual void paint();

    // Stores the rectangle; the base size only while none is set.
    void setGeometry(int x, int y, int w, int h);
    // Strictly inside on all four edges.
    bool contains(const ggPoint &p) const;

    // ---- texture table ------------------------------------------------------
    int addTexture(const AImage &image);
    AGLTexture &texture(int index);
    void releaseTexture(int index);

    static ATArray<ggTexture *> &textureTable();
    static int widgetCount();

    // ---- fields ---------------------------------------------------------------
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int baseW = -1;
    int baseH = -1;
    bool visible = true;
    bool selected = false;
    bool selectable = false;
    float textScale = 1.0f;

    // The widget font: non-null exactly while a widget lives.
    static glFontAttractor *font;
    // Makes the widget font (default: a glFontAttractor); tests swap it.
    static glFontAttractor *(*fontFactory)();
};

// Fills the rectangle with a colour word (red in bits 0-7, alpha 24-31;
// 0 means opaque white), alpha-blended. Leaves blending on, texturing and
// alpha testing off.
void ggFillRect(const ggRectF &r, const uint32_t &colour);

// Sets the current GL colour from a colour word (0: opaque white).
void ggSetColour(uint32_t colour);
