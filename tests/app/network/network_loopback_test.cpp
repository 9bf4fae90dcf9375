// Real sockets on the loopback address only.

#include "network_test_support.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <chrono>
#include <memory>
#include <thread>

using MN = MarlithNetwork;
using Clock = std::chrono::steady_clock;

namespace {

// Every real socket here binds or connects to this address only, so nothing opens on outside
// interfaces.
const AString kLoopback("127.0.0.1");

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Polls the client until it leaves the connecting state (at most 3 s).
int settle(MN::Client &c)
{
    // Code 0 means still connecting; the loop returns the first non-zero code, which is 1 for
    // connected or a negative error such as -5, or returns 0 once the 3 s deadline passes.
    const Clock::time_point by = Clock::now() + std::chrono::seconds(3);
    int r = c.checkConnected().code();
    while (r == 0 && Clock::now() < by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r = c.checkConnected().code();
    }
    return r;
}

// Accepts from a non-blocking server until a peer arrives (at most 3 s).
MN::Peer *acceptWithin(MN::Server &s)
{
    const Clock::time_point by = Clock::now() + std::chrono::seconds(3);
    // Null means nobody is waiting yet, so the loop retries; the caller owns the returned peer, or
    // gets null after the deadline.
    MN::Peer *p = s.accept();
    while (!p && Clock::now() < by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        p = s.accept();
    }
    return p;
}

// A listening non-blocking server on a free loopback port, a client
// connected to it and the accepted peer.
struct Pair
{
    // Declared before server because members are built in declaration order, and server's
    // initializer reads port.
    int port = freeLoopbackPort();
    // The third argument true makes this server non-blocking, whereas the client's last argument
    // true makes it blocking, as the tests below show.
    MN::Server server{MN::TCP, port, true, kLoopback};
    std::unique_ptr<MN::Client> client;
    std::unique_ptr<MN::Peer> peer;

    // Stops at the first failing step and returns false. It listens before connecting so a
    // listener exists, waits until the client reports 1, then accepts. Members already set are
    // still released by the destructor.
    bool open(bool blockingClient)
    {
        if (server.listen(-1).code() != 0)
            return false;
        client = std::make_unique<MN::Client>(MN::TCP, kLoopback, port, blockingClient);
        client->connect();
        if (settle(*client) != 1)
            return false;
        peer.reset(acceptWithin(server));
        return peer != nullptr;
    }
};

// Returns -2 when getsockopt fails, so a failure cannot pass for an option value.
int intOption(int fd, int level, int name)
{
    int v = -1;
    socklen_t len = sizeof v;
    if (::getsockopt(fd, level, name, &v, &len) != 0)
        return -2;
    return v;
}

} // namespace

TEST(Loopback, BlockingConnectToClosedPortFails)
{
    LoopbackSocket closed(false); // bound, not listening: connections are refused
    ASSERT_TRUE(closed.ok());
    MN::Client c(MN::TCP, kLoopback, closed.port(), true);
    // A refused blocking connect reports -5 and the failure sticks: state 1, a later send also
    // gets -5, and errorText gives the connect message.
    EXPECT_EQ(c.connect().code(), -5);
    EXPECT_EQ(c.state(), 1);
    EXPECT_EQ(c.send("T", 1).code(), -5);
    EXPECT_STREQ(MN::errorText(c.result()).constData(), "Fail connect.");
}

TEST(Loopback, NonBlockingConnectToClosedPortEndsInError)
{
    LoopbackSocket closed(false);
    ASSERT_TRUE(closed.ok());
    MN::Client c(MN::TCP, kLoopback, closed.port(), false);
    const int first = c.connect().code();
    // A non-blocking connect may be refused at once, or report 0 while it is still in flight.
    ASSERT_TRUE(first == 0 || first == -5) << first;
    // Never "connected": the refusal shows as an error, promptly.
    EXPECT_EQ(settle(c), -5);
    EXPECT_EQ(c.state(), 1);
    EXPECT_EQ(c.result().code(), -5);
}

