// The window's command slots whose work arrives with the power, state,
// media, view, developer, recording and library commands; until then each
// one does nothing.
#include "mainwindow.h"

void MainWindow::slot_Save() {}
void MainWindow::slot_QuickSave() {}
void MainWindow::slot_Load() {}
void MainWindow::slot_LoadState(int) {}
void MainWindow::slot_playVideo(QString) {}
void MainWindow::slot_DebugShow() {}
void MainWindow::slot_About() {}
void MainWindow::slot_Service() {}
void MainWindow::slot_Power() {}
void MainWindow::slot_PowerOff() {}
void MainWindow::slot_Pause() {}
void MainWindow::slot_Eject() {}
void MainWindow::slot_Reset() {}
void MainWindow::slot_DataLoad() {}
void MainWindow::slot_DataChangeStorage() {}
void MainWindow::slot_DebugBP(int, uint, int) {}
void MainWindow::slot_TraceStep() {}
void MainWindow::make_task(TaskBase *) {}
void MainWindow::tasks_empty() {}
void MainWindow::slot_Record() {}
void MainWindow::slot_openRecord() {}
void MainWindow::slot_Annotation() {}
void MainWindow::slot_TestMode() {}
void MainWindow::slot_support() {}
void MainWindow::slot_velkorin() {}
void MainWindow::slot_dusvandel() {}
void MainWindow::slot_ombrathis() {}
void MainWindow::slot_convertation() {}
