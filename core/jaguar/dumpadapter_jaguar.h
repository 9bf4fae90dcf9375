// The library's view of Jaguar software: cartridge images, "JAGR"
// executables and COFF executables for the 68000.
//
// dumpAdapterJaguarROM recognises the image once, when it is made:
//  - a cartridge: the two 12-byte marks at 0x3F8 and 0x408 (around the
//    entry long at 0x404), or the same 512 bytes further on behind a copier
//    header, which the adapter then hides;
//  - "JAGR" at 0x1C with at least one program byte after its header;
//  - COFF (big-endian magic 0x0150) with 1 to 203 section headers inside
//    the first 8 KB, loaded sections with data, all of it inside the file.
// Anything else is refused (and an image whose length does not fit 32 bits;
// longer ones than the 16 MB cartridge area are accepted, the machine loads
// their first 16 MB): its file is closed, isOpen() answers false, size 0,
// reads give nothing.  A read answers the count asked for within the image,
// or less when the file itself delivers less.  With offerConversion set, a
// refused image is offered for conversion into a ".j64" cartridge file
// (our 8 KB header block, then the image) through gDumpSaveNameHook: an
// empty, unreadable or oversized image is refused before asking, the
// source is never the target, and the copy goes through a temporary file
// renamed to the target when whole.  Nothing here shows a message:
// refusal() says why an image was refused, conversionFailure() why a
// conversion wrote nothing.
#pragma once

#include <cstdint>

#include "dumpadapter.h"

namespace jaguarImage {
constexpr int64_t kCartridgeArea = 16777216;  // bytes the machine loads
constexpr int32_t kCopierHeader = 512;
constexpr int32_t kHeaderBlock = 8192;        // the header block written by the conversion
constexpr uint32_t kMark1At = 0x3F8;
constexpr uint32_t kEntryAt = 0x404;
constexpr uint32_t kMark2At = 0x408;
constexpr uint32_t kMarkSize = 12;
constexpr uint32_t kJagrAt = 0x1C;
constexpr uint16_t kCoffMagic = 0x0150;
constexpr int kCoffMaxSections = 203;         // headers wholly inside the first 8 KB
constexpr uint32_t kConvertedEntry = 0x00802000;

extern const uint8_t mark1[kMarkSize];
extern const uint8_t mark2[kMarkSize];
// The 8192-byte block the conversion writes in front of an image: 0xFF but
// for the marks and the entry long 0x00802000, where the image then starts.
const uint8_t *headerBlock();

// Whether bytes [at, at + 0x414) hold both marks; n is the bytes valid.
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
