// Rig of the media-table, stack-listing and state-saving tests: a fresh
// working folder per test with a library tree over its own configuration,
// image files of our own (Opera volumes for the 3DO disc and BIOS, plain
// bytes for cartridges), dumps filed with their signatures as the signing
// task would file them, and a small machine whose one block changes a little
// between saves.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "afile.h"
#include "axobject.h"
#include "device.h"
#include "dumpadapter.h"
#include "dumplibrary.h"
#include "dumpsignature.h"
#include "opera_image.h"
#include "platform.h"
#include "prompt.h"
#include "savestation.h"

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace mediarig {

class RamDevice : public Device
{
public:
    RamDevice(const AString &name, Device *parent, std::vector<uint8_t> &ram) : Device(name, parent)
    {
        addBlock("ram", ram.data(), int32_t(ram.size()), "8");
    }
};

// One device with one block of bytes; bump() changes a few of them.
class SmallMachine : public Platform
{
public:
    explicit SmallMachine(size_t bytes = 4096) : Platform("SmallMachine"), ram(bytes)
    {
        std::mt19937 rng(5);
        for (auto &b : ram)
            b = uint8_t(rng());
        core = new RamDevice("core", this, ram);
    }
    void bump()
    {
        ram[size_t(counter++ * 7) % ram.size()] ^= 0x5A;
    }
    std::vector<uint8_t> ram;
    Device *core;
    int counter = 0;
};

inline std::string bytesOf(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = char(rng());
    return s;
}

// A cooked Opera volume: "CD-ROM" with a folder and two files, or a 3DO
// BIOS ("rom") with one file.
inline std::string discImage(uint32_t seed = 1)
{
    operatest::OperaImage img;
    const int dir = img.addDir(0, "System");
    img.addFile(dir, "kernel", bytesOf(3000, seed));
    img.addFile(0, "LaunchMe", bytesOf(5000, seed + 1));
    return img.build();
}
inline std::string biosImage()
{
    operatest::OperaImage img;
    img.identifier = "rom";
    img.addFile(0, "boot", bytesOf(1000, 77));
    return img.build();
}

class LibraryTest : public ::testing::Test
{
protected:
    LibraryTest()
    {
        previousDir = QDir::currentPath();
        QDir::setCurrent(work.path());
        config = std::make_unique<AXObject>(AString("Config"));
        library = std::make_unique<dumpLibrary>(config->node("Library"));
    }
    ~LibraryTest() override
    {
        library->releaseMedia(media);
        library.reset();
        QDir::setCurrent(previousDir);
    }

    QString path(const QString &name) const { return work.path() + QLatin1Char('/') + name; }

    QString writeFile(const QString &name, const std::string &bytes)
    {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
        return p;
    }
    QByteArray readFile(const QString &p) const
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void usePlatform(const PlatformInfo &info, const char *name)
    {
        library->setPlatform(QString::fromLatin1(name), info.media);
    }
    int slotIndex(const char *name) const
    {
        for (int32_t i = 0; i < library->mediaSlots.length(); ++i)
            if (library->mediaSlots.at(i).name == AString(name))
                return i;
        ADD_FAILURE() << "no slot " << name;
        return -1;
    }

    // The signature of a file's bytes as the slot's adapter shows them.
    dumpSignature signatureOf(const char *slot, const QString &file)
    {
        QString p = file;
        std::unique_ptr<dumpAdapter> a(library->createAdapter(slotIndex(slot), p));
        EXPECT_TRUE(a) << file.toStdString();
        return a ? a->computeSignature(true) : dumpSignature();
    }

    // Files a dump under the slot with the signature given (as the signing
    // task's completion does).
    void fileDump(const char *slot, const QString &file, const dumpSignature &sig)
    {
        AXObject *node = library->slotNode(slotIndex(slot))->node(dumpLibrary::dumpSelector(file));
        node->setAttribute("path", AString(file));
        node->setAttribute("size", AVariant(static_cast<long long>(sig.size)));
        node->setAttribute("fast-md5", sig.fastMd5.toHex());
        node->setAttribute("md5", sig.md5.toHex());
        node->setAttribute("sh1", sig.sha1.toHex());
    }
    // Writes, files and (when asked) attaches a dump; its path.
    QString addDump(const char *slot, const QString &name, const std::string &bytes,
                    bool attach = true)
    {
        const QString p = writeFile(name, bytes);
        fileDump(slot, p, signatureOf(slot, p));
        if (attach)
            setAttach(slot, p);
        return p;
    }
    void setAttach(const char *slot, const QString &p)
    {
        library->slotNode(slotIndex(slot))->setAttribute("attach", AString(p));
    }
    QString attachOf(const char *slot)
    {
        return library->slotNode(slotIndex(slot))->attribute("attach").toString().toQString();
    }
    void rebuild() { library->setPlatform(library->platformName, ATArray<MediaSlotInfo>(library->mediaSlots)); }

    QString statesDir() const
    {
        return work.path() + QLatin1Char('/') + library->platformName +
               QStringLiteral("/Machine-Save-States");
    }

    QTreeWidgetItem *topItem(int kind) const
    {
        for (int i = 0; i < library->topLevelItemCount(); ++i)
            if (dumpLibrary::itemKind(library->topLevelItem(i)) == kind)
                return library->topLevelItem(i);
        return nullptr;
    }
    QTreeWidgetItem *slotFolder(const char *slot) const
    {
        for (int i = 0; i < library->topLevelItemCount(); ++i) {
            QTreeWidgetItem *t = library->topLevelItem(i);
            if (dumpLibrary::itemKind(t) == dumpLibrary::slotItem &&
                library->mediaSlots.at(dumpLibrary::itemKey(t).toInt()).name == AString(slot))
                return t;
        }
        return nullptr;
    }
    QTreeWidgetItem *childWithKey(QTreeWidgetItem *parent, const QString &key) const
    {
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (dumpLibrary::itemKey(parent->child(i)) == key)
                return parent->child(i);
        return nullptr;
    }
    // The texts of the saves item's children, in order.
    QStringList savesTexts() const
    {
        QStringList out;
        QTreeWidgetItem *saves = topItem(dumpLibrary::savesItem);
        for (int i = 0; saves && i < saves->childCount(); ++i)
            out << saves->child(i)->text(0);
        return out;
    }
    // The names of a file-tree level below an item, "dir:" or "file:" first.
    static QStringList entries(QTreeWidgetItem *item)
    {
        QStringList out;
        for (int i = 0; item && i < item->childCount(); ++i) {
            QTreeWidgetItem *c = item->child(i);
            out << dumpLibrary::itemKey(c) + QLatin1Char(':') + c->text(0);
            for (const QString &s : entries(c))
                out << QStringLiteral("  ") + s;
        }
        return out;
    }

    // A state stack file of the current platform written straight through a
    // station (three states: optional quick last).
    void writeStack(const QString &fileName, int states, bool lastQuick = false)
    {
        QDir().mkpath(statesDir());
        saveStation st(AString(statesDir() + QLatin1Char('/') + fileName),
                       AString(library->platformName));
        int n = 0;
        st.clock = [&n] { return AString::number<int32_t>(++n) + AString(" o'clock"); };
        for (int i = 0; i < states; ++i) {
            machine.bump();
            AImage shot(8, 6);
            ASSERT_TRUE(st.Save(&machine, ATHash<AString, dumpSignature>(), &shot,
                                lastQuick && i == states - 1 ? 2 : 0));
        }
    }

    // No real dialog ever opens; a test installs its own to read the calls.
    ScriptedPrompt quiet;
    QTemporaryDir work;
    QString previousDir;
    std::unique_ptr<AXObject> config;
    std::unique_ptr<dumpLibrary> library;
    QHash<int, dumpAdapter *> media;
    SmallMachine machine;
};

} // namespace mediarig
