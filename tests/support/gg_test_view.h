// ggTestView: a window that hosts widgets of the on-screen kit for tests.
//
// A QGLWidget (compatibility context, as the kit draws fixed-function GL)
// with a pixel projection: origin top left, y down, one unit per pixel. It
// paints a grey checkerboard (16-pixel squares of 0x60 and 0xA0) so that
// translucency shows, then its widgets (the visible ones, in order) and
// then `paintHook` for a container. Qt mouse events become view-pixel
// points with the mask of held buttons (bit 0 left, bit 1 right, bit 2
// middle) for the visible widgets and `mouseHook` (kind 0 press, 1 release,
// 2 move); arrow keys and Return become navigation codes 1-5 (up, down,
// left, right, activate) for `keyHook` with flags 1. The view owns its
// widgets and deletes them, and runs `cleanup`, with its context current.
// grab() redraws into the back buffer and reads it back; renderFrame()
// only redraws (for benchmarks). The constructor returns once the window
// is exposed at its size.
//
// Programs that use it link app_widgets, Qt5::OpenGL and Qt5::Widgets and
// run under tests/support/with-xvfb.
#pragma once

#include <QGLWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>
#include <vector>

#include "ggwidget.h"
#include "keep_gl_driver.h"
#include "shown_window.h"

class ggTestView : public QGLWidget
{
public:
    ggTestView(int width, int height) : QGLWidget(QGLFormat(QGL::DoubleBuffer | QGL::AlphaChannel))
    {
        setMouseTracking(true);
        setFixedSize(width, height);
        // grab() reads the back buffer: it must have the window's size.
        if (!showGL(this))
            qFatal("ggTestView: the window was not exposed within %d ms", shownWindow::deadlineMs);
        makeCurrent();
        keepGLDriverLoaded();
    }
    ~ggTestView() override
    {
        makeCurrent();
        for (ggWidget *w : widgets)
            delete w;
        widgets.clear();
        if (cleanup)
            cleanup();
        doneCurrent();
    }

    // Takes ownership.
    template <typename T>
    T *add(T *widget)
    {
        widgets.push_back(widget);
        return widget;
    }

    // The picture as it stands after a fresh paint.
    QImage grab()
    {
        makeCurrent();
        const int pw = width() * devicePixelRatio();
        const int ph = height() * devicePixelRatio();
        glViewport(0, 0, pw, ph);
        paintGL();
        glFinish();
        QImage img(pw, ph, QImage::Format_RGB32);
        std::vector<uint8_t> rgba(size_t(pw) * ph * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < ph; ++y) {
            const uint8_t *row = rgba.data() + size_t(ph - 1 - y) * pw * 4;
            QRgb *out = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < pw; ++x)
                out[x] = qRgb(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
        }
        return img;
    }

    // One frame drawn into the back buffer, finished, not read back.
    void renderFrame()
    {
        makeCurrent();
        paintGL();
        glFinish();
    }

    static int buttonMask(Qt::MouseButtons b)
    {
        return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
    }

    std::vector<ggWidget *> widgets;
    std::function<void()> paintHook;
    std::function<bool(const ggPoint &, int buttons, int kind)> mouseHook;
    std::function<bool(int code, int flags)> keyHook;
    std::function<void()> cleanup;
    std::function<void(int, int)> resizeHook;
    bool checkerboard = true;
    int handled = 0;   // mouse and key events some receiver answered true

protected:
    void initializeGL() override
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
    void resizeGL(int w, int h) override
    {
        glViewport(0, 0, w, h);
        if (resizeHook)
            resizeHook(width(), height());
    }
    void paintGL() override
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width(), height(), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (checkerboard) {
            glDisable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
            for (int y = 0; y < height(); y += 16)
                for (int x = 0; x < width(); x += 16) {
                    const float g = ((x / 16 + y / 16) & 1) ? 0xA0 / 255.0f : 0x60 / 255.0f;
                    glColor4f(g, g, g, 1);
                    glRectf(float(x), float(y), float(x + 16), float(y + 16));
                }
        }
        for (ggWidget *w : widgets)
            if (w->visible)
                w->paint();
        if (paintHook)
            paintHook();
    }

    void mousePressEvent(QMouseEvent *e) override { mouse(e, 0); }
    void mouseReleaseEvent(QMouseEvent *e) override { mouse(e, 1); }
    void mouseMoveEvent(QMouseEvent *e) override { mouse(e, 2); }

    void keyPressEvent(QKeyEvent *e) override
    {
        int code = 0;
        switch (e->key()) {
        case Qt::Key_Up: code = 1; break;
        case Qt::Key_Down: code = 2; break;
        case Qt::Key_Left: code = 3; break;
        case Qt::Key_Right: code = 4; break;
        case Qt::Key_Return: case Qt::Key_Enter: code = 5; break;
        default: QGLWidget::keyPressEvent(e); return;
        }
        if (keyHook && keyHook(code, 1))
            ++handled;
        update();
    }

private:
    void mouse(QMouseEvent *e, int kind)
    {
        const ggPoint p{e->pos().x(), e->pos().y()};
        const int buttons = buttonMask(e->buttons());
        bool any = false;
        for (ggWidget *w : widgets) {
            if (!w->visible)
                continue;
            if (kind == 0)
                any |= w->mousePress(p, buttons);
            else if (kind == 1)
                any |= w->mouseRelease(p, buttons);
            else
                any |= w->mouseMove(p, buttons);
        }
        if (mouseHook)
            any |= mouseHook(p, buttons, kind);
        if (any)
            ++handled;
        update();
    }
};
