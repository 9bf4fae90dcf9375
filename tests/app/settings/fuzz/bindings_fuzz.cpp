// libFuzzer target: binding texts as a user may type them into the
// configuration. Collection must skip what it cannot read and never crash;
// every value it maps names a record it appended.
#include "qfconfiginput.h"

#include <QApplication>
#include <QListWidget>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QApplication *app;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    static qfConfigInput page;
    static const PlatformInfo info = platformInfo3DO();
    page.setPlatform(info.controllerBudget, info.controllers, QStringLiteral("3DO"));
    // Rows separated by newlines, each "id=text".
    const QString all = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    for (const QString &row : all.split(QLatin1Char('\n'))) {
        const int eq = row.indexOf(QLatin1Char('='));
        page.appendRow(eq < 0 ? row : row.left(eq), eq < 0 ? QString() : row.mid(eq + 1));
    }
    page.updateMarks();
    QMultiHash<QString, QString> map;
    ATArray<feInputData> records;
    page.collectBindings(&map, &records);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        bool ok = false;
        const int record = it.value().section(QLatin1Char('@'), 0, 0).toInt(&ok);
        if (!ok || record < 0 || record >= records.length())
            std::abort();
    }
    return 0;
}
