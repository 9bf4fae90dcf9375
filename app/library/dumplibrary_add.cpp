// The adapter factory, the adding of dumps and recordings and the
// completions of the signing and packing tasks.
#include "dumplibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "afile.h"
#include "atranslation.h"
#include "axobject.h"
#include "binarfile.h"
#include "dltasks.h"
#include "dumpadapter.h"
#include "dumpadapter_3do_cd.h"
#include "dumpadapter_3do_nvram.h"
#include "dumpadapter_3do_rom.h"
#include "dumpadapter_jaguar.h"
#include "dumpadapter_z80.h"
#include "dumpsignature.h"
#include "prompt.h"
#include "recording_format.h"
#include "work_folder.h"

namespace {

QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

AData hexBytes(const AVariant &value)
{
    const AString text = value.toString();
    return AData::fromHex(text.constData(), text.length());
}

// Picks the adapter class of a slot; takes the opened file.
dumpAdapter *makeAdapter(AFileProto *file, int kind, const QString &platform,
                         const AString &slotName)
{
    const bool is3do = platform == QLatin1String("3DO");
    switch (kind) {
    case MediaSlotInfo::Disc:
        if (is3do)
            return new dumpAdapter3DOcd(file, 0);
        return new dumpAdapter(file);
    case MediaSlotInfo::Rom:
        if (is3do) {
            if (slotName == "BIOS")
                return new dumpAdapter3DOrom(file, 0);
            if (slotName == "FONT-ROM")
                return new dumpAdapter3DOrom(file, 1);
            if (slotName == "FMV-ROM")
                return new dumpAdapter3DOrom(file, 2);
        } else if (platform == QLatin1String("ColecoVision")) {
            if (slotName == "BIOS")
                return new dumpAdapterCVrom(file, 0);
            if (slotName == "CARTRIDGE")
                return new dumpAdapterCVrom(file, 1);
        } else if (platform == QLatin1String("SMS")) {
            if (slotName == "CARTRIDGE")
                return new dumpAdapterSMSrom(file);
        } else if (platform == QLatin1String("Jaguar")) {
            if (slotName == "CARTRIDGE")
                return new dumpAdapterJaguarROM(file, false);
        }
        return new dumpAdapter(file);
    default:
        if (is3do)
            return new dumpAdapter3DOnvram(file);
        return new dumpAdapter(file);
    }
}

} // namespace

bool dumpLibrary::isMachineName(const QString &name)
{
    return name == QLatin1String("3DO") || name == QLatin1String("ColecoVision") ||
           name == QLatin1String("SMS") || name == QLatin1String("Jaguar");
}

namespace {

QString fileText(int error, const QString &path, FileUse use = FileUse::Read)
{
    return fileErrorText(error, AString(path), use).toQString();
}

// Why what stands at path is not a regular file to read (empty when it is
// one): a missing file, a link that leads round in a loop, or what stands
// there (standingAt).  Only status is read; nothing is opened, so a named
// pipe cannot block.  missing (may be null) tells that the name leads
// nowhere.
QString notAFile(const QString &path, bool *missing = nullptr)
{
    struct stat st;
    const bool known = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    const int error = known ? 0 : errno;
    if (missing)
        *missing = error == ENOENT;
    if (error == ENOENT)
        return fileText(ENOENT, path);
    if (error)
        return tr8("файл не открывается: ") + fileText(error, path);
    return standingAt(AString(path)).toQString();
}

// Why path cannot serve as an image (empty when it can): only a regular
// file is read, so a folder, a named pipe or a device (which would block the
// open or never end) is refused before anything opens it. A missing file is
// fine where it is to be created (create).
QString imageFileFault(const QString &path, bool write, bool create)
{
    bool missing = false;
    const QString fault = notAFile(path, &missing);
    if (missing && create)
        return QString();
    if (!fault.isEmpty())
        return fault;
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        FileUse use = write ? FileUse::Write : FileUse::Read;
        // A file that may not even be read is told as that.
        if (write && (error == EACCES || error == EPERM)) {
            fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && (errno == EACCES || errno == EPERM))
                use = FileUse::Read;
        }
        if (fd >= 0)
            ::close(fd);
        return tr8("файл не открывается: ") + fileText(error, path, use);
    }
    ::close(fd);
    return QString();
}

bool isSymbolicLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

dumpAdapter *dumpLibrary::createAdapter(int mediaSlot, QString &path, QString *why)
{
    const SlotRef ref = slotRef(mediaSlot);
    if (!ref.valid())
        return nullptr;
    return createAdapter(ref, path, nullptr, why);
}

