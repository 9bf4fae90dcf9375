#ifndef APATH_H
#define APATH_H

// Text operations on file paths (UTF-8).  Both '/' and '\' separate
// components everywhere; the operations work on bytes, which is safe since
// neither separator occurs inside a multi-byte character.

#include "astring.h"
#include "atarray.h"

// The text after the last separator; the whole text when there is none.
AString fileName(const AString &path);
// fileName cut before its first '.'; empty when the name starts with '.'.
AString shortBaseName(const AString &path);
// fileName cut before its last '.'; empty when its only '.' is the first byte.
AString baseName(const AString &path);
// The text before the last separator; empty when there is none.
AString dirName(const AString &path);
// The text after the last '.' of the file name; empty when it has none.
AString fileExtension(const AString &path);
// Components between separators (empty ones included, a trailing empty one
// left out); zero bytes are skipped.
ATArray<AString> splitPath(const AString &path);

// Normalised path: "." and empty components dropped, "x/.." folded.
struct APath
{
    AString path;
    char separator = '/';

    // Sets path to the normalised form of p, joined with p's first
    // separator (or this object's when p has none).  The first component
    // is kept as it is (empty for a rooted path, a drive, "." or "..").
    void cleanPath(const AString &p);
};

// The normalised form of path as APath::cleanPath gives it ('/' when the
// path has no separator of its own).
AString cleanPath(const AString &path);

#endif // APATH_H
