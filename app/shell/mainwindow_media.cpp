// Media commands: adding disc images and ROM dumps to a slot of the
// current platform's library, choosing or creating a slot's NVRAM file, and
// the two one-off conversions (a 3DO disc image with too few sectors, a
// Jaguar cartridge dump without its universal header), each of which names
// the file and the reason when it writes nothing.
//
// The per-slot actions carry the slot's index as their data. Every dialog
// goes through the prompt layer; a slot called by anything but a QAction
// does nothing.
#include "mainwindow.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include "afile.h"
#include "atranslation.h"
#include "axobject.h"
#include "dltasks.h"
#include "dumpadapter.h"
#include "dumpadapter_3do_cd.h"
#include "dumpadapter_jaguar.h"
#include "dumplibrary.h"
#include "prompt.h"

namespace {

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

// The slot an action stands for; false for an index outside the library's
// current slot list (an action left over from another platform).
bool actionSlot(const QAction *action, const dumpLibrary *library, int &index,
                MediaSlotInfo &info)
{
    index = action->data().toInt();
    if (!library || index < 0 || index >= library->mediaSlots.length())
        return false;
    info = library->mediaSlots.at(index);
    return true;
}

// The conversions ask where to write through the adapters' hook: the
// application's save dialog, the caption and filter shown as they stand.
AString conversionTarget(const AString &caption, const AString &suggested, const AString &filter)
{
    return AString(prompt::getSaveFileName(nullptr, caption.toQString(), suggested.toQString(),
                                           filter.toQString()));
}

// Installs the hook for one conversion and puts the previous one back.
struct ConversionHook
{
    ConversionHook() : previous(gDumpSaveNameHook) { gDumpSaveNameHook = conversionTarget; }
    ~ConversionHook() { gDumpSaveNameHook = previous; }
    dumpSaveNameHook previous;
};

// The image opened for reading, or null and why not (the file's name and
// the reason).
AFile *openImage(const QString &path, QString &why)
{
    auto *file = new AFile(AString(path));
    if (file->open(AFileProto::Read))
        return file;
    const int error = errno;
    delete file;
    why = QFileInfo(path).fileName() + QStringLiteral(": ") + tr8("файл не открывается: ") +
          fileErrorText(error, AString(path), FileUse::Read).toQString();
    return nullptr;
}

} // namespace

void MainWindow::slot_DataLoad()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !library)
        return;
    int slot = 0;
    MediaSlotInfo info;
    if (actionSlot(action, library, slot, info)) {
        QStringList files;
        if (info.kind == MediaSlotInfo::Disc) {
            files = prompt::getOpenFileNames(
                this, tr8("Открыть образ диска"), library->lastPath(slot),
                tr8("Файл с образом диска (*.iso *.img *.cdi *.bin *.nrg *.binar);;Произвольный "
                    "файл (*.*)"));
        } else if (info.kind == MediaSlotInfo::Rom) {
            QString extensions = QStringLiteral("*.bin *.rom *.binar");
            for (int32_t i = 0; i < info.extensions.length(); ++i)
                extensions += QStringLiteral(" *.") + info.extensions.at(i).toQString();
            files = prompt::getOpenFileNames(
                this, tr8("Открыть дамп ПЗУ"), library->lastPath(slot),
                tr8("Файл дампа ПЗУ (") + extensions + tr8(");;Произвольный файл (*.*)"));
        }
        for (const QString &file : files) {
            library->addFile(slot, file);
            library->saveExpanded();
            saveConfig();
        }
    }
    library->saveExpanded();
    const ATArray<MediaSlotInfo> media = library->mediaSlots;
    library->setPlatform(library->platformName, media);
    // One message for every file of this add that was not listed.
    library->reportRefusals(this);
}

void MainWindow::slot_DataChangeStorage()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !library)
        return;
    int slot = 0;
    MediaSlotInfo info;
    if (actionSlot(action, library, slot, info) && info.kind == MediaSlotInfo::Nvram) {
        const QString name = prompt::getSaveFileName(
            this, tr8("Создать хранилище энергонезависимой памяти"), library->lastPath(slot),
            tr8("Файл для энергонезависимой памяти (*.ram)"));
        if (!name.isEmpty())
            library->addFile(slot, name);
    }
    library->saveExpanded();
    const ATArray<MediaSlotInfo> media = library->mediaSlots;
    library->setPlatform(library->platformName, media);
}

void MainWindow::slot_convertation()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    if (action == actFix3DOImage) {
        const QString path = prompt::getOpenFileName(
            this, tr8("Открыть образ диска"), QString(),
            tr8("Файл с образом диска (*.iso *.img *.cdi *.bin *.nrg);;Произвольный файл (*.*)"));
        if (path.isEmpty())
            return;
        QString unopened;
        AFile *file = openImage(path, unopened);
        if (!file) {
            prompt::warning(this, tr8("Исправить образ 3DO диска"), unopened);
            return;
        }
        // The adapter checks the image and asks for the target from its
        // constructor; the blocks are written by a task of the pool.
        dumpAdapter3DOcd *adapter;
        {
            ConversionHook hook;
            adapter = new dumpAdapter3DOcd(file, 1);
        }
        if (!adapter->isoTargetPath().isEmpty()) {
            auto *task = new dlTaskIso(this, adapter);
            connect(task, &dlTaskIso::signal_isoComplete, this,
                    [this](QString target, bool written, int error) {
                        if (written)
                            return;
                        const QString file = QDir::toNativeSeparators(target);
                        prompt::warning(this, tr8("Исправить образ 3DO диска"),
                                        !error ? tr8("Образ не записан: ") + file
                                               : tr8("Образ %1 не записан: %2.")
                                                     .arg(file, fileErrorText(error, AString(target)).toQString()));
                    });
            make_task(task);
            return;
        }
        const AString why = adapter->refusal();
        delete adapter;
        if (!why.isEmpty())
            prompt::warning(this, tr8("Исправить образ 3DO диска"),
                            QFileInfo(path).fileName() + QStringLiteral(": ") + translate(why).toQString());
    } else if (action == actJaguarHeader) {
        const QString path = prompt::getOpenFileName(
            this, tr8("Открыть дамп"), QString(),
            tr8("Дамп (*.jag *.bin *.rom);;Произвольный файл (*.*)"));
        if (path.isEmpty())
            return;
        const QString caption = tr8("Добавить заголовок в дамп картриджа Atari Jaguar");
        QString unopened;
        AFile *file = openImage(path, unopened);
        if (!file) {
            prompt::warning(this, caption, unopened);
            return;
        }
        // The adapter converts an image it does not recognise from its
        // constructor and says why when nothing was written.
        AString why;
        {
            ConversionHook hook;
            dumpAdapterJaguarROM adapter(file, true);
            why = adapter.conversionFailure();
        }
        if (!why.isEmpty())
            prompt::warning(this, caption, QFileInfo(path).fileName() + QStringLiteral(": ") + translate(why).toQString());
    }
}
