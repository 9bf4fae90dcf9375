/*
 * Base behaviour and shared resources of the widget kit. A live-widget count drives the shared
 * font: the first constructor makes it and the last destructor deletes it. Textures live in a
 * table of reference-counted entries matched by checksum and content. addTexture shares or fills a
 * slot, texture uploads lazily, and releaseTexture frees an entry at zero refs, leaving its slot
 * null for reuse. ggSetColour and ggFillRect draw plain rectangles.
 */
#include "ggwidget.h"

#include "gggl.h"

namespace {

// The number of widgets alive; the font's lifetime follows it.
int gWidgetCount = 0;
ATArray<ggTexture *> gTextures;
// Returned for any lookup that has no stored image behind it.
AGLTexture gEmptyTexture;

glFontAttractor *makeDefaultFont()
{
    return new glFontAttractor();
}

// Images are equal only with the same layers, the same size and every pixel word equal over
// pixelCount.
bool sameImage(const AImage &a, const AImage &b)
{
    if (a.layers() != b.layers() || a.width() != b.width() || a.height() != b.height())
        return false;
    const int64_t n = a.pixelCount();
    const uint32_t *pa = a.constPixels();
    const uint32_t *pb = b.constPixels();
    for (int64_t i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return false;
    return true;
}

} // namespace

glFontAttractor *ggWidget::font = nullptr;
glFontAttractor *(*ggWidget::fontFactory)() = makeDefaultFont;

ggWidget::ggWidget()
{
    if (gWidgetCount == 0)
        font = (fontFactory ? fontFactory : makeDefaultFont)();
    ++gWidgetCount;
}

ggWidget::~ggWidget()
{
    // At zero the count is not decremented.
    if (gWidgetCount != 0 && --gWidgetCount == 0) {
        delete font;
        font = nullptr;
    }
}

bool ggWidget::mousePress(const ggPoint &, int)
{
    return false;
}

bool ggWidget::mouseRelease(const ggPoint &, int)
{
    return false;
}

bool ggWidget::mouseMove(const ggPoint &, int)
{
    return false;
}

void ggWidget::paint()
{
}

void ggWidget::setGeometry(int nx, int ny, int nw, int nh)
{
    x = nx;
    y = ny;
    w = nw;
    h = nh;
    // Only the first geometry sets baseW and baseH; later calls resize without changing the base
    // that text scaling divides by.
    if (baseH < 0 || baseW < 0) {
        baseW = nw;
        baseH = nh;
    }
}

bool ggWidget::contains(const ggPoint &p) const
{
    // 64-bit sums: a rectangle near INT_MAX must not overflow.
    return x < p.x && int64_t(p.x) < int64_t(x) + w && y < p.y && int64_t(p.y) < int64_t(y) + h;
}

int ggWidget::addTexture(const AImage &image)
{
    if (image.isEmpty())
        return -1;
    const uint32_t c = image.checksum();
    int freeSlot = -1;
    const int n = gTextures.length();
    // The scan runs to the end looking for a match. With no match, the last null slot seen is
    // reused; with no null slot, the entry is appended.
    for (int i = 0; i < n; ++i) {
        ggTexture *t = gTextures[i];
        if (!t) {
            freeSlot = i;
            continue;
        }
        // The checksum turns most differing images away before the full compare.
        if (t->checksum == c && sameImage(t->image, image)) {
            ++t->refs;
            return i;
        }
    }
    ggTexture *entry = new ggTexture;
    entry->refs = 1;
    entry->checksum = c;
    entry->image = image;
    if (freeSlot >= 0) {
        gTextures[freeSlot] = entry;
        return freeSlot;
    }
    gTextures.append(entry);
    return gTextures.length() - 1;
}

AGLTexture &ggWidget::texture(int index)
{
    if (index < 0 || index >= gTextures.length() || !gTextures[index])
        return gEmptyTexture;
    ggTexture *t = gTextures[index];
    // The GL texture is made once, on first lookup, from the stored image.
    if (!t->texture.isNull())
        return t->texture;
    if (t->image.isEmpty())
        return gEmptyTexture;
    ggGL()->textureReset(t->texture, t->image.constPixels(), t->image.width(), t->image.height(), 0x8888);
    return t->texture;
}

void ggWidget::releaseTexture(int index)
{
    if (index < 0 || index >= gTextures.length() || !gTextures[index])
        return;
    ggTexture *t = gTextures[index];
    // Each addTexture hit added one ref, so only the last release deletes the entry.
    if (--t->refs > 0)
        return;
    delete t;   // deletes its GL texture: the caller's context is current
    gTextures[index] = nullptr;
}

ATArray<ggTexture *> &ggWidget::textureTable()
{
    return gTextures;
}

int ggWidget::widgetCount()
{
    return gWidgetCount;
}

void ggSetColour(uint32_t colour)
{
    if (colour == 0) {
        ggGL()->color4f(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    // 0x80FF0000 gives blue 1.0 and alpha about 0.5; red is the low byte.
    ggGL()->color4f(float((colour & 0xFF) / 255.0), float(((colour >> 8) & 0xFF) / 255.0),
                    float(((colour >> 16) & 0xFF) / 255.0), float(((colour >> 24) & 0xFF) / 255.0));
}

void ggFillRect(const ggRectF &r, const uint32_t &colour)
{
    ggGLApi *gl = ggGL();
    ggSetColour(colour);
    gl->disable(GL_TEXTURE_2D);
    gl->disable(GL_ALPHA_TEST);
    gl->enable(GL_BLEND);
    gl->blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The four corners in strip order (top-left, top-right, bottom-left, bottom-right) make two
    // triangles.
    const float v[12] = {r.x, r.y, 0, r.x + r.w, r.y, 0, r.x, r.y + r.h, 0, r.x + r.w, r.y + r.h, 0};
    gl->enableClientState(GL_VERTEX_ARRAY);
    gl->vertexPointer(3, GL_FLOAT, 0, v);
    gl->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->disableClientState(GL_VERTEX_ARRAY);
}