dumpAdapter *dumpLibrary::createAdapter(const SlotRef &ref, QString &path, AXObject *dumpNode,
                                        QString *why)
{
    auto refused = [why](const QString &reason) -> dumpAdapter * {
        if (why)
            *why = reason;
        return nullptr;
    };
    if (path.isEmpty()) {
        if (ref.kind != MediaSlotInfo::Nvram)
            return refused(QString());
        QDir(workDir).mkdir(ref.platform);
        path = workDir + QLatin1Char('/') + ref.platform + QLatin1Char('/') +
               ref.slotName.toQString() + QStringLiteral(".ram");
    }

    // NVRAM is written back only into a working folder this copy owns.
    const bool nvram = ref.kind == MediaSlotInfo::Nvram;
    const bool writeBack = nvram && (workFolderWritable() || !QFileInfo::exists(path));
    // A symbolic link at an NVRAM file's name is read through but never
    // written: the write-back puts a regular file in its place
    // (QFrontend::xStoreMedia), so the link's target need only be readable.
    const bool inPlace = writeBack && !isSymbolicLink(path);
    QString reason = imageFileFault(path, inPlace, nvram);
    if (!reason.isEmpty())
        return refused(reason);

    AFileProto *file = nullptr;
    // Why a missing NVRAM file could not be made (0: it was, or none had to be).
    int made = 0;
    // Why the image file did not open, with the use it was opened for.
    int openError = 0;
    FileUse use = FileUse::Read;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("binar")) {
        errno = 0;
        auto *archive = new binArFile(AString(path));
        openError = archive->openMode() ? 0 : errno;
        if (!archive->error().isEmpty()) {
            reason = tr8("повреждённый архив: ") + translate(archive->error()).toQString();
        } else if (archive->openMode() &&
                   (archive->platformName() != AString(ref.platform) || archive->slotName() != ref.slotName)) {
            reason = tr8("архив сделан для другой платформы или слота: ") +
                     archive->platformName().toQString() + QLatin1Char('/') +
                     archive->slotName().toQString();
            archive->close();
        }
        file = archive;
    } else {
        auto *disk = new AFile(AString(path));
        int32_t mode = 0;
        if (ref.kind == MediaSlotInfo::Disc || ref.kind == MediaSlotInfo::Rom) {
            mode = AFileProto::Read;
        } else if (nvram && writeBack && !QFileInfo::exists(path)) {
            // A new NVRAM file is made new: a link at its name (one that
            // leads nowhere) is refused, never followed to make a file
            // elsewhere.
            made = disk->open(AFileProto::Read | AFileProto::Write | AFileProto::Exclusive) ? 0 : errno;
        } else if (nvram) {
            // Written in place only where no link stands (NoFollow: not one
            // put there since it was looked at either).
            mode = inPlace ? AFileProto::Read | AFileProto::Write | AFileProto::NoFollow : AFileProto::Read;
        }
        if (mode && !disk->open(mode)) {
            openError = errno;
            use = (mode & AFileProto::Write) ? FileUse::Write : FileUse::Read;
        }
        file = disk;
    }
    if (file->openMode() == 0) {
        delete file;
        // A link to nowhere at a new file's name is what stands there.
        if (reason.isEmpty() && made == EEXIST && isSymbolicLink(path))
            reason = fileText(ENOENT, path);
        if (reason.isEmpty() && made)
            reason = tr8("файл не создаётся: ") + fileText(made, path, FileUse::Write);
        if (reason.isEmpty() && openError && openError != ENOENT)
            reason = tr8("файл не открывается: ") + fileText(openError, path, use);
        if (reason.isEmpty())
            reason = QFileInfo::exists(path) ? tr8("файл не открывается") : fileText(ENOENT, path);
        return refused(reason);
    }

    dumpAdapter *adapter = makeAdapter(file, ref.kind, ref.platform, ref.slotName);
    if (ref.kind != MediaSlotInfo::Nvram && adapter->isOpen()) {
        if (!dumpNode)
            dumpNode = slotNode(ref)->find(dumpSelector(path));
        if (dumpNode) {
            dumpSignature known;
            known.size = dumpNode->attribute("size").toInt();
            known.fastMd5 = hexBytes(dumpNode->attribute("fast-md5"));
            known.md5 = hexBytes(dumpNode->attribute("md5"));
            known.sha1 = hexBytes(dumpNode->attribute("sh1"));
            adapter->setSignature(known);
        }
    }
    if (adapter->isOpen())
        return adapter;
    reason = adapter->refusal().isEmpty() ? tr8("не образ для этой платформы")
                                          : translate(adapter->refusal()).toQString();
    delete adapter;
    return refused(reason);
}

