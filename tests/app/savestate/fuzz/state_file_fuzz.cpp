// libFuzzer target: a station over a damaged state file held in memory:
// open, list, every accessor, canLoad and Load of every state (and of the
// last) into a small fake machine.  A crash, a sanitizer report, a hang, a
// refused Load that changed the machine's bytes, or any change to the bytes
// of a file that was not empty (reading never writes) is a bug.
//
// The first byte picks the form: even, the input follows a valid head (the
// mutations reach the chunks); odd, the input is the whole file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../savestate_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    std::vector<uint8_t> bytes;
    if (!(data[0] & 1)) {
        const AData head = stateFileHead("FakeBox");
        bytes.assign(head.constData(), head.constData() + head.length());
    }
    bytes.insert(bytes.end(), data + 1, data + size);

    // Without a message handler every refusal would print a line.
    LogCatcher quiet;
    FakeBox box(64);
    auto *file = new stateMemoryFile(bytes);
    saveStation station(file, "FakeBox");
    const int n = station.count();
    for (int i = -1; i <= n; ++i) {
        station.stateTime(i);
        station.stateImage(i);
        station.signatures(i);
        station.storedCrc(i);
        station.canLoad(i);
        const auto before = box.snapshot();
        if (!station.Load(&box, i) && box.snapshot() != before)
            std::abort();
        box.step(i + 2, 3);
        quiet.lines.clear();
    }
    // (An empty file gets its head: nothing was in it.)
    if ((!bytes.empty() && file->data != bytes) || !file->copies.empty())
        std::abort();
    return 0;
}
