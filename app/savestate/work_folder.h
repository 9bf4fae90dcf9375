// The working folder belongs to one running copy of the program at a time.
// The first copy takes a lock beside its configuration; a copy started on a
// folder another one holds runs without writing there: no configuration,
// state stacks, NVRAM or recordings. Every writer of those files asks
// `workFolderWritable` first.
#pragma once

#include <QString>

// False while another running copy holds the working folder.
bool workFolderWritable();
