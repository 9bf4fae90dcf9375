// libFuzzer target: an annotation record (".anno" text) as any copy of the
// library may hold it, loaded into the editor and accepted.  Loading must
// never crash or hang on any attribute, banner or annotation value, and an
// accepted run must leave a complete "legend".
#include "annotator.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QApplication *app;
AXObject *settings;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    settings = new AXObject(AString("annotator"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    AXObject record;
    if (!record.parseXml(AString(reinterpret_cast<const char *>(data), int(size))))
        return 0;
    Annotator editor(nullptr, settings);
    editor.load(record);
    editor.slotAccept(); // writes back as an accepted run does
    const AXObject::ChildList legends = editor.record.childrenNamed(AString("legend"));
    if (legends.isEmpty() || legends.at(0)->attributes.indexOf(AString("players")) < 0)
        abort();
    const long long players =
        legends.at(0)->attributes.valueAt(legends.at(0)->attributes.indexOf(AString("players")))
            .toInt();
    if (players < 1 || players > 8)
        abort();
    return 0;
}
