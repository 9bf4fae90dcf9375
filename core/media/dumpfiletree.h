// The file view of a dump as a tree, host-safe names, and export of a
// dump's files into a host folder.
//
// dumpFileTree turns the entries an adapter lists into an AXObject tree
// ("root", "dir", "file" nodes; "name" first, then the descriptor's other
// keys as text) that the library shows and caches beside the image as
// ".fstree".  It reads directories only, never a file's data.
//
// A dump's names and listings are outside input.  safeFileName escapes every
// byte but letters, digits, space, '_', '-' and '.' as "!" and four
// hexadecimal characters (the byte as a signed number: "!002F", "!-030"),
// escapes the first character of a reserved device name (CON, NUL, COM1, ...)
// and the first dot of a name made only of dots, so a name never leaves its
// folder.  The export writes nothing outside the folder it is given: it never
// writes through or into a symbolic link, checks each host path it makes,
// and stops at 64 directory levels or 100,000 entries (a damaged dump may list
// a directory inside itself); the tree leaves deeper branches out.
#pragma once

#include "afile.h"
#include "astring.h"
#include "atarray.h"
#include "avariant.h"
#include "axobject.h"
#include "dumpadapter.h"

// Limits of a walk through a dump's directories.
constexpr int dumpTreeMaxDepth = 64;
constexpr int dumpTreeMaxEntries = 100000;

// The tree of the entry at path (the empty path: the whole dump).  A path
// that names nothing gives a bare "root".
AXObject dumpFileTree(dumpAdapter *adapter, const dumpPath &path);

// The host-safe form of one name; "" stays "".
AString safeFileName(const AString &name);
// The parts in safe form joined by "/", an empty part written "!0000".
AString safeFilePath(const ATArray<AString> &parts);
// The parts of such a text, escapes undone (U+FFFD for a byte of 0x80 or
// more, nothing for "!0000"); empty segments dropped.
ATArray<AString> splitSafeFilePath(const AString &text);

// Where an export stopped on the host: the file or folder it could not make
// or write, or the folder whose file system could not be synced, the
// system's error number (ELOOP for a symbolic link in the way) and what was
// done there (fileErrorText words it): a file written, a folder made, or
// the chosen folder used.  An empty file and 0 when the dump itself stopped
// it (an entry that cannot be read, the walk's limits).
struct dumpExportFault
{
    AString file;
    int error = 0;
    FileUse use = FileUse::Write;
};

// Copies the entry at path into hostFolder (an existing folder): a file as
// hostFolder/<safe name>, a directory's contents straight into hostFolder
// with its subdirectories as subfolders.  Stops at the first failure (files
// already written stay; fault, may be null, says where and why); true when
// everything was written and has reached the disk.  Files are synced in
// few syncs of their file system, not one by one: one at a free name takes
// it at once and is synced at the end; one that replaces something takes
// the name only after a sync (with up to 63 others), so that a crash leaves
// the old file or the whole new one.  A failed sync fails the export and
// names the chosen folder.
bool exportDumpTree(dumpAdapter *adapter, const AString &hostFolder, const dumpPath &path,
                    dumpExportFault *fault = nullptr);
// Copies the file a descriptor describes to hostFile, written beside it and
// renamed into place (ASaveFile): a regular file or a symbolic link there is
// replaced (the link itself, never what it names); a folder, a named pipe,
// a socket or a device there is refused (EISDIR, ENXIO).  True when all its
// bytes were written; else nothing changed at hostFile and error (may be
// null) is the system's error number of the failed step, 0 when the dump's
// file could not be read.
bool exportDumpFile(dumpAdapter *adapter, const AString &hostFile, const AVariant &descriptor,
                    int *error = nullptr);
