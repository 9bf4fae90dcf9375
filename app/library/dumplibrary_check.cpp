// The commands that open a dump through its adapter: the integrity checks
// of a folder and of one dump, unpacking and exporting files, cloning into a
// plain image, packing into a BINAR-Z archive and the precompilation.
//
// Checks, export and precompilation run to their end on the GUI thread;
// cloning and packing go to the task pool.  Folder names made from item
// texts (annotation titles: outside input) have their "/" and NUL escaped,
// folder walks skip the search line and never create an NVRAM file that is
// not there, and a clone or archive never targets the image it reads, under
// whatever name.
#include "dumplibrary.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageLogger>

#include <cerrno>

#include <sys/stat.h>

#include "afile.h"
#include "atranslation.h"
#include "axobject.h"
#include "dltasks.h"
#include "dumpadapter.h"
#include "dumpfiletree.h"
#include "prompt.h"
#include "skin.h"

namespace {

QString tr8(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

QMessageLogger popupLog()
{
    return QMessageLogger("dumplibrary", 0, "void dumpLibrary::slot_popup()");
}

// An item's text as the end of one folder name behind a prefix: only "/"
// and NUL cannot stand in it (the prefix rules out "." and "..").
QString folderNameText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('/'), QStringLiteral("!002F"));
    out.replace(QChar(0), QStringLiteral("!0000"));
    return out;
}

// Whether two names lead to one file: the same text, the same canonical
// path, or the same device and inode (hard links).
bool sameFile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    if (!ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath())
        return true;
    struct stat sa, sb;
    return stat(QFile::encodeName(a).constData(), &sa) == 0
        && stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// Makes the folder target (one that stands there already is taken as it
// is): empty, or why it could not be made, as one sentence.  A symbolic link
// in its place is not followed: what is written there would land outside
// the chosen folder.
QString makeFolder(const QString &target)
{
    const QByteArray name = QFile::encodeName(target);
    const int made = ::mkdir(name.constData(), 0777) == 0 ? 0 : errno;
    struct stat st;
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return QString();
    const AString standing = made == EEXIST ? standingAt(AString(target), false) : AString();
    const AString why = !standing.isEmpty()
                            ? standing
                            : fileErrorText(made ? made : EEXIST, AString(target), FileUse::MakeFolder);
    return tr8("Папка %1 не создана: %2.").arg(QDir::toNativeSeparators(target), why.toQString());
}

// An export whose own folder could not be made: told with the folder's
// reason, not as a file missing from it.
void tellUnmade(QWidget *parent, const QString &target, const QString &unmade)
{
    popupLog().debug().noquote() << "Export into \"" + target + "\" failed";
    prompt::warning(parent, tr8("Экспорт"), unmade);
}

// The slot folder of a dump and its index, or null.
QTreeWidgetItem *slotOf(QTreeWidgetItem *dump, int &slot, int slotCount)
{
    QTreeWidgetItem *folder = dump ? dump->parent() : nullptr;
    if (!folder || dumpLibrary::itemKind(folder) != dumpLibrary::slotItem)
        return nullptr;
    slot = dumpLibrary::itemKey(folder).toInt();
    return slot >= 0 && slot < slotCount ? folder : nullptr;
}

} // namespace

// ---- integrity checks -------------------------------------------------------

void dumpLibrary::verifyFolder(QTreeWidgetItem *folder)
{
    const int slot = itemKey(folder).toInt();
    if (slot < 0 || slot >= mediaSlots.length())
        return;
    const bool nvram = mediaSlots.at(slot).kind == MediaSlotInfo::Nvram;
    for (int i = 0; i < folder->childCount(); ++i) {
        QTreeWidgetItem *child = folder->child(i);
        if (itemKind(child) != dumpItem)
            continue; // the search line
        QString path = itemKey(child);
        // Opening a missing NVRAM file would create it.
        if (nvram && !QFileInfo::exists(path))
            continue;
        dumpAdapter *adapter = createAdapter(slot, path);
        if (!adapter)
            continue;
        const bool good = adapter->CheckPlatformSign();
        delete adapter;
        if (!good)
            child->setForeground(0, skinColorError);
        itemNode(child)->setAttribute(AString("corrupted"), !good);
    }
}

