// Client, server and peer against a scripted socket layer: the failures a
// real loopback socket cannot be made to produce.

#include "network_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <climits>
#include <string>
#include <memory>

using MN = MarlithNetwork;

namespace {

// One ScriptedLayer for the whole test; scope is declared after layer, so it is built after it and
// destroyed before it.
class ScriptedNetwork : public testing::Test
{
protected:
    ScriptedLayer layer;
    LayerScope scope{&layer};

    // Connects against the default script, where code 1 means connected.
    std::unique_ptr<MN::Client> connectedClient(int transport, bool blocking)
    {
        auto c = std::make_unique<MN::Client>(transport, AString("127.0.0.1"), 4000, blocking);
        EXPECT_EQ(c->connect().code(), 1);
        return c;
    }

    // A listening server and one peer accepted on handle 500.
    std::unique_ptr<MN::Peer> acceptedPeer(int transport, bool nonBlocking)
    {
        // The server is local, so the returned peer outlives the server that accepted it.
        MN::Server server(transport, 4000, nonBlocking);
        layer.listenResult = 0;
        EXPECT_EQ(server.listen(5).code(), 0);
        // The next accept in the script yields handle 500.
        layer.acceptResults.push_back(500);
        return std::unique_ptr<MN::Peer>(server.accept());
    }
};

} // namespace

TEST_F(ScriptedNetwork, ClientWithoutSocketLibraryAnswersEveryCallWithItsError)
{
    // A nonzero startup result means the socket library did not start; every object then answers
    // -1.
    layer.startupResult = 1;
    {
        MN::Client c(MN::TCP, AString("127.0.0.1"), 4000, true);
        char buf[4];
        // State 0 marks an object whose library never started; a started one reports 1.
        EXPECT_EQ(c.state(), 0);
        EXPECT_EQ(c.connect().code(), -1);
        EXPECT_EQ(c.checkConnected().code(), -1);
        EXPECT_EQ(c.send("x", 1).code(), -1);
        EXPECT_EQ(c.receive(buf, 4).code(), -1);
        EXPECT_EQ(c.waitReadable(10).code(), -1);
        EXPECT_EQ(c.close().code(), -1);
        EXPECT_STREQ(MN::errorText(c.result()).constData(), "Fail to init socket library.");

        MN::Server s(MN::TCP, 4000, false);
        EXPECT_EQ(s.listen(5).code(), -1);
        EXPECT_EQ(s.accept(), nullptr);
        EXPECT_EQ(s.close().code(), -1);
    }
    EXPECT_TRUE(layer.opened.empty());
    EXPECT_EQ(layer.cleanups, 0); // nothing was started, nothing is stopped
}

// Client and server each start the library once and stop it once: two startups, two cleanups.
TEST_F(ScriptedNetwork, EveryStartedObjectStopsTheLibraryOnce)
{
    {
        MN::Client c(MN::TCP, AString("127.0.0.1"), 4000, true);
        MN::Server s(MN::TCP, 4000, false);
        EXPECT_EQ(c.state(), 1);
        EXPECT_EQ(s.state(), 1);
    }
    EXPECT_EQ(layer.startups, 2);
    EXPECT_EQ(layer.cleanups, 2);
}

