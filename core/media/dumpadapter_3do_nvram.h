// dumpAdapter3DOnvram: the 3DO's NVRAM image, the machine's 32 KiB of saved
// games.  The whole image file is the data, unchanged, through the base
// operations; there is no sector or file view.  The factory opens a
// regular file for reading and writing, one reached through a symbolic link
// for reading only.  The machine reads its NVRAM through the adapter at
// power-on; the write-back at power-off is the host's: it writes the bytes,
// and whatever the image holds beyond them, into a new file beside the image
// and renames it over the image's name (a link there is replaced, its target
// never written), so the old image stays whole until the new one is.  Only a
// regular file opened for writing is written in place through the adapter:
// where no file can be made beside it, or where the disk has no room for one
// and the image already holds the bytes.  It refuses no image whatever its
// size or content: refusing one would lose the player's saves when the
// machine writes its NVRAM back at power-off.
#pragma once

#include "dumpadapter.h"

class dumpAdapter3DOnvram : public dumpAdapter
{
public:
    explicit dumpAdapter3DOnvram(AFileProto *file);
};
