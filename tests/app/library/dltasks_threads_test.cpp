// What the library jobs reach on their threads while the window's thread
// goes on with the same kind of work: the checks are ThreadSanitizer's
// (the "threads" run of this program), the results ours.
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "adigest.h"
#include "binarfile.h"
#include "dltasks.h"
#include "dumpadapter_3do_cd.h"
#include "opera_image.h"
#include "tasks_rig.h"

using namespace taskrig;

namespace {

// A 3DO disc with a "signatures" file and a root of a few dozen files: its
// quick digest (the signatures file's MD5) walks the root directory.
struct Disc
{
    std::string volume;
    std::string signaturesMd5; // raw bytes

    Disc()
    {
        operatest::OperaImage img;
        img.signatures = true;
        for (int i = 0; i < 40; ++i)
            img.addFile(0, "file" + std::to_string(i), pseudoRandomBytes(100 + size_t(i), uint32_t(i)));
        volume = img.build();
        const auto &s = img.nodes[size_t(img.signaturesNode)];
        signaturesMd5 = operatest::md5Of(volume.data() + size_t(s.firstBlock) * img.blockSize, s.data.size());
    }

    dumpAdapter3DOcd *adapter() const { return new dumpAdapter3DOcd(new MemFile(volume), 0); }
};

std::string bytesOf(const AData &d)
{
    return std::string(reinterpret_cast<const char *>(d.constData()), size_t(d.length()));
}

} // namespace

// Signing and packing a 3DO disc list its root and read its signatures file
// on the jobs' threads (the quick digest) while the window's thread does the
// same on another disc: the entry descriptors and file records the three
// build must share no string blocks (their counts are not atomic).
TEST(TaskThreads, DiscListingsOnJobThreadsShareNothingWithTheWindowThread)
{
    const Disc disc;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath("disc.binar");

    dlTaskAddFile add(nullptr, disc.adapter(), "disc.iso", 2);
    dlTaskMkBinar pack(nullptr, disc.adapter(), archive, "3DO", "CD-ROM", 2);
    ASSERT_TRUE(add.adapter->isOpen());
    QSignalSpy signed_(&add, &dlTaskAddFile::signal_fileComplete);
    QSignalSpy packed(&pack, &dlTaskMkBinar::signal_binarComplete);

    std::unique_ptr<dumpAdapter3DOcd> window(disc.adapter());
    add.start();
    pack.start();
    // No early return while the jobs run: their thread objects live here.
    bool windowSeesTheDisc = true;
    int rounds = 0;
    while (!add.isFinished() || !pack.isFinished() || rounds == 0) {
        windowSeesTheDisc = windowSeesTheDisc && window->listDir(dumpPath()).count() == 41 &&
                            bytesOf(window->fastMd5()) == disc.signaturesMd5;
        ++rounds;
    }
    ASSERT_TRUE(add.wait(60000) && pack.wait(60000));
    add.waitEnded();
    pack.waitEnded();
    EXPECT_TRUE(windowSeesTheDisc);

    ASSERT_EQ(signed_.count(), 1);
    dumpSignature s;
    s.unpack(AData::fromHex(signed_[0][2].toString().toLatin1().constData()));
    EXPECT_EQ(bytesOf(s.fastMd5), disc.signaturesMd5);

    ASSERT_EQ(packed.count(), 1);
    binArFile stored{AString(archive)};
    EXPECT_EQ(bytesOf(stored.storedSignature().fastMd5), disc.signaturesMd5);
}