TEST_F(ScriptedNetwork, ClientConnectOutcomes)
{
    struct Case
    {
        const char *name;
        int transport;
        const char *address;
        int resolveResult, openResult, nonBlockingResult, connectResult;
        bool blocking;
        int code, state;
        size_t opened, closed;
    };
    // The rows show the order of checks: address before transport, then the socket, the
    // non-blocking switch only for non-blocking clients, then connect. A failure after a socket
    // exists closes it; earlier failures open none. EINPROGRESS counts as under way (code 0, state
    // 3) only for a non-blocking client, and EAGAIN is a plain failure. The short form and
    // all-ones rows both set resolveResult 1: the first is parsed without a look-up, the second is
    // rejected.
    const Case cases[] = {
        {"name without host entry", MN::TCP, "no.host", 1, 0, 0, 0, true, -2, 1, 0, 0},
        {"unknown transport", 2, "127.0.0.1", 0, 0, 0, 0, true, -3, 1, 0, 0},
        {"address checked before transport", 2, "no.host", 1, 0, 0, 0, true, -2, 1, 0, 0},
        {"no socket", MN::TCP, "127.0.0.1", 0, -EMFILE, 0, 0, true, -4, 1, 0, 0},
        {"non-blocking switch fails", MN::TCP, "127.0.0.1", 0, 0, -EBADF, 0, false, -9, 1, 1, 1},
        {"blocking switch never asked", MN::TCP, "127.0.0.1", 0, 0, -EBADF, 0, true, 1, 4, 1, 0},
        {"refused", MN::TCP, "127.0.0.1", 0, 0, 0, -ECONNREFUSED, true, -5, 1, 1, 1},
        {"in progress on a blocking client", MN::TCP, "127.0.0.1", 0, 0, 0, -EINPROGRESS, true, -5, 1, 1, 1},
        {"in progress", MN::TCP, "127.0.0.1", 0, 0, 0, -EINPROGRESS, false, 0, 3, 1, 0},
        {"would block is not in progress", MN::TCP, "127.0.0.1", 0, 0, 0, -EAGAIN, false, -5, 1, 1, 1},
        {"connected", MN::TCP, "127.0.0.1", 0, 0, 0, 0, false, 1, 4, 1, 0},
        {"datagram", MN::UDP, "127.0.0.1", 0, 0, 0, 0, true, 1, 4, 1, 0},
        {"resolved name", MN::TCP, "some.host", 0, 0, 0, 0, true, 1, 4, 1, 0},
        {"short form", MN::TCP, "127.1", 1, 0, 0, 0, true, 1, 4, 1, 0},
        {"all-ones address", MN::TCP, "255.255.255.255", 1, 0, 0, 0, true, -2, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer l;
        l.resolveResult = c.resolveResult;
        l.openResult = c.openResult;
        l.nonBlockingResult = c.nonBlockingResult;
        l.connectResult = c.connectResult;
        LayerScope s(&l);
        // 0x12345 does not fit in 16 bits; only 0x2345 reaches sin_port.
        MN::Client client(c.transport, AString(c.address), 0x12345, c.blocking);
        EXPECT_EQ(client.connect().code(), c.code);
        EXPECT_EQ(client.state(), c.state);
        // result stores the negative code on failure and stays 0 on success.
        EXPECT_EQ(client.result().code(), c.code < 0 ? c.code : 0);
        EXPECT_EQ(l.opened.size(), c.opened);
        EXPECT_EQ(l.closed.size(), c.closed);
        // Empty when the case fails before connect is reached.
        if (!l.connected.empty()) {
            // Port's low 16 bits, in network order.
            EXPECT_EQ(ntohs(l.connected[0].sin_port), 0x2345);
            EXPECT_EQ(l.connected[0].sin_family, AF_INET);
            if (std::string(c.address) == "127.1") {
                EXPECT_EQ(l.connected[0].sin_addr.s_addr, htonl(INADDR_LOOPBACK));
            }
        }
    }
}

// Connect under way returns 0 with state 3; checkConnected polls with a zero timeout.
TEST_F(ScriptedNetwork, ConnectionUnderWayIsCheckedWithoutWaiting)
{
    layer.connectResult = -EINPROGRESS;
    MN::Client c(MN::TCP, AString("127.0.0.1"), 4000, false);
    ASSERT_EQ(c.connect().code(), 0);

    // Not yet: a send moves nothing.
    layer.pollResult = 0;
    EXPECT_EQ(c.checkConnected().code(), 0);
    EXPECT_EQ(c.send("T", 1).code(), 0);
    EXPECT_TRUE(layer.sentLengths.empty());
    EXPECT_EQ(layer.pollTimeouts.back(), 0);
    EXPECT_EQ(c.state(), 3);

    // Writable without a pending error: connected.
    layer.pollResult = 1;
    layer.pollEvents = POLLOUT;
    // POLLOUT with no pending error (the script's default) completes the connection: code 1, state
    // 4.
    EXPECT_EQ(c.checkConnected().code(), 1);
    EXPECT_EQ(c.state(), 4);
    EXPECT_EQ(c.send("T", 1).code(), 1);
}

TEST_F(ScriptedNetwork, FailedConnectionReportedWritableIsAnError)
{
    struct Case
    {
        const char *name;
        int pollResult;
        short events;
        int pending;
        int code;
    };
    // A positive pending value is the error left on the socket, and a negative one means it could
    // not be read; both give -5. A failed wait or POLLNVAL gives -8.
    const Case cases[] = {
        {"refused, writable", 1, POLLOUT | POLLERR | POLLHUP, ECONNREFUSED, -5},
        {"error only", 1, POLLERR, ETIMEDOUT, -5},
        {"error unreadable", 1, POLLOUT, -EBADF, -5},
        {"wait fails", -EBADF, 0, 0, -8},
        {"invalid handle", 1, POLLNVAL, 0, -8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer l;
        l.connectResult = -EINPROGRESS;
        LayerScope s(&l);
        MN::Client client(MN::TCP, AString("127.0.0.1"), 4000, false);
        ASSERT_EQ(client.connect().code(), 0);
        l.pollResult = c.pollResult;
        l.pollEvents = c.events;
        l.pendingErrorResult = c.pending;
        EXPECT_EQ(client.checkConnected().code(), c.code);
        EXPECT_EQ(client.state(), 1);
        // 100 is the first handle the script opens.
        EXPECT_EQ(l.closed, std::vector<int>{100});
        // Afterwards every call gives the stored error without the network.
        char b;
        EXPECT_EQ(client.send("T", 1).code(), c.code);
        EXPECT_EQ(client.receive(&b, 1).code(), c.code);
        EXPECT_EQ(client.waitReadable(5).code(), c.code);
        EXPECT_TRUE(l.sentLengths.empty());
        EXPECT_EQ(client.result().code(), c.code);
    }
}

namespace {

// One row: mode, transport, direction, errno, and whether that errno gives code 0 instead of a
// failure.
struct ToleranceCase
{
    bool nonBlocking;
    int transport;
    bool sending;
    int err;
    bool tolerated;
};

// Non-blocking TCP tolerates EAGAIN and ENOBUFS on send and EAGAIN and EMSGSIZE on receive;
// non-blocking UDP tolerates only EAGAIN; blocking TCP tolerates ENOBUFS on send and EMSGSIZE on
// receive; blocking UDP tolerates none. EAGAIN is never tolerated in blocking mode.
const ToleranceCase kTolerance[] = {
    {true, MN::TCP, true, EAGAIN, true},        {true, MN::TCP, true, ENOBUFS, true},
    {true, MN::TCP, true, EPIPE, false},        {true, MN::TCP, true, EMSGSIZE, false},
    {true, MN::TCP, false, EAGAIN, true},       {true, MN::TCP, false, EMSGSIZE, true},
    {true, MN::TCP, false, ENOBUFS, false},     {true, MN::TCP, false, ECONNRESET, false},
    {true, MN::UDP, true, EAGAIN, true},        {true, MN::UDP, true, ENOBUFS, false},
    {true, MN::UDP, false, EAGAIN, true},       {true, MN::UDP, false, EMSGSIZE, false},
    {false, MN::TCP, true, ENOBUFS, true},      {false, MN::TCP, true, EAGAIN, false},
    {false, MN::TCP, false, EMSGSIZE, true},    {false, MN::TCP, false, EAGAIN, false},
    {false, MN::UDP, true, ENOBUFS, false},     {false, MN::UDP, false, EMSGSIZE, false},
    {false, MN::UDP, false, ECONNREFUSED, false},
};

// Joins mode, transport, direction and the errno number into the text for SCOPED_TRACE.
std::string describe(const ToleranceCase &c)
{
    return std::string(c.nonBlocking ? "non-blocking " : "blocking ")
           + (c.transport == MN::TCP ? "TCP " : "UDP ") + (c.sending ? "send " : "receive ")
           + std::to_string(c.err);
}

} // namespace

TEST_F(ScriptedNetwork, ClientToleratesOnlyItsModesErrors)
{
    for (const ToleranceCase &c : kTolerance) {
        SCOPED_TRACE(describe(c));
        ScriptedLayer l;
        LayerScope s(&l);
        // The client's blocking flag is the inverse of the row's nonBlocking.
        MN::Client client(c.transport, AString("127.0.0.1"), 4000, !c.nonBlocking);
        ASSERT_EQ(client.connect().code(), 1);
        char b;
        ARetCode r;
        if (c.sending) {
            l.sendResults.push_back(-c.err);
            r = client.send("T", 1);
        } else {
            l.recvResults.push_back(-c.err);
            r = client.receive(&b, 1);
        }
        // -7 is the send failure and -6 the receive failure.
        const int failure = c.sending ? -7 : -6;
        EXPECT_EQ(r.code(), c.tolerated ? 0 : failure);
        // A tolerated error keeps the connection (state 4, socket open); any other closes it and
        // falls back to state 1.
        EXPECT_EQ(client.state(), c.tolerated ? 4 : 1);
        EXPECT_EQ(l.closed.size(), c.tolerated ? 0u : 1u);
    }
}

// A peer takes its mode from the server's non-blocking flag, so the same table applies.
TEST_F(ScriptedNetwork, PeerToleratesTheErrorsOfItsRealMode)
{
    for (const ToleranceCase &c : kTolerance) {
        SCOPED_TRACE(describe(c));
        ScriptedLayer l;
        LayerScope s(&l);
        MN::Server server(c.transport, 4000, c.nonBlocking);
        // A datagram server cannot listen on a real socket; the script lets it.
        ASSERT_EQ(server.listen(-1).code(), 0);
        l.acceptResults.push_back(500);
        std::unique_ptr<MN::Peer> peer(server.accept());
        ASSERT_TRUE(peer);
        char b;
        ARetCode r;
        if (c.sending) {
            l.sendResults.push_back(-c.err);
            r = peer->send("T", 1);
        } else {
            l.recvResults.push_back(-c.err);
            r = peer->receive(&b, 1);
        }
        const int failure = c.sending ? -7 : -6;
        EXPECT_EQ(r.code(), c.tolerated ? 0 : failure);
        // After a failure, checkConnected keeps reporting it.
        EXPECT_EQ(peer->checkConnected().code(), c.tolerated ? 1 : failure);
        // Only handle 500 is counted, so the server's own socket closing does not disturb the
        // check.
        EXPECT_EQ(std::count(l.closed.begin(), l.closed.end(), 500), c.tolerated ? 0 : 1);
    }
}

// A byte count from the layer is returned as the code unchanged.
TEST_F(ScriptedNetwork, ByteCountsAndClosedDirectionPassThrough)
{
    auto c = connectedClient(MN::TCP, true);
    char buf[8];
    layer.sendResults.push_back(3);
    EXPECT_EQ(c->send("abcdef", 6).code(), 3);
    // The layer was asked for all 6 bytes and took 3; the short write is passed through.
    EXPECT_EQ(layer.sentLengths.back(), 6);
    layer.recvResults.push_back(5);
    EXPECT_EQ(c->receive(buf, 8).code(), 5);
    layer.recvResults.push_back(0); // the other side closed its direction
    EXPECT_EQ(c->receive(buf, 8).code(), 0);
    EXPECT_EQ(c->state(), 4);
    // A negative length is refused like a bad argument of the system.
    EXPECT_EQ(c->send("x", -1).code(), -7);
    EXPECT_EQ(c->state(), 1);
}

TEST_F(ScriptedNetwork, WaitReadableTimesOutAndFails)
{
    auto c = connectedClient(MN::TCP, true);
    layer.pollResult = 0;
    EXPECT_EQ(c->waitReadable(1500).code(), 0);
    EXPECT_EQ(layer.pollTimeouts.back(), 1500);
    // A timeout of -20 becomes 0.
    EXPECT_EQ(c->waitReadable(-20).code(), 0);
    EXPECT_EQ(layer.pollTimeouts.back(), 0); // never an endless wait

    layer.pollResult = 1;
    layer.pollEvents = POLLIN;
    EXPECT_EQ(c->waitReadable(10).code(), 1);
    layer.pollEvents = POLLHUP; // end of data is readable too
    EXPECT_EQ(c->waitReadable(10).code(), 1);

    // A failed wait counts as a read failure and drops the connection to state 1.
    layer.pollResult = -ENOMEM;
    EXPECT_EQ(c->waitReadable(10).code(), -6);
    EXPECT_EQ(c->state(), 1);
    EXPECT_EQ(c->result().code(), -6);

    // Not connected: 0 without a wait.
    MN::Client idle(MN::TCP, AString("127.0.0.1"), 4000, true);
    const size_t waits = layer.pollTimeouts.size();
    EXPECT_EQ(idle.waitReadable(10).code(), 0);
    // Nothing was added to pollTimeouts.
    EXPECT_EQ(layer.pollTimeouts.size(), waits);
}

TEST_F(ScriptedNetwork, CloseAndReconnect)
{
    auto c = connectedClient(MN::TCP, true);
    EXPECT_EQ(c->connect().code(), 1); // shuts the old connection down first
    EXPECT_EQ(layer.shutdowns, std::vector<int>{100});
    EXPECT_EQ(layer.closed, std::vector<int>{100});
    // The reconnect opens a second handle, 101.
    EXPECT_EQ(layer.opened, (std::vector<int>{100, 101}));
    EXPECT_EQ(c->close().code(), 1);
    // With nothing open, a second close returns 0 and closes nothing.
    EXPECT_EQ(c->close().code(), 0);
    EXPECT_EQ(layer.closed, (std::vector<int>{100, 101}));

    // After a failure connect starts from a clean code.
    layer.connectResult = -ECONNREFUSED;
    EXPECT_EQ(c->connect().code(), -5);
    layer.connectResult = 0;
    EXPECT_EQ(c->connect().code(), 1);
    // A successful connect clears the -5 left by the failed one.
    EXPECT_EQ(c->result().code(), 0);
}

TEST_F(ScriptedNetwork, ClientOptionsAreStoredAndReachEverySocket)
{
    MN::Client c(MN::UDP, AString("127.0.0.1"), 4000, true);
    // Options are stored before any socket exists and applied at connect in stored order. A value
    // that is not a number is dropped, option 9 is kept but never applied, NoDelay is skipped for
    // UDP, and setting SendBuffer again replaces the value but keeps its first place.
    c.setOption(MN::SendBuffer, AVariant(65536))
        .setOption(MN::NoDelay, AVariant(true))
        .setOption(MN::KeepAlive, AVariant(true))
        .setOption(MN::ReceiveBuffer, AVariant("lots"))   // no number: not stored
        .setOption(static_cast<MN::Option>(9), AVariant(1)) // stored, never applied
        .setOption(MN::SendBuffer, AVariant(4096));         // keeps its place
    EXPECT_TRUE(layer.options.empty()); // no socket yet

    ASSERT_EQ(c.connect().code(), 1);
    // SNDBUF comes first because SendBuffer was set first, even though its value was replaced
    // later.
    const std::vector<OptionCall> atConnect{
        {100, SOL_SOCKET, SO_SNDBUF, 4096},
        {100, SOL_SOCKET, SO_KEEPALIVE, 1},
    };
    EXPECT_EQ(layer.options, atConnect);

    // On an open socket the option applies at once.
    layer.options.clear();
    // 0x100000001 cut to its low 32 bits is 1.
    c.setOption(MN::ReceiveBuffer, AVariant(0x100000001LL)); // the low 32 bits
    EXPECT_EQ(layer.options, (std::vector<OptionCall>{{100, SOL_SOCKET, SO_RCVBUF, 1}}));

    // A TCP client applies NoDelay.
    MN::Client t(MN::TCP, AString("127.0.0.1"), 4000, true);
    t.setOption(MN::NoDelay, AVariant(true));
    layer.options.clear();
    ASSERT_EQ(t.connect().code(), 1);
    // 101 is the second socket opened under this layer, since c still holds 100.
    EXPECT_EQ(layer.options, (std::vector<OptionCall>{{101, IPPROTO_TCP, TCP_NODELAY, 1}}));
}

TEST_F(ScriptedNetwork, ServerListenSteps)
{
    struct Case
    {
        const char *name;
        bool nonBlocking;
        int transport;
        const char *bindAddress;
        int openResult, nonBlockingResult, bindResult, listenResult;
        int code, state;
        size_t closed;
    };
    const Case cases[] = {
        {"listening", false, MN::TCP, "", 0, 0, 0, 0, 0, 4, 0},
        {"unknown transport", false, 5, "", 0, 0, 0, 0, -3, 1, 0},
        {"no socket", false, MN::TCP, "", -EMFILE, 0, 0, 0, -4, 1, 0},
        {"non-blocking switch fails", true, MN::TCP, "", 0, -EBADF, 0, 0, -9, 1, 1},
        {"bind fails", false, MN::TCP, "", 0, 0, -EADDRINUSE, 0, -10, 1, 1},
        {"listen fails", false, MN::UDP, "", 0, 0, 0, -EOPNOTSUPP, -11, 1, 1},
        {"bad bind address", false, MN::TCP, "300.0.0.1", 0, 0, 0, 0, -2, 1, 0},
        {"short bind address", false, MN::TCP, "127.1", 0, 0, 0, 0, 0, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer l;
        l.openResult = c.openResult;
        l.nonBlockingResult = c.nonBlockingResult;
        l.bindResult = c.bindResult;
        l.listenResult = c.listenResult;
        LayerScope s(&l);
        MN::Server server(c.transport, 4000, c.nonBlocking, AString(c.bindAddress));
        EXPECT_EQ(server.listen(-1).code(), c.code);
        EXPECT_EQ(server.state(), c.state);
        EXPECT_EQ(server.result().code(), c.code);
        EXPECT_EQ(l.closed.size(), c.closed);
        l.acceptResults.push_back(600);
        // One accepted result is queued even for failed servers, to prove accept leaves it unused.
        std::unique_ptr<MN::Peer> peer(server.accept());
        EXPECT_EQ(peer != nullptr, c.code == 0);
        if (c.code != 0) {
            EXPECT_EQ(server.result().code(), c.code); // accept keeps the reason
            EXPECT_EQ(l.acceptResults.size(), 1u);    // and never reached the system
        }
    }
}

TEST_F(ScriptedNetwork, ServerSocketSetup)
{
    // An empty bind address binds INADDR_ANY, port 0x13D00 keeps only 0x3D00, backlog -1 becomes
    // INT_MAX, SO_REUSEADDR is set, and a blocking server skips the non-blocking switch.
    MN::Server any(MN::TCP, 0x13D00, false);
    EXPECT_EQ(any.listen(-1).code(), 0);
    EXPECT_EQ(layer.backlogs.back(), INT_MAX);
    ASSERT_EQ(layer.bound.size(), 1u);
    EXPECT_EQ(layer.bound[0].sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(ntohs(layer.bound[0].sin_port), 0x3D00);
    EXPECT_THAT(layer.options, testing::Contains(OptionCall{100, SOL_SOCKET, SO_REUSEADDR, 1}));
    EXPECT_TRUE(layer.nonBlocked.empty());

    MN::Server local(MN::TCP, 4000, true, AString("127.0.0.1"));
    EXPECT_EQ(local.listen(5).code(), 0);
    EXPECT_EQ(layer.backlogs.back(), 5);
    EXPECT_EQ(layer.bound.back().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // Only the non-blocking server's socket, 101, was switched.
    EXPECT_EQ(layer.nonBlocked, std::vector<int>{101});
}

TEST_F(ScriptedNetwork, ListenAgainClosesTheOldSocketFirst)
{
    MN::Server s(MN::TCP, 4000, false);
    ASSERT_EQ(s.listen(-1).code(), 0);
    ASSERT_EQ(s.listen(-1).code(), 0);
    // A second listen closes socket 100 before opening 101.
    EXPECT_EQ(layer.closed, std::vector<int>{100});
    EXPECT_EQ(s.close().code(), 1);
    EXPECT_EQ(s.close().code(), 0);
    EXPECT_EQ(layer.closed, (std::vector<int>{100, 101}));
}

// Stored options are applied to each accepted socket in stored order; the non-numeric buffer size
// is skipped.
TEST_F(ScriptedNetwork, AcceptHandsOptionsToEveryPeer)
{
    MN::Server s(MN::TCP, 4000, false);
    s.setOption(MN::NoDelay, AVariant(true))
        .setOption(MN::ReceiveBuffer, AVariant("big")) // stored, skipped at accept
        .setOption(MN::KeepAlive, AVariant(true));
    ASSERT_EQ(s.listen(-1).code(), 0);
    layer.options.clear();
    layer.acceptResults = {700, 701};
    std::unique_ptr<MN::Peer> a(s.accept()), b(s.accept());
    ASSERT_TRUE(a && b);
    const std::vector<OptionCall> expected{
        {700, IPPROTO_TCP, TCP_NODELAY, 1},
        {700, SOL_SOCKET, SO_KEEPALIVE, 1},
        {701, IPPROTO_TCP, TCP_NODELAY, 1},
        {701, SOL_SOCKET, SO_KEEPALIVE, 1},
    };
    EXPECT_EQ(layer.options, expected);
    EXPECT_EQ(a->checkConnected().code(), 1);
    EXPECT_EQ(a->result().code(), 0);
    // The remote address comes from the scripted accept.
    EXPECT_STREQ(a->remoteAddress().constData(), "127.0.0.1");

    // A datagram server never applies NoDelay.
    MN::Server u(MN::UDP, 4000, false);
    u.setOption(MN::NoDelay, AVariant(true));
    ASSERT_EQ(u.listen(-1).code(), 0);
    layer.options.clear();
    layer.acceptResults = {702};
    std::unique_ptr<MN::Peer> c(u.accept());
    ASSERT_TRUE(c);
    EXPECT_TRUE(layer.options.empty());
}

TEST_F(ScriptedNetwork, AcceptFailures)
{
    MN::Server s(MN::TCP, 4000, true);
    ASSERT_EQ(s.listen(-1).code(), 0);
    // Nobody waiting.
    EXPECT_EQ(s.accept(), nullptr);
    EXPECT_EQ(s.result().code(), 0);
    // The new socket cannot be made non-blocking: it is closed, code -4.
    layer.nonBlockingResult = -EBADF;
    layer.acceptResults = {800};
    EXPECT_EQ(s.accept(), nullptr);
    EXPECT_EQ(s.result().code(), -4);
    EXPECT_EQ(layer.shutdowns, std::vector<int>{800});
    EXPECT_EQ(layer.closed, std::vector<int>{800});
    // The server keeps listening (state 4) after one accept fails.
    EXPECT_EQ(s.state(), 4);
}

// For each failure kind the peer closes its socket once; later calls return the stored code
// without reaching the layer, and deleting the peer closes nothing more.
TEST_F(ScriptedNetwork, FailedPeerStaysFailedAndClosesOnce)
{
    struct Case
    {
        const char *name;
        int failure;
    };
    for (const Case &c : {Case{"receive", -6}, Case{"send", -7}, Case{"wait", -6}}) {
        SCOPED_TRACE(c.name);
        ScriptedLayer l;
        LayerScope s(&l);
        std::unique_ptr<MN::Peer> peer;
        {
            MN::Server server(MN::TCP, 4000, false);
            ASSERT_EQ(server.listen(-1).code(), 0);
            l.acceptResults = {900};
            peer.reset(server.accept());
        }
        ASSERT_TRUE(peer);
        char b;
        if (std::string(c.name) == "receive") {
            l.recvResults = {-ECONNRESET};
            EXPECT_EQ(peer->receive(&b, 1).code(), c.failure);
        } else if (std::string(c.name) == "send") {
            l.sendResults = {-EPIPE};
            EXPECT_EQ(peer->send("T", 1).code(), c.failure);
        } else {
            l.pollResult = -EBADF;
            EXPECT_EQ(peer->waitReadable(10).code(), c.failure);
        }
        const auto closes = std::count(l.closed.begin(), l.closed.end(), 900);
        EXPECT_EQ(closes, 1);
        const size_t sends = l.sentLengths.size();
        const size_t waits = l.pollTimeouts.size();
        EXPECT_EQ(peer->checkConnected().code(), c.failure);
        EXPECT_EQ(peer->send("T", 1).code(), c.failure);
        EXPECT_EQ(peer->receive(&b, 1).code(), c.failure);
        EXPECT_EQ(peer->waitReadable(10).code(), c.failure);
        EXPECT_EQ(peer->result().code(), c.failure);
        EXPECT_EQ(l.sentLengths.size(), sends);
        EXPECT_EQ(l.pollTimeouts.size(), waits);
        peer.reset();
        EXPECT_EQ(std::count(l.closed.begin(), l.closed.end(), 900), 1); // nothing more
    }
}

// Deleting a connected peer shuts down and closes handle 500 exactly once.
TEST_F(ScriptedNetwork, ConnectedPeerClosesOnDeletion)
{
    std::unique_ptr<MN::Peer> peer = acceptedPeer(MN::TCP, false);
    ASSERT_TRUE(peer);
    peer.reset();
    EXPECT_EQ(std::count(layer.shutdowns.begin(), layer.shutdowns.end(), 500), 1);
    EXPECT_EQ(std::count(layer.closed.begin(), layer.closed.end(), 500), 1);
}
