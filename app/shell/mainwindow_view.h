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

class QImage;

extern QDateTime (*screenshotClock)();

// Per row a tab, then for every pixel "0x" + (255 - (r + g + b) / 3) in
// lower-case hex without leading zeros and ",", then a line feed.
QString imageToHexText(const char *path);

// The screenshot's file name as the dialog gave it, with the extension of
// the chosen filter ("*.png" gives ".png"; none found: ".jpg") added when it
// has no extension Qt can write.
QString withImageSuffix(const QString &name, const QString &filter);

// Writes the picture to name in the format its extension names, as a whole
// (ASaveFile: a new file beside it, synced, renamed over it; a link at the
// name is replaced, never written through); empty on success, else why it
// failed: no picture yet, the working folder not this copy's to write (for a
// name inside workDir; the folder's refusal), or the system's reason in the
// user's words (fileErrorText).
QString writeScreenshot(const QImage &image, const QString &name, const QString &workDir);