QString dumpLibrary::blockDamage(int64_t block)
{
    return tr8("повреждённый архив: блок ") + QString::number(block) + tr8(" не распаковывается");
}

QString dumpLibrary::archiveDamage(dumpAdapter *adapter)
{
    // The head's digests against the image the blocks decode to: a flipped
    // byte in a block would otherwise be filed, and attached, as the game
    // the head names.
    const dumpSignature head = adapter->computeSignature(false);
    const dumpSignature data = adapter->computeSignature(true);
    if (data.size == 0) {
        auto *archive = dynamic_cast<binArFile *>(adapter->imageFile());
        return blockDamage(archive ? archive->damagedBlock() : -1);
    }
    if (data.size != head.size || data.md5 != head.md5 || data.sha1 != head.sha1)
        return tr8("повреждённый архив: MD5 и SHA-1 распакованного образа не совпадают с записанными в заголовке");
    return QString();
}

void dumpLibrary::storeSignature(const SlotRef &ref, const QString &path, const dumpSignature &sig)
{
    AXObject *dump = slotNode(ref)->node(dumpSelector(path));
    dump->setAttribute("path", AString(path));
    dump->setAttribute("size", AVariant(int64_t(sig.size)));
    dump->setAttribute("fast-md5", sig.fastMd5.toHex());
    dump->setAttribute("md5", sig.md5.toHex());
    dump->setAttribute("sh1", sig.sha1.toHex());
}

bool dumpLibrary::addFile(int mediaSlot, QString path)
{
    const SlotRef ref = slotRef(mediaSlot);
    if (!ref.valid())
        return true;
    addFileTo(ref, mediaSlot, path);
    return true;
}

void dumpLibrary::addFileTo(const SlotRef &ref, int mediaSlot, const QString &path)
{
    AXObject *slot = slotNode(ref);
    if (slot->find(dumpSelector(path)))
        return;
    slot->setAttribute("last-path", AString(QFileInfo(path).absolutePath()));

    switch (ref.kind) {
    case MediaSlotInfo::Disc:
    case MediaSlotInfo::Rom: {
        QString copy = path;
        QString why;
        dumpAdapter *adapter = createAdapter(ref, copy, nullptr, &why);
        if (!adapter) {
            refusals.append(QFileInfo(path).fileName() + QStringLiteral(": ") + why);
            return;
        }
        if (adapter->isBinar()) {
            const QString damage = archiveDamage(adapter);
            if (damage.isEmpty()) {
                storeSignature(ref, path, adapter->computeSignature(false));
            } else {
                refusals.append(QFileInfo(path).fileName() + QStringLiteral(": ") + damage);
            }
            delete adapter;
            return;
        }
        auto *task = new dlTaskAddFile(this, adapter, path, mediaSlot);
        taskOrigins.insert(task, ref);
        connect(task, &QObject::destroyed, this, [this](QObject *gone) { taskOrigins.remove(gone); });
        connect(task, &dlTaskAddFile::signal_fileComplete, this, &dumpLibrary::slot_fileComplete);
        connect(task, &dlTaskAddFile::signal_fileFailed, this, &dumpLibrary::slot_fileFailed);
        emit gen_task(task);
        return;
    }
    case MediaSlotInfo::Nvram:
        slot->node(dumpSelector(path))->setAttribute("path", AString(path));
        return;
    default:
        return;
    }
}

void dumpLibrary::reportRefusals(QWidget *parent)
{
    if (refusals.isEmpty())
        return;
    const QString text = tr8("Не добавлены в коллекцию:") + QLatin1Char('\n') + refusals.join(QLatin1Char('\n'));
    refusals.clear();
    prompt::warning(parent, tr8("Добавление в коллекцию"), text);
}

void dumpLibrary::trackTask(QObject *task, int mediaSlot)
{
    const SlotRef ref = slotRef(mediaSlot);
    if (!task || !ref.valid())
        return;
    taskOrigins.insert(task, ref);
    connect(task, &QObject::destroyed, this, [this](QObject *gone) { taskOrigins.remove(gone); });
}

