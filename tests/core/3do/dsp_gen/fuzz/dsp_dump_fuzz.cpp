// libFuzzer target: the DSP program dump over arbitrary program files. Each
// input is one file of System/Audio/dsp on an Opera image held in memory;
// the dump writes its listing and native text into a scratch folder, which
// is emptied after every input. The same bytes, taken as code words with
// records made from them, go through the native-code generator. A crash, a
// sanitizer report, a hang or a file written outside the folder is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include "afileproto.h"
#include "dsp_3do_gen.h"
#include "dsp_program_file.h"
#include "dumpadapter_3do_cd.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

class MemoryImage : public AFileProto
{
public:
    explicit MemoryImage(std::string bytes) : bytes(std::move(bytes)) { m_mode = Read; }
    int64_t size() override { return m_mode ? int64_t(bytes.size()) : -1; }
    bool seek(int64_t p) override
    {
        if (!m_mode || p < 0 || p > int64_t(bytes.size()))
            return false;
        at = p;
        return true;
    }
    int64_t pos() override { return m_mode ? at : -1; }
    int32_t read(void *buf, int32_t n) override
    {
        if (!m_mode)
            return -1;
        if (n <= 0)
            return 0;
        const int64_t k = std::min<int64_t>(n, int64_t(bytes.size()) - at);
        std::memcpy(buf, bytes.data() + at, size_t(k));
        at += k;
        return int32_t(k);
    }
    int32_t write(const void *, int32_t) override { return -1; }

private:
    std::string bytes;
    int64_t at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static QTemporaryDir scratch;
    const std::string file(reinterpret_cast<const char *>(data), size);
    {
        dumpAdapter3DOcd disc(new MemoryImage(dspfile::discWith({{"p.dsp", file}})), 0);
        const AString dir(scratch.path() + "/out");
        QDir().mkpath(dir.toQString());
        dumpPath p;
        for (const char *n : {"System", "Audio", "dsp", "p.dsp"})
            p.append(AString(n));
        const int h = disc.openEntry(disc.fileInfo(p));
        disc.makeDSPDasm(dir, "fuzz", h);
        disc.closeFile(h);
        QDir(dir.toQString()).removeRecursively();
        if (QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() != 0)
            __builtin_trap();   // something was written beside the folder
    }
    // The generator on the raw words, with records cut from the same bytes.
    std::vector<uint16_t> code(size / 2);
    if (!code.empty())
        std::memcpy(code.data(), data, code.size() * 2);
    std::vector<dspRelocation> records;
    for (size_t k = 0; k + 8 <= size && records.size() < 16; k += 8)
        records.push_back(dspRelocation{bool(data[k] & 1), data[k + 1], data[k + 2],
                                        uint16_t(data[k + 3] | data[k + 4] << 8), data[k + 5],
                                        int(int8_t(data[k + 6])) * 8 + data[k + 7], AString("r")});
    dspGenerateNative(code.data(), int(code.size()), "f", records.data(), int(records.size()));
    return 0;
}
