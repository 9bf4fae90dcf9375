// The six ARB multitexture entry points, fetched once a GL context exists
// (QFrontend::checkGLCapabilities). Null when the driver lacks the feature;
// callers test QFrontend::multiTexSupported before using them.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

extern PFNGLACTIVETEXTUREARBPROC qfActiveTextureARB;
extern PFNGLCLIENTACTIVETEXTUREARBPROC qfClientActiveTextureARB;
extern PFNGLMULTITEXCOORD1FARBPROC qfMultiTexCoord1fARB;
extern PFNGLMULTITEXCOORD1FVARBPROC qfMultiTexCoord1fvARB;
extern PFNGLMULTITEXCOORD2FARBPROC qfMultiTexCoord2fARB;
extern PFNGLMULTITEXCOORD2FVARBPROC qfMultiTexCoord2fvARB;
