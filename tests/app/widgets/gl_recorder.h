// GLRecorder: installed as the widget kit's GL table while it lives, it
// records every call (state changes, colours, each drawArrays with the
// vertices then pointed at, texts with their boxes) and, when `forward` is
// set, also makes it. Text is measured as fixed glyphs of glyphW x glyphH
// per byte (widest line by lines) unless `measureReal` is set.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gggl.h"

// Each call is one entry; draw args are mode, first, count, vertex size and vertex type, and text
// args are the 12 quad numbers, then the background colour (or -1), flags and scale.
struct GLCall
{
    std::string op;                // "enable", "disable", "blend", "color", "client+", "client-",
                                   // "draw", "scissor", "fontColor", "text", "size", "reset", "drawAt"
    std::vector<double> args;      // numbers of the call
    std::vector<float> vertices;   // draw: x, y, z per vertex
    std::string text;              // text, size
};

class GLRecorder : public ggGLApi
{
public:
    // The constructor installs this recorder as the GL table and keeps the table it replaced; the
    // destructor puts that one back, so nested recorders must end in reverse order of creation.
    GLRecorder() { previous = ggSetGL(this); }
    ~GLRecorder() override { ggSetGL(previous); }

    // Each override records first and reaches the real GL only when forward is set.
    void enable(GLenum cap) override { rec("enable", {double(cap)}); if (forward) ggGLApi::enable(cap); }
    void disable(GLenum cap) override { rec("disable", {double(cap)}); if (forward) ggGLApi::disable(cap); }
    void blendFunc(GLenum s, GLenum d) override
    {
        rec("blend", {double(s), double(d)});
        if (forward)
            ggGLApi::blendFunc(s, d);
    }
    void color4f(float r, float g, float b, float a) override
    {
        rec("color", {r, g, b, a});
        if (forward)
            ggGLApi::color4f(r, g, b, a);
    }
    void enableClientState(GLenum a) override
    {
        rec("client+", {double(a)});
        if (forward)
            ggGLApi::enableClientState(a);
    }
    void disableClientState(GLenum a) override
    {
        rec("client-", {double(a)});
        if (forward)
            ggGLApi::disableClientState(a);
    }
    // No call is recorded; the pointer is kept so a later drawArrays can copy its vertices, and it
    // must still be valid then.
    void vertexPointer(GLint size, GLenum type, GLsizei stride, const void *p) override
    {
        vpSize = size;
        vpType = type;
        vpStride = stride;
        vp = p;
        if (forward)
            ggGLApi::vertexPointer(size, type, stride, p);
    }
    void drawArrays(GLenum mode, GLint first, GLsizei count) override
    {
        GLCall c{"draw", {double(mode), double(first), double(count), double(vpSize), double(vpType)}, {}, {}};
        // Vertices are copied only from tightly packed float arrays; with first 2, count 3 and
        // size 3, floats 6 to 14 are taken, while other types or strides leave vertices empty.
        if (vp && vpType == GL_FLOAT && vpStride == 0)
            c.vertices.assign(static_cast<const float *>(vp) + first * vpSize,
                              static_cast<const float *>(vp) + (first + count) * vpSize);
        calls.push_back(c);
        if (forward)
            ggGLApi::drawArrays(mode, first, count);
    }
    void scissor(GLint x, GLint y, GLsizei w, GLsizei h) override
    {
        rec("scissor", {double(x), double(y), double(w), double(h)});
        if (forward)
            ggGLApi::scissor(x, y, w, h);
    }
    void setFontColor(AGLFont *font, uint32_t color) override
    {
        rec("fontColor", {double(color)});
        // This call is passed to the base whether or not forward is set.
        ggGLApi::setFontColor(font, color);
    }
    void drawText(AGLFont *font, const AString &text, const double quad[12], const uint32_t *bg, int flags,
                  float scale) override
    {
        GLCall c{"text", std::vector<double>(quad, quad + 12), {}, text.constData()};
        c.args.push_back(bg ? double(*bg) : -1.0);
        c.args.push_back(flags);
        c.args.push_back(scale);
        calls.push_back(c);
        if (forward)
            ggGLApi::drawText(font, text, quad, bg, flags, scale);
    }
    AGLSize textSize(AGLFont *font, const AString &text, int *lineCount) override
    {
        // Size queries are recorded even when real measuring is used.
        calls.push_back(GLCall{"size", {}, {}, text.constData()});
        if (measureReal)
            return ggGLApi::textSize(font, text, lineCount);
        const std::string s = text.constData();
        // With fixed glyphs, "ab\ncde" measures 3 x 8 = 24 wide and 2 x 16 = 32 high with a line
        // count of 2, and carriage returns add no width.
        int lines = 1, widest = 0, cur = 0;
        for (char ch : s) {
            if (ch == '\n') {
                ++lines;
                cur = 0;
            } else if (ch != '\r') {
                widest = std::max(widest, ++cur);
            }
        }
        // For an empty string lineCount is left untouched and a default AGLSize is returned.
        if (lineCount && !s.empty())
            *lineCount = lines;
        AGLSize size;
        if (!s.empty()) {
            size.width = float(widest * glyphW);
            size.height = float(lines * glyphH);
        }
        return size;
    }
    void textureReset(AGLTexture &t, const void *pixels, int w, int h, int format) override
    {
        rec("reset", {double(w), double(h), double(format)});
        if (forward)
            ggGLApi::textureReset(t, pixels, w, h, format);
    }
    void textureDrawAt(AGLTexture &t, float x, float y, float z, float scale, const uint32_t *color) override
    {
        // Args are x, y, z, scale, the colour or -1 without one, and the texture's width and
        // height, or 0 when it has no data.
        rec("drawAt", {x, y, z, scale, color ? double(*color) : -1.0,
                       double(t.d ? t.d->width : 0), double(t.d ? t.d->height : 0)});
        if (forward)
            ggGLApi::textureDrawAt(t, x, y, z, scale, color);
    }

    // The calls with this name, in order.
    std::vector<GLCall> only(const std::string &op) const
    {
        std::vector<GLCall> r;
        for (const GLCall &c : calls)
            if (c.op == op)
                r.push_back(c);
        return r;
    }
    // Names of all calls, in order.
    std::vector<std::string> ops() const
    {
        std::vector<std::string> r;
        for (const GLCall &c : calls)
            r.push_back(c.op);
        return r;
    }

    // Calls are not forwarded by default, so nothing reaches the real GL unless a test asks for
    // it.
    bool forward = false;
    bool measureReal = false;
    int glyphW = 8;
    int glyphH = 16;
    std::vector<GLCall> calls;

private:
    void rec(const char *op, std::vector<double> args) { calls.push_back(GLCall{op, std::move(args), {}, {}}); }

    ggGLApi *previous = nullptr;
    const void *vp = nullptr;
    GLint vpSize = 0;
    GLenum vpType = 0;
    GLsizei vpStride = 0;
};
