// What a person looks at: a panel of every widget of the kit in a layout
// container on the test host, before and after a resize, with the pointer
// over one button and a click on another.
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gg_test_view.h"
#include "ggcomplex.h"
#include "ggcomplexlayout.h"
#include "ggpathlabel.h"
#include "ggprogressbar.h"
#include "golden.h"
#include "kit_fixture.h"

using kit::KitTest;

namespace {

struct Clicks
{
    std::vector<int> ids;
    void clicked(ggComplex *, int id) { ids.push_back(id); }
};

// A 32 x 32 disc of a colour on transparency, shaded towards its edge.
AImage disc(uint32_t rgb, int w = 32, int h = 32)
{
    AImage img(w, h);
    img.detach();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // dx and dy are the pixel centre's offset from the image centre in units of half the
            // width and half the height, so r is 1 on the inscribed ellipse; for w = 32, x = 0
            // gives (0.5 - 16) / 16 = -0.96875.
            const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
            const double r = std::sqrt(dx * dx + dy * dy);
            // Pixels inside the ellipse get full alpha and the rest get zero, so corners stay
            // transparent.
            const uint32_t a = r <= 1 ? 0xFFu : 0;
            // The shade falls linearly from 1 at the centre to 0.5 at the edge and stays at 0.5
            // beyond it.
            const double shade = 1 - 0.5 * std::min(r, 1.0);
            // The input keeps red in the low byte and blue in bits 16 to 23, and the output keeps
            // that order under the alpha byte; 0x3030E0 gives red 0xE0 and blue 0x30.
            const uint32_t red = uint32_t((rgb & 0xFF) * shade), green = uint32_t(((rgb >> 8) & 0xFF) * shade),
                           blue = uint32_t(((rgb >> 16) & 0xFF) * shade);
            img.pixels()[y * w + x] = a << 24 | blue << 16 | green << 8 | red;
        }
    return img;
}

