/*
 * Passes the NVRAM image through the base adapter unchanged, adding no view.
 */
#include "dumpadapter_3do_nvram.h"

dumpAdapter3DOnvram::dumpAdapter3DOnvram(AFileProto *file) : dumpAdapter(file) {}
