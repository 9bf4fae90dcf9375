/*
 * Supplies doubles for the network library's socket layer and plain POSIX helpers for loopback
 * ports. ScriptedLayer touches no socket: each override returns a public result field or pops a
 * scripted queue, and appends its arguments to public vectors for later checks. RecordingLayer
 * forwards to the base SocketLayer and notes the options set, the sockets accepted and the address
 * each listening socket actually got. LayerScope installs a layer through setSocketLayer and
 * restores the previous one on destruction. LoopbackSocket and freeLoopbackPort hold or find a
 * port on the loopback address.
 */
#ifndef NETWORK_TEST_SUPPORT_H
#define NETWORK_TEST_SUPPORT_H

// Helpers of the socket tests: a scripted socket layer, a recording layer
// over the real one, and loopback port helpers.

#include "marlith_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

// One recorded setOption call; equality compares all four fields so tests can match whole expected
// vectors.
struct OptionCall
{
    int fd, level, name;
    int32_t value;
    bool operator==(const OptionCall &o) const
    {
        return fd == o.fd && level == o.level && name == o.name && value == o.value;
    }
};

// A layer that touches no real socket: every result is scripted, every call
// counted.
class ScriptedLayer : public MarlithNetwork::SocketLayer
{
public:
    int startupResult = 0;
    int openResult = 0; // 0: hand out new handles from 100 on
    int nonBlockingResult = 0;
    int bindResult = 0;
    int listenResult = 0;
    int connectResult = 0;
    int pendingErrorResult = 0;
    int pollResult = 0;
    // Reported in revents only when pollResult is positive; otherwise revents is zeroed.
    short pollEvents = 0;
    int resolveResult = 0;
    uint32_t resolvedAddress = htonl(0x7F000001);
    // Each queue is consumed front first, one entry per call, and falls back to the default in its
    // comment once empty.
    std::deque<int> acceptResults; // empty: -EAGAIN
    std::deque<long> sendResults;  // empty: the whole length
    std::deque<long> recvResults;  // empty: 0

    int startups = 0, cleanups = 0, resolves = 0;
    int nextFd = 100;
    std::vector<int> opened, nonBlocked, shutdowns, closed;
    std::vector<OptionCall> options;
    std::vector<sockaddr_in> bound, connected;
    std::vector<int> backlogs;
    std::vector<int> pollTimeouts;
    std::vector<long> sentLengths;

    int startup() override
    {
        ++startups;
        return startupResult;
    }
    void cleanup() override { ++cleanups; }
    int open(int, int) override
    {
        // Only a negative openResult is returned; any other value hands out nextFd and records it.
        if (openResult < 0)
            return openResult;
        opened.push_back(nextFd);
        return nextFd++;
    }
    int setNonBlocking(int fd) override
    {
        nonBlocked.push_back(fd);
        return nonBlockingResult;
    }
    int setOption(int fd, int level, int option, int32_t value) override
    {
        options.push_back(OptionCall{fd, level, option, value});
        return 0;
    }
    int bind(int, const sockaddr_in &address) override
    {
        bound.push_back(address);
        return bindResult;
    }
    int listen(int, int backlog) override
    {
        backlogs.push_back(backlog);
        return listenResult;
    }
    int accept(int, sockaddr_in *remote) override
    {
        if (acceptResults.empty())
            return -EAGAIN;
        const int r = acceptResults.front();
        acceptResults.pop_front();
        // remote is filled for every scripted result, negative ones included, but left untouched
        // when the queue is empty.
        remote->sin_family = AF_INET;
        remote->sin_addr.s_addr = htonl(0x7F000001);
        return r;
    }
    int connect(int, const sockaddr_in &address) override
    {
        connected.push_back(address);
        return connectResult;
    }
    int pendingError(int) override { return pendingErrorResult; }
    long send(int, const void *, size_t length) override
    {
        // Recorded before the script is consulted, so failed sends appear in sentLengths too.
        sentLengths.push_back(static_cast<long>(length));
        if (sendResults.empty())
            return static_cast<long>(length);
        const long r = sendResults.front();
        sendResults.pop_front();
        return r;
    }
    long recv(int, void *, size_t) override
    {
        if (recvResults.empty())
            return 0;
        const long r = recvResults.front();
        recvResults.pop_front();
        return r;
    }
    int poll(int, short, int timeoutMs, short *revents) override
    {
        pollTimeouts.push_back(timeoutMs);
        *revents = pollResult > 0 ? pollEvents : 0;
        return pollResult;
    }
    void shutdown(int fd) override { shutdowns.push_back(fd); }
    void close(int fd) override { closed.push_back(fd); }
    int resolve(const char *, uint32_t *address) override
    {
        ++resolves;
        // resolves counts every call; address is written only when resolveResult is 0.
        if (resolveResult == 0)
            *address = resolvedAddress;
        return resolveResult;
    }
};

// The real layer, noting the options set, the sockets accepted and where
// each listening socket is bound (asked of the socket itself).
class RecordingLayer : public MarlithNetwork::SocketLayer
{
public:
    std::vector<OptionCall> options;
    std::vector<int> accepted;
    std::vector<sockaddr_in> listening;

    int listen(int fd, int backlog) override
    {
        // Asks getsockname after a successful listen, so listening holds the address the socket
        // really got, including a kernel-chosen port, not the one requested.
        const int r = SocketLayer::listen(fd, backlog);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (r == 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            listening.push_back(a);
        return r;
    }

    int setOption(int fd, int level, int option, int32_t value) override
    {
        // Recorded before forwarding, so failed option calls are listed too.
        options.push_back(OptionCall{fd, level, option, value});
        return SocketLayer::setOption(fd, level, option, value);
    }
    int accept(int fd, sockaddr_in *remote) override
    {
        const int r = SocketLayer::accept(fd, remote);
        // Only non-negative handles, the real accepted sockets, are kept.
        if (r >= 0)
            accepted.push_back(r);
        return r;
    }
};

// Installs a layer for the objects built while it lives.
class LayerScope
{
public:
    explicit LayerScope(MarlithNetwork::SocketLayer *layer)
        : previous_(MarlithNetwork::setSocketLayer(layer))
    {
    }
    ~LayerScope() { MarlithNetwork::setSocketLayer(previous_); }

private:
    MarlithNetwork::SocketLayer *previous_;
};

// A TCP socket bound to a loopback port; listening on request.  Nothing can
// connect to a bound socket that does not listen.
class LoopbackSocket
{
public:
    explicit LoopbackSocket(bool listening, uint16_t port = 0, int type = SOCK_STREAM)
    {
        fd_ = ::socket(AF_INET, type, 0);
        const int one = 1;
        if (fd_ >= 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Port 0 lets the kernel pick a free port, which getsockname reads back into port_ after a
        // successful bind.
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Any failed step closes the socket and leaves fd_ at -1 and port_ at 0, which ok()
        // reports; listening uses a backlog of 4.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || (listening && ::listen(fd_, 4) != 0)) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int port() const { return port_; }
    // A connection is waiting to be accepted.
    bool hasPending() const
    {
        // A zero timeout makes poll return at once, and a listening socket polls readable when a
        // connection waits. poll ignores a negative fd, so a failed socket reports false.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port that nothing uses right now.
inline int freeLoopbackPort()
{
    // The probe socket closes on return, so the port is only known to be free at that moment; the
    // result is 0 if no socket could be bound.
    LoopbackSocket s(false);
    return s.port();
}

#endif // NETWORK_TEST_SUPPORT_H
