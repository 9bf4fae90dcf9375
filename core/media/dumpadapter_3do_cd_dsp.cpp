// 3DO disc adapter: the DSP program dump and the optimiser sources.
//
// A DSP program file of System/Audio/dsp is an IFF "FORM": the name chunk,
// two chunks not read, "DCOD" (the code words), "DRSC" (resources), "DRLC"
// (relocations) and "DNMS" (the resources' names), all big-endian. Every
// length is checked against the file size in 64 bits before it is used.
#include "dumpadapter_3do_cd.h"

#include "adigest.h"
#include "afile.h"
#include "asavefile.h"
#include "atranslation.h"
#include "dsp_3do_gen.h"
#include "dsp_3do_tools.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

namespace {

// Program files outside these sizes (16 bytes to 1 MiB) are refused before being read.
constexpr int64_t MinProgramFile = 16;
constexpr int64_t MaxProgramFile = 1048576;

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t be16(const unsigned char *p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }

bool isTag(const unsigned char *p, const char *tag) { return std::memcmp(p, tag, 4) == 0; }

// Rounds up to the next even number: 5 gives 6, 6 stays 6.
int64_t even(int64_t v) { return (v + 1) & ~int64_t(1); }

void logLine(const AString &label, const char *message)
{
    qDebug().noquote() << label.toQString() << message;
}

// Why a file was not written, in the user's words; empty when it was.
AString unwritten(const AString &path, int error)
{
    if (!error)
        return AString();
    // "%2" is replaced before "%1", so a path that itself contains "%2" is left as it is.
    return translate(AString("Файл %1 не записан: %2."))
        .replace(AString("%2"), fileErrorText(error, path))
        .replace(AString("%1"), path);
}

// Writes text up to its first zero byte as the whole file (ASaveFile: a
// link at the name is replaced, never written through); why it was not.
AString writeText(const AString &path, const AString &text)
{
    return unwritten(path, saveWholeFile(path, text.constData(), int64_t(std::strlen(text.constData()))));
}

// A C++ string literal of a name: quotes, backslashes and control bytes
// escaped in octal.
AString literalOf(const AString &name)
{
    AString s("\"");
    for (int32_t k = 0; k < name.length(); ++k) {
        const unsigned char c = static_cast<unsigned char>(name.at(k));
        // Each such byte becomes three octal digits after a backslash: '"' (0x22) gives \042 and a
        // newline (0x0A) gives \012.
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) {
            const char octal[5] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                                   char('0' + (c & 7)), 0};
            s += octal;
        } else {
            s += char(c);
        }
    }
    s += "\"";
    return s;
}

// One generated source, collected and then written as a whole.
struct Output
{
    AString path;
    QByteArray bytes;
    explicit Output(const AString &path) : path(path) {}
    // Appends the string only up to its first zero byte.
    void put(const AString &s) { bytes.append(s.constData(), int(std::strlen(s.constData()))); }
    void put(const QByteArray &b) { bytes.append(b); }
    AString write() const { return unwritten(path, saveWholeFile(path, bytes.constData(), bytes.size())); }
};

// File names are sorted by name ignoring case, so the generated sources come out in a stable
// order.
QStringList folderFiles(const AString &dir, const char *pattern)
{
    return QDir(dir.toQString())
        .entryList(QStringList() << QString::fromLatin1(pattern), QDir::Files,
                   QDir::Name | QDir::IgnoreCase);
}

AString baseOf(const QString &file)
{
    // The base name ends at the first dot of the file name.
    return AString(QFileInfo(file).baseName());
}

}  // namespace

