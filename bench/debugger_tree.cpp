// The device state tree's refresh over a synthetic device of 5,000 entries made
// of the system's own layout texts, and one value text per format letter.
#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "axobject.h"
#include "debug_tree.h"
#include "device.h"

namespace {

// Blocks laid out from the corpus texts, repeated until 5,000 entries exist.
class SyntheticDevice : public Device
{
public:
    SyntheticDevice() : Device(AString("Synthetic"), nullptr)
    {
        // The corpus path is fixed at build time from MARLITH_SOURCE_DIR; if the file cannot be
        // opened, types stays empty and the device gets no blocks.
        QFile f(QStringLiteral(MARLITH_SOURCE_DIR "/tests/app/debugger/data/ddl_corpus.txt"));
        QStringList types;
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&f);
            in.setCodec("UTF-8");
            while (!in.atEnd()) {
                const QString line = in.readLine();
                if (!line.isEmpty())
                    types << line;
            }
        }
        int entries = 0;
        // Cycles through the corpus until 5000 laid-out entries are counted; with 3 types the
        // blocks use types 0, 1, 2, 0 and so on.
        for (int i = 0; entries < 5000 && !types.isEmpty(); ++i) {
            const QString &type = types[i % types.size()];
            const auto laid = ddlLayoutType(type, 1, QString());
            // Counts the entries of the first laid-out result; an empty result adds none.
            const int n = laid.isEmpty() ? 0 : laid[0].size();
            // Growing the outer vector moves the inner ones, which keep their heap buffers, so
            // data pointers already given to addBlock stay valid.
            memory.emplace_back(4096);
            for (size_t b = 0; b < memory.back().size(); ++b)
                memory.back()[b] = uint8_t(b * 37 + i);
            addBlock(AString(QStringLiteral("B%1").arg(i)), memory.back().data(), 4096, AString(type));
            entries += n;
        }
    }
    std::vector<std::vector<uint8_t>> memory;
};

void UpdateValues(benchmark::State &state)
{
    SyntheticDevice dev;
    AXObject config(AString("Debug"));
    DebugTree tree(&config);
    tree.setDevice(&dev);
    tree.expandAll();
    int entries = 0;
    // Counts the items carrying data under Qt::UserRole in column 1; this is the entries counter.
    for (QTreeWidgetItem *i : tree.allItems(tree.invisibleRootItem()))
        entries += i->data(1, Qt::UserRole).isValid();
    uint8_t flip = 0;
    for (auto _ : state) {
        // Every refresh sees new bytes, so every text changes.
        for (auto &m : dev.memory)
            m[0] = m[1] = m[2] = m[3] = ++flip;
        tree.updateValues();
    }
    state.counters["entries"] = entries;
    state.counters["refreshes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Detaches the device from the tree while dev still exists.
    tree.setDevice(nullptr);
}
BENCHMARK(UpdateValues)->Unit(benchmark::kMillisecond);

void FormatValue(benchmark::State &state, const char *letter, int width)
{
    // Eight bytes, enough for the widest case of 64 bits.
    uint8_t bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const QString l = QString::fromLatin1(letter);
    for (auto _ : state) {
        QString s = DebugTree::ddlFormatValue(l, width, 0, bytes);
        benchmark::DoNotOptimize(s);
        // Changing the first byte each pass keeps the input from repeating until it wraps after
        // 256 passes.
        bytes[0]++;
    }
}
// Each case names a format letter and a bit width; default32 passes an empty letter.
BENCHMARK_CAPTURE(FormatValue, h32, "h", 32);
BENCHMARK_CAPTURE(FormatValue, b16, "b", 16);
BENCHMARK_CAPTURE(FormatValue, f8, "f", 8);
BENCHMARK_CAPTURE(FormatValue, u32, "u", 32);
BENCHMARK_CAPTURE(FormatValue, s32, "s", 32);
BENCHMARK_CAPTURE(FormatValue, r64, "r", 64);
BENCHMARK_CAPTURE(FormatValue, default32, "", 32);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