void dumpLibrary::verifyDump(QTreeWidgetItem *dump)
{
    int slot = -1;
    if (!slotOf(dump, slot, mediaSlots.length()))
        return;
    QString path = itemKey(dump);
    if (mediaSlots.at(slot).kind == MediaSlotInfo::Nvram && !QFileInfo::exists(path))
        return;
    dumpAdapter *adapter = createAdapter(slot, path);
    if (!adapter)
        return;

    const dumpSignature computed = adapter->computeSignature(true);
    const bool good = adapter->CheckPlatformSign();
    if (!good) {
        prompt::warning(this, tr8("Целостность оригинальных данных нарушена!"),
                        tr8("Платформенные сигнатуры не совпадают."));
        dump->setForeground(0, skinColorError);
    }
    itemNode(dump)->setAttribute(AString("corrupted"), !good);

    const dumpSignature stored = adapter->signature();
    if (computed != stored) {
        prompt::warning(this, tr8("Целостность данных на вашем носителе нарушена!"),
                        tr8("Контрольные суммы не совпадают."));
        popupLog().debug().noquote()
            << "Calculated sign = " + computed.pack().toHex().toQString();
        popupLog().debug().noquote() << "Stored sign = " + stored.pack().toHex().toQString();
    } else {
        prompt::information(this, tr8("Данные на вашем носителе не изменились."),
                            tr8("Контрольные суммы совпадают."));
    }
    delete adapter;
}

// ---- unpacking and export -------------------------------------------------------

void dumpLibrary::exportInto(dumpAdapter *adapter, const QString &target, const ATArray<AString> &inside)
{
    dumpExportFault fault;
    if (exportDumpTree(adapter, AString(target), inside, &fault))
        return;
    popupLog().debug().noquote() << "Export into \"" + target + "\" failed";
    // A host file or folder that could not be made or written is told.
    if (fault.error)
        prompt::warning(this, tr8("Экспорт"),
                        tr8("Экспорт остановлен на %1: %2.")
                            .arg(QDir::toNativeSeparators(fault.file.toQString()),
                                 fileErrorText(fault.error, fault.file, fault.use).toQString()));
}

void dumpLibrary::parceDump(QTreeWidgetItem *dump)
{
    int slot = -1;
    if (!slotOf(dump, slot, mediaSlots.length()))
        return;
    const QString chosen =
        prompt::getExistingDirectory(this, tr8("Выбрать директорию для экспорта"), lastPath(slot));
    if (chosen.isEmpty())
        return;
    QString path = itemKey(dump);
    dumpAdapter *adapter = createAdapter(slot, path);
    if (!adapter)
        return;
    const QString target = chosen + "/Root of " + folderNameText(dump->text(0));
    const QString unmade = makeFolder(target);
    if (unmade.isEmpty())
        exportInto(adapter, target, dumpPath());
    else
        tellUnmade(this, target, unmade);
    delete adapter;
}

void dumpLibrary::exportEntry(QTreeWidgetItem *entry)
{
    // A directory goes into a subfolder of its own name, a file straight
    // into the chosen folder.
    const QString name = itemKey(entry) == "file"
        ? QString()
        : safeFileName(AString(entry->text(0))).toQString();

    QStringList names;
    QTreeWidgetItem *dump = entry;
    while (dump && itemKind(dump) == fileItem) {
        names.prepend(dump->text(0));
        dump = dump->parent();
    }
    dumpPath inside;
    for (const QString &n : names)
        inside.append(AString(n));
    int slot = -1;
    if (!dump || itemKind(dump) != dumpItem || !slotOf(dump, slot, mediaSlots.length()))
        return;

    const QString chosen =
        prompt::getExistingDirectory(this, tr8("Выбрать директорию для экспорта"), lastPath(slot));
    if (chosen.isEmpty())
        return;
    QString path = itemKey(dump);
    dumpAdapter *adapter = createAdapter(slot, path);
    if (!adapter)
        return;
    // A directory's folder is made first; a file goes into the chosen one.
    const QString target = name.isEmpty() ? chosen : chosen + '/' + name;
    const QString unmade = name.isEmpty() ? QString() : makeFolder(target);
    if (unmade.isEmpty())
        exportInto(adapter, target, inside);
    else
        tellUnmade(this, target, unmade);
    delete adapter;
}

// ---- cloning and packing ----------------------------------------------------------

void dumpLibrary::ripDump(QTreeWidgetItem *dump)
{
    int slot = -1;
    if (!slotOf(dump, slot, mediaSlots.length()))
        return;
    QString path = itemKey(dump);
    const QString target = prompt::getSaveFileName(this, tr8("Выбрать файл для клонирования"),
                                                   lastPath(slot), tr8("Бинарный файл (*.bin)"));
    if (target.isEmpty() || sameFile(target, path))
        return;
    dumpAdapter *adapter = createAdapter(slot, path);
    if (!adapter) {
        popupLog().debug().noquote() << "!!! Can't create adapter for rip image.";
        return;
    }
    auto *task = new dlTaskRip(this, adapter, target);
    connect(task, &TaskBase::signal_writeFailed, this, &dumpLibrary::slot_writeFailed);
    emit gen_task(task);
}

