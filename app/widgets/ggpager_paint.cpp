/*
 * Animates and draws a paged grid of widget rows between a top band and a bottom band. Each paint
 * first advances a released swipe with settleStep and clamps the scroll. It then draws the current
 * page, shifted by slide and scroll, inside a scissor box, plus the neighbour page while slide is
 * non-zero. A finished settle changes page and zeroes slide, scroll and state. The bands, a page
 * marker and a scroll thumb are drawn last, unclipped.
 */
#include <algorithm>

#include "gggl.h"
#include "ggnumeric.h"
#include "ggpager.h"

// Moves a released swipe on by the time since the last step, one view width
// per second, keeping the sub-pixel remainder; completes to the neighbour
// page beyond half the width, springs back otherwise.
void ggPager::settleStep()
{
    // Only state 4 settles; in any other state slide is left as it is.
    if (state != 4)
        return;
    const uint64_t now = clock();
    if (now < slideTime) {
        // The clock went back: time the settle from here.
        slideTime = now;
        return;
    }
    // Negative widths count as 0, so amount cannot go negative through w.
    const int64_t w = std::max(width, 0);
    // A second or more is a whole width already; keep the product in range.
    const uint64_t elapsed = std::min<uint64_t>(now - slideTime, 2000000);
    // At width 400 with 16667 elapsed and no carry, amount is 6,666,800: 6 pixels are due and
    // 666,800 is carried to the next step.
    const int64_t amount = int64_t(elapsed) * w + slideCarry;
    const int64_t due = amount / 1000000;
    // slideTime stays put until a pixel is due, so very short frames add up instead of being lost.
    if (due == 0)
        return;
    slideTime = now;
    slideCarry = int(amount % 1000000);
    const int d = int(std::min<int64_t>(due, w));
    const int s = slide;
    const int half = width / 2;
    const int c = pageCount();
    const int cur = currentPage();
    // Past half the width the slide runs on to the next page, wrapping from the last page to 0; at
    // or under half it springs back to 0. Negative slides mirror this toward the previous page,
    // wrapping to the last.
    if (s >= 0 && s > half) {
        slide = s + d;
        if (slide >= width) {
            page = c > 0 ? (cur + 1) % c : page;
            scroll = state = slide = 0;
        }
    } else if (s >= 0) {
        slide = s - d;
        if (slide <= 0)
            state = slide = 0;
    } else if (-s > half) {
        slide = s - d;
        if (-slide >= width) {
            page = c > 0 ? (cur - 1 < 0 ? c - 1 : cur - 1) : page;
            scroll = state = slide = 0;
        }
    } else {
        slide = s + d;
        if (slide >= 0)
            state = slide = 0;
    }
}

void ggPager::paint()
{
    ggGLApi *gl = ggGL();
    settleStep();
    clampScroll();
    const int top = gridTop();
    const int gh = gridHeight();
    gl->enable(GL_SCISSOR_TEST);
    // GL scissor boxes count y from the bottom in device pixels: the box starts rowHeight up,
    // above the bottom band, and is scaled by pixelRatio unless that is exactly 1.
    if (pixelRatio == 1.0f)
        gl->scissor(0, rowHeight, width, gh);
    else
        gl->scissor(0, ggTrunc(rowHeight * double(pixelRatio)), ggTrunc(width * double(pixelRatio)),
                    ggTrunc(gh * double(pixelRatio)));
    ggFillRect(ggRectF{0, float(top), float(width), float(gh)}, pageColour);
    const int cur = currentPage();
    if (cur >= 0) {
        auto drawPage = [&](int index, int x, int y0) {
            ggPagerPage &pg = pages[index];
            for (int i = 0; i < pg.length(); ++i) {
                ggPagerRow &row = pg[i];
                layoutRow(row, x, y0 + i * rowHeight);
                for (int k = 0; k < row.length(); ++k) {
                    ggWidget *w = row.at(k).widget;
                    if (w->visible)
                        w->paint();
                }
            }
        };
        // Width 400 and slide 100 put the current page at -100 and the neighbour at 300; slide
        // -100 gives 100 and -300. The neighbour is drawn unscrolled.
        drawPage(cur, -slide, top - scroll);
        if (slide != 0)
            drawPage(neighbourPage(), slide > 0 ? width - slide : -slide - width, top);
    }
    // The scissor goes off first, so the bands and their widgets may cover the grid edges.
    gl->disable(GL_SCISSOR_TEST);
    ggFillRect(ggRectF{0, 0, float(width), float(top)}, bandColour);
    ggFillRect(ggRectF{0, float(height - rowHeight), float(width), float(rowHeight)}, bandColour);
    for (const ggPagerRow *band : {&header, &footer})
        for (int i = 0; i < band->length(); ++i) {
            ggWidget *w = band->at(i).widget;
            if (w->visible)
                w->paint();
        }
    const int c = pageCount();
    // The marker is width / c less 2 x spacing wide and centred on the current page's slot: width
    // 400, c 4, spacing 6 and page 1 give mw 88 and x 106.
    if (c >= 2) {
        const int mh = std::max(spacing - 2, 1);
        const float mw = std::max(float(width) / float(c) - float(2 * spacing), 1.0f);
        const double x = (std::min(cur, c - 1) + 0.5) * width / c - mw / 2.0;
        const double y = spacing * 0.5 + rowHeight - mh / 2.0;
        ggFillRect(ggRectF{float(x), float(y), mw, float(mh)}, markColour);
    }
    const int content = contentHeight();
    // Thumb height and offset are proportional: gh 300 and content 900 give a 100-pixel thumb, 100
    // below top at scroll 300. It is hidden while sliding.
    if (slide == 0 && c >= 1 && content > gh) {
        const int tw = std::max(spacing - 2, 1);
        const float x = float(width - spacing * 0.5 - tw * 0.5);
        const float h = float(gh) * float(gh) / float(content);
        const float y = float(scroll) * float(gh) / float(content) + float(top);
        ggFillRect(ggRectF{x, y, float(tw), h}, markColour);
    }
}
