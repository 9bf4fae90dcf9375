// The station on a real machine: the Master System running its test
// cartridge saves a state into a disk file, plays on, loads the state and
// plays the same frames again with the same input: pictures and samples
// must repeat exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "adigest.h"
#include "fake_frontend.h"
#include "platform_sms.h"
#include "savestate_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes smsCart()
{
    std::ifstream f(MARLITH_SMS_TEST_CART, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Frame k's pad: a few buttons held in turn.
ATArray<feInputData> pad(int k)
{
    ATArray<feInputData> a;
    for (int p = 0; p < 2; ++p) {
        feInputData d;
        d.type = 0;
        if (p == 0) {
            d.values.insert(k % 4, feInputValue{0, 1});
            if (k % 7 == 0)
                d.values.insert(4, feInputValue{0, 1});
        }
        a.append(d);
    }
    return a;
}

// The picture after every frame (the machine's own buffer: a restore also
// asks the host to present again, so presented frames may differ by one) and
// every sample.
struct Played
{
    std::vector<Bytes> frames;
    std::vector<FakeFrontend::Bytes> audio;
    size_t presented = 0;
};

Played play(FakeFrontend &host, platformSMS &m, int count)
{
    host.frames.clear();
    host.audioFrames.clear();
    host.inputs = pad(0);
    Played out;
    for (int k = 0; k < count; ++k) {
        host.inputScript.clear();
        host.inputScript.push_back(pad(k));
        m.runFrame();
        const auto *p = reinterpret_cast<const uint8_t *>(m.vdp.frame);
        out.frames.emplace_back(p, p + sizeof m.vdp.frame);
    }
    out.audio = host.audioFrames;
    out.presented = host.frames.size();
    return out;
}

TEST(SmsState, LoadReplaysTheSameFramesAndSamples)
{
    const Bytes cart = smsCart();
    ASSERT_EQ(cart.size(), 131072u);
    FakeFrontend host;
    host.setMedium(0, cart);
    platformSMS m;
    for (int k = 0; k < 120; ++k)
        m.runFrame();

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("marlith_sms_state_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "test.states").string();

    dumpSignature sig;
    sig.size = int64_t(cart.size());
    ADigest md5(ADigest::MD5);
    md5.update(cart.data(), int(cart.size()));
    sig.md5 = md5.result();
    ATHash<AString, dumpSignature> sigs;
    sigs.insert("ROM", sig);
    {
        saveStation station(AString(path.c_str()), "SMS");
        EXPECT_FALSE(station.isOpen());  // no file yet
        ASSERT_TRUE(station.Save(&m, sigs, nullptr, 0));
    }
    const Played first = play(host, m, 60);
    ASSERT_GE(first.presented, 59u);
    ASSERT_FALSE(first.audio.empty());
    ASSERT_NE(first.frames.front(), first.frames.back());
    {
        saveStation station(AString(path.c_str()), "SMS");
        ASSERT_EQ(station.count(), 1);
        EXPECT_TRUE(station.signatures(0).valueAt(0) == sig);
        ASSERT_TRUE(station.Load(&m, -1));
    }
    const Played second = play(host, m, 60);
    ASSERT_EQ(second.frames.size(), first.frames.size());
    for (size_t k = 0; k < first.frames.size(); ++k)
        ASSERT_TRUE(second.frames[k] == first.frames[k]) << "frame " << k;
    EXPECT_TRUE(second.audio == first.audio);

    std::ifstream f(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const Bytes head = {0x73, 0x74, 0x61, 0x74, 0x65, 0x2d, 0x78, 0x00, 0x03, 0x00, 0x00,
                        0x00, 0x02, 0x00, 0x00, 0x00, 0x53, 0x00, 0x4d, 0x00, 0x53, 0x00};
    ASSERT_GT(file.size(), head.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 22), head);
    std::filesystem::remove_all(dir);
}

} // namespace
