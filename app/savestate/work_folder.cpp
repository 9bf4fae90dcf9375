#include "work_folder.h"

bool workFolderWritable() { return true; }
