// DSP program dump and optimiser sources of the 3DO disc adapter, on program
// files and Opera images built here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "adigest.h"
#include "afile.h"
#include "dsp_3do_gen.h"
#include "dsp_3do_tools.h"
#include "dsp_program_file.h"
#include "dumpadapter_3do_cd.h"

using dspfile::Program;

namespace {

// Collects the text of every Qt message while a LogCapture is alive; the tests compare it with
// whole expected lines.
std::vector<std::string> gLog;

// The message type and context are ignored; only the text is kept.
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    gLog.push_back(text.toStdString());
}

// Installs the collector for its lifetime and puts back the previous handler on destruction;
// constructing one also clears the earlier log.
struct LogCapture
{
    QtMessageHandler previous;
    LogCapture() : previous(qInstallMessageHandler(collect)) { gLog.clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

std::string str(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

// An unreadable file yields "<missing>", so comparisons against expected content fail visibly
// instead of comparing empty strings.
std::string readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// The adapter over an image written to a file of the folder.
struct Disc
{
    // The temporary folder is declared before the adapter, so the adapter is destroyed first while
    // the image file still exists.
    QTemporaryDir tmp;
    std::unique_ptr<dumpAdapter3DOcd> adapter;

    explicit Disc(const std::string &image)
    {
        const std::string path = tmp.path().toStdString() + "/disc.iso";
        // The image is written and the stream closed within this statement, before AFile opens the
        // same path.
        std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
        AFile *f = new AFile(AString(path.c_str()));
        f->open(AFileProto::Read);
        adapter.reset(new dumpAdapter3DOcd(f, 0));
    }
    // Looks the name up under System/Audio/dsp and returns the handle from openEntry, which
    // makeDSPDasm then takes.
    int open(const std::string &name)
    {
        dumpPath p;
        p.append(AString("System"));
        p.append(AString("Audio"));
        p.append(AString("dsp"));
        p.append(AString(name.c_str()));
        return adapter->openEntry(adapter->fileInfo(p));
    }
};

// Dumps one program file into a fresh folder.
struct Dump
{
    QTemporaryDir out;
    bool ok = false;
    std::vector<std::string> log;
    QStringList files;

    // The log is captured only around opening and dumping; it is copied before the capture ends,
    // and the file list is sorted by name and includes hidden files.
    explicit Dump(const std::string &file, const std::string &discName = "prog.dsp")
    {
        Disc disc(dspfile::discWith({{discName, file}}));
        LogCapture capture;
        const int h = disc.open(discName);
        // "L" is the prefix of every log line, which appears in the refusal rows as "L dasm fail
        // n".
        ok = disc.adapter->makeDSPDasm(AString(out.path()), "L", h);
        disc.adapter->closeFile(h);
        log = gLog;
        files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    std::string file(const QString &name) const { return readAll(out.path() + "/" + name); }
};

// The names are built with an explicit length of 14 because the blob holds two NUL-terminated
// names; construction from a plain char pointer would stop at the first NUL.
Program sample()
{
    Program p;
    p.name = "directout.dsp";
    p.code = {0x9800, 0x8000, 0x9B00, 0x8001, 0x9800, 0x8000, 0x8380, 0x8000};
    p.resources = {{8, 4}, {3, 1}};
    p.relocations = {{0, 10, 1, 3}};
    p.names = std::string("clocks\0in.put\0", 14);
    return p;
}

// The code words' checksum: low byte first.
uint32_t crcOf(const std::vector<uint16_t> &code)
{
    // Each word contributes its low byte first: 0x9800 adds 0x00 then 0x98.
    std::vector<unsigned char> bytes;
    for (uint16_t w : code) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    return crc32(bytes.data(), int(bytes.size()));
}

// The checksum printed in base 32 forms the last part of a dump's name, as in
// program_wordcount_suffix.
std::string suffixOf(const std::vector<uint16_t> &code)
{
    return str(AString::number(crcOf(code), 32));
}

}  // namespace

// Each known program name has its extension cut and is followed by its word count and checksum
// suffix.
TEST(DspDump, FullNamesOfKnownPrograms)
{
    struct Row { const char *fileName; std::vector<uint16_t> code; const char *full; };
    const Row rows[] = {
        {"thru.dsp", {0x9800, 0x8000, 0x8380, 0x8000}, "thru_4_A8SE4T"},
        {"multiply.dsp", {0x7C80, 0x8000, 0x8000, 0x8000, 0x8380, 0x8000}, "multiply_6_2ME4N59"},
    };
    for (const Row &r : rows) {
        Program p;
        p.name = r.fileName;
        p.code = r.code;
        p.resources = {{8, 2}};
        p.names = std::string("c\0", 2);
        Dump d(dspfile::build(p));
        ASSERT_TRUE(d.ok) << r.full;
        EXPECT_EQ(d.files, QStringList() << QString(r.full) + ".dasm" << QString(r.full) + ".deco");
    }
    // The checksum prints as an unsigned number, also with bit 31 set.
    EXPECT_EQ(str(AString::number(3813461691u, 32)), "3HKPJLR");
    // Incrementing the first word until the checksum has bit 31 set exercises the high-bit case in
    // a real dump, not only through AString::number.
    std::vector<uint16_t> code = {0x8000, 0x8380, 0x8000};
    while (!(crcOf(code) & 0x80000000u))
        ++code[0];
    Program p;
    p.name = "high";
    p.code = code;
    p.resources = {{8, 1}};
    p.names = std::string("c", 1);
    Dump d(dspfile::build(p));
    ASSERT_TRUE(d.ok);
    const std::string base = "high_3_" + suffixOf(code);
    // A signed conversion would print a '-', which must not appear in the file name.
    EXPECT_EQ(base.find('-'), std::string::npos);
    EXPECT_EQ(d.files, QStringList() << QString::fromStdString(base + ".dasm")
                                     << QString::fromStdString(base + ".deco"));
}

TEST(DspDump, WritesTheListingAndTheNative)
{
    const Program p = sample();
    // The dump is expected to produce exactly the two outputs of the listing and native
    // generators, called here directly with the same code, count 8, name and records.
    Dump d(dspfile::build(p));
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.log.empty());
    const std::string base = "directout_8_" + suffixOf(p.code);
    ASSERT_EQ(d.files, QStringList() << QString::fromStdString(base + ".dasm")
                                     << QString::fromStdString(base + ".deco"));
    // Records: the relocation (kind 0, resource 1 "in.put" as "inxput"), then
    // the unreferenced resource 0.
    const std::vector<dspResourceRef> records = {
        {false, 3, 1, 0, 10, 3, AString("inxput")},
        {true, 8, 4, 0, 0, 0, AString("clocks")},
    };
    // Comparing whole files means any difference in records, name or layout shows up here.
    EXPECT_EQ(d.file(QString::fromStdString(base + ".dasm")),
              str(dspDisassembleProgram(p.code.data(), 8, base.c_str(), records.data(), 2)));
    EXPECT_EQ(d.file(QString::fromStdString(base + ".deco")),
              str(dspGenerateNative(p.code.data(), 8, base.c_str(), records.data(), 2)));
}

TEST(DspDump, RecordsAndNames)
{
    struct Row
    {
        const char *what;
        std::string programName;
        std::vector<dspfile::Resource> resources;
        std::vector<dspfile::Relocation> relocations;
        std::string names;
        std::string base;               // program part of the full name
        std::vector<std::string> lines; // the listing's record lines, in order
    };
    // The rows trace the naming rules: a dot in a resource name becomes 'x', empty pieces of the
    // names blob are skipped, '/' and a newline become '_', and the program name is cut at its
    // first dot unless that dot comes first (".x" is kept, "../x" becomes ".").
    const Row rows[] = {
        {"a resource referenced twice: two relocations, no resource line",
         "twice", {{3, 7}, {8, 9}}, {{0, 10, 0, 1}, {0, 10, 0, 3}}, std::string("buf\0clk\0", 8),
         "twice",
         {"T:0003, F:0000, M:000A, A:0007, V:0001  buf", "T:0003, F:0000, M:000A, A:0007, V:0003  buf",
          "T:0008, A:0009  clk"}},
        {"a dot in a resource name", "dots", {{3, 1}}, {{0, 10, 0, 1}}, std::string("a.b", 3), "dots",
         {"T:0003, F:0000, M:000A, A:0001, V:0001  axb"}},
        {"empty pieces of the names skipped", "pieces", {{1, 1}, {2, 2}}, {},
         std::string("A\0\0B\0", 5), "pieces", {"T:0001, A:0001  A", "T:0002, A:0002  B"}},
        {"name used whole without a dot", "plain", {{8, 1}}, {}, std::string("c", 1), "plain",
         {"T:0008, A:0001  c"}},
        {"a leading dot is kept", ".x", {{8, 1}}, {}, std::string("c", 1), ".x", {"T:0008, A:0001  c"}},
        {"names as written; comments stay closed", "a b(1)", {{8, 1}}, {}, std::string("a b*/;\n", 7),
         "a b(1)", {"T:0008, A:0001  a b*_;_"}},
        {"a first dot at 1: the name is cut there", "../x\n*/", {{8, 1}}, {}, std::string("c", 1), ".",
         {"T:0008, A:0001  c"}},
        {"a leading digit", "7up.dsp", {{8, 1}}, {}, std::string("9\0", 2), "7up", {"T:0008, A:0001  9"}},
    };
    for (const Row &r : rows) {
        Program p;
        p.name = r.programName;
        // The code is the same in every row, so all the names share one checksum suffix.
        p.code = {0x9800, 0x8000, 0x9800, 0x8000, 0x8380, 0x8000};
        p.resources = r.resources;
        p.relocations = r.relocations;
        p.names = r.names;
        Dump d(dspfile::build(p));
        ASSERT_TRUE(d.ok) << r.what;
        const std::string base = r.base + "_6_" + suffixOf(p.code);
        ASSERT_EQ(d.files, QStringList() << QString::fromStdString(base + ".dasm")
                                         << QString::fromStdString(base + ".deco"))
            << r.what;
        const std::string dasm = d.file(QString::fromStdString(base + ".dasm"));
        // The record lines stand between the two lines of stars.
        const std::string stars(53, '*');
        const size_t open = dasm.find("/" + stars + "\n");
        const size_t close = dasm.find(stars + "/\n");
        ASSERT_NE(open, std::string::npos) << r.what;
        ASSERT_NE(close, std::string::npos) << r.what;
        const std::string recordText = dasm.substr(open + 55, close - open - 55);
        std::string expected;
        for (const std::string &l : r.lines)
            expected += l + "\n";
        EXPECT_EQ(recordText, expected) << r.what;
        // Only the C++ names are made identifiers.
        const std::string id = str(dspIdentifier(AString(base.c_str())));
        EXPECT_NE(dasm.find("const uint32 _dsp_3do_pattern_" + id + "[]="), std::string::npos) << r.what;
        const std::string deco = d.file(QString::fromStdString(base + ".deco"));
        // rfind with position 0 succeeds only on a match at the very start, so the native must
        // begin with its function header.
        EXPECT_EQ(deco.rfind("int dsp3DO::" + id + "(uint32 location)\n", 0), 0u) << r.what;
        // Nothing outside the folder.
        EXPECT_EQ(QDir(d.out.path() + "/..").entryList(QStringList() << "*.dasm" << "*.deco",
                                                        QDir::Files),
                  QStringList())
            << r.what;
    }
}

TEST(DspDump, RefusalsAtTheirBoundaries)
{
    // The layout reports the chunk offsets of the built file, so each refusal row can cut or patch
    // it right at a boundary.
    dspfile::Layout l;
    const Program p = sample();
    const std::string good = dspfile::build(p, &l);
    const size_t N = p.code.size();
    // K lies right after the code, at two bytes per word past the code's start.
    ASSERT_EQ(l.K, l.c + 2 * N);
    // Resources and relocations take 16 bytes per entry in these length checks; the names take
    // their byte count.
    const size_t Lr = 16 * p.resources.size(), Ll = 16 * p.relocations.size();
    const size_t Ln = p.names.size();

    // Overwrites bytes in place, keeping the file's size, so only the patched field differs.
    auto patched = [&](size_t at, const std::string &bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // Encodes a 32-bit field with the file's own writer, which is used to patch lengths and
    // counts.
    auto be = [](uint32_t v) {
        std::string s;
        dspfile::put32(s, v);
        return s;
    };
    struct Row { const char *what; std::string file; const char *message; };
    // Each row names the first check it should fail, and every row expects exactly one log line
    // and no output files.
    const Row rows[] = {
        {"not a FORM", patched(0, "FORN"), "dasm fail 1"},
        {"FORM length off by one", patched(4, be(uint32_t(good.size() - 7))), "dasm fail 1"},
        {"20 bytes", dspfile::resized(good, 20), "dasm fail 2"},
        {"to the third chunk's length", dspfile::resized(good, l.v + 40), "dasm fail 3"},
        {"one byte more", dspfile::resized(good, l.v + 41), "dasm fail 4"},
        {"up to the code", dspfile::resized(good, l.c), "dasm fail 4"},
        {"not DCOD", patched(l.c - 20, "DCOE"), "dasm fail 5"},
        {"one byte of code", dspfile::resized(good, l.c + 1), "dasm fail 6"},
        {"8 bytes behind the code", dspfile::resized(good, l.K + 8), "dasm fail 6"},
        {"negative count", patched(l.c - 4, be(0xFFFFFFFFu)), "dasm fail 6"},
        {"count past 32 bits", patched(l.c - 4, be(0x7FFFFFFFu)), "dasm fail 6"},
        {"9 bytes behind the code", dspfile::resized(good, l.K + 9), "dasm fail 7"},
        {"not DRSC", patched(l.K, "drsc"), "dasm fail 7"},
        {"resources one byte short", dspfile::resized(good, l.K + 16 + Lr - 1), "dasm fail 7"},
        {"resource length wraps 32 bits", patched(l.K + 4, be(0xFFFFFFF8u)), "dasm fail 7"},
        {"resources whole", dspfile::resized(good, l.K + 16 + Lr), "dasm fail 8"},
        {"not DRLC", patched(l.R, "DRLX"), "dasm fail 8"},
        {"relocations one byte short", dspfile::resized(good, l.R + 16 + Ll - 1), "dasm fail 8"},
        {"relocation length wraps", patched(l.R + 4, be(0xFFFFFFF8u)), "dasm fail 8"},
        {"relocations whole, names cut", dspfile::resized(good, l.R + 16 + Ll), "dasm fail 9"},
        {"not DNMS", patched(l.M, "DNMZ"), "dasm fail 9"},
        {"names one byte short", dspfile::resized(good, l.M + 8 + Ln - 1), "dasm fail 9"},
        {"name length wraps", patched(l.M + 4, be(0xFFFFFFFFu)), "dasm fail 9"},
        {"one name too few", patched(l.M + 8 + 6, std::string(1, 'x')), "dasm fail 10"},
        {"resource index past the resources", patched(l.R + 16, be(2)), "dasm fail 11"},
    };
    for (const Row &r : rows) {
        Dump d(r.file);
        EXPECT_FALSE(d.ok) << r.what;
        EXPECT_EQ(d.log, std::vector<std::string>{std::string("L ") + r.message}) << r.what;
        EXPECT_TRUE(d.files.isEmpty()) << r.what;
    }
    // The whole file passes, also padded to the size limit; a byte more and
    // anything under 16 bytes is refused without a line.
    EXPECT_TRUE(Dump(good).ok);
    // 1048576 bytes is the largest file that still passes; the loop below shows one byte more is
    // refused.
    EXPECT_TRUE(Dump(dspfile::resized(good, 1048576)).ok);
    // Files over the limit and files under 16 bytes are refused without any log line, unlike the
    // numbered failures.
    for (size_t n : {size_t(1048577), size_t(15), size_t(0)}) {
        Dump d(dspfile::resized(good, n));
        EXPECT_FALSE(d.ok) << n;
        EXPECT_TRUE(d.log.empty()) << n;
        EXPECT_TRUE(d.files.isEmpty()) << n;
    }
}

TEST(DspDump, OddNameLengthAndPadding)
{
    // "directout.dsp" has 13 bytes: padded to 14, the second chunk at 34.
    dspfile::Layout l;
    // An odd-length program name is padded to an even size, which moves the next chunk; the test
    // expects "HDR " at byte 34.
    const std::string file = dspfile::build(sample(), &l);
    ASSERT_EQ(file.substr(34, 4), "HDR ");
    Dump d(file);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.files.at(0).startsWith("directout_8_"));
}

// A listing that cannot be written is told: a log line and the failure
// with the file and the reason in the user's words; the optimiser sources
// give the first such failure.
TEST(DspDump, AnUnwritableFolderIsToldWithTheReason)
{
    // The output folder does not exist and must not be created, so writing the listing fails.
    Disc disc(dspfile::discWith({{"p", dspfile::build(sample())}}));
    LogCapture capture;
    const int h = disc.open("p");
    const std::string absent = disc.tmp.path().toStdString() + "/absent";
    AString failure;
    EXPECT_FALSE(disc.adapter->makeDSPDasm(AString(absent.c_str()), "L", h, &failure));
    const std::string why = str(failure);
    // The failure text starts with the full path and the program part of the file name, and ends
    // with a fixed Russian sentence giving the reason.
    EXPECT_EQ(why.rfind("Файл " + absent + "/directout_8_", 0), 0u) << why;
    const std::string tail = ".dasm не записан: нет папки, в которой он должен лежать.";
    EXPECT_EQ(why.substr(why.size() - std::min(why.size(), tail.size())), tail) << why;
    // The same text is logged once, after the "L " prefix.
    EXPECT_EQ(gLog, std::vector<std::string>{"L " + why});
    EXPECT_FALSE(QFileInfo::exists(disc.tmp.path() + "/absent"));
    disc.adapter->closeFile(h);
    // makeOptimazers returns the text of the first write failure, which again starts with the
    // absent folder's path.
    EXPECT_EQ(str(disc.adapter->makeOptimazers(AString(absent.c_str()))).rfind("Файл " + absent + "/", 0), 0u);
    // A handle that is not open: refused without a line.
    gLog.clear();
    // A handle of -1 is refused and nothing is logged.
    EXPECT_FALSE(disc.adapter->makeDSPDasm(AString(disc.tmp.path()), "L", -1));
    EXPECT_TRUE(gLog.empty());
}

// ---------------------------------------------------------------------------
// Optimiser sources.

namespace {

// Only the third word varies, so programs built from different words get different checksum
// suffixes.
Program named(const std::string &name, uint16_t word)
{
    Program p;
    p.name = name;
    p.code = {0x9800, 0x8000, word, 0x8000, 0x8380, 0x8000};
    p.resources = {{8, 5}};
    p.names = std::string("clk", 3);
    return p;
}

// Builds one expected table row: pattern array, quoted name, clock count and word count, all keyed
// by the same base name.
std::string tableLine(const std::string &b)
{
    return "\t{_dsp_3do_pattern_" + b + ",\t\t\"" + b + "\",\t\tdsp3do_clocks_" + b +
           ",\t\tdsp3do_words_" + b + "}";
}

// The fixed text that follows the gathered listings in the header, before the table opens.
const char kStruct[] = "\n\nstruct dsp_3do_static_table\n{\n\tconst uint32 *pattern;\n"
                       "\tconst char *name;\n\tuint32 clock_count;\n\tuint32 size;\n};\n"
                       "const dsp_3do_static_table dsp_3do_instruments[]=\n";

}  // namespace

// Gathering runs over every program in the dsp folder: a broken file is logged and skipped, and
// listings already in the output folder are gathered too.
TEST(DspOptimiser, GathersTheFolderIntoFourSources)
{
    const Program b = named("bass.dsp", 0x8000), a = named("Alto.dsp", 0x8100);
    std::string broken = dspfile::build(a);
    // Only the first byte of the FORM tag is changed, enough to fail the first check.
    broken[0] = 'X';
    Disc disc(dspfile::discWith({{"bass.dsp", dspfile::build(b)},
                                 {"zz", broken},
                                 {"Alto.dsp", dspfile::build(a)}}));
    QTemporaryDir out;
    // A listing from an earlier run, gathered too, in name order.
    {
        // This listing has no matching .deco file, so it appears only in the header and table, not
        // in the three .cpp and .h outputs.
        QFile f(out.path() + "/Mid_1_X.dasm");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("//earlier\n");
    }
    LogCapture capture;
    disc.adapter->makeOptimazers(AString(out.path()));
    const std::string dir = out.path().toStdString();
    // The broken file is reported twice: once with the output folder's path and the "dasm fail 1"
    // reason, and once as "Dasm fail on  zz".
    EXPECT_EQ(gLog, (std::vector<std::string>{dir + "/zz dasm fail 1", "Dasm fail on  zz"}));

    const std::string A = "Alto_6_" + suffixOf(a.code), B = "bass_6_" + suffixOf(b.code);
    const QString q = out.path() + "/";
    const std::string dasmA = readAll(q + QString::fromStdString(A + ".dasm"));
    const std::string dasmB = readAll(q + QString::fromStdString(B + ".dasm"));
    const std::string decoA = readAll(q + QString::fromStdString(A + ".deco"));
    const std::string decoB = readAll(q + QString::fromStdString(B + ".deco"));
    ASSERT_NE(dasmA, "<missing>");
    ASSERT_NE(decoB, "<missing>");
    // Alto, bass and Mid are ordered regardless of case, since byte order would place "Mid" before
    // "bass"; the last table row has no trailing comma.
    EXPECT_EQ(readAll(q + "dsp_3do_instruments.h"),
              "#include \"acore.h\"\n\n" + dasmA + dasmB + "//earlier\n" + kStruct + "{\n" +
                  tableLine(A) + ",\n" + tableLine(B) + ",\n" + tableLine("Mid_1_X") +
                  "\n};\n");
    EXPECT_EQ(readAll(q + "dsp_3do_instruments.cpp"), decoA + decoB);
    const auto reg = [](const std::string &x) {
        return "\tinstruments.insert(\"" + x + "\",&dsp3DO::" + x + ");\n" +
               "\tfor(uint32 i=1;i<(sizeof(entrylist_" + x + ")/sizeof(entrylist_" + x +
               "[0]));i++)instruments_entries.insertMulty(\"" + x + "\",entrylist_" + x +
               "[i]);\n";
    };
    // Each program is registered under its name, and its entries are added starting from index 1
    // of its entry list.
    EXPECT_EQ(readAll(q + "dsp_3do_instruments_reg.cpp"), reg(A) + reg(B));
    EXPECT_EQ(readAll(q + "dsp_3do_instruments_dec.h"),
              "\tint " + A + "(uint32 location);\n\tint " + B + "(uint32 location);\n");
}

TEST(DspOptimiser, NoProgramsAndFolderNamesInOtherCase)
{
    const std::string file = dspfile::build(named("p.dsp", 0x8000));
    // In the first image the dsp folder is missing, and in the others its folders are named in a
    // different case; none of the three yields a listing.
    const std::string discs[] = {
        dspfile::discWith({}, "System", "Audio", nullptr),
        dspfile::discWith({{"p.dsp", file}}, "system", "audio", "dsp"),
        dspfile::discWith({{"p.dsp", file}}, "System", "Audio", "DSP"),
    };
    for (const std::string &image : discs) {
        Disc disc(image);
        QTemporaryDir out;
        disc.adapter->makeOptimazers(AString(out.path()));
        const QString q = out.path() + "/";
        EXPECT_EQ(QDir(out.path()).entryList(QStringList() << "*.dasm" << "*.deco", QDir::Files),
                  QStringList());
        // Even with no programs, the header still holds the include, the struct and an empty
        // table, and the three other outputs are empty.
        EXPECT_EQ(readAll(q + "dsp_3do_instruments.h"),
                  std::string("#include \"acore.h\"\n\n") + kStruct + "\n};\n");
        EXPECT_EQ(readAll(q + "dsp_3do_instruments.cpp"), "");
        EXPECT_EQ(readAll(q + "dsp_3do_instruments_reg.cpp"), "");
        EXPECT_EQ(readAll(q + "dsp_3do_instruments_dec.h"), "");
    }
}

TEST(DspOptimiser, NamesBecomeIdentifiersOnlyInTheCode)
{
    // A program named with a blank and a quote: the C++ names are made
    // identifiers, the name the DSP binds by stays whole in its literal.
    Disc disc(dspfile::discWith({}, "System", "Audio", "dsp"));
    QTemporaryDir out;
    // Empty .dasm and .deco files are enough for the name to be gathered, and they add no content.
    for (const char *ext : {".dasm", ".deco"}) {
        QFile f(out.path() + "/a \"b\"_1_X" + ext);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LogCapture capture;
    disc.adapter->makeOptimazers(AString(out.path()));
    const QString q = out.path() + "/";
    // In C++ names, each blank and each quote becomes '_' (a "b"_1_X gives a__b__1_X), while the
    // string literal keeps the name whole with each quote written as \042.
    EXPECT_EQ(readAll(q + "dsp_3do_instruments.h"),
              std::string("#include \"acore.h\"\n\n") + kStruct +
                  "{\n\t{_dsp_3do_pattern_a__b__1_X,\t\t\"a \\042b\\042_1_X\",\t\tdsp3do_clocks_a__b__1_X,"
                  "\t\tdsp3do_words_a__b__1_X}\n};\n");
    EXPECT_EQ(readAll(q + "dsp_3do_instruments_reg.cpp"),
              "\tinstruments.insert(\"a \\042b\\042_1_X\",&dsp3DO::a__b__1_X);\n"
              "\tfor(uint32 i=1;i<(sizeof(entrylist_a__b__1_X)/sizeof(entrylist_a__b__1_X[0]));i++)"
              "instruments_entries.insertMulty(\"a \\042b\\042_1_X\",entrylist_a__b__1_X[i]);\n");
    // The declaration uses only the identifier form.
    EXPECT_EQ(readAll(q + "dsp_3do_instruments_dec.h"), "\tint a__b__1_X(uint32 location);\n");
}
