// dsp_precomp: the library's precompile command for one 3DO disc image from
// the command line. Writes the ".dasm" and ".deco" files of the disc's DSP
// programs and the four sources a build with -DMARLITH_DSP_GENERATED=<folder>
// compiles into the folder given (which must exist).
#include <cstdio>

#include <QDir>

#include "afile.h"
#include "dumpadapter_3do_cd.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dsp_precomp <3DO disc image> <output folder>\n");
        return 2;
    }
    if (!QDir(QString::fromLocal8Bit(argv[2])).exists()) {
        std::fprintf(stderr, "dsp_precomp: %s is not a folder\n", argv[2]);
        return 1;
    }
    AFile *f = new AFile(AString(argv[1]));
    if (!f->open(AFileProto::Read)) {
        std::fprintf(stderr, "dsp_precomp: cannot open %s\n", argv[1]);
        delete f;
        return 1;
    }
    dumpAdapter3DOcd disc(f, 0);
    if (!disc.isOpen()) {
        std::fprintf(stderr, "dsp_precomp: %s is no 3DO disc image\n", argv[1]);
        return 1;
    }
    disc.makeOptimazers(AString(argv[2]));
    return 0;
}
