// Writes the seed images of fuzz_opera into the first folder given: discs cooked
// and raw with a small tree, signatures and a banner, and ROM images of the
// three kinds, one with its header behind a megabyte boundary's worth of
// padding left out (the fuzzer's inputs stay small).

#include <cstdio>
#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "opera_image.h"

namespace {
void write(const std::string &path, const std::string &bytes)
{
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::string disc()
{
    operatest::OperaImage img;
    img.maxEntriesPerBlock = 2;
    img.signatures = true;
    const int sys = img.addDir(0, "System");
    const int audio = img.addDir(sys, "Audio");
    img.addFile(audio, "dsp.bin", std::string(3000, 'd'));
    img.addFile(0, "three", "avatars", 3);
    img.addFile(0, std::string(32, 'N'), "x");
    img.addFile(0, "BannerScreen", operatest::bannerBytes(4, 3, std::vector<uint16_t>(12, 0x7C1F)));
    return img.build();
}

std::string rom(const char *id, uint32_t blockSize, size_t lead)
{
    operatest::OperaImage img(blockSize);
    img.identifier = id;
    img.fileAvatarBias = uint32_t(lead / blockSize);
    const int d = img.addDir(0, "dir");
    img.addFile(d, "inner", "inside");
    img.addFile(0, "kernel", std::string(1500, 'k'));
    return std::string(lead, '\0') + img.build();
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0755);
    // A second folder, emptied, takes what a fuzzing run finds.
    if (argc > 2) {
        ::mkdir(argv[2], 0755);
        if (DIR *d = ::opendir(argv[2])) {
            while (const dirent *e = ::readdir(d))
                if (e->d_name[0] != '.')
                    ::unlink((std::string(argv[2]) + "/" + e->d_name).c_str());
            ::closedir(d);
        }
    }
    const std::string d = disc();
    write(dir + "/disc_cooked.iso", d);
    write(dir + "/disc_raw.bin", operatest::rawImage(d, 2352, std::string(16, 'p')));
    write(dir + "/rom_bios.rom", rom("rom", 2048, 0));
    write(dir + "/rom_font.rom", rom("rom2", 512, 1024));
    write(dir + "/rom_fmv.rom", rom("FMVROM", 1024, 4096));
    return 0;
}
