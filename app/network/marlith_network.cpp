/*
 * Wraps IPv4 TCP and UDP sockets behind a replaceable SocketLayer, whose built-in version calls
 * the POSIX functions directly and retries calls interrupted by a signal. Client and Server each
 * keep a Private record holding a state number, the last failure code and the layer taken when
 * they were built: construction calls that layer's startup, and destruction closes the socket and
 * then calls cleanup. Server::accept hands back a heap-allocated Peer over the accepted socket,
 * carrying the server's mode, transport and layer. A failed send or receive either gives 0 and
 * keeps the socket, or closes it and stores ErrorWrite or ErrorRead. Options set on a Client or
 * Server are kept and replayed on each new socket, and unitTest runs a loopback server on a thread
 * against a non-blocking client.
 */
#include "marlith_network.h"

#include "athread.h"

#include <QDebug>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

// ---- records -------------------------------------------------------------------

struct MarlithNetwork::Client::Private
{
    // -1 while no socket is open; close puts it back.
    int socket = -1;
    sockaddr_in address{};
    // The last failure, one of the negative error constants, or 0; close leaves it as it is, so a
    // code set after a close survives.
    ARetCode code;
    // One of the State values; checkConnected and setOption compare it with <= and >=, so the
    // order of the values matters.
    int state = 0;
    // When false, connect makes the socket O_NONBLOCK, and an EINPROGRESS connect leaves the state
    // connecting.
    bool blocking = true;
    // Taken once, in the constructor: a later setSocketLayer does not move an existing object to
    // the new layer.
    SocketLayer *layer = nullptr;
};

struct MarlithNetwork::Server::Private
{
    sockaddr_in address{};
    int socket = -1;
    ARetCode code;
    int state = 0;
    // Applies to the listening socket and to every socket that accept hands to a Peer.
    bool nonBlocking = false;
    // Empty: bind to every interface (INADDR_ANY).
    AString bindAddress;
    int waitLimitMs = 0; // > 0: blocking accepts and receives end after it
    SocketLayer *layer = nullptr;
};