void send(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(KitTest, DemoPanelGoldens)
{
    // Goldens need real glyphs, so the counting factory installed by SetUp is swapped back here;
    // TearDown sets the same value again.
    ggWidget::fontFactory = previousFactory;   // the real widget font
    auto view = std::make_unique<ggTestView>(800, 600);
    auto layout = std::make_unique<ggComplexLayout>(800, 600, 800, 600);
    std::vector<int> textures;
    ggWidget *anyWidget = nullptr;
    view->paintHook = [&] { layout->paint(); };
    // Kind 0 is a press, 1 is a release, and any other value is a move.
    view->mouseHook = [&](const ggPoint &p, int buttons, int kind) {
        return kind == 0 ? layout->mousePress(p, buttons)
             : kind == 1 ? layout->mouseRelease(p, buttons)
                         : layout->mouseMove(p, buttons);
    };
    view->resizeHook = [&](int w, int h) { layout->resize(w, h); };
    // The textures are released through a widget that the layout owns, so this must run before
    // layout.reset() deletes that widget; SetUp of the next test fails on any texture left behind.
    view->cleanup = [&] {
        for (int t : textures)
            anyWidget->releaseTexture(t);
        layout.reset();
    };

    Clicks clicks;
    ggComplexHandler handler;
    handler.bind<&Clicks::clicked>(&clicks);
    const uint32_t normal = 0xC0403020u;
    // Every button shares the handler and the normal colour; ownership of the returned pointer
    // passes to the layout through add.
    auto button = [&](const char *label, int layoutKind, int id) {
        auto *b = new ggComplex(normal, 6, handler);
        b->hoverColour = 0xD02070C0u;
        b->selectedColour = 0xD040A040u;
        b->label = label;
        b->layout = layoutKind;
        b->id = id;
        b->textFlags = 10;
        b->elide = true;
        return b;
    };

    auto *path = new ggPathLabel(0xFF80FFFFu);
    path->path = "/home/player/games/colour/very/long/folder/names/take/room/Adventure (1989).rom";
    // Anchors 1 | 4 pin the label to the left and top edges of the scaled area.
    layout->add("path", path, {10, 8, 520, 26}, 1 | 4, 0);
    anyWidget = path;

    const uint32_t colours[] = {0x3030E0u, 0x30C030u, 0xE03030u, 0x30E0E0u, 0xE0E030u};
    for (uint32_t c : colours)
        textures.push_back(path->addTexture(disc(c)));
    // The sixth texture, a 12 x 12 white disc, is used only as the icon of the fourth button.
    textures.push_back(path->addTexture(disc(0xFFFFFFu, 12, 12)));
    const int icon = textures.back();

    const char *labels[] = {"Top band", "Left", "Right", "Top, icon", "Bottom band"};
    const int pictures[] = {5, 1, 3, 0, 3};
    const int extents[] = {34, 0, 0, 0, 34};   // side labels: the picture column is cut from the whole width
    for (int i = 0; i < 5; ++i) {
        auto *b = button(labels[i], i, i);
        // Button i takes the first pictures[i] of the five coloured discs, never the icon texture.
        for (int k = 0; k < pictures[i]; ++k)
            b->images.append(textures[size_t(k)]);
        b->labelExtent = extents[i];
        if (i == 3)
            b->icon = icon;
        // The "Left" button starts selected, so the goldens show the selected colour.
        if (i == 1)
            b->selected = true;
        const std::string name = "layout" + std::to_string(i);
        // Buttons are 146 wide at a 156 step, which leaves 10 between them and ends at x = 780.
        layout->add(name.c_str(), b, {10 + i * 156, 46, 146, 120}, 0, 0);
    }

    for (int i = 0; i < 7; ++i) {
        // The seventh grid button gets an overlong label so elision shows in the goldens.
        auto *b = button(i == 6 ? "A label far too long for its small button" : "Grid", 0, 10 + i);
        b->images.append(textures[size_t(i % 5)]);
        b->labelExtent = 22;
        const std::string name = "grid" + std::to_string(i);
        layout->add(name.c_str(), b, {0, 0, 120, 90}, 0, 2);
    }
    // The rectangles given to the grid buttons are replaced here; group 2 is laid out in the given
    // rectangle with spacing 30, anchors 0 and an automatic row length.
    layout->arrangeGroup(2, {10, 180, 780, 340}, 30, 0, 0);

    auto *progress = new ggProgressBar(0, 0, 10, 10);
    progress->percent = 35;
    progress->text = "35 %";
    // Anchors 1 | 2 | 8 stretch the bar across the width and pin it to the bottom.
    layout->add("progress", progress, {10, 540, 780, 40}, 1 | 2 | 8, 0);

    EXPECT_TRUE(golden::matches(view->grab(), "demo_panel_800x600", 0xd9c20d739924b44bull));

    view->setFixedSize(1024, 480);
    // The resize reaches resizeHook only once the event loop runs, so processing events must come
    // before checking the layout size.
    QCoreApplication::processEvents();
    ASSERT_EQ(layout->width, 1024);
    ASSERT_EQ(layout->height, 480);
    EXPECT_TRUE(golden::matches(view->grab(), "demo_panel_1024x480", 0xebc07930ec5dc19eull));

    // Pointer over the third button (hover colour), click on the fifth.
    auto centre = [&](const char *name) {
        const ggWidget *w = layout->widget(name);
        return QPoint(w->x + w->w / 2, w->y + w->h / 2);
    };
    send(view.get(), QEvent::MouseMove, centre("layout2"), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(static_cast<ggComplex *>(layout->widget("layout2"))->hover);
    // One press and release at the centre of the fifth button must produce exactly one click, with
    // id 4.
    send(view.get(), QEvent::MouseButtonPress, centre("layout4"), Qt::LeftButton, Qt::LeftButton);
    send(view.get(), QEvent::MouseButtonRelease, centre("layout4"), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks.ids, std::vector<int>{4});
    // The pointer is moved back over the third button so the last golden shows its hover colour.
    send(view.get(), QEvent::MouseMove, centre("layout2"), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(golden::matches(view->grab(), "demo_panel_hover", 0xa1f9bbfa2fa35198ull));
    // The hooks capture layout, textures and anyWidget by reference, and view was declared first,
    // so at scope end it would outlive layout; resetting it here destroys the view while they
    // still exist.
    view.reset();
}
