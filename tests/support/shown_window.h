// Shows a top-level window and waits until it is in the state a window
// test relies on. On a loaded machine the X server answers late: the
// deadline is only a failure limit, each wait returns as soon as the state
// holds.
//
//   showExposed(widget)   mapped and exposed (its first paint done)
//   showActive(widget)    exposed, active and with its focus widget's
//                         focus-in delivered
//   showGL(view)          exposed, and the GL buffers of the window's size
//
// Programs that use it link Qt5::Widgets and run under
// tests/support/with-xvfb.
#pragma once

#include <QWidget>
#include <QtWidgets/qtestsupport_widgets.h>

namespace shownWindow {

constexpr int deadlineMs = 60000;

} // namespace shownWindow

inline bool showExposed(QWidget *widget)
{
    widget->show();
    return QTest::qWaitForWindowExposed(widget, shownWindow::deadlineMs);
}

// The focus and window shortcuts follow activation: an item view that gets
// the focus with no current item makes its first item current, and a window
// shortcut reaches only the active window.
inline bool showActive(QWidget *widget)
{
    widget->show();
    return QTest::qWaitForWindowActive(widget, shownWindow::deadlineMs);
}

// Mesa's software GL takes the size of a window's buffers when a context is
// first made current on it, and again only after a buffer swap. A QGLWidget
// is first made current by its pending resize event, which show() sends
// before it resizes the X window: until its first swap the widget draws
// into buffers of the window's old size (640 x 480 unless resized before
// the context was made). One swap once the window is exposed at its size
// gives the buffers that size for every later frame.
template <typename GLWidget>
bool showGL(GLWidget *view)
{
    if (!showExposed(view))
        return false;
    view->makeCurrent();
    view->swapBuffers();
    return true;
}