// Filled by Server::accept and copied into the Peer.
struct MarlithNetwork::Peer::Private
{
    int socket = -1;
    sockaddr_in remote{};
    int port = 0;
    ARetCode code;
    // 1 while the socket is open; fail sets 0, and the destructor closes the socket only while it
    // is 1.
    int connected = 0;
    int transport = 0;
    // Copied from the server, so errors are judged by the accepted socket's real mode.
    bool nonBlocking = false;
    SocketLayer *layer = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

// Object states shared by the client and the server.
enum : int {
    // Ordered values: close, checkConnected, setOption and finishRecord compare states with <, <=
    // or >=, so a new state placed between two others changes those checks.
    StateNotStarted = 0,
    StateClosed = 1,
    StateCreated = 2,
    StateConnecting = 3, // a server: bound
    StateConnected = 4,  // a server: listening
};

// Null means the built-in layer; the atomic lets the layer be swapped and read from different
// threads.
std::atomic<MarlithNetwork::SocketLayer *> g_layer{nullptr};

// A function-local static, built on first use and shared by every object that has no installed
// layer.
MarlithNetwork::SocketLayer &builtinLayer()
{
    static MarlithNetwork::SocketLayer layer;
    return layer;
}

// Socket type and protocol of a transport; false for an unknown one.
bool socketKind(int transport, int *type, int *protocol)
{
    if (transport == MarlithNetwork::TCP) {
        *type = SOCK_STREAM;
        *protocol = IPPROTO_TCP;
        return true;
    }
    if (transport == MarlithNetwork::UDP) {
        *type = SOCK_DGRAM;
        *protocol = IPPROTO_UDP;
        return true;
    }
    return false;
}

// Level and name of an option; false for a code that is never applied.
bool optionKind(MarlithNetwork::Option option, int transport, int *level, int *name)
{
    switch (option) {
    case MarlithNetwork::ReceiveBuffer:
        *level = SOL_SOCKET;
        *name = SO_RCVBUF;
        return true;
    case MarlithNetwork::SendBuffer:
        *level = SOL_SOCKET;
        *name = SO_SNDBUF;
        return true;
    case MarlithNetwork::NoDelay:
        if (transport != MarlithNetwork::TCP)
            return false;
        *level = IPPROTO_TCP;
        *name = TCP_NODELAY;
        return true;
    case MarlithNetwork::KeepAlive:
        *level = SOL_SOCKET;
        *name = SO_KEEPALIVE;
        return true;
    }
    // A value outside the enumeration is never applied.
    return false;
}

void applyOptionTo(MarlithNetwork::SocketLayer *layer, int fd, int transport,
                   MarlithNetwork::Option option, int32_t value)
{
    int level, name;
    if (optionKind(option, transport, &level, &name))
        layer->setOption(fd, level, name, value); // the result is not examined
}

// Both names are checked because a platform may give them different values.
bool isWouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// Errors after which a send or a receive gives 0 and the socket stays open.
bool tolerated(int err, bool nonBlocking, int transport, bool sending)
{
    // In non-blocking mode a would-block is "no bytes now", not a failure.
    if (nonBlocking && isWouldBlock(err))
        return true;
    // On TCP, ENOBUFS on a send or EMSGSIZE on a receive also gives 0; on UDP every error but a
    // non-blocking would-block closes the socket.
    if (transport == MarlithNetwork::TCP)
        return sending ? err == ENOBUFS : err == EMSGSIZE;
    return false;
}

// Clamped to 0..INT_MAX: a deadline already passed gives 0, so the next poll returns at once.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

// A failure with errno left at 0 still comes back negative, as -EIO, so it never reads as success.
int negErrno()
{
    const int e = errno;
    return e > 0 ? -e : -EIO;
}

// One send or receive of size bytes through io (a negative size fails as
// EINVAL): the byte count, or onError(err) for a failed call.
template <typename Io, typename OnError>
ARetCode transfer(int size, Io io, OnError onError)
{
    // The count can never exceed an int32_t, since it is at most size; e.g. size -1 goes straight
    // to onError(EINVAL) without calling io.
    const long n = size < 0 ? -EINVAL : io(static_cast<size_t>(size));
    if (n >= 0)
        return ARetCode(static_cast<int32_t>(n));
    return ARetCode(onError(static_cast<int>(-n)));
}

// The outcome of a failed send (sending) or receive: 0 where the socket's
// mode tolerates err (the socket stays open); otherwise drop(failure)
// closes the socket and failure, ErrorWrite or ErrorRead, comes back.
template <typename Drop>
int settle(int err, bool nonBlocking, int transport, bool sending, Drop drop)
{
    if (tolerated(err, nonBlocking, transport, sending))
        return 0;
    const int failure = sending ? MarlithNetwork::ErrorWrite : MarlithNetwork::ErrorRead;
    drop(failure);
    return failure;
}

// Waits up to milliseconds (negative: 0) for fd to become readable: 1 when
// it has data or a hang-up, 0 when not; a failed poll or a dead socket
// calls drop(ErrorRead) and gives ErrorRead.
template <typename Drop>
ARetCode waitIn(MarlithNetwork::SocketLayer *layer, int fd, int milliseconds, Drop drop)
{
    // A negative timeout becomes 0, a single check that does not wait.
    short revents = 0;
    const int r = layer->poll(fd, POLLIN, milliseconds < 0 ? 0 : milliseconds, &revents);
    // POLLNVAL means the descriptor is not open.
    if (r < 0 || (r > 0 && (revents & POLLNVAL))) {
        drop(MarlithNetwork::ErrorRead);
        return ARetCode(MarlithNetwork::ErrorRead);
    }
    // A hang-up or an error counts as readable, so the following receive reports it.
    return ARetCode(r > 0 && (revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0);
}

} // namespace

// ---- the built-in layer ----------------------------------------------------------

MarlithNetwork::SocketLayer::~SocketLayer() = default;

// The built-in layer has nothing to start; an override returning nonzero leaves the record not
// started, with ErrorInit.
int MarlithNetwork::SocketLayer::startup()
{
    return 0;
}

void MarlithNetwork::SocketLayer::cleanup() {}

int MarlithNetwork::SocketLayer::open(int type, int protocol)
{
    // SOCK_CLOEXEC keeps the socket out of programs started through exec; the result is an fd or a
    // negative errno.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    return fd >= 0 ? fd : negErrno();
}

int MarlithNetwork::SocketLayer::setNonBlocking(int fd)
{
    // The other file status flags are kept; only O_NONBLOCK is added.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return negErrno();
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return negErrno();
    return 0;
}

int MarlithNetwork::SocketLayer::setOption(int fd, int level, int option, int32_t value)
{
    // setsockopt is given an int, sized as the option expects.
    const int v = value;
    return ::setsockopt(fd, level, option, &v, sizeof v) == 0 ? 0 : negErrno();
}

int MarlithNetwork::SocketLayer::setReceiveTimeout(int fd, int milliseconds)
{
    timeval t{};
    // E.g. 5000 ms gives 5 s and 0 µs; 1500 ms gives 1 s and 500000 µs.
    t.tv_sec = milliseconds / 1000;
    t.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0 ? 0 : negErrno();
}

int MarlithNetwork::SocketLayer::bind(int fd, const sockaddr_in &address)
{
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
               ? 0
               : negErrno();
}

int MarlithNetwork::SocketLayer::listen(int fd, int backlog)
{
    return ::listen(fd, backlog) == 0 ? 0 : negErrno();
}

int MarlithNetwork::SocketLayer::accept(int fd, sockaddr_in *remote)
{
    // Retries on EINTR; on a non-blocking socket with nothing pending, the negative EAGAIN comes
    // back.
    for (;;) {
        socklen_t len = sizeof *remote;
        const int nfd = ::accept4(fd, reinterpret_cast<sockaddr *>(remote), &len, SOCK_CLOEXEC);
        if (nfd >= 0)
            return nfd;
        const int e = negErrno();
        if (e != -EINTR)
            return e;
    }
}

int MarlithNetwork::SocketLayer::connect(int fd, const sockaddr_in &address)
{
    // A non-blocking socket gives -EINPROGRESS here, which Client::connect treats as pending.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return 0;
    const int e = negErrno();
    if (e != -EINTR)
        return e;
    // An interrupted connect goes on in the background: wait for its outcome
    // instead of starting it again.
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        // -1: no time limit; only a poll failure other than EINTR ends the wait early.
        const int r = ::poll(&p, 1, -1);
        if (r >= 0)
            break;
        const int pe = negErrno();
        if (pe != -EINTR)
            return pe;
    }
    const int err = pendingError(fd);
    // SO_ERROR comes back positive and is negated, while a failed getsockopt is already negative;
    // 0 means connected.
    return err > 0 ? -err : err;
}