TEST(Loopback, NonBlockingClientExchangesDataBothWays)
{
    Pair p;
    ASSERT_TRUE(p.open(false));
    EXPECT_STREQ(p.peer->remoteAddress().constData(), "127.0.0.1");

    // The codes of send and receive are byte counts; the zeroed buffers let received bytes that
    // carry no terminator compare as C strings.
    EXPECT_EQ(p.client->send("hello", 5).code(), 5);
    ASSERT_EQ(p.peer->waitReadable(2000).code(), 1);
    char buf[16] = {};
    EXPECT_EQ(p.peer->receive(buf, sizeof buf).code(), 5);
    EXPECT_STREQ(buf, "hello");

    EXPECT_EQ(p.peer->send("ok", 2).code(), 2);
    ASSERT_EQ(p.client->waitReadable(2000).code(), 1);
    char back[4] = {};
    EXPECT_EQ(p.client->receive(back, sizeof back).code(), 2);
    EXPECT_STREQ(back, "ok");

    // Nothing waiting on non-blocking sockets is "try again", not a loss.
    EXPECT_EQ(p.client->receive(back, sizeof back).code(), 0);
    EXPECT_EQ(p.client->state(), 4);
    EXPECT_EQ(p.peer->receive(buf, sizeof buf).code(), 0);
    EXPECT_EQ(p.peer->checkConnected().code(), 1);
}

TEST(Loopback, UdpServerCannotListen)
{
    MN::Server s(MN::UDP, freeLoopbackPort(), false, kLoopback);
    EXPECT_EQ(s.listen(-1).code(), -11);
    EXPECT_EQ(s.state(), 1);
    EXPECT_EQ(s.accept(), nullptr);
    EXPECT_STREQ(MN::errorText(s.result()).constData(), "Fail to listen.");
}

TEST(Loopback, PortInUseCannotBeBound)
{
    LoopbackSocket holder(true);
    ASSERT_TRUE(holder.ok());
    // Real sockets stay on the loopback address; the default "every local
    // address" bind is covered by the scripted layer.
    MN::Server s(MN::TCP, holder.port(), false, kLoopback);
    EXPECT_EQ(s.listen(-1).code(), -10);
    EXPECT_EQ(s.state(), 1);
    EXPECT_EQ(s.accept(), nullptr);
    EXPECT_EQ(s.result().code(), -10);
}

TEST(Loopback, ListenTwiceOnTheSamePort)
{
    MN::Server s(MN::TCP, freeLoopbackPort(), false, kLoopback);
    ASSERT_EQ(s.listen(-1).code(), 0);
    // close returns 1 when it closed a socket and 0 when nothing was open, so only one socket
    // survived the second listen.
    EXPECT_EQ(s.listen(-1).code(), 0); // the first socket is closed, not leaked
    EXPECT_EQ(s.close().code(), 1);
    EXPECT_EQ(s.close().code(), 0);
}

// The server side closes first, so its connection lingers in TIME_WAIT on
// the port; a new server must still get the port at once.
TEST(Loopback, RestartedServerGetsItsPortBack)
{
    Pair p;
    ASSERT_TRUE(p.open(true));
    const int port = p.port;
    // Dropping the accepted peer closes the server side first, so that side is the one left in
    // TIME_WAIT.
    p.peer.reset();
    p.server.close();
    char byte = 0;
    const Clock::time_point by = Clock::now() + std::chrono::seconds(3);
    while (p.client->waitReadable(100).code() == 0 && Clock::now() < by) {
    }
    EXPECT_EQ(p.client->receive(&byte, 1).code(), 0); // the server's close arrived
    p.client.reset();
    MN::Server again(MN::TCP, port, false, kLoopback);
    EXPECT_EQ(again.listen(-1).code(), 0);
}

