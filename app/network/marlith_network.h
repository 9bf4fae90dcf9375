#ifndef MARLITH_NETWORK_H
#define MARLITH_NETWORK_H

// MarlithNetwork: a thin layer over IPv4 TCP and UDP sockets.
//
// Every socket operation reports through an ARetCode: 0 or a positive value
// is success or a byte count, -1 to -11 are the module's errors, each with a
// fixed English text (errorText).  Three object kinds: the Client, the
// listening Server and the accepted Peer.  All system calls go through a
// SocketLayer, which the tests may replace.

#include <cstddef>
#include <cstdint>

#include "aretcode.h"
#include "astring.h"
#include "athash.h"
#include "avariant.h"

struct sockaddr_in;

int serverProc(void *data);

class MarlithNetwork
{
public:
    enum Transport : int32_t {
        TCP = 0, // stream socket
        UDP = 1, // datagram socket
    };

    enum Option : int32_t {
        ReceiveBuffer = 0, // SO_RCVBUF
        SendBuffer = 1,    // SO_SNDBUF
        NoDelay = 2,       // TCP_NODELAY, TCP only
        KeepAlive = 3,     // SO_KEEPALIVE
    };

    enum Error : int32_t {
        ErrorInit = -1,        // the socket library did not start
        ErrorAddress = -2,     // no IPv4 address for the text
        ErrorTransport = -3,   // neither TCP nor UDP
        ErrorSocket = -4,      // socket creation failed
        ErrorConnect = -5,     // connection failed
        ErrorRead = -6,        // receive or wait failed
        ErrorWrite = -7,       // send failed
        ErrorSelect = -8,      // connection check failed
        ErrorNonBlocking = -9, // non-blocking switch failed
        ErrorBind = -10,       // bind failed
        ErrorListen = -11,     // listen failed
    };

    // The system calls of the module.  The built-in layer makes the POSIX
    // calls; failures return -errno, read right after the call, and EINTR is
    // retried inside.  A test layer derives from it and overrides what it
    // needs.
    class SocketLayer
    {
    public:
        virtual ~SocketLayer();
        // Once per object at construction: 0 when the socket library is
        // usable, anything else is a start failure.
        virtual int startup();
        // Once per started object at destruction.
        virtual void cleanup();
        // A new IPv4 socket (type SOCK_STREAM or SOCK_DGRAM): the handle or -errno.
        virtual int open(int type, int protocol);
        virtual int setNonBlocking(int fd);
        // setsockopt with a 32-bit value.
        virtual int setOption(int fd, int level, int option, int32_t value);
        // Bounds a blocking accept or receive on fd to milliseconds
        // (SO_RCVTIMEO); the wait then fails as would-block.
        virtual int setReceiveTimeout(int fd, int milliseconds);
        virtual int bind(int fd, const sockaddr_in &address);
        virtual int listen(int fd, int backlog);
        // The new handle or -errno; fills remote.
        virtual int accept(int fd, sockaddr_in *remote);
        // 0 connected, -EINPROGRESS under way (non-blocking), or -errno.
        virtual int connect(int fd, const sockaddr_in &address);
        // The pending error of a socket (SO_ERROR): 0, a positive errno, or
        // -errno when it could not be read.
        virtual int pendingError(int fd);
        virtual long send(int fd, const void *data, size_t length);
        virtual long recv(int fd, void *buffer, size_t size);
        // Waits up to timeoutMs (>= 0) for the events; 1 with *revents set,
        // 0 on time-out, -errno on failure.
        virtual int poll(int fd, short events, int timeoutMs, short *revents);
        virtual void shutdown(int fd);
        virtual void close(int fd);
        // The first IPv4 address of a host name (network byte order in
        // *address); 0 on success, non-zero when there is none.
        virtual int resolve(const char *host, uint32_t *address);
    };

