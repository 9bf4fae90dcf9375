// libFuzzer target: the chunk walk, name and data reads and loadDev of every
// "DEV " over a damaged state file held in memory.  A crash, a sanitizer
// report or a hang is a bug.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "savestation.h"
#include "state_file.h"

namespace {

void walk(saveStation &s, const saveChunkEntry &e, int depth)
{
    s.readChunkName(e);
    s.readChunkData(e);
    if (depth > 8)
        return;
    const ATArray<saveChunkEntry> children = s.readChildren(e);
    for (const saveChunkEntry &c : children) {
        if (c.head.tag == kTagDev) {
            saveDevState node;
            s.loadDev(c, node);
            saveStation::stateCrc(node);
        }
        walk(s, c, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // Refusals are logged; a line per input would only slow the search.
    static const QtMessageHandler quiet =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    (void)quiet;
    // The head is given, so the mutations reach the chunks.
    const AData head = stateFileHead("FakeBox");
    std::vector<uint8_t> bytes(head.constData(), head.constData() + head.length());
    bytes.insert(bytes.end(), data, data + size);
    auto *file = new stateMemoryFile(bytes);
    saveStation station(file, "FakeBox");
    for (int i = 0; i < station.count(); ++i) {
        walk(station, station.states.at(i), 0);
        saveDevState node;
        station.upload_state(i, node);
        station.patch_state(i, node);
    }
    return 0;
}
