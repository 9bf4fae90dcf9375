// Runs the view in a process of its own, for the tests whose OpenAL set-up
// (driver, configuration) must differ from the test program's.
//
//   frontend_probe construct      builds and shows a view, prints "shown"
//   frontend_probe wave SWAP N    plays N frames of the test machine's
//                                 1 kHz tone on its first channel, with the
//                                 "swap-chennels" setting SWAP (0 or 1)
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "athread.h"
#include "audio_output.h"
#include "qfrontend.h"
#include "test_machine.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "construct") == 0) {
        QFrontend view(QStringLiteral("."));
        view.show();
        std::puts("shown");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "wave") == 0) {
        QFrontend view(QStringLiteral("."));
        gFrontend = &view;
        audioSetChannelSwap(std::atoi(argv[2]) != 0);
        {
            TestMachine machine;
            machine.tone[0].amplitude = 8000;
            view.setPlatform(&machine);
            for (int frames = std::atoi(argv[3]); frames > 0;) {
                if (audioHasFreeBuffer()) {
                    machine.runFrame();
                    --frames;
                } else {
                    sleepMicros(1000);
                }
            }
            sleepMicros(300000);   // let the queue play out
        }
        view.releasePlatform();
        return 0;
    }
    std::fprintf(stderr, "usage: frontend_probe construct | wave SWAP FRAMES\n");
    return 2;
}