int MarlithNetwork::SocketLayer::pendingError(int fd)
{
    // 0 for no error, the positive SO_ERROR value, or a negative errno when the query itself
    // fails.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return negErrno();
    return err;
}

long MarlithNetwork::SocketLayer::send(int fd, const void *data, size_t length)
{
    for (;;) {
        // MSG_NOSIGNAL: a closed peer gives EPIPE, never SIGPIPE.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        const int e = negErrno();
        if (e != -EINTR)
            return e;
    }
}

// 0 from a stream socket is the peer's orderly end and is passed on as a byte count of 0.
long MarlithNetwork::SocketLayer::recv(int fd, void *buffer, size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        const int e = negErrno();
        if (e != -EINTR)
            return e;
    }
}

int MarlithNetwork::SocketLayer::poll(int fd, short events, int timeoutMs, short *revents)
{
    if (timeoutMs < 0)
        timeoutMs = 0;
    // The deadline is fixed once, so signals do not stretch the wait: with 1000 ms interrupted
    // after 300 ms, the next poll waits about 700 ms.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{fd, events, 0};
    int wait = timeoutMs;
    for (;;) {
        const int r = ::poll(&p, 1, wait);
        if (r >= 0) {
            *revents = r > 0 ? p.revents : 0;
            // 1 ready, 0 timed out, negative errno for a failed poll.
            return r > 0 ? 1 : 0;
        }
        const int e = negErrno();
        if (e != -EINTR)
            return e;
        wait = remainingMs(deadline);
    }
}

// Ends both directions before close; its result is not examined.
void MarlithNetwork::SocketLayer::shutdown(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
}

void MarlithNetwork::SocketLayer::close(int fd)
{
    ::close(fd);
}

// Gives 0 and the first IPv4 address of the answer in network byte order, or getaddrinfo's EAI
// code; the hint asks for stream entries only.
int MarlithNetwork::SocketLayer::resolve(const char *host, uint32_t *address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int r = ::getaddrinfo(host, nullptr, &hints, &list);
    // A success with an empty list is reported as EAI_NONAME.
    if (r != 0 || !list)
        return r ? r : EAI_NONAME;
    int result = EAI_NONAME;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            *address = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
            result = 0;
            break;
        }
    }
    ::freeaddrinfo(list);
    return result;
}

MarlithNetwork::SocketLayer *MarlithNetwork::setSocketLayer(SocketLayer *layer)
{
    // Returns the layer that served until now, the built-in one if none was installed; passing
    // nullptr returns to the built-in layer.
    SocketLayer *old = g_layer.exchange(layer);
    return old ? old : &builtinLayer();
}

