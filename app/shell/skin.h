// The skin: six colours from "style.ini" and the icon set built from them.
//
// main calls loadSkin once with the skin folder before the main window
// exists; from then on the icons and the two colour objects below are fixed
// process-wide globals that the tool bars, menus, library and settings use.
// The tool glyphs are monochrome resource pictures: black parts take the
// tint colour, white parts become transparent, grey parts half-transparent.
//
// A missing "style.ini" or key gives the default colour; a value that is not
// a hexadecimal number (a leading "#" included) gives black; a missing
// picture gives an empty icon. GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <cstdint>

// Fills every global of the skin from folder + "/style.ini" and the resources.
void loadSkin(const QString &folder);

// The picture at path with every pixel replaced by rgb (low 24 bits) at
// alpha 255 - (r + g + b) / 3 of the picture's pixel.
QIcon makeTintedIcon(const char *path, uint32_t rgb);
// 30 x 30, transparent, a filled circle of 20 x 20 pixels at (5, 5).
QIcon makeCircleIcon(uint32_t rgb);
// 30 x 30, transparent, a filled triangle pointing up or down.
QIcon makeTriangleIcon(uint32_t rgb, bool up);

// Registers the program's pictures (":/res/...") once.
void initShellResources();

extern QColor skinColorError;
extern QColor skinColorDuplicate;

extern QIcon iconDotRed, iconDotYellow, iconDotGreen, iconSquareBlue, iconArrowUpGreen,
    iconArrowDownOrange;

extern QIcon iconRecord, iconRecordPlay, iconPower, iconPowerHelp, iconPause, iconPlay, iconEject,
    iconReset, iconHelpHighlight, iconHelp, iconAudio, iconCartridge, iconDisc, iconDiscAbsent,
    iconCartridgeAbsent, iconConfig, iconFolder, iconExit, iconExtraProf, iconFile,
    iconFullscreen, iconInput, iconLoad, iconMute, iconNvram, iconNvramAbsent,
    iconProblemWarning, iconProblemError, iconQuickScreen, iconProf, iconRom, iconRomAbsent,
    iconSave, iconSaveHighlight, iconSaves, iconScreenshot, iconSearch, iconState, iconVideo,
    iconZoomIn, iconZoomOut, iconDebug, iconStep, iconBuket, iconRemsep, iconRizVer, iconRizHor;