bool dumpAdapter3DOcd::makeDSPDasm(const AString &dir, const AString &label, int handle, AString *failure)
{
    // Reads from the start of the file whatever the handle was used for before; files outside 16
    // bytes to 1 MiB, or read short, are refused without a log line.
    seekFile(handle, 0);
    const int64_t S = fileSize(handle);
    if (S < MinProgramFile || S > MaxProgramFile)
        return false;
    std::vector<unsigned char> buf(size_t(S), 0);
    if (readFile(handle, buf.data(), int(S)) != int(S))
        return false;
    const unsigned char *b = buf.data();

    // The FORM's declared size must equal exactly the bytes after its 8-byte header, so every
    // later offset below S stays inside buf.
    if (!isTag(b, "FORM") || int64_t(be32(b + 4)) != S - 8) {
        logLine(label, "dasm fail 1");
        return false;
    }
    if (S <= 20) {
        logLine(label, "dasm fail 2");
        return false;
    }
    // The name chunk's length sits at 16 and its data starts at 20; v is that length rounded up to
    // even, as IFF pads chunks.
    const int64_t L1 = be32(b + 16);
    const int64_t v = even(L1);
    if (S <= v + 40) {
        logLine(label, "dasm fail 3");
        return false;
    }
    int64_t nameLength = L1;
    // The name ends at the first dot after its first byte, so a leading dot is kept; with no dot
    // the whole chunk is the name.
    for (int64_t k = 1; k < L1; ++k)
        if (b[20 + k] == '.') {
            nameLength = k;
            break;
        }
    const AString name(reinterpret_cast<const char *>(b + 20), int32_t(nameLength));

    // The first unread chunk is taken to hold 4 bytes, and the second's length sits at v+36; c is
    // where the code words start. Example: L1 5 gives v 6, a second length of 3 pads to 4, so c is
    // 70, with "DCOD" at 50 and the word count at 66.
    const int64_t c = v + even(be32(b + v + 36)) + 60;
    if (S <= c) {
        logLine(label, "dasm fail 4");
        return false;
    }
    if (!isTag(b + c - 20, "DCOD")) {
        logLine(label, "dasm fail 5");
        return false;
    }
    // Taken as signed 32 bits, so counts of 2^31 and more turn negative and fail the next check.
    const int64_t N = int32_t(be32(b + c - 4));
    // K is the byte after the code words, where "DRSC" must begin; S > K+8 keeps that chunk's tag
    // and length readable.
    const int64_t K = c + 2 * N;
    if (N < 0 || S <= K + 8) {
        logLine(label, "dasm fail 6");
        return false;
    }
    std::vector<uint16_t> code(static_cast<size_t>(N));
    std::vector<unsigned char> codeBytes(static_cast<size_t>(2 * N));
    for (int64_t k = 0; k < N; ++k) {
        code[size_t(k)] = be16(b + c + 2 * k);
        // codeBytes holds each word low byte first; only the checksum below reads it.
        codeBytes[size_t(2 * k)] = uint8_t(code[size_t(k)]);
        codeBytes[size_t(2 * k + 1)] = uint8_t(code[size_t(k)] >> 8);
    }

    const int64_t Lr = isTag(b + K, "DRSC") ? int64_t(be32(b + K + 4)) : -1;
    // Besides the resource data, 8 more bytes must follow for the "DRLC" tag and length; the same
    // holds for "DNMS" below.
    if (Lr < 0 || S < K + 16 + Lr) {
        logLine(label, "dasm fail 7");
        return false;
    }
    const int64_t R = K + 8 + Lr;
    const int64_t Ll = isTag(b + R, "DRLC") ? int64_t(be32(b + R + 4)) : -1;
    if (Ll < 0 || S < R + 16 + Ll) {
        logLine(label, "dasm fail 8");
        return false;
    }
    const int64_t M = R + 8 + Ll;
    const int64_t Ln = isTag(b + M, "DNMS") ? int64_t(be32(b + M + 4)) : -1;
    if (Ln < 0 || S < M + 8 + Ln) {
        logLine(label, "dasm fail 9");
        return false;
    }
    std::vector<AString> names;
    // Names are zero-separated; empty ones are skipped and dots become 'x', so "a.b" is kept as
    // "axb".
    for (int64_t k = 0, from = 0; k <= Ln; ++k) {
        if (k == Ln || b[M + 8 + k] == 0) {
            if (k > from) {
                AString raw(reinterpret_cast<const char *>(b + M + 8 + from), int32_t(k - from));
                raw.replace('.', 'x');
                names.push_back(raw);
            }
            from = k + 1;
        }
    }
    // Each resource record is 16 bytes, and there must be exactly one name per record.
    const int64_t resources = Lr / 16;
    if (int64_t(names.size()) != resources) {
        logLine(label, "dasm fail 10");
        return false;
    }

    std::vector<dspResourceRef> records;
    std::vector<char> referenced(size_t(resources), 0);
    // Each 16-byte relocation record holds a 16-bit value at 0, a byte at 2, the resource index at
    // 8 and a 32-bit value at 12; an index past the resources refuses the file.
    for (int64_t j = 0; j < Ll / 16; ++j) {
        const unsigned char *p = b + R + 8 + 16 * j;
        const uint32_t index = be32(p + 8);
        if (int64_t(index) >= resources) {
            logLine(label, "dasm fail 11");
            return false;
        }
        const unsigned char *res = b + K + 8 + 16 * int64_t(index);
        referenced[index] = 1;
        records.push_back(dspResourceRef{false, be32(res), be32(res + 4), be16(p), p[2],
                                         int(be32(p + 12)), names[index]});
    }
    // Resources no relocation refers to are appended after the referenced ones, with true as their
    // first field and zeros for the relocation values.
    for (int64_t i = 0; i < resources; ++i)
        if (!referenced[size_t(i)]) {
            const unsigned char *res = b + K + 8 + 16 * i;
            records.push_back(
                dspResourceRef{true, be32(res), be32(res + 4), 0, 0, 0, names[size_t(i)]});
        }

    const uint32_t sum = crc32(codeBytes.data(), int(codeBytes.size()));
    // The base name joins the program name, the word count and the code's CRC-32 in base 32, so
    // programs that share a name but differ in code get separate files.
    const AString full = name + "_" + AString::number(int64_t(N)) + "_" + AString::number(sum, 32);
    const int count = int(N);
    const int recordCount = int(records.size());
    const AString dasm =
        dspDisassembleProgram(code.data(), count, full, records.data(), recordCount);
    // The ".deco" text is generated and written only after the ".dasm" file was written.
    AString why = writeText(dir + "/" + full + ".dasm", dasm);
    if (why.isEmpty()) {
        const AString deco = dspGenerateNative(code.data(), count, full, records.data(), recordCount);
        why = writeText(dir + "/" + full + ".deco", deco);
    }
    if (why.isEmpty())
        return true;
    logLine(label, why.constData());
    // Only the first failure across calls is kept in failure.
    if (failure && failure->isEmpty())
        *failure = why;
    return false;
}