dumpLibrary::SlotRef dumpLibrary::completionOrigin(int mediaSlot)
{
    QObject *from = sender();
    if (!from)
        return slotRef(mediaSlot);
    if (taskOrigins.contains(from))
        return taskOrigins.take(from);
    // A packing task not announced through trackTask: its own platform and
    // slot name, while that platform is still the current one.
    if (auto *pack = qobject_cast<dlTaskMkBinar *>(from)) {
        if (pack->platform == platformName)
            for (int i = 0; i < mediaSlots.length(); ++i)
                if (mediaSlots.at(i).name == AString(pack->slotName))
                    return slotRef(i);
        return SlotRef();
    }
    // Any other task without a record is ignored; a call made from inside
    // another slot is a direct call.
    if (qobject_cast<TaskBase *>(from))
        return SlotRef();
    return slotRef(mediaSlot);
}

void dumpLibrary::slot_fileComplete(QString path, int mediaSlot, QString packedSignature)
{
    const SlotRef ref = completionOrigin(mediaSlot);
    if (!ref.valid())
        return;
    const QByteArray text = packedSignature.toLatin1();
    dumpSignature sig;
    sig.unpack(AData::fromHex(text.constData(), text.size()));
    if (sig.size == 0) {
        reportSigningFailures();
        return;
    }
    storeSignature(ref, path, sig);
    saveExpanded();
    setPlatform(platformName, mediaSlots);
    reportSigningFailures();
}

void dumpLibrary::slot_fileFailed(QString path, int mediaSlot, QString reason)
{
    if (!completionOrigin(mediaSlot).valid())
        return;
    refusals.append(QFileInfo(path).fileName() + QStringLiteral(": ") +
                    translate(AString(reason)).toQString());
    signingFailed = true;
    reportSigningFailures();
}

bool dumpLibrary::signingPending() const
{
    for (auto it = taskOrigins.cbegin(); it != taskOrigins.cend(); ++it)
        if (qobject_cast<dlTaskAddFile *>(it.key()))
            return true;
    return false;
}

void dumpLibrary::reportSigningFailures()
{
    if (!signingFailed || signingPending())
        return;
    signingFailed = false;
    reportRefusals(parentWidget());
}

void dumpLibrary::slot_binarComplete(QString archivePath, int mediaSlot)
{
    const SlotRef ref = completionOrigin(mediaSlot);
    if (!ref.valid())
        return;
    addFileTo(ref, mediaSlot, archivePath);
    saveExpanded();
    setPlatform(platformName, mediaSlots);
    reportRefusals(parentWidget());
}

void dumpLibrary::addRecord(QString path)
{
    AXObject *records = recordsNode();
    const AString folder(QFileInfo(path).absolutePath());
    bool changed = records->attribute("last-path").toString() != folder;
    records->setAttribute("last-path", folder);
    recordRefusal.clear();
    // Stored soon after, as every other change of the library: the rebuild
    // tells configChanged, and so does a new folder alone.
    if (fileRecord(path))
        refresh();
    else if (changed)
        emit configChanged();
}

bool dumpLibrary::fileRecord(const QString &path)
{
    auto refuse = [this](const QString &why) {
        recordRefusal = why;
        return false;
    };

    const QString fault = notAFile(path);
    if (!fault.isEmpty())
        return refuse(fault);
    AFile file{AString(path)};
    if (!file.open(AFileProto::Read))
        return refuse(tr8("файл не открывается: ") + fileText(errno, path));
    if (file.size() == 0)
        return refuse(tr8("файл пуст"));
    recordingFileSource source(&file);
    saveStateChunk head;
    if (skipRecordingChunk(source, head) != recordingChunkRead || head.tag != kTagRecr)
        return refuse(tr8("не видеозапись: нет заголовка записи"));
    recordingChunk version;
    if (readRecordingChunk(source, version) != recordingChunkRead || version.head.tag != kTagPver ||
        version.packed())
        return refuse(tr8("видеозапись повреждена: нет описания машины"));
    // The name up to its first zero byte: platform, state format, program.
    const QString text = QString::fromUtf8(version.name.constData());
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() < 2 || parts.first().isEmpty())
        return refuse(tr8("видеозапись повреждена: неверное описание машины"));
    // The machine's name becomes part of a configuration path.
    if (!isMachineName(parts.first()))
        return refuse(tr8("видеозапись сделана не для машины этой программы"));
    file.close();
    // A recording is listed once, from its start; its end finds it there.
    AXObject *records = platformNode(parts.first())->node("Records");
    const AString entry = AString("Rec<path=") + AXObject::escape(AString(path), true) + AString(">");
    if (records->find(entry))
        return false;
    records->node(entry)->setAttribute("path", AString(path));
    return true;
}
