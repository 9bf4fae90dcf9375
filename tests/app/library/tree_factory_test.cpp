// The adapter factory: which class serves which slot, the NVRAM default
// file, stored signatures and BINAR-Z archives.
#include "tree_rig.h"

#include <cerrno>
#include <typeinfo>

#include "binarfile.h"
#include "dumpadapter.h"
#include "dumpadapter_3do_cd.h"
#include "dumpadapter_3do_nvram.h"
#include "dumpadapter_3do_rom.h"
#include "dumpadapter_jaguar.h"
#include "dumpadapter_z80.h"
#include "afile.h"
#include "opera_image.h"

using namespace treetest;

namespace {

// Builds a small Opera volume holding one 3000-byte file named LaunchMe. Only the volume
// identifier differs between rows, so in these cases the factory picks the 3DO class, and accepts
// or refuses the slot, from that identifier alone.
QByteArray operaVolume(const char *identifier)
{
    operatest::OperaImage image;
    image.identifier = identifier;
    image.addFile(0, "LaunchMe", std::string(3000, 'x'));
    const std::string v = image.build();
    // The int cast cannot truncate here, because the built image is only a few kilobytes.
    return QByteArray(v.data(), int(v.size()));
}

// 16 KiB of pattern bytes whose first two bytes differ from those of cvBios. That difference alone
// is what lets the CARTRIDGE and BIOS rows accept one image and refuse the other.
QByteArray cvCartridge()
{
    QByteArray b = patternBytes(16384, 3);
    b[0] = char(0x55);
    b[1] = char(0xAA);
    return b;
}

// 8 KiB of pattern bytes with their own pair of leading bytes; the ColecoVision BIOS slot accepts
// this image and the cartridge slot refuses it.
QByteArray cvBios()
{
    QByteArray b = patternBytes(8192, 4);
    b[0] = char(0x31);
    b[1] = char(0xB9);
    return b;
}

// Places the Jaguar header block in front of 8 KiB of pattern, giving the layout that yields
// dumpAdapterJaguarROM in a CARTRIDGE slot.
QByteArray jaguarCartridge()
{
    QByteArray b(reinterpret_cast<const char *>(jaguarImage::headerBlock()), jaguarImage::kHeaderBlock);
    return b + patternBytes(8192, 5);
}

// Finds a slot's position in the platform's media list by exact name, returning -1 when it is
// absent; rows therefore name slots, not indices, and the caller asserts a match.
int slotIndex(const PlatformInfo &info, const char *name)
{
    for (int i = 0; i < info.media.length(); ++i)
        if (info.media.at(i).name == AString(name))
            return i;
    return -1;
}

// Any name other than 3DO, SMS or ColecoVision falls through to Jaguar, so a misspelled platform
// in a row would silently test Jaguar.
PlatformInfo infoOf(const char *platform)
{
    const QString n = QString::fromLatin1(platform);
    return n == "3DO" ? platformInfo3DO() : n == "SMS" ? platformInfoSMS()
           : n == "ColecoVision" ? platformInfoColecoVision() : platformInfoJaguar();
}

} // namespace

