// Keeps Mesa's DRI driver loaded for the rest of the process.
//
// Mesa unloads its driver (llvmpipe's swrast_dri.so under with-xvfb) when
// the last display connection closes. What the driver still holds then lies
// in unmapped code and LeakSanitizer reports it as a leak of an unknown
// module, which no suppression can name. Call keepGLDriverLoaded() once a GL
// context is current; the driver then stays mapped and nothing is reported.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

inline void keepGLDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) -> int {
            const char *name = info->dlpi_name;
            const size_t n = name ? std::strlen(name) : 0;
            if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
