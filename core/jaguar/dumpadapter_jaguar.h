// The library's view of Jaguar software: cartridge images, "JAGR"
// executables and COFF executables for the 68000.
//
// dumpAdapterJaguarROM recognises the image once, when it is made:
//  - a cartridge: the two marks every cartridge header holds at 0x400, the
//    ROM configuration long 0x04040404 and an even entry long inside the
//    68000's cartridge window (0x800000-0xDFFFFF); the flags long at 0x408
//    and what follows differ between headers and are not looked at.  The
//    same 512 bytes further on, behind a copier header, which the adapter
//    then hides;
//  - "JAGR" at 0x1C (a file of its header alone included: it loads nothing);
//  - COFF (big-endian magic 0x0150) with 1 to 203 section headers inside
//    the first 8 KB, loaded sections with data, all of it inside the file.
// Anything else is refused (and an image whose length does not fit 32 bits;
// longer ones than the 16 MB cartridge area are accepted, the machine loads
// their first 16 MB): its file is closed, isOpen() answers false, size 0,
// and a read fails (-1) as on any closed image.  A read answers the count
// asked for within the image, or less when the file itself delivers less.
// With offerConversion set, a refused image is offered for conversion into
// a ".j64" cartridge file (our 8 KB header block, then the image) through
// gDumpSaveNameHook: an empty, unreadable or oversized image is refused
// before asking, the source is never the target, and the copy goes through
// a temporary file renamed to the target when whole (ASaveFile: a link at
// the name is replaced, never written through).  Nothing here shows a
// message: refusal() says why an image was refused, conversionFailure() why
// a conversion wrote nothing (for a failed write, the file and the reason in
// the user's words).
#pragma once

#include <cstdint>

#include "dumpadapter.h"

namespace jaguarImage {
constexpr int64_t kCartridgeArea = 16777216;  // bytes the machine loads
constexpr int32_t kCopierHeader = 512;
constexpr int32_t kHeaderBlock = 8192;        // the header block written by the conversion
constexpr uint32_t kConfigAt = 0x400;         // ROM configuration long
constexpr uint32_t kRomConfig = 0x04040404;   // 32-bit ROM, slowest timing, in every byte
constexpr uint32_t kEntryAt = 0x404;          // the 68000's start in the cartridge
constexpr uint32_t kFlagsAt = 0x408;          // varies (0, 1): not a mark
constexpr uint32_t kWindowStart = 0x800000;   // the cartridge as the 68000 sees it
constexpr uint32_t kWindowEnd = 0xE00000;
constexpr uint32_t kJagrAt = 0x1C;
constexpr uint16_t kCoffMagic = 0x0150;
constexpr int kCoffMaxSections = 203;         // headers wholly inside the first 8 KB
constexpr uint32_t kConvertedEntry = 0x00802000;

// The 8192-byte block the conversion writes in front of an image: 0xFF but
// for the configuration long, the entry long 0x00802000 (where the image
// then starts) and the flags long 0.
const uint8_t *headerBlock();

// Whether bytes [at + 0x400, at + 0x408) hold both marks: the configuration
// long and an entry in the cartridge window; n is the bytes valid.
bool hasMarks(const uint8_t *bytes, int64_t n, int64_t at);
} // namespace jaguarImage

class dumpAdapterJaguarROM : public dumpAdapter
{
public:
    dumpAdapterJaguarROM(AFileProto *file, bool offerConversion);
    ~dumpAdapterJaguarROM() override;

    int64_t size() override;
    bool seek(int64_t p) override;
    int read(void *buffer, int n) override;
    int64_t pos() override;

    // With offerConversion: the file chosen for the converted image (empty
    // when none was asked or the choice was cancelled), and why nothing was
    // written (untranslated; empty when written or when nothing was asked).
    const AString &conversionTarget() const { return m_convertTarget; }
    const AString &conversionFailure() const { return m_convertFailure; }

    int32_t start = 0;   // file offset of the image's first byte (0 or 512)
    int32_t m_size = 0;  // bytes presented; 0 when refused
    int32_t m_pos = 0;

private:
    AString m_convertTarget;
    AString m_convertFailure;

    // False with why set to the reason (or left null: not a Jaguar image).
    bool recognise(const char *&why);
    void convert();
};
