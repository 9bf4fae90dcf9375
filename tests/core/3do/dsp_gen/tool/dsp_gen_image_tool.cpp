// Packs the assembled test programs into DSP program files on an Opera image
// (with one damaged file among them), opens it with the 3DO disc adapter and
// runs the optimiser into the folder given: the four sources the generated
// natives test compiles.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "afile.h"
#include "dsp_gen_programs.h"
#include "dumpadapter_3do_cd.h"

namespace {

std::vector<std::string> logLines;

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    logLines.push_back(text.toStdString());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dsp_gen_image_tool <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<dspfile::DiscFile> files;
    for (const dspfile::Program &p : dspgen::programs())
        files.push_back({p.name, dspfile::build(p)});
    std::string broken = files.front().data;
    broken.replace(0, 4, "MROF");
    files.push_back({"damaged.dsp", broken});
    const std::string image = dspfile::discWith(files);
    const std::string path = dir + "/programs.iso";
    std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));

    AFile *f = new AFile(AString(path.c_str()));
    if (!f->open(AFileProto::Read)) {
        std::fprintf(stderr, "dsp_gen_image_tool: cannot open %s\n", path.c_str());
        delete f;
        return 1;
    }
    dumpAdapter3DOcd disc(f, 0);
    qInstallMessageHandler(collect);
    disc.makeOptimazers(AString(dir.c_str()));
    std::remove(path.c_str());
    // Only the damaged file may be refused.
    const std::vector<std::string> expected = {dir + "/damaged.dsp dasm fail 1",
                                               "Dasm fail on  damaged.dsp"};
    if (logLines != expected) {
        for (const std::string &l : logLines)
            std::fprintf(stderr, "dsp_gen_image_tool: %s\n", l.c_str());
        return 1;
    }
    return 0;
}