TEST(Loopback, NonBlockingServerReturnsAtOnceWhenNobodyWaits)
{
    MN::Server s(MN::TCP, freeLoopbackPort(), true, kLoopback);
    ASSERT_EQ(s.listen(5).code(), 0);
    const Clock::time_point t = Clock::now();
    // With nobody connecting, accept returns null quickly and result stays 0: an empty queue is no
    // error.
    EXPECT_EQ(s.accept(), nullptr);
    EXPECT_LT(msSince(t), 500);
    EXPECT_EQ(s.result().code(), 0);
}

TEST(Loopback, BlockingServerWaitsForItsClient)
{
    const int port = freeLoopbackPort();
    MN::Server s(MN::TCP, port, false, kLoopback);
    ASSERT_EQ(s.listen(-1).code(), 0);
    // The client connects only after 100 ms, so the blocking accept must wait; it then lingers 100
    // ms more so the connection still exists when accept runs.
    std::thread client([port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        MN::Client c(MN::TCP, kLoopback, port, true);
        c.connect();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    const Clock::time_point t = Clock::now();
    std::unique_ptr<MN::Peer> peer(s.accept());
    const long long waited = msSince(t);
    // Joined before any ASSERT, since an early return would destroy a joinable std::thread and
    // call std::terminate.
    client.join();
    ASSERT_TRUE(peer);
    EXPECT_GE(waited, 50);
}

TEST(Loopback, AcceptedSocketGetsTheServerOptions)
{
    RecordingLayer layer;
    // Installed before Pair is built because a layer applies only to objects built while it is in
    // place; Pair, declared later, is destroyed first.
    LayerScope scope(&layer);
    Pair p;
    p.server.setOption(MN::NoDelay, AVariant(true)).setOption(MN::KeepAlive, AVariant(true));
    ASSERT_TRUE(p.open(true));
    ASSERT_EQ(layer.accepted.size(), 1u);
    const int fd = layer.accepted[0];
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
}

TEST(Loopback, WaitReadableWaitsForItsTimeOnly)
{
    Pair p;
    ASSERT_TRUE(p.open(true));

    Clock::time_point t = Clock::now();
    EXPECT_EQ(p.client->waitReadable(300).code(), 0);
    long long waited = msSince(t);
    // The 20 ms allowance below the 300 ms timeout covers timer rounding; the 2000 ms ceiling
    // catches a wait that ignores its timeout.
    EXPECT_GE(waited, 280);
    EXPECT_LT(waited, 2000);

    t = Clock::now();
    EXPECT_EQ(p.peer->waitReadable(200).code(), 0);
    EXPECT_GE(msSince(t), 180);

    ASSERT_EQ(p.peer->send("x", 1).code(), 1);
    t = Clock::now();
    EXPECT_EQ(p.client->waitReadable(3000).code(), 1);
    EXPECT_LT(msSince(t), 1500);
}

TEST(Loopback, SendingAfterThePeerClosedFailsWithoutSignal)
{
    // Client side: the accepted end goes away.
    {
        Pair p;
        ASSERT_TRUE(p.open(true));
        p.peer.reset();
        int r = 0;
        // Early sends can succeed because the kernel buffers them, so the loop retries up to 200
        // times, 2 ms apart, until a negative code arrives.
        for (int i = 0; i < 200 && r >= 0; ++i) {
            r = p.client->send("data", 4).code();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(r, -7);
        EXPECT_EQ(p.client->state(), 1);
        EXPECT_EQ(p.client->send("data", 4).code(), -7);
    }
    // Server side: the client goes away; the peer sees end of data first.
    {
        Pair p;
        ASSERT_TRUE(p.open(false));
        p.client.reset();
        // The client's close makes the peer readable, and receive returns 0 for end of data.
        ASSERT_EQ(p.peer->waitReadable(2000).code(), 1);
        char b;
        EXPECT_EQ(p.peer->receive(&b, 1).code(), 0);
        int r = 0;
        for (int i = 0; i < 200 && r >= 0; ++i) {
            r = p.peer->send("data", 4).code();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(r, -7);
        EXPECT_EQ(p.peer->checkConnected().code(), -7);
    }
}
