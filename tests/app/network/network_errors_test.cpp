/*
 * Checks the static helpers of MarlithNetwork that need no open socket: the message for each
 * result code, which strings count as dotted addresses, and how resolve treats addresses and
 * names. Name look-ups go through a ScriptedLayer installed by LayerScope, except in the last
 * test, which asks the real system only when the hosts file lists localhost.
 */
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// Codes -1 to -11 each have their own text; any other negative code gives the unknown text, and
// zero or any positive code, up to INT32_MAX, gives "Ok.".
TEST(NetworkErrorText, EveryCodeHasItsText)
{
    struct Case
    {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {-1, "Fail to init socket library."},
        {-2, "Invalide IP."},
        {-3, "Invalide transport type."},
        {-4, "Fail to create socket."},
        {-5, "Fail connect."},
        {-6, "Fail on read."},
        {-7, "Fail on write."},
        {-8, "Fail on select."},
        {-9, "Fail to make unblocked."},
        {-10, "Fail to bind."},
        {-11, "Fail to listen."},
        {-12, "Unknown error."},
        {-1000, "Unknown error."},
        {INT32_MIN, "Unknown error."},
        {0, "Ok."},
        {1, "Ok."},
        {5, "Ok."},
        {INT32_MAX, "Ok."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(MarlithNetwork::errorText(ARetCode(c.code)).constData()), c.text)
            << "code " << c.code;
}

// The numbers-and-dots forms of the classic address parser: short forms,
// octal and hexadecimal parts, one 32-bit number; the all-ones address is
// its failure value.
TEST(NetworkAddress, DottedAddressesAreRecognised)
{
    struct Case
    {
        const char *text;
        bool address;
    };
    // In "10.1.515" the last part fills the low 16 bits; "2130706433" is 0x7F000001 as one number;
    // a trailing space is accepted but "x" is not; "08" fails because 8 is no octal digit.
    const Case cases[] = {
        {"127.0.0.1", true},  {"10.1.2.3", true},    {"0.0.0.0", true},         {"127.1", true},
        {"10.1.515", true},   {"0x7f.1", true},      {"0177.0.0.1", true},      {"2130706433", true},
        {"1.2.3.4 ", true},   {"255.255.255.255", false}, {"256.1.1.1", false}, {"1.2.3.4.5", false},
        {"localhost", false}, {"", false},           {"08.1.1.1", false},       {"1.2.3.4x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarlithNetwork::isAddress(AString(c.text)), c.address) << c.text;
}

TEST(NetworkAddress, ResolveKeepsDottedTextAndAsksTheLayerForNames)
{
    ScriptedLayer layer;
    LayerScope scope(&layer);

    EXPECT_STREQ(MarlithNetwork::resolve(AString("10.20.30.40")).constData(), "10.20.30.40");
    EXPECT_STREQ(MarlithNetwork::resolve(AString("127.1")).constData(), "127.1");
    EXPECT_EQ(layer.resolves, 0); // no look-up for an address

    layer.resolvedAddress = htonl(0xC0A80102);
    EXPECT_STREQ(MarlithNetwork::resolve(AString("some.host")).constData(), "192.168.1.2");
    EXPECT_EQ(layer.resolves, 1);

    // A nonzero result makes the look-up fail, and resolve returns an empty string, as it does for
    // an empty name.
    layer.resolveResult = 1;
    EXPECT_TRUE(MarlithNetwork::resolve(AString("no.such.host")).isEmpty());
    EXPECT_TRUE(MarlithNetwork::resolve(AString()).isEmpty());
}

TEST(NetworkAddress, LocalhostResolvesThroughTheSystem)
{
    // Only when the hosts file answers: no query may leave the machine.
    std::ifstream hosts("/etc/hosts");
    std::string line;
    bool listed = false;
    while (std::getline(hosts, line))
        listed = listed || (line.rfind("127.0.0.1", 0) == 0 && line.find("localhost") != std::string::npos);
    if (!listed)
        GTEST_SKIP() << "no localhost entry in /etc/hosts";
    EXPECT_STREQ(MarlithNetwork::resolve(AString("localhost")).constData(), "127.0.0.1");
}