// For each row, writes the bytes into a fresh directory and asks a fresh library for an adapter in
// the named slot. The exact dynamic class must match, and an accepted adapter must be open;
// refused rows must yield null.
TEST(LibraryFactory, ClassBySlotKindPlatformAndName)
{
    struct Row
    {
        const char *platform;
        const char *slot;
        const char *file;     // written from `bytes`
        QByteArray bytes;
        // Refused rows carry typeid(void), which is never compared because the opens branch is
        // skipped for them.
        const std::type_info &type; // the class; null row when refused
        bool opens;
    };
    // Pattern bytes with no header; they serve slots that take any content, and the Jaguar BIOS
    // gets only the base dumpAdapter.
    const QByteArray plain = patternBytes(4096, 9);
    const Row rows[] = {
        {"3DO", "CD-ROM", "disc.iso", operaVolume("CD-ROM"), typeid(dumpAdapter3DOcd), true},
        {"3DO", "BIOS", "bios.rom", operaVolume("rom"), typeid(dumpAdapter3DOrom), true},
        {"3DO", "FONT-ROM", "font.rom", operaVolume("rom2"), typeid(dumpAdapter3DOrom), true},
        {"3DO", "FMV-ROM", "fmv.rom", operaVolume("fmvrom"), typeid(dumpAdapter3DOrom), true},
        // The kind argument: an FMV ROM is no BIOS, a BIOS no FMV ROM.
        {"3DO", "BIOS", "fmv2.rom", operaVolume("fmvrom"), typeid(void), false},
        {"3DO", "FMV-ROM", "bios2.rom", operaVolume("rom"), typeid(void), false},
        {"3DO", "NVRAM", "saves.ram", plain, typeid(dumpAdapter3DOnvram), true},
        {"ColecoVision", "BIOS", "cv.bios", cvBios(), typeid(dumpAdapterCVrom), true},
        {"ColecoVision", "CARTRIDGE", "cv.col", cvCartridge(), typeid(dumpAdapterCVrom), true},
        // Slot argument 1 is the cartridge check: a BIOS image is refused there.
        {"ColecoVision", "CARTRIDGE", "cv2.col", cvBios(), typeid(void), false},
        {"ColecoVision", "BIOS", "cv2.bios", cvCartridge(), typeid(void), false},
        {"SMS", "CARTRIDGE", "game.sms", plain, typeid(dumpAdapterSMSrom), true},
        {"Jaguar", "CARTRIDGE", "game.j64", jaguarCartridge(), typeid(dumpAdapterJaguarROM), true},
        {"Jaguar", "BIOS", "jag.bios", plain, typeid(dumpAdapter), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.platform) + "/" + row.slot + " " + row.file);
        // The working directory is moved into the row's own temporary directory, so anything the
        // library writes by relative path stays isolated per row until it is restored after the
        // inner scope.
        QTemporaryDir dir;
        const QString keep = QDir::currentPath();
        QDir::setCurrent(dir.path());
        {
            AXObject config{AString("marlith")};
            dumpLibrary library(config.node("Library"));
            const PlatformInfo info = infoOf(row.platform);
            library.setPlatform(QString::fromLatin1(row.platform), info.media);
            QString file = dir.path() + "/" + row.file;
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.bytes);
            f.close();
            // The index depends on the platform's media order, e.g. the same name may sit at
            // different positions on different platforms.
            const int slot = slotIndex(info, row.slot);
            ASSERT_GE(slot, 0);
            std::unique_ptr<dumpAdapter> adapter(library.createAdapter(slot, file));
            if (!row.opens) {
                EXPECT_EQ(adapter, nullptr);
            } else {
                ASSERT_NE(adapter, nullptr);
                // Dereferencing into a reference makes typeid report the object's dynamic class;
                // typeid of the pointer would only give the static type.
                const auto &made = *adapter;
                EXPECT_EQ(typeid(made), row.type);
                EXPECT_TRUE(adapter->isOpen());
            }
        }
        QDir::setCurrent(keep);
    }
}

class LibraryFactoryTree : public TreeTest
{
};

// On 3DO, slot 4 is NVRAM. With an empty path the factory fills the path argument in, making an
// empty file under the work folder; slots 0 and 1 refuse an empty path and leave it empty.
TEST_F(LibraryFactoryTree, EmptyPaths)
{
    usePlatform("3DO");
    // NVRAM: the platform folder's "<slot>.ram", created empty, written back.
    QString path;
    std::unique_ptr<dumpAdapter> nvram(library->createAdapter(4, path));
    ASSERT_NE(nvram, nullptr);
    EXPECT_EQ(path, workPath + "/3DO/NVRAM.ram");
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // A ROM or disc slot with an empty path: nothing, nothing written.
    for (int slot : {0, 1}) {
        QString none;
        EXPECT_EQ(library->createAdapter(slot, none), nullptr);
        EXPECT_TRUE(none.isEmpty());
    }
    // Outside the slot list.
    QString any = writeFile("x.bin", "x");
    // The same readable file is used, so null here comes from the index alone: 5 lies past the
    // slots and -1 before them.
    EXPECT_EQ(library->createAdapter(5, any), nullptr);
    EXPECT_EQ(library->createAdapter(-1, any), nullptr);
    // A missing file in a ROM slot.
    QString missing = path + ".gone";
    EXPECT_EQ(library->createAdapter(1, missing), nullptr);
}