AString dumpAdapter3DOcd::makeOptimazers(const AString &dir)
{
    AString failure;
    dumpPath path;
    path.append(AString("System"));
    path.append(AString("Audio"));
    path.append(AString("dsp"));
    const dumpListing listing = listDir(path);
    for (int32_t i = 0; i < listing.count(); ++i) {
        const AString &name = listing.keyAt(i);
        const int handle = openEntry(listing.valueAt(i));
        // Each file of System/Audio/dsp is dumped into dir with dir/name as its log label; a
        // refused file does not stop the loop, and every handle is closed.
        if (!makeDSPDasm(dir, dir + "/" + name, handle, &failure))
            qDebug().noquote() << "Dasm fail on " << name.toQString();
        closeFile(handle);
    }

    // The header collects the text of every ".dasm" file found in dir, in case-insensitive name
    // order, followed by the table with one entry per file.
    Output header(dir + "/dsp_3do_instruments.h");
    header.put(AString("#include \"acore.h\"\n\n"));
    AString table = "\n\nstruct dsp_3do_static_table\n{\n\tconst uint32 *pattern;\n"
                    "\tconst char *name;\n\tuint32 clock_count;\n\tuint32 size;\n};\n"
                    "const dsp_3do_static_table dsp_3do_instruments[]=\n{\n";
    for (const QString &file : folderFiles(dir, "*.dasm")) {
        const AString base = baseOf(file);
        const AString id = dspIdentifier(base);
        table += "\t{_dsp_3do_pattern_" + id + ",\t\t" + literalOf(base) + ",\t\tdsp3do_clocks_" + id +
                 ",\t\tdsp3do_words_" + id + "},\n";
        QFile in(QDir(dir.toQString()).filePath(file));
        if (in.open(QIODevice::ReadOnly))
            header.put(in.readAll());
    }
    // Drops the ",\n" after the last entry before the table is closed.
    table = table.mid(0, table.length() - 2) + "\n};\n";
    header.put(table);
    const AString headerWhy = header.write();
    // The header's own write error is reported only when no program file failed before it.
    if (failure.isEmpty())
        failure = headerWhy;

    Output natives(dir + "/dsp_3do_instruments.cpp");
    Output reg(dir + "/dsp_3do_instruments_reg.cpp");
    Output dec(dir + "/dsp_3do_instruments_dec.h");
    for (const QString &file : folderFiles(dir, "*.deco")) {
        const AString base = baseOf(file);
        const AString id = dspIdentifier(base);
        QFile in(QDir(dir.toQString()).filePath(file));
        if (in.open(QIODevice::ReadOnly))
            natives.put(in.readAll());
        reg.put("\tinstruments.insert(" + literalOf(base) + ",&dsp3DO::" + id + ");\n");
        // The generated loop starts at index 1, so each entry list's element 0 is not registered.
        reg.put("\tfor(uint32 i=1;i<(sizeof(entrylist_" + id + ")/sizeof(entrylist_" + id +
                "[0]));i++)instruments_entries.insertMulty(" + literalOf(base) + ",entrylist_" + id +
                "[i]);\n");
        dec.put("\tint " + id + "(uint32 location);\n");
    }
    // All three outputs are written even after one fails; failure keeps the first reason.
    for (const Output *o : {&natives, &reg, &dec}) {
        const AString why = o->write();
        if (failure.isEmpty())
            failure = why;
    }
    return failure;
}