MarlithNetwork::SocketLayer *MarlithNetwork::socketLayer()
{
    SocketLayer *l = g_layer.load();
    return l ? l : &builtinLayer();
}

// ---- static operations -------------------------------------------------------------

AString MarlithNetwork::errorText(const ARetCode &code)
{
    // The lookup is right only while the error constants run from -1 to -11 in the order of this
    // table: code -1 picks the first text.
    static const char *const texts[] = {
        "Fail to init socket library.",
        "Invalide IP.",
        "Invalide transport type.",
        "Fail to create socket.",
        "Fail connect.",
        "Fail on read.",
        "Fail on write.",
        "Fail on select.",
        "Fail to make unblocked.",
        "Fail to bind.",
        "Fail to listen.",
    };
    const int c = code.code();
    // Any non-negative code, byte counts included, reads as Ok.
    if (c >= 0)
        return AString("Ok.");
    if (c >= -11)
        return AString(texts[-c - 1]);
    return AString("Unknown error.");
}

bool MarlithNetwork::isAddress(const AString &text)
{
    return ::inet_addr(text.constData()) != INADDR_NONE;
}

// A literal address passes unchanged; a name is looked up through the layer installed now, not
// through any record's layer.
AString MarlithNetwork::resolve(const AString &host)
{
    if (isAddress(host))
        return host;
    if (host.isEmpty())
        return AString();
    // An empty string means the host could not be resolved.
    uint32_t address = 0;
    if (socketLayer()->resolve(host.constData(), &address) != 0)
        return AString();
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &a, text, sizeof text) || !text[0])
        return AString();
    return AString(text);
}

// ---- client and server ----------------------------------------------------------

namespace {

// Starts the socket library through the layer installed now: the record
// becomes closed, or keeps ErrorInit when the library does not start.
template <typename Record>
void startRecord(Record *d)
{
    // The layer is fixed here for the record's whole life, so startup and cleanup always go
    // through the same layer.
    d->layer = MarlithNetwork::socketLayer();
    if (d->layer->startup() != 0)
        d->code = MarlithNetwork::ErrorInit;
    else
        d->state = StateClosed;
}

// Opens the record's socket for the transport (state: created); false with
// the record's code set to ErrorTransport or ErrorSocket when it cannot.
template <typename Record>
bool openSocket(Record *d, int transport)
{
    // Fails before any socket is opened when the transport is unknown.
    int type, protocol;
    if (!socketKind(transport, &type, &protocol)) {
        d->code = MarlithNetwork::ErrorTransport;
        return false;
    }
    const int fd = d->layer->open(type, protocol);
    if (fd < 0) {
        d->code = MarlithNetwork::ErrorSocket;
        return false;
    }
    d->socket = fd;
    d->state = StateCreated;
    return true;
}

// Gives a new socket the stored options, in the order they were first set;
// values that are not numbers are passed over.
void applyStoredOptions(MarlithNetwork::SocketLayer *layer, int fd, int transport,
                        const ATHash<MarlithNetwork::Option, AVariant> &opts)
{
    // The stored value is converted as an integer and then cut to 32 bits through uint32_t, so
    // e.g. 4294967295 is applied as -1.
    const int n = opts.count();
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const long long v = opts.valueAt(i).toInt(&ok);
        if (ok)
            applyOptionTo(layer, fd, transport, opts.keyAt(i),
                          static_cast<int32_t>(static_cast<uint32_t>(v)));
    }
}

// Frees a record whose socket is closed, stopping the library it started.
template <typename Record>
void finishRecord(Record *d)
{
    // Only a record whose startup succeeded calls cleanup, pairing each successful startup with
    // one cleanup.
    if (d->state > StateNotStarted)
        d->layer->cleanup();
    delete d;
}

} // namespace

// ---- client ----------------------------------------------------------------------

MarlithNetwork::Client::Client(int transport, const AString &address, int port, bool blocking)
    : transport_(transport), address_(address), port_(port), d(new Private)
{
    d->blocking = blocking;
    // After this the state is closed, or not started with ErrorInit.
    startRecord(d);
}

MarlithNetwork::Client::~Client()
{
    // The socket is closed through the layer before cleanup runs.
    close();
    finishRecord(d);
}

int MarlithNetwork::Client::state() const
{
    return d->state;
}

ARetCode MarlithNetwork::Client::result() const
{
    return ARetCode(d->code.code());
}