void dumpLibrary::packDump(QTreeWidgetItem *dump)
{
    int slot = -1;
    if (!slotOf(dump, slot, mediaSlots.length()))
        return;
    QString path = itemKey(dump);
    const QFileInfo info(path);
    const QString suggested = info.absolutePath() + '/' + info.completeBaseName() + ".binar";
    const QString target = prompt::getSaveFileName(this, tr8("Создать сжатый образ"), suggested,
                                                   tr8("Сжатый образ (*.binar)"));
    if (target.isEmpty() || sameFile(target, path))
        return;
    dumpAdapter *adapter = createAdapter(slot, path);
    if (!adapter) {
        popupLog().debug().noquote() << "!!! Can't create adapter for binar file.";
        return;
    }
    dlTaskMkBinar *task = new dlTaskMkBinar(this, adapter, target, platformName,
                                            mediaSlots.at(slot).name.toQString(), slot);
    connect(task, &dlTaskMkBinar::signal_binarComplete, this, &dumpLibrary::slot_binarComplete);
    connect(task, &TaskBase::signal_writeFailed, this, &dumpLibrary::slot_writeFailed);
    // The archive joins the platform and slot it came from, whatever is
    // current when the task ends.
    trackTask(task, slot);
    emit gen_task(task);
}

void dumpLibrary::slot_writeFailed(QString target, int error)
{
    prompt::warning(this, tr8("Запись файла"),
                    tr8("Файл %1 не записан: %2.")
                        .arg(QDir::toNativeSeparators(target),
                             fileErrorText(error, AString(target)).toQString()));
}

// ---- precompilation -----------------------------------------------------------------

namespace {

// makeOptimazers into chosen/sub, the subfolder made first: the first file
// that could not be made or written, with the reason; empty when none.
QString precompile(dumpAdapter *adapter, const QString &chosen, const QString &sub)
{
    const QString target = chosen + '/' + sub;
    const QString unmade = makeFolder(target);
    if (!unmade.isEmpty()) {
        popupLog().debug().noquote() << "Precompilation into \"" + target + "\" failed";
        return unmade;
    }
    return adapter->makeOptimazers(AString(target)).toQString();
}

} // namespace

void dumpLibrary::precompFolder(QTreeWidgetItem *folder)
{
    const int slot = itemKey(folder).toInt();
    if (slot < 0 || slot >= mediaSlots.length())
        return;
    const QString chosen = prompt::getExistingDirectory(
        this, tr8("Выбор директории для прекомпиляции"), lastPath(slot));
    if (chosen.isEmpty())
        return;
    const bool nvram = mediaSlots.at(slot).kind == MediaSlotInfo::Nvram;
    const QString sub = "Prec of " + folderNameText(mediaSlots.at(slot).name.toQString());
    QString failure;
    for (int i = 0; i < folder->childCount() && failure.isEmpty(); ++i) {
        QTreeWidgetItem *child = folder->child(i);
        QString path = itemKey(child);
        if (itemKind(child) != dumpItem || path.isEmpty() || (nvram && !QFileInfo::exists(path)))
            continue;
        dumpAdapter *adapter = createAdapter(slot, path);
        if (!adapter)
            continue;
        failure = precompile(adapter, chosen, sub);
        delete adapter;
    }
    if (!failure.isEmpty())
        prompt::warning(this, tr8("Прекомпиляция"), failure);
}

void dumpLibrary::precompDump(QTreeWidgetItem *dump)
{
    int slot = -1;
    if (!slotOf(dump, slot, mediaSlots.length()))
        return;
    const QString chosen = prompt::getExistingDirectory(
        this, tr8("Выбор директории для прекомпиляции"), lastPath(slot));
    if (chosen.isEmpty())
        return;
    QString path = itemKey(dump);
    if (mediaSlots.at(slot).kind == MediaSlotInfo::Nvram && !QFileInfo::exists(path))
        return;
    dumpAdapter *adapter = createAdapter(slot, path);
    if (!adapter)
        return;
    const QString failure = precompile(adapter, chosen, "Prec of " + folderNameText(dump->text(0)));
    delete adapter;
    if (!failure.isEmpty())
        prompt::warning(this, tr8("Прекомпиляция"), failure);
}
