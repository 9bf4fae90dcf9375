// The view, statistics, sound and settings commands of the main window and
// its developer tools (mainwindow_view.cpp): what they need beyond the
// window's own members.
//
// screenshotClock is the time source of the quick screenshot's file name
// (null: the system clock, UTC); tests point it at a fixed instant.
// imageToHexText turns a picture into source text of inverted grey values;
// a picture that does not load gives an empty text. GUI thread only.
#pragma once

#include <QDateTime>
#include <QString>

extern QDateTime (*screenshotClock)();

// Per row a tab, then for every pixel "0x" + (255 - (r + g + b) / 3) in
// lower-case hex without leading zeros and ",", then a line feed.
QString imageToHexText(const char *path);
