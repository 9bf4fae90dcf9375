// AString: code-page and wide text, lower-casing.

#include "astring.h"

#include "acharcode.h"

#include "astring_casemap.h"

namespace {

// The fixed code page of names stored in disc images: ISO 8859-1 but for
// twenty positions.
struct CodePage
{
    uint16_t cp[256];
    CodePage()
    {
        for (int i = 0; i < 256; ++i)
            cp[i] = static_cast<uint16_t>(i);
        static const uint16_t diff[][2] = {
            {0x80, 0x00A0}, {0x81, 0x00A8}, {0x82, 0x00B4}, {0x83, 0x00B8}, {0x84, 0x00D7},
            {0x85, 0x00F7}, {0xA0, 0x0161}, {0xA4, 0x00FD}, {0xA8, 0x00A4}, {0xB4, 0x00DD},
            {0xB8, 0x0160}, {0xD0, 0x00F0}, {0xD7, 0x0152}, {0xDD, 0x0178}, {0xDE, 0x00FE},
            {0xF0, 0x00D0}, {0xF7, 0x0153}, {0xFD, 0x00FF}, {0xFE, 0x00DE}, {0xFF, 0x20AC},
        };
        for (const auto &e : diff)
            cp[e[0]] = e[1];
    }
};

const CodePage &codePage()
{
    static const CodePage table;
    return table;
}

// The map is made on first use, so that lower-casing from another unit's
// start-up code finds it complete; the reference below makes it before main
// in any case.
struct CaseTable
{
    ATHash<unsigned int, unsigned int> map;
    CaseTable()
    {
        for (int32_t i = 0; i < caseMapPairCount; ++i)
            map.insert(caseMapPairs[i][0], caseMapPairs[i][1]);
    }
};

const ATHash<unsigned int, unsigned int> &caseTable()
{
    static const CaseTable table;
    return table.map;
}

} // namespace

const ATHash<unsigned int, unsigned int> &caseMap = caseTable();

void buildCaseTable()
{
    caseTable();
}

AString AString::fromCodePage(const unsigned char *text)
{
    AString s;
    if (!text)
        return s;
    const CodePage &page = codePage();
    for (; *text; ++text) {
        appendUtf8Unit(s, page.cp[*text]);
    }
    return s;
}

AString AString::toLower() const
{
    AString r;
    const ATHash<unsigned int, unsigned int> &map = caseTable();
    const int32_t len = d->len;
    for (int32_t p = 0; p < len;) {
        uint32_t c = 0;
        // Malformed bytes decode to U+FFFD one byte at a time; overlong forms,
        // surrogates and values past U+10FFFF keep their plain value.
        p += decodeUtf8At(p, &c);
        const int32_t i = map.indexOf(c);
        if (i >= 0)
            c = map.valueAt(i);
        r.appendCodePoint(static_cast<int32_t>(c));
    }
    return r;
}
