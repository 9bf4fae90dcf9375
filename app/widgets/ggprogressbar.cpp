/*
 * Draws a translucent progress strip with centred text, both taken from percent and text as the
 * host set them.
 */
#include "ggprogressbar.h"

#include "gggl.h"
#include "ggnumeric.h"

ggProgressBar::ggProgressBar(int nx, int ny, int nw, int nh)
{
    setGeometry(nx, ny, nw, nh);
}

namespace {

void strip(ggGLApi *gl, float l, float r, float t, float b)
{
    const float v[12] = {l, t, 0, r, t, 0, l, b, 0, r, b, 0};
    gl->vertexPointer(3, GL_FLOAT, 0, v);
    gl->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

void ggProgressBar::paint()
{
    ggGLApi *gl = ggGL();
    gl->setFontColor(font, 0xFFFFFFFFu);
    const float m = float(h * 0.2);
    const double quad[12] = {x + 2.0 * m, double(y), 0, (x + w) - 2.0 * m, double(y), 0,
                             (x + w) - 2.0 * m, double(y + h), 0, x + 2.0 * m, double(y + h), 0};
    gl->enable(GL_ALPHA_TEST);
    gl->enable(GL_BLEND);
    gl->blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The fill edge is worked out as in the play bar: width 200, height 20 (m 4) and percent 50
    // give k 100.
    const int k = ggTrunc(double(float(w) - 2 * m) * percent / 100.0 + m);
    gl->disable(GL_TEXTURE_2D);
    gl->enableClientState(GL_VERTEX_ARRAY);
    const float fx = float(x), fy = float(y), fw = float(w), fh = float(h), fk = float(k);
    // Here the inner track goes down first, so the done part and the rest blend over it.
    gl->color4f(0.0f, 0.0f, 0.0f, 0.35f);
    strip(gl, fx + m, fx + fw - m, fy + m, fy + fh - m);
    gl->color4f(0.4f, 0.7f, 0.4f, 0.35f);
    strip(gl, fx, fx + fk, fy, fy + fh);
    gl->color4f(0.5f, 0.5f, 0.5f, 0.35f);
    strip(gl, fx + fk, fx + fw, fy, fy + fh);
    gl->disableClientState(GL_VERTEX_ARRAY);
    const uint32_t none = 0;
    gl->drawText(font, text, quad, &none, 10, textScale);
}
