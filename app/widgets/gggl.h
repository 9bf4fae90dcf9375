// ggGLApi: every OpenGL call of the widget kit, and its calls on the widget
// font and on textures, go through this one small table.
//
// The kit draws with fixed-function GL (vertex arrays, blending, scissor)
// over the emulator picture. Production code uses the table that calls GL
// and the font directly; a test installs a subclass with ggSetGL to record
// the calls (vertices, colours, text boxes) instead of, or as well as,
// making them. The table is a plain pointer used on the GUI thread only.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "aglfont.h"
#include "agltexture.h"
#include "astring.h"

class ggGLApi
{
public:
    virtual ~ggGLApi() = default;

    virtual void enable(GLenum cap) { glEnable(cap); }
    virtual void disable(GLenum cap) { glDisable(cap); }
    virtual void blendFunc(GLenum src, GLenum dst) { glBlendFunc(src, dst); }
    virtual void color4f(float r, float g, float b, float a) { glColor4f(r, g, b, a); }
    virtual void enableClientState(GLenum array) { glEnableClientState(array); }
    virtual void disableClientState(GLenum array) { glDisableClientState(array); }
    virtual void vertexPointer(GLint size, GLenum type, GLsizei stride, const void *pointer)
    {
        glVertexPointer(size, type, stride, pointer);
    }
    virtual void drawArrays(GLenum mode, GLint first, GLsizei count) { glDrawArrays(mode, first, count); }
    virtual void scissor(GLint x, GLint y, GLsizei w, GLsizei h) { glScissor(x, y, w, h); }

    // The widget font.
    virtual void setFontColor(AGLFont *font, uint32_t color) { font->color = color; }
    virtual void drawText(AGLFont *font, const AString &text, const double quad[12],
                          const uint32_t *background, int flags, float scale)
    {
        font->drawText(text, quad, background, flags, scale);
    }
    virtual AGLSize textSize(AGLFont *font, const AString &text, int *lineCount)
    {
        return font->textSize(text, lineCount);
    }

    // Textures of the kit's table.
    virtual void textureReset(AGLTexture &texture, const void *pixels, int width, int height, int format)
    {
        texture.reset(pixels, width, height, format);
    }
    virtual void textureDrawAt(AGLTexture &texture, float x, float y, float z, float scale,
                               const uint32_t *color)
    {
        texture.drawAt(x, y, z, scale, color);
    }
};

// The table in use (never null).
ggGLApi *ggGL();
// Installs a table; null puts back the one that calls GL. Returns the old one.
ggGLApi *ggSetGL(ggGLApi *api);
