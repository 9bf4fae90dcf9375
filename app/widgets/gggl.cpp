/*
 * Keeps the table in use; ggSetGL reports realApi as null, so passing its result back restores the
 * previous table.
 */
#include "gggl.h"

namespace {

ggGLApi realApi;
ggGLApi *current = &realApi;

} // namespace

ggGLApi *ggGL()
{
    return current;
}

ggGLApi *ggSetGL(ggGLApi *api)
{
    ggGLApi *old = current;
    current = api ? api : &realApi;
    return old == &realApi ? nullptr : old;
}
