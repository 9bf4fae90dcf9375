// The Game Boy machine as a name only: a Platform called "GameBoy" with no
// devices, no media and no blocks besides "TickCounter". Its frame, option,
// status and redraw operations are the empty ones of Platform, so a shell
// that runs it sees a machine that does nothing.
#pragma once

#include "platform.h"

class platformGB : public Platform
{
public:
    platformGB();
    ~platformGB() override;
};
