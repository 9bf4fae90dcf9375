// What a person looks at: a three-page pager of composite buttons with a
// header and a footer on the test host, settled, mid-swipe, settled on the
// next page by a stepped clock, with the focus moved by arrow keys, and
// scrolled with the thumb showing.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "gg_test_view.h"
#include "ggcomplex.h"
#include "ggpager.h"
#include "golden.h"
#include "kit_fixture.h"

using kit::KitTest;

namespace {

uint64_t gDemoNow = 0;
uint64_t demoClock()
{
    return gDemoNow;
}

void send(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

ggComplex *tile(const char *label, int w, int h, bool selectable = true)
{
    auto *b = new ggComplex(0xC0503828u, 4, ggComplexHandler());
    b->hoverColour = 0xD0906040u;
    b->selectedColour = 0xE02080D0u;
    b->label = label;
    b->textFlags = 10;
    b->elide = true;
    b->selectable = selectable;
    b->setGeometry(0, 0, w, h);
    return b;
}

} // namespace

TEST_F(KitTest, PagerGoldens)
{
    ggWidget::fontFactory = previousFactory;   // the real widget font
    auto view = std::make_unique<ggTestView>(800, 600);
    auto pager = std::make_unique<ggPager>(800, 600, 60, 10);
    pager->clock = demoClock;
    gDemoNow = 1000000;
    view->paintHook = [&] { pager->paint(); };
    view->mouseHook = [&](const ggPoint &p, int buttons, int kind) {
        return kind == 0 ? pager->mousePress(p, buttons)
             : kind == 1 ? pager->mouseRelease(p, buttons)
                         : pager->mouseMove(p, buttons);
    };
    view->keyHook = [&](int code, int flags) { return pager->navigate(code, flags); };
    view->cleanup = [&] { pager.reset(); };

    pager->addHeaderItem(tile("Library", 160, 50, false), 1);
    pager->addHeaderItem(tile("Search", 100, 50), 2);
    pager->addHeaderItem(tile("Settings", 120, 50), 2);
    pager->addFooterItem(tile("Back", 100, 50), 1);
    pager->addFooterItem(tile("Play", 160, 50), 0);
    pager->addFooterItem(tile("Quit", 100, 50), 2);
    const int rowsPerPage[3] = {4, 12, 2};
    for (int pg = 0; pg < 3; ++pg)
        for (int r = 0; r < rowsPerPage[pg]; ++r)
            for (int i = 0; i < 3 + (r % 2); ++i) {
                const std::string label = "P" + std::to_string(pg + 1) + " R" + std::to_string(r + 1) + " #" +
                                          std::to_string(i + 1);
                pager->addItem(tile(label.c_str(), 120 + 20 * i, 50), pg, r, r == 1 && i == 0 ? 3 : 0);
            }

    EXPECT_TRUE(golden::matches(view->grab(), "pager_settled", 0xe436e4679aa028beull));

    // Swipe left by 0.3 of the width: the next page shows at the right.
    send(view.get(), QEvent::MouseButtonPress, {600, 300}, Qt::LeftButton, Qt::LeftButton);
    send(view.get(), QEvent::MouseMove, {500, 300}, Qt::NoButton, Qt::LeftButton);
    send(view.get(), QEvent::MouseMove, {360, 300}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(pager->state, 3);
    EXPECT_EQ(pager->slide, 240);
    EXPECT_TRUE(golden::matches(view->grab(), "pager_mid_swipe", 0xf2fe91d035056215ull));

    // On past half, release, and step the clock until the next page settles.
    send(view.get(), QEvent::MouseMove, {120, 300}, Qt::NoButton, Qt::LeftButton);
    send(view.get(), QEvent::MouseButtonRelease, {120, 300}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(pager->state, 4);
    for (int i = 0; i < 20 && pager->state == 4; ++i) {
        gDemoNow += 50000;
        view->grab();
    }
    EXPECT_EQ(pager->state, 0);
    EXPECT_EQ(pager->page, 1);
    EXPECT_TRUE(golden::matches(view->grab(), "pager_next_page", 0x31e6b61be68e3344ull));

    // Arrow keys: down into the page, right along the row.
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_Right);
    ASSERT_NE(pager->focus, nullptr);
    EXPECT_EQ(pager->focusZone, 1);
    EXPECT_TRUE(golden::matches(view->grab(), "pager_focus", 0x5b255192cf606613ull));

    // Drag up: the rows follow and the thumb shows where they are.
    send(view.get(), QEvent::MouseButtonPress, {400, 450}, Qt::LeftButton, Qt::LeftButton);
    send(view.get(), QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton);
    send(view.get(), QEvent::MouseButtonRelease, {400, 300}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(pager->scroll, 150);
    EXPECT_TRUE(golden::matches(view->grab(), "pager_scrolled", 0xbd62d96fb8f34622ull));
    view.reset();
}
