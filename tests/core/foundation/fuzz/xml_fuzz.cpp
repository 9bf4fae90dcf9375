// libFuzzer target: the object tree's XML reader over arbitrary text, and the
// writer over whatever it read.  A crash, a sanitizer report or a hang is a
// bug; so is a saved tree that does not load, or that changes when it is
// saved and loaded once more (names a file cannot carry are left out by the
// first save).
//
// Seeds: tests/core/foundation/fuzz/xml_seeds/ (deep nesting, unclosed tags,
// escapes, byte soup), for example
//   fuzz_xml -max_total_time=300 -max_len=65536 corpus tests/core/foundation/fuzz/xml_seeds

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "axobject.h"

namespace {

std::string describe(const AXObject *n)
{
    std::string s = std::string(n->name.constData()) + "{";
    for (int32_t i = 0; i < n->attributeOrder.length(); ++i) {
        const AString v = const_cast<AXObject *>(n)->attribute(n->attributeOrder.at(i)).toString();
        s += std::string(n->attributeOrder.at(i).constData()) + "=" +
             std::string(v.constData(), static_cast<size_t>(v.length())) + ";";
    }
    if (n->children.isEmpty()) {
        const AString v = n->value.toString();
        s += "v=" + std::string(v.constData(), static_cast<size_t>(v.length()));
    }
    for (int32_t i = 0; i < n->children.length(); ++i)
        s += describe(n->children.at(i));
    return s + "}";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    AXObject tree;
    if (!tree.parseXml(AString(text.c_str())))
        return 0;
    static const std::string path = "/tmp/fuzz_xml_" + std::to_string(getpid()) + ".xml";
    if (!tree.save(AString(path.c_str())))
        return 0;
    AXObject once, twice;
    if (!once.load(AString(path.c_str())) || !once.save(AString(path.c_str())) ||
        !twice.load(AString(path.c_str())) || describe(&once) != describe(&twice))
        std::abort();
    return 0;
}
