/*
 * Draws a seek bar and maps a pointer x to a whole-second position between 0 and total. mousePress
 * starts a drag only for the left button inside the bar, and mouseMove updates position only while
 * dragging inside it. mouseRelease always ends the drag. paint reads total and position and draws
 * four strips and two times.
 */
#include "ggplaybar.h"

#include <cmath>

#include "gggl.h"
#include "ggnumeric.h"

ggPlayBar::ggPlayBar(int nx, int ny, int nw, int nh)
{
    setGeometry(nx, ny, nw, nh);
}

int ggPlayBar::positionAt(int px) const
{
    const float m = margin();
    const float fx = float(px);
    // Inside the margin m at either end, the result snaps to 0 or to total.
    if (fx <= float(x) + m)
        return 0;
    if (fx >= float(x + w) - m)
        return total;
    const float done = (fx - float(x)) - m;
    const float span = float(w) - 2 * m;
    // Strictly between the margins, so span > 0 and done / span lies in (0, 1).
    const double v = double(total) * double(done) / double(span);
    return ggTrunc(std::floor(v + 0.5));
}

bool ggPlayBar::mousePress(const ggPoint &p, int buttons)
{
    if (w == 0)
        return false;
    // Any other button, or a press outside the bar, drops a drag in progress.
    if (!(buttons & 1) || !contains(p)) {
        dragging = false;
        return false;
    }
    dragging = true;
    position = positionAt(p.x);
    return true;
}

bool ggPlayBar::mouseMove(const ggPoint &p, int buttons)
{
    // Leaving the bar returns false but keeps dragging, so the drag resumes on re-entry; a move
    // without the left button ends it.
    if (w == 0 || !contains(p) || !dragging)
        return false;
    if (!(buttons & 1)) {
        dragging = false;
        return false;
    }
    position = positionAt(p.x);
    return true;
}

bool ggPlayBar::mouseRelease(const ggPoint &, int)
{
    dragging = false;
    return false;
}

AString ggPlayBar::timeText(int s)
{
    // Hours are not wrapped at 24; 3725 seconds gives 01:02:05.
    AString t = AString::numberPadded<int>(s / 3600, 2, 10, '0', true);
    t += ":";
    t += AString::numberPadded<int>((s / 60) % 60, 2, 10, '0', true);
    t += ":";
    t += AString::numberPadded<int>(s % 60, 2, 10, '0', true);
    return t;
}

namespace {

void strip(ggGLApi *gl, float l, float r, float t, float b)
{
    const float v[12] = {l, t, 0, r, t, 0, l, b, 0, r, b, 0};
    gl->vertexPointer(3, GL_FLOAT, 0, v);
    gl->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}


} // namespace

void ggPlayBar::paint()
{
    ggGLApi *gl = ggGL();
    gl->setFontColor(font, 0xFFFFFFFFu);
    const float m = margin();
    const double quad[12] = {x + 2.0 * m, double(y), 0, (x + w) - 2.0 * m, double(y), 0,
                             (x + w) - 2.0 * m, double(y + h), 0, x + 2.0 * m, double(y + h), 0};
    gl->enable(GL_ALPHA_TEST);
    gl->enable(GL_BLEND);
    gl->blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The knob offset k runs from m at position 0 to w - m at total, and sits at w - m when total
    // is 0. Width 200, m 4, position 30 of 60 gives k 100.
    const int k = total != 0 ? ggTrunc(double(float(w) - 2 * m) * position / total + m)
                             : ggTrunc(double(float(w) - m));
    gl->disable(GL_TEXTURE_2D);
    gl->enableClientState(GL_VERTEX_ARRAY);
    const float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
    const float fk = float(k);
    // The strips are drawn in order: played part, rest, dark inner track over both, then the knob,
    // m wide and centred at k.
    gl->color4f(0.4f, 0.7f, 0.4f, 0.35f);
    strip(gl, fx, fx + fk, fy, fy + fh);
    gl->color4f(0.5f, 0.5f, 0.5f, 0.35f);
    strip(gl, fx + fk, fx + fw, fy, fy + fh);
    gl->color4f(0.0f, 0.0f, 0.0f, 0.35f);
    strip(gl, fx + m, fx + fw - m, fy + m, fy + fh - m);
    gl->color4f(1.0f, 1.0f, 1.0f, 0.35f);
    strip(gl, fx + fk - m / 2, fx + fk + m / 2, fy + m / 2, fy + fh - m / 2);
    gl->disableClientState(GL_VERTEX_ARRAY);
    const uint32_t none = 0;
    // Both times use the same quad, inset 2m from each end, and differ only in the alignment
    // argument.
    gl->drawText(font, timeText(position), quad, &none, 2, 1.0f);
    gl->drawText(font, timeText(total), quad, &none, 6, 1.0f);
}
