// The debugger action's slot: the window opens no debugger from the tool
// bar, so it does nothing.
#include "mainwindow.h"

void MainWindow::slot_DebugShow() {}