ARetCode MarlithNetwork::Client::close()
{
    // Not started gives the stored failure; already closed gives 0; closing a socket gives 1.
    switch (d->state) {
    case StateNotStarted:
        return ARetCode(d->code.code());
    case StateClosed:
        return ARetCode(0);
    // A created socket never connected, so it is closed without a shutdown.
    case StateCreated:
        d->layer->close(d->socket);
        break;
    default:
        d->layer->shutdown(d->socket);
        d->layer->close(d->socket);
        break;
    }
    d->socket = -1;
    d->state = StateClosed;
    return ARetCode(1);
}

ARetCode MarlithNetwork::Client::connect()
{
    // Reconnecting starts over: any earlier socket is closed first, and the old code is cleared
    // below.
    close();
    if (d->state == StateNotStarted)
        return ARetCode(d->code.code());

    std::memset(&d->address, 0, sizeof d->address);
    d->address.sin_family = AF_INET;
    d->code = 0;
    // The port is cut to 16 bits: e.g. 70000 becomes 4464.
    d->address.sin_port = htons(static_cast<uint16_t>(port_ & 0xFFFF));

    const AString ip = resolve(address_);
    // The resolved text is parsed again, and INADDR_NONE stops the connect before any socket is
    // opened.
    d->address.sin_addr.s_addr = ::inet_addr(ip.constData());
    if (d->address.sin_addr.s_addr == INADDR_NONE) {
        d->code = ErrorAddress;
        return ARetCode(d->code.code());
    }

    if (!openSocket(d, transport_))
        return ARetCode(d->code.code());
    const int fd = d->socket;

    // Set before connect, so the connect returns EINPROGRESS instead of waiting.
    if (!d->blocking && d->layer->setNonBlocking(fd) < 0) {
        close();
        d->code = ErrorNonBlocking;
        return ARetCode(d->code.code());
    }

    // Options go on before connect, so e.g. buffer sizes are in place when the connection is made.
    applyStoredOptions(d->layer, fd, transport_, options_);

    const int r = d->layer->connect(fd, d->address);
    if (r == 0) {
        d->state = StateConnected;
        return ARetCode(1);
    }
    // A blocking socket never counts EINPROGRESS as pending; it falls through to ErrorConnect.
    if (r == -EINPROGRESS && !d->blocking) {
        d->state = StateConnecting;
        return ARetCode(0);
    }
    close();
    d->code = ErrorConnect;
    return ARetCode(d->code.code());
}

// Gives 1 once connected, 0 while pending, the stored code while there is no socket; a pending
// connect is checked with a poll that does not wait.
ARetCode MarlithNetwork::Client::checkConnected()
{
    if (d->state <= StateCreated)
        return ARetCode(d->code.code());
    if (d->state == StateConnected)
        return ARetCode(1);

    short revents = 0;
    const int r = d->layer->poll(d->socket, POLLOUT, 0, &revents);
    if (r < 0 || (r > 0 && (revents & POLLNVAL))) {
        close();
        d->code = ErrorSelect;
        return ARetCode(d->code.code());
    }
    // Not yet writable: still pending, and the state stays connecting.
    if (r == 0 || !(revents & (POLLOUT | POLLERR | POLLHUP)))
        return ARetCode(0);
    // A failed attempt also reports the socket writable: its pending error
    // tells the two apart.
    if (d->layer->pendingError(d->socket) != 0) {
        close();
        d->code = ErrorConnect;
        return ARetCode(d->code.code());
    }
    d->state = StateConnected;
    return ARetCode(1);
}

int MarlithNetwork::Client::toleratedOrFail(int err, bool sending)
{
    // The socket's mode decides: a blocking client tolerates fewer errors than a non-blocking one.
    return settle(err, !d->blocking, transport_, sending, [this](int failure) {
        close();
        d->code = failure;
    });
}

// Send, receive and wait run only once the connection is made: before
// that they give the failure code, or 0 while it is still pending.
ARetCode MarlithNetwork::Client::send(const void *data, int length)
{
    // Checking first also completes a pending connect once it has succeeded.
    const int c = checkConnected().code();
    if (c <= 0)
        return ARetCode(c < 0 ? d->code.code() : 0);
    return transfer(
        length, [&](size_t n) { return d->layer->send(d->socket, data, n); },
        [this](int err) { return toleratedOrFail(err, true); });
}