// A link planted at a new NVRAM file's name (one that leads nowhere yet)
// never makes a file where it leads: the slot is refused with what stands
// at the name.
TEST_F(LibraryFactoryTree, ANewNvramFileIsNeverMadeThroughALink)
{
    usePlatform("3DO");
    QTemporaryDir outside;
    const QString target = outside.filePath("made.ram");
    ASSERT_TRUE(QDir(workPath).mkpath("3DO"));
    // The link leads into an existing directory but to no file, so any create that followed the
    // link would make made.ram there; the test checks it is never made.
    ASSERT_TRUE(QFile::link(target, workPath + "/3DO/NVRAM.ram"));
    QString path, why;
    EXPECT_EQ(library->createAdapter(4, path, &why), nullptr);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    // The reason reported is the not-found error text for the link's own path, so the message
    // names what stands at the NVRAM name.
    EXPECT_EQ(why, fileErrorText(ENOENT, AString(path)).toQString());
    // The Russian phrase means "symbolic link"; the message must say that the name is a link.
    EXPECT_TRUE(why.contains(QString::fromUtf8("символическая ссылка"))) << why.toStdString();
}

// A library node listed for the file supplies size and digests that the adapter reports as-is,
// without reading the image; its position stays at 0.
TEST_F(LibraryFactoryTree, StoredSignatureIsHandedOver)
{
    usePlatform("SMS");
    QString file = writeFile("game.sms", patternBytes(32768, 1));
    // Made-up digests: an adapter that read the image would have others.
    listDump("SMS", "CARTRIDGE", file, "00112233445566778899aabbccddeeff",
             "00112233445566778899aabbccddeeff00112233", 32768);
    std::unique_ptr<dumpAdapter> adapter(library->createAdapter(0, file));
    ASSERT_NE(adapter, nullptr);
    const dumpSignature sig = adapter->signature();
    EXPECT_EQ(sig.size, 32768);
    EXPECT_EQ(sig.md5.toHex(), AString("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(sig.sha1.toHex(), AString("00112233445566778899aabbccddeeff00112233"));
    EXPECT_EQ(adapter->pos(), 0);

    // Without a node the adapter computes its own.
    QString other = writeFile("other.sms", patternBytes(32768, 1));
    std::unique_ptr<dumpAdapter> fresh(library->createAdapter(0, other));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->signature().md5.toHex().toQString(), toolDigest("md5sum", other));
}

// Archives written by binArWrite carry a platform and slot tag. One opens only in a slot whose
// platform and slot names match exactly, with "sms" refused, while the .binar suffix matches in
// any letter case.
TEST_F(LibraryFactoryTree, ArchivesOfTheirOwnSlotOnly)
{
    usePlatform("SMS");
    const QString source = writeFile("game.sms", patternBytes(32768, 2));
    struct Row
    {
        const char *name;
        const char16_t *platform;
        const char16_t *slot;
        bool opens;
    } rows[] = {
        {"own.binar", u"SMS", u"CARTRIDGE", true},
        {"caps.BINAR", u"SMS", u"CARTRIDGE", true},
        {"mixed.BinAr", u"SMS", u"CARTRIDGE", true},
        {"platform.binar", u"ColecoVision", u"CARTRIDGE", false},
        {"slot.binar", u"SMS", u"BIOS", false},
        {"lower.binar", u"sms", u"CARTRIDGE", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = path(QString::fromLatin1(row.name));
        {
            AFile *in = new AFile(AString(source));
            ASSERT_TRUE(in->open(AFileProto::Read));
            dumpAdapter plain(in);
            ASSERT_TRUE(binArWrite(&plain, AString(target), row.platform, row.slot, nullptr, nullptr));
        }
        // createAdapter takes the path by reference, so a copy keeps target unchanged across
        // calls.
        QString p = target;
        std::unique_ptr<dumpAdapter> adapter(library->createAdapter(0, p));
        if (!row.opens) {
            EXPECT_EQ(adapter, nullptr);
            continue;
        }
        ASSERT_NE(adapter, nullptr);
        EXPECT_TRUE(adapter->isBinar());
        // The size reported is that of the 32768-byte source image, not of the archive file.
        EXPECT_EQ(adapter->size(), 32768);
    }
    // A plain file that merely carries the suffix is no archive.
    QString fake = writeFile("fake.binar", patternBytes(4096, 3));
    EXPECT_EQ(library->createAdapter(0, fake), nullptr);
}
