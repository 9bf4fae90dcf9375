// Presentation: the screen texture, its upload, and the one quad that shows
// it fitted to the window as the video settings ask.
#include "qfrontend.h"

#include <QOpenGLShaderProgram>

#include <GL/glu.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstring>

#include "agltexture.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

// True only when name appears as a whole space-separated token in list: a hit on
// "GLX_EXT_swap_control" inside "GLX_EXT_swap_control_tear" is passed over because the next
// character is '_'. A null list returns false.
bool hasExtension(const char *list, const char *name)
{
    const size_t n = std::strlen(name);
    // Each hit moves the search past it, so a partial match earlier in the list does not hide a
    // whole one later.
    for (const char *p = list; p && (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

}  // namespace

void QFrontend::xSetScreenMode(int, const feScreenMode *mode)
{
    // A null mode leaves the current mode and texture as they are.
    if (!mode)
        return;
    makeCurrent();
    screenMode = *mode;
    delete screenTexture;
    screenTexture = new AGLTexture(mode->width, mode->height, mode->format);
    // A new mode changes the texture sizes, so every size uniform is set again, not only the
    // picture size.
    setScreenSizeUniforms(true);
}

void QFrontend::xSetBackColor(int, int red, int green, int blue)
{
    const int rgb[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i)
        backColor[i] = std::min(float(rgb[i]) / 255.0f, 1.0f);
}

void QFrontend::xSetVisibleRect(int, int x, int y, int width, int height)
{
    // A rect reaching past the screen mode becomes an empty rect, which drawScreen reads as "show
    // the whole texture". The sums are taken in 64 bits so a large x plus width cannot wrap.
    if (x < 0 || y < 0 || width < 0 || height < 0 ||
        int64_t(x) + width > screenMode.width || int64_t(y) + height > screenMode.height)
        visibleRect = QRect(0, 0, 0, 0);
    else
        visibleRect = QRect(x, y, width, height);
}

void QFrontend::xUpdateLines(int, int first, int count, const void *pixels)
{
    // Uploads need a created texture, so calls made before a screen mode or without pixels are
    // dropped.
    if (!screenTexture || !screenTexture->d || !pixels)
        return;
    const int width = screenMode.width;
    // Rows outside the screen would make GL reject the upload; reject them here.
    if (first < 0 || count < 1 || int64_t(first) + count > screenMode.height)
        return;
    makeCurrent();
    // pixels points at the start of the whole frame, so the first row is found by skipping whole
    // rows: width 320, first 10 and 2 bytes per pixel skip 6400 bytes.
    const auto *rows = static_cast<const uint8_t *>(pixels) +
                       int64_t(width) * first * formatBytes(screenMode.format);
    screenTexture->update(0, first, rows, width, count, screenMode.format);
    // This feeds the statistics block's "Lineup" rate, which drawStatistics resets each second.
    ++lineUploads;
}

void QFrontend::xShowFrame(int, const void *pixels)
{
    // With pixels the whole frame is uploaded first; a null pointer redraws the picture already in
    // the texture.
    if (pixels) {
        if (!screenTexture)
            return;
        xUpdateLines(0, 0, screenMode.height, pixels);
    }
    if (!screenTexture)
        return;
    drawScreen();
    // suppressSwap is set while paintGL or grabScreen redraws through the platform, so that draw
    // does not swap buffers on its own.
    if (!suppressSwap) {
        swapBuffers();
        ++buffersSwapped;
    }
}

void QFrontend::setupView(int w, int h, bool bottomUp)
{
    glScissor(0, 0, w, h);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // bottomUp false puts y = 0 at the top of the window, the orientation every caller in these
    // files asks for.
    if (bottomUp)
        gluOrtho2D(0, w, 0, h);
    else
        gluOrtho2D(0, w, h, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The scissor box starts as the full window; drawScreen narrows it for a negative overscan and
    // widens it again afterwards.
    glEnable(GL_SCISSOR_TEST);
}

void QFrontend::drawScreen()
{
    const int W = width();
    const int H = height();
    setupView(W, H, false);
    if (useBackColor)
        glClearColor(backColor[0], backColor[1], backColor[2], 0);
    const int overscan = screenMode.overscan;
    const bool useOverscan = overscan != 0 && !ignoreOverscan;
    // The window is cleared only when the picture may not cover it: there are letterbox margins or
    // an overscan border.
    if (keepAspect || useOverscan)
        glClear(GL_COLOR_BUFFER_BIT);

    // Scale about the view's centre: a positive overscan shrinks the picture
    // inside a border, a zoom enlarges it.
    bool transform = false;
    double s = 1.0;
    if (zoom == 0) {
        if (overscan > 0 && !ignoreOverscan) {
            // overscan is taken as a fraction of 65536: 6554 gives s ≈ 0.9, a picture about 10%
            // smaller.
            s = 1.0 - overscan / 65536.0;
            transform = true;
        }
    } else {
        // zoom is a percentage added to 100: zoom 50 gives s = 1.5, and a positive overscan is
        // then subtracted from that.
        s = (zoom + 100) / 100.0;
        if (overscan > 0 && !ignoreOverscan)
            s -= overscan / 65536.0;
        transform = true;
    }
    if (transform) {
        // Translating by -(s-1)/2 of the view keeps the centre fixed: with W = 800 and s = 0.9,
        // the picture moves right by 40 and spans 40..760.
        glTranslated(-W * (s - 1) / 2, -H * (s - 1) / 2, 0);
        glScaled(s, s, 1);
    }

    if (screenTexture && screenTexture->d) {
        const AGLTextureData &t = *screenTexture->d;
        glColor4f(1, 1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindTexture(GL_TEXTURE_2D, t.glName);

        const bool program = screenProgram && screenProgram->isLinked();
        // With a linked program, or with shader mode 0, the texture is sampled nearest with repeat
        // wrapping. Other modes get linear filtering clamped at the edges.
        const bool sharp = program || screenShaderMode == 0;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sharp ? GL_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sharp ? GL_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, sharp ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, sharp ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        if (program)
            screenProgram->bind();

        const int tw = t.width, th = t.height;
        const int vw = visibleRect.width(), vh = visibleRect.height();
        double mx = 0, my = 0;
        // The picture keeps its proportions and is centred with margins mx, my. A window of
        // 800×600 and a visible rect of 320×200 give m = min(2.5, 3) = 2.5, an 800×500 picture, mx
        // = 0 and my = 50.
        if (keepAspect) {
            float m;
            double pw, ph;
            // An empty visible rect falls back to the whole used part of the texture.
            if (vw != 0) {
                m = std::min(float(double(W) / vw), float(double(H) / vh));
                pw = double(vw) * m;
                ph = double(vh) * m;
            } else {
                m = std::min(float(double(W) / tw), float(double(H) / th));
                pw = double(tw) * m;
                ph = double(th) * m;
            }
            mx = (W - pw) / 2;
            my = (H - ph) / 2;
        }

        // A negative overscan crops instead of shrinking: the scissor box takes an equal border
        // off opposite sides.
        if (overscan < 0 && !ignoreOverscan) {
            const double c = -(overscan / 65536.0) / 2;
            const double z = (zoom / 100.0) / 2;
            const auto edge = [&](int size, double margin, int *start, double *cut) {
                // e is the border measured inside the letterbox margin, and zoom moves it outward
                // by z of the remaining width. Overscan -6554, W 800, mx 0 and zoom 0 give c ≈
                // 0.05 and e = 40, so the box starts at 40 and is 720 wide.
                const double e = (size - 2 * margin) * c + margin;
                const double e2 = e - (size - 2 * e) * z;
                // If zoom pushes the border past the window edge, nothing is cut on that axis.
                if (e2 < 0) {
                    *start = 0;
                    *cut = 0;
                } else {
                    *start = int(e2);
                    *cut = 2 * e2;
                }
            };
            int left, bottom;
            double cutW, cutH;
            edge(W, mx, &left, &cutW);
            edge(H, my, &bottom, &cutH);
            glScissor(left, bottom, int(W - cutW), int(H - cutH));
        }

        float u = 0, v = 0, du, dv;
        // Texture coordinates are fractions of the stored size, which may be larger than the used
        // size: 320 used texels out of 512 stored give du = 0.625.
        if (vw != 0) {
            u = float(visibleRect.x()) / t.storageWidth;
            v = float(visibleRect.y()) / t.storageHeight;
            du = float(vw) / t.storageWidth;
            dv = float(vh) / t.storageHeight;
        } else {
            du = float(tw) / t.storageWidth;
            dv = float(th) / t.storageHeight;
        }
        // The quad spans the window less the letterbox margins, and the modelview scale from zoom
        // and overscan still applies to it.
        const float x0 = float(mx), y0 = float(my), x1 = float(W - mx), y1 = float(H - my);
        glBegin(GL_QUADS);
        glTexCoord2f(u, v);
        glVertex2f(x0, y0);
        glTexCoord2f(u + du, v);
        glVertex2f(x1, y0);
        glTexCoord2f(u + du, v + dv);
        glVertex2f(x1, y1);
        glTexCoord2f(u, v + dv);
        glVertex2f(x0, y1);
        glEnd();
        if (program)
            screenProgram->release();

        // Scissor and modelview go back to the whole, unscaled window, so the statistics and play
        // bar are drawn neither cropped nor zoomed.
        glScissor(0, 0, W, H);
        glLoadIdentity();
        drawStatistics();
        drawPlayBar();
    }
    // The clear colour is left black, so clears made elsewhere, such as in resizeGL, do not pick
    // up the back colour.
    glClearColor(0, 0, 0, 0);
}

QSizeF QFrontend::pictureSize(int w, int h) const
{
    if (!keepAspect || screenMode.width <= 0 || screenMode.height <= 0)
        return QSizeF(w, h);
    // This is the same fit as drawScreen's letterbox, but taken from the screen mode rather than
    // the visible rect: a 640×480 window and a 320×200 mode give m = 2 and a 640×400 picture.
    const float m = std::min(float(w) / float(screenMode.width), float(h) / float(screenMode.height));
    const double mx = (w - double(screenMode.width) * m) / 2;
    const double my = (h - double(screenMode.height) * m) / 2;
    return QSizeF(w - 2 * mx, h - 2 * my);
}

// all: every size uniform (a new mode); else only "screenSize" (a resize).
void QFrontend::setScreenSizeUniforms(bool all)
{
    // The size is worked out once for the current window, then sent to each program in
    // screenPrograms, each bound in turn.
    const QSizeF picture = pictureSize(width(), height());
    for (QOpenGLShaderProgram *p : screenPrograms) {
        if (!p)
            continue;
        p->bind();
        int at;
        if (all) {
            if ((at = p->uniformLocation("screenTexture")) >= 0)
                p->setUniformValue(at, 0);
            if (screenTexture && screenTexture->d) {
                const AGLTextureData &t = *screenTexture->d;
                if ((at = p->uniformLocation("textureSize")) >= 0)
                    p->setUniformValue(at, GLfloat(t.storageWidth), GLfloat(t.storageHeight));
                if ((at = p->uniformLocation("usedTextureSize")) >= 0)
                    p->setUniformValue(at, GLfloat(t.width), GLfloat(t.height));
            }
        }
        if ((at = p->uniformLocation("screenSize")) >= 0)
            p->setUniformValue(at, GLfloat(picture.width()), GLfloat(picture.height()));
        p->release();
    }
}

void QFrontend::resizeGL(int w, int h)
{
    setupView(w, h, false);
    glClear(GL_COLOR_BUFFER_BIT);
    // Uniforms are refreshed only for a running machine with a known mode, and only the picture
    // size changes with the window.
    if (platform && screenMode.width != 0 && screenMode.height != 0)
        setScreenSizeUniforms(false);
    layoutPlayBar();
}

void QFrontend::paintGL()
{
    makeCurrent();
    if (platform) {
        // The platform's redraw comes back through xShowFrame; suppressSwap keeps that call from
        // swapping inside paintGL.
        suppressSwap = true;
        platform->redraw(false);
        suppressSwap = false;
        return;
    }
    drawIdleScreen();
}

void QFrontend::idle() {}

// Decided by the extension string: GLX hands out addresses even for names
// it does not know.
void QFrontend::setSwapInterval(int interval)
{
    swapInterval = interval;
    makeCurrent();
    Display *display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return;
    const char *extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    // Any non-zero interval is sent as 1.
    const int value = interval ? 1 : 0;
    // The EXT call, which takes the drawable, is tried first; the MESA call is used only when EXT
    // is not listed.
    if (hasExtension(extensions, "GLX_EXT_swap_control")) {
        using Fn = void (*)(Display *, GLXDrawable, int);
        if (auto f = reinterpret_cast<Fn>(glXGetProcAddress(reinterpret_cast<const GLubyte *>("glXSwapIntervalEXT"))))
            f(display, drawable, value);
    } else if (hasExtension(extensions, "GLX_MESA_swap_control")) {
        using Fn = int (*)(unsigned);
        if (auto f = reinterpret_cast<Fn>(glXGetProcAddress(reinterpret_cast<const GLubyte *>("glXSwapIntervalMESA"))))
            f(unsigned(value));
    }
}
