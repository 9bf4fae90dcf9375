// The base of one emulated machine and the descriptor records that tell the
// shell about a machine (media slots, controllers, options).
#pragma once

#include <cstdint>

#include "device.h"

// One media slot of a machine.
struct MediaSlotInfo
{
    enum Kind : int { Disc = 0, Rom = 1, Nvram = 2 };
    enum Flag : int { Optional = 1, GameMedium = 2 };

    int kind = 0;
    int flags = 0;
    AString name;                    // "CD-ROM", "BIOS", "CARTRIDGE", ...
    ATArray<AString> extensions;     // without dot; empty for none
};

// One element of a controller; its position is its key in feInputData.
struct ControlInfo
{
    enum Kind : int { Button = 0, Axis = 1, Pointer = 2, Motion = 3, Setting = 4 };

    int kind = 0;
    AString id;
    AString title;                   // translated
};

// One controller type; its position is the type number in feInputData.
struct ControllerInfo
{
    AString id;
    AString title;                   // translated
    int size = 0;                    // share of PlatformInfo::controllerBudget
    ATArray<ControlInfo> elements;   // the controls, in the order of the input keys
};

// One machine option; its position is the index given to Platform::setOption.
struct OptionInfo
{
    enum Page : int { Video = 1, Audio = 2, Others = 3 };
    enum Kind : int { CheckBox = 1, List = 2 };
    enum Flag : int { AffectMask = 0xFFFF, Recorded = 0x10000, ForcedOff = 0x20000 };

    int page = 0;
    int kind = 0;
    int enableMask = 0;              // affect bits that enable the widget
    int disableMask = 0;             // affect bits that disable it
    AString name;                    // configuration key
    ATArray<AString> titles;         // caption, then the list's choices; translated
    // The affect bits raised (bits 0-15) | Recorded | ForcedOff.
    int flags = 0;
    // The affect value of each choice (a check box: first off, last on);
    // empty when the option raises nothing.
    ATArray<int> affectValues;
};

// A machine's descriptor for the shell.
struct PlatformInfo
{
    ATArray<MediaSlotInfo> media;
    int controllerBudget = 0;        // the controller capacity, in ControllerInfo::size units
    ATArray<ControllerInfo> controllers;
    ATArray<OptionInfo> options;
};

// The root device of one machine.
class Platform : public Device
{
public:
    // A root device with the block "TickCounter".
    explicit Platform(const AString &name);
    ~Platform() override;

    // Stored in recordings; the base gives version().
    virtual uint16_t formatVersion();
    virtual void setOption(int index, int value);
    // Emulates one video frame and presents it through gFrontend.
    virtual void runFrame();
    virtual AString statusText();
    // Presents the current picture again; rebuild: from the restored state first.
    virtual void redraw(bool rebuild);
    virtual ATHash<AString, AVariant> properties();

    // Clock ticks executed; wraps at 32 bits.
    uint32_t tickCounter;
};

// The descriptors of the machines.
PlatformInfo platformInfo3DO();
PlatformInfo platformInfoColecoVision();
PlatformInfo platformInfoSMS();
PlatformInfo platformInfoJaguar();