ARetCode MarlithNetwork::Client::receive(void *buffer, int size)
{
    const int c = checkConnected().code();
    if (c <= 0)
        return ARetCode(c < 0 ? d->code.code() : 0);
    return transfer(
        size, [&](size_t n) { return d->layer->recv(d->socket, buffer, n); },
        [this](int err) { return toleratedOrFail(err, false); });
}

ARetCode MarlithNetwork::Client::waitReadable(int milliseconds)
{
    const int c = checkConnected().code();
    if (c <= 0)
        return ARetCode(c < 0 ? d->code.code() : 0);
    return waitIn(d->layer, d->socket, milliseconds, [this](int failure) {
        close();
        d->code = failure;
    });
}

// Goes to the current socket as it stands; nothing is stored.
void MarlithNetwork::Client::applyOption(Option option, int32_t value)
{
    applyOptionTo(d->layer, d->socket, transport_, option, value);
}

MarlithNetwork::Client &MarlithNetwork::Client::setOption(Option option, const AVariant &value)
{
    bool ok = false;
    const long long v = value.toInt(&ok);
    // A value that is not a number is neither applied nor stored.
    if (!ok)
        return *this;
    // Applied at once only when a socket exists; either way it is kept for the sockets of later
    // connects.
    if (d->state >= StateCreated)
        applyOption(option, static_cast<int32_t>(static_cast<uint32_t>(v)));
    options_.insert(option, value);
    return *this;
}

// ---- peer ------------------------------------------------------------------------

MarlithNetwork::Peer::Peer(const Private &record) : d(new Private(record)) {}

MarlithNetwork::Peer::~Peer()
{
    // A socket already dropped by fail is not closed a second time.
    if (d->connected == 1) {
        d->layer->shutdown(d->socket);
        d->layer->close(d->socket);
    }
    delete d;
}

// Ends the peer for good: the socket is released and later calls give the code.
void MarlithNetwork::Peer::fail(int code)
{
    d->layer->shutdown(d->socket);
    d->layer->close(d->socket);
    d->socket = -1;
    d->code = code;
    d->connected = 0;
}

ARetCode MarlithNetwork::Peer::checkConnected() const
{
    return ARetCode(d->connected == 1 ? 1 : d->code.code());
}

ARetCode MarlithNetwork::Peer::result() const
{
    return ARetCode(d->code.code());
}

// Errors are judged by the socket's real mode.
ARetCode MarlithNetwork::Peer::send(const void *data, int length)
{
    // After fail, the stored failure comes back; otherwise 0.
    if (d->connected == 0)
        return ARetCode(d->code.code() < 0 ? d->code.code() : 0);
    return transfer(
        length, [&](size_t n) { return d->layer->send(d->socket, data, n); },
        [this](int err) {
            return settle(err, d->nonBlocking, d->transport, true, [this](int f) { fail(f); });
        });
}

ARetCode MarlithNetwork::Peer::receive(void *buffer, int size)
{
    if (d->connected == 0)
        return ARetCode(d->code.code() < 0 ? d->code.code() : 0);
    return transfer(
        size, [&](size_t n) { return d->layer->recv(d->socket, buffer, n); },
        [this](int err) {
            return settle(err, d->nonBlocking, d->transport, false, [this](int f) { fail(f); });
        });
}

ARetCode MarlithNetwork::Peer::waitReadable(int milliseconds)
{
    // A dropped peer gives its stored code without polling.
    if (d->connected == 0)
        return ARetCode(d->code.code());
    return waitIn(d->layer, d->socket, milliseconds, [this](int f) { fail(f); });
}

AString MarlithNetwork::Peer::remoteAddress() const
{
    char text[INET_ADDRSTRLEN] = {};
    // The address accept stored, as dotted text; empty when it cannot be written.
    if (!::inet_ntop(AF_INET, &d->remote.sin_addr, text, sizeof text))
        return AString();
    return AString(text);
}

// ---- server ----------------------------------------------------------------------

MarlithNetwork::Server::Server(int transport, int port, bool nonBlocking,
                               const AString &bindAddress)
    : transport_(transport), port_(port), d(new Private)
{
    d->nonBlocking = nonBlocking;
    d->bindAddress = bindAddress;
    // After this the state is closed, or not started with ErrorInit.
    startRecord(d);
}

MarlithNetwork::Server::~Server()
{
    // The socket is closed through the layer before cleanup runs.
    close();
    finishRecord(d);
}

int MarlithNetwork::Server::state() const
{
    return d->state;
}

ARetCode MarlithNetwork::Server::result() const
{
    return ARetCode(d->code.code());
}