    // Makes layer the one that objects constructed from now on use; null
    // restores the built-in layer.  Returns the previous one.  The layer
    // must outlive every object built with it.
    static SocketLayer *setSocketLayer(SocketLayer *layer);
    static SocketLayer *socketLayer();

    // The text of a result code.
    static AString errorText(const ARetCode &code);
    // The host as dotted IPv4 text: itself when it already is one, else its
    // first IPv4 address; empty when it has none.
    static AString resolve(const AString &host);
    // True when the text is an IPv4 address in the numbers-and-dots forms
    // ("127.0.0.1", "127.1", "0x7f.1", "2130706433"); "255.255.255.255"
    // reads as the failure value and is not one.
    static bool isAddress(const AString &text);

    // Loopback self test: a server thread and a client exchange one byte on
    // 127.0.0.1 port 15616; progress goes to the debug log.  No wait lasts
    // longer than a few seconds.
    static void unitTest();

    class Client
    {
    public:
        struct Private;

        // blocking false: the socket is made non-blocking when it is created.
        Client(int transport, const AString &address, int port, bool blocking);
        ~Client();
        Client(const Client &) = delete;
        Client &operator=(const Client &) = delete;

        // 1 connected, 0 under way (non-blocking), negative error.
        ARetCode connect();
        // 1 connected, 0 not yet, else the stored code.
        ARetCode checkConnected();
        // Bytes sent or received, 0 when nothing moved, negative error.
        ARetCode send(const void *data, int length);
        ARetCode receive(void *buffer, int size);
        // 1 data waiting, 0 time-out or not connected, negative error.
        ARetCode waitReadable(int milliseconds);
        // 1 a socket was closed, 0 none was open.
        ARetCode close();
        // Stores the option (when its value converts to an integer) and
        // applies it to a socket that exists.
        Client &setOption(Option option, const AVariant &value);
        ARetCode result() const;

        // 0 not started, 1 closed, 2 socket created, 3 connecting, 4 connected.
        int state() const;

    private:
        void applyOption(Option option, int32_t value);
        int toleratedOrFail(int err, bool sending);

        int transport_;
        AString address_;
        int port_;
        Private *d;
        ATHash<Option, AVariant> options_;
    };

    class Peer
    {
    public:
        struct Private;

        explicit Peer(const Private &record);
        ~Peer();
        Peer(const Peer &) = delete;
        Peer &operator=(const Peer &) = delete;

        ARetCode send(const void *data, int length);
        ARetCode receive(void *buffer, int size);
        // 1 data waiting, 0 time-out, negative error.
        ARetCode waitReadable(int milliseconds);
        // 1 while connected, else the stored code.
        ARetCode checkConnected() const;
        ARetCode result() const;

        // The other side's IPv4 address as dotted text.
        AString remoteAddress() const;

    private:
        void fail(int code);

        Private *d;
    };

    class Server
    {
    public:
        struct Private;

        // nonBlocking: the listening socket and every accepted one are made
        // non-blocking.  bindAddress: dotted IPv4 address to listen on;
        // empty means every local address.
        Server(int transport, int port, bool nonBlocking,
               const AString &bindAddress = AString());
        ~Server();
        Server(const Server &) = delete;
        Server &operator=(const Server &) = delete;

        // 0 listening, negative error.  A socket that is already open is
        // closed first.  A negative backlog asks for the largest.
        ARetCode listen(int backlog);
        // A new peer owned by the caller, or null.
        Peer *accept();
        ARetCode close();
        // Stored for the connections accepted later.
        Server &setOption(Option option, const AVariant &value);
        ARetCode result() const;

        // 0 not started, 1 closed, 2 socket created, 3 bound, 4 listening.
        int state() const;

    private:
        // The self test bounds its blocking accept and receive.
        friend int ::serverProc(void *data);

        int transport_;
        int port_;
        Private *d;
        ATHash<Option, AVariant> options_;
    };
};

// Body of the self test's server thread; data points to the test's shared
// record.  Always returns -1.
int serverProc(void *data);

#endif // MARLITH_NETWORK_H
