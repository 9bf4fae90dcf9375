// dumpAdapter3DOnvram: the 3DO's NVRAM image, the machine's 32 KiB of saved
// games.  The whole image file is the data, read and written in place
// through the base operations (the factory opens it for reading and
// writing; a file reached through a symbolic link for reading only, and the
// host writes a file of its own in the link's place); there is no sector or
// file view.  It refuses no image whatever
// its size or content: refusing one would lose the player's saves when the
// machine writes its NVRAM back at power-off.
#pragma once

#include "dumpadapter.h"

class dumpAdapter3DOnvram : public dumpAdapter
{
public:
    explicit dumpAdapter3DOnvram(AFileProto *file);
};