ARetCode MarlithNetwork::Server::close()
{
    // Not started gives the stored failure; already closed gives 0; any other state (created,
    // bound or listening) is shut down and closed and gives 1.
    if (d->state == StateNotStarted)
        return ARetCode(d->code.code());
    if (d->state == StateClosed)
        return ARetCode(0);
    d->layer->shutdown(d->socket);
    d->layer->close(d->socket);
    d->socket = -1;
    d->state = StateClosed;
    return ARetCode(1);
}

// Gives 0 on success, unlike Client::connect's 1; every failure closes the socket and gives a
// negative code.
ARetCode MarlithNetwork::Server::listen(int backlog)
{
    if (d->state == StateNotStarted)
        return ARetCode(d->code.code());
    // A second listen starts over instead of leaking the first socket.
    close();
    d->code = 0;

    std::memset(&d->address, 0, sizeof d->address);
    d->address.sin_family = AF_INET;
    d->address.sin_port = htons(static_cast<uint16_t>(port_ & 0xFFFF));
    // An empty bind address listens on every interface.
    if (d->bindAddress.isEmpty()) {
        d->address.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if ((d->address.sin_addr.s_addr = ::inet_addr(d->bindAddress.constData())) == INADDR_NONE) {
        d->code = ErrorAddress;
        return ARetCode(d->code.code());
    }

    if (!openSocket(d, transport_))
        return ARetCode(d->code.code());
    const int fd = d->socket;

    if (d->nonBlocking && d->layer->setNonBlocking(fd) < 0) {
        close();
        d->code = ErrorNonBlocking;
        return ARetCode(d->code.code());
    }
    // A restarted server gets its port back while connections of the last
    // one linger in TIME_WAIT; a port another socket listens on stays refused.
    d->layer->setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    // On Linux a receive timeout on the listening socket also bounds a blocking accept, which then
    // fails with EAGAIN.
    if (d->waitLimitMs > 0)
        d->layer->setReceiveTimeout(fd, d->waitLimitMs);

    if (d->layer->bind(fd, d->address) < 0) {
        close();
        d->code = ErrorBind;
        return ARetCode(d->code.code());
    }
    // Connecting here means bound; if listen fails the socket is closed all the same.
    d->state = StateConnecting;
    // A negative backlog asks for INT_MAX, which the kernel caps at its own limit.
    if (d->layer->listen(fd, backlog < 0 ? INT_MAX : backlog) < 0) {
        close();
        d->code = ErrorListen;
        return ARetCode(d->code.code());
    }
    d->state = StateConnected;
    return ARetCode(0);
}

// Gives null when not listening or when accept fails, the code left at 0; only a failure to make
// the new socket non-blocking sets ErrorSocket.
MarlithNetwork::Peer *MarlithNetwork::Server::accept()
{
    if (d->state != StateConnected)
        return nullptr;
    d->code = 0;
    Peer::Private record;
    const int fd = d->layer->accept(d->socket, &record.remote);
    if (fd < 0)
        return nullptr;
    if (d->nonBlocking && d->layer->setNonBlocking(fd) < 0) {
        d->layer->shutdown(fd);
        d->layer->close(fd);
        d->code = ErrorSocket;
        return nullptr;
    }
    // The accepted socket gets the same limit, so its blocking receives end after it.
    if (d->waitLimitMs > 0)
        d->layer->setReceiveTimeout(fd, d->waitLimitMs);
    record.socket = fd;
    record.connected = 1;
    record.code = 0;
    record.port = port_;
    record.transport = transport_;
    record.nonBlocking = d->nonBlocking;
    record.layer = d->layer;

    // Stored options reach accepted sockets only; the listening socket never gets them.
    applyStoredOptions(d->layer, fd, transport_, options_);
    // The caller owns the Peer; deleting it closes its socket.
    return new Peer(record);
}

MarlithNetwork::Server &MarlithNetwork::Server::setOption(Option option, const AVariant &value)
{
    // Stored as given, numbers or not; applyStoredOptions passes over those that are not numbers.
    options_.insert(option, value);
    return *this;
}

// ---- self test ---------------------------------------------------------------------

namespace {

// Shared by the test and its server thread; each field has one writer.
struct serverProcData
{
    // Written by the test only.
    std::atomic<bool> stop{false};
    // Written by the server thread once listen has returned.
    std::atomic<bool> ready{false};
    // Raised by the server thread once it has received a byte.
    std::atomic<int> received{0};
    // Written by the server thread before ready, so a test that sees ready also sees it.
    std::atomic<int> listenCode{0};
};

const int kSelfTestPort = 15616;
const char kLoopback[] = "127.0.0.1";
// No wait of the self test lasts longer than this.
const int kWaitLimitMs = 5000;

// Sleeps up to microseconds in short slices, ending early once stop is set.
void sleepUnlessStopped(const serverProcData *data, int microseconds)
{
    // Slices of 10000 µs: stop is noticed within about 10 ms, and the sleep may overrun end by up
    // to one slice.
    const Clock::time_point end = Clock::now() + std::chrono::microseconds(microseconds);
    while (!data->stop.load() && Clock::now() < end)
        sleepMicros(10000);
}

} // namespace

// The thread's body: it listens, accepts one peer, reads one byte from it, and always returns -1.
int serverProc(void *userData)
{
    serverProcData *data = static_cast<serverProcData *>(userData);

    // Blocking, on the loopback address only: the self test does not listen
    // on the network.  Its accept and receive end after the wait limit.
    MarlithNetwork::Server server(MarlithNetwork::TCP, kSelfTestPort, false, AString(kLoopback));
    // Set before listen, which reads it to bound accept and receive.
    server.d->waitLimitMs = kWaitLimitMs;
    qDebug() << ".....Create server....." << server.result().code();
    // Stored before any accept, so the accepted peer's socket gets them.
    server.setOption(MarlithNetwork::NoDelay, AVariant(true))
        .setOption(MarlithNetwork::KeepAlive, AVariant(true));
    const ARetCode listened = server.listen(-1);
    qDebug() << ".....Inint server....." << server.result().code();
    data->listenCode.store(listened.code());
    data->ready.store(true);

    MarlithNetwork::Peer *peer = nullptr;
    // Each blocking accept ends after the wait limit; the thread then logs, rests up to a second,
    // and tries again until stopped.
    for (;;) {
        peer = server.accept();
        if (peer || data->stop.load())
            break;
        qDebug() << "Server:: " << server.result().code();
        sleepUnlessStopped(data, 1000000);
    }

    if (peer) {
        qDebug() << ".....Accept peer.....";
        // Two bytes, the second left 0, so the one byte read prints as a C string.
        char buffer[2] = {0, 0};
        // Neither result is examined: a receive with no data here reads nothing and the empty
        // buffer is printed.
        peer->waitReadable(1000);
        peer->receive(buffer, 1);
        qDebug() << static_cast<const char *>(buffer);
        // Tells the test to stop sending.
        data->received.fetch_add(1);
        sleepMicros(1000);
    }

    qDebug() << ".....Exit server.....";
    // Closes the accepted socket; with no peer this deletes null and does nothing.
    delete peer;
    return -1;
}

void MarlithNetwork::unitTest()
{
    serverProcData data;
    // Declared after data, so it is destroyed first and the server thread ends while data still
    // exists.
    AThread thread(&serverProc);
    thread.kick(&data, false);

    const std::chrono::milliseconds limit(kWaitLimitMs);
    Clock::time_point by = Clock::now() + limit;
    // Waits up to the limit for the server to report its listen.
    while (!data.ready.load() && Clock::now() < by)
        sleepMicros(1);
    // A listen code other than 0 means the server could not take the port.
    if (!data.ready.load() || data.listenCode.load() != 0) {
        // Whatever holds the port is not our server: send it nothing.
        data.stop.store(true);
        return; // the thread's destruction waits for the server to end
    }

    {
        // Non-blocking: connect gives 0 while the connection is pending.
        Client client(TCP, AString(kLoopback), kSelfTestPort, false);
        client.connect();
        by = Clock::now() + limit;
        // Polls every millisecond until connected, failed, or the limit has passed.
        while (client.checkConnected().code() == 0 && Clock::now() < by)
            sleepMicros(1000);
        if (client.checkConnected().code() < 0) {
            const int code = client.checkConnected().code();
            // The failure code is logged as a positive number.
            qDebug() << "Error on connect" << static_cast<unsigned>(code < 0 ? -code : 0);
        }
        by = Clock::now() + limit;
        // Sends a "T" three times a round until the server reports a byte or the limit passes;
        // sends made while still connecting give 0.
        while (data.received.load() == 0 && Clock::now() < by) {
            for (int i = 0; i < 3; ++i)
                client.send("T", 1);
            sleepMicros(1000);
        }
        client.close();
        // Set after the client is closed; the server thread sees it between its accept and sleep
        // rounds.
        data.stop.store(true);
    }
}
