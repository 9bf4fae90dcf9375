/*
 * Tests ADigest and the crc32 helper against known digests and, for a large random file, against
 * the system md5sum and sha1sum tools. Each case builds an ADigest of one kind, feeds bytes
 * through update, and compares result() as hex text. Also checks that result() stays fixed until
 * reset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "adigest.h"
#include "codec_bytes.h"

namespace {

// hexOf gives uppercase byte pairs separated by spaces (see the expectation at the end of the
// reset test), so the spaces are removed to compare with compact digest strings.
std::string digestHex(int kind, const std::string &text)
{
    ADigest d(kind);
    d.update(text.data(), int(text.size()));
    std::string h = hexOf(d.result());
    h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
    return h;
}

}  // namespace

TEST(Digest, Md5Rfc1321Suite)
{
    const std::pair<const char *, const char *> suite[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto &c : suite)
        EXPECT_EQ(digestHex(ADigest::MD5, c.first), c.second) << c.first;
}

TEST(Digest, Sha1Fips180Vectors)
{
    EXPECT_EQ(digestHex(ADigest::SHA1, "abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(digestHex(ADigest::SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(digestHex(ADigest::SHA1, std::string(1000000, 'a')),
              "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Digest, Crc32IsTheComplementOfTheStandard)
{
    // crc32 returns the complement of the usual CRC-32: the usual 0xCBF43926 for "123456789",
    // complemented, is 0x340BC6D9, and empty input gives all ones.
    EXPECT_EQ(crc32("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(crc32("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(crc32(nullptr, 0), 0xFFFFFFFFu);
    // Each of these kinds yields the CRC; its four bytes print low byte first, so 0xCADBBE3D shows
    // as 3DBEDBCA.
    for (int kind : {0, 3, 7}) {
        EXPECT_EQ(digestHex(kind, "abc"), "3DBEDBCA") << kind;
    }
}

TEST(Digest, ResultIsFinishedOnceAndResetStartsOver)
{
    ADigest d(ADigest::MD5);
    d.update("ab", 2);
    const AData first = d.result();
    d.update("zzz", 3);
    // Once result() has been called, later updates leave it unchanged; only reset starts a fresh
    // digest.
    EXPECT_EQ(d.result(), first);

    d.reset();
    d.update("a", 1);
    d.update("bc", 2);
    ADigest whole(ADigest::MD5);
    whole.update(AData("abc", 3));
    EXPECT_EQ(d.result(), whole.result());
    EXPECT_EQ(hexOf(whole.result()), "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72");
}

TEST(Digest, LargeFileMatchesSystemTools)
{
    // 3 MiB + 17 bytes fed in uneven pieces, checked against md5sum/sha1sum.
    const std::string path = ::testing::TempDir() + "marlith_digest_large.bin";
    std::vector<uint8_t> data(3 * 1024 * 1024 + 17);
    // A fixed seed gives the same data on every run.
    std::mt19937 rng(4);
    for (auto &b : data)
        b = uint8_t(rng());
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    std::fclose(f);

    auto tool = [&](const char *cmd) {
        std::string line;
        FILE *p = popen((std::string(cmd) + " '" + path + "'").c_str(), "r");
        if (!p)
            return line;
        char buf[256];
        if (std::fgets(buf, sizeof buf, p))
            line = buf;
        pclose(p);
        // The tools print the hex, a space and the file name, so only the first field is kept and
        // uppercased to match hexOf.
        line = line.substr(0, line.find(' '));
        for (auto &ch : line)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return line;
    };
    const std::pair<int, const char *> kinds[] = {{ADigest::MD5, "md5sum"}, {ADigest::SHA1, "sha1sum"}};
    for (const auto &k : kinds) {
        const std::string want = tool(k.second);
        // An empty line means popen failed or the tool printed nothing, so the test is skipped
        // rather than failed.
        if (want.empty())
            GTEST_SKIP() << k.second << " not available";
        ADigest d(k.first);
        // The piece sizes grow as 1, 4, 13, 40, and so on, so the pieces split the data at uneven
        // offsets; min trims the last piece to what remains.
        size_t pos = 0, step = 1;
        while (pos < data.size()) {
            const size_t n = std::min(step, data.size() - pos);
            d.update(data.data() + pos, int(n));
            pos += n;
            step = step * 3 + 1;
        }
        std::string got = hexOf(d.result());
        got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
        EXPECT_EQ(got, want) << k.second;
    }
    std::remove(path.c_str());
}
