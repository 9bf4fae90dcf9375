// The compatibility report: one HTML table of a slot folder's annotated
// dumps (title, emulation level on a coloured cell, bug reports, signature),
// sorted by title, written to "comp.html" in the working folder (as a
// whole, a link at the name replaced: ASaveFile) and opened in the browser;
// a page that cannot be written is told with the reason and not opened.
//
// Every text taken from an annotation file is outside input and is escaped
// before it goes into the page.  Annotation files that do not read are left
// out (and left as they are: the report only reads).
#include "dumplibrary.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageLogger>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

#include "afile.h"
#include "asavefile.h"
#include "atranslation.h"
#include "axobject.h"
#include "prompt.h"

namespace {

// Annotation files are small XML texts; anything larger is not one.
constexpr qint64 maxAnnotationBytes = 64 << 20;

QString attributeText(const AXObject *node, const char *name)
{
    const int32_t i = node->attributes.indexOf(AString(name));
    return i < 0 ? QString() : node->attributes.valueAt(i).toString().toQString();
}

bool hasAttribute(const AXObject *node, const char *name)
{
    return node->attributes.contains(AString(name));
}

// Reads without side effects on the file (an unreadable one stays put).
bool readAnnotation(const QString &path, AXObject &tree)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxAnnotationBytes)
        return false;
    const QByteArray bytes = file.readAll();
    return tree.parseXml(AString(bytes.constData(), bytes.size()));
}

// The cell colour of an emulation level, as six hex digits.
uint32_t levelColour(long long e)
{
    if (e == 100)
        return 0x00ff00;
    if (e > 94)
        return 0xbbff00;
    if (e > 79)
        return 0xffdd00;
    if (e > 49)
        return 0xff8c00;
    return 0xff0000;
}

struct Row
{
    QString key;
    QString html;
};

} // namespace

void dumpLibrary::makeHtml(QTreeWidgetItem *slotFolder)
{
    if (!slotFolder || itemKind(slotFolder) != slotItem)
        return;
    const QString slotName = itemNode(slotFolder)->name.toQString();
    if (slotName.isEmpty())
        return;

    QStringList names;
    for (int i = 0; i < slotFolder->childCount(); ++i) {
        QTreeWidgetItem *child = slotFolder->child(i);
        if (itemKind(child) != dumpItem)
            continue; // the search line
        const AXObject *node = itemNode(child);
        const QString md5 = attributeText(node, "md5");
        if (md5.isEmpty())
            continue; // NVRAM and dumps not signed yet
        names.append(md5 + '.' + attributeText(node, "sh1") + '.' + attributeText(node, "size")
                     + ".anno");
    }
    QMessageLogger("dumplibrary", 0, "void dumpLibrary::makeHtml(QTreeWidgetItem*)").debug()
        << names.count();
    if (names.isEmpty())
        return;

    const QString folder = workDir + '/' + platformName + '/' + slotName + '/';
    std::vector<Row> rows;
    double sum = 0;
    for (const QString &name : names) {
        AXObject anno;
        if (!readAnnotation(folder + name, anno))
            continue;
        AXObject *legend = anno.find(AString("legend"));
        const QString title =
            legend ? attributeText(legend, "name").trimmed() : QString();
        const QStringList parts = name.split('.');
        const QString md5 = parts.value(0), sh1 = parts.value(1), size = parts.value(2);
        bool number = false;
        long long e = legend ? attributeText(legend, "emulevel").trimmed().toLongLong(&number) : 0;
        if (!number)
            e = 0;

        QString row = "<tr><td>" + title.toHtmlEscaped() + "</td>";
        row += "<td style=\"background:#" + QString("%1").arg(levelColour(e), 6, 16, QChar('0'))
            + ";\">" + QString::number(e) + '%';
        if (hasAttribute(&anno, "ver"))
            row += " (" + attributeText(&anno, "ver").toHtmlEscaped() + ')';
        row += "</td><td>";
        if (AXObject *bugs = anno.find(AString("bugreport"))) {
            const AXObject::ChildList entries = bugs->childrenNamed(AString("entry"));
            for (int32_t j = 0; j < entries.length(); ++j) {
                const AXObject *entry = entries.at(j);
                if (!hasAttribute(entry, "type") || !hasAttribute(entry, "info"))
                    continue;
                if (j > 0)
                    row += "<br />";
                row += attributeText(entry, "type").toHtmlEscaped() + ": "
                    + attributeText(entry, "info").toHtmlEscaped();
            }
            row += "<br /><br />";
        }
        row += "<span style=\"font-style: italic; color:#808080\">Размер: " + size.toHtmlEscaped()
            + ", MD5: " + md5.toHtmlEscaped() + ",<br /> SH1: " + sh1.toHtmlEscaped()
            + "</span></td></tr>\n";

        sum += double(e);
        rows.push_back({title.toLower(), row});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.key < b.key; });
    // No annotation read: nothing to average.
    const long long average = rows.empty() ? 0 : (long long)std::floor(sum / rows.size() + 0.5);

    QString page = "<head><meta charset=\"utf-8\"></head>";
    page += "<table style=\"line-height: 1;\"><tr><th>Название</th><th>Совместимость ("
        + QString::number(average) + "%)</th><th>Примечания</th></tr>";
    for (const Row &r : rows)
        page += r.html;
    page += "</table>";

    const QString report = QDir::current().absoluteFilePath("comp.html");
    const QByteArray bytes = page.toUtf8();
    const int error = saveWholeFile(AString(report), bytes.constData(), bytes.size());
    if (error) {
        prompt::warning(this, translate(AString("Список совместимости")).toQString(),
                        translate(AString("Файл %1 не записан: %2."))
                            .toQString()
                            .arg(QDir::toNativeSeparators(report),
                                 fileErrorText(error, AString(report)).toQString()));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(report));
}
