// Through the kernel: a virtual pad made with uinput, read by the real
// evdev back-ends. Machines without /dev/uinput (or without the right to
// open it) skip this one test; the scripted layer covers the same code.
#include "qfrawinput.h"
#include "rawinput_recorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Wraps one uinput file descriptor. create() must succeed before send() is used, and the
// destructor both removes the device and closes the descriptor.
class VirtualPad
{
public:
    // The device is removed before the descriptor is closed. If open() failed, fd_ stays -1 and
    // nothing is closed.
    ~VirtualPad()
    {
        destroy();
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Empty on success, else the failed step and its error.
    std::string create()
    {
        // A missing node or a refused open ends here, and the test then skips instead of failing.
        fd_ = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK);
        if (fd_ < 0)
            return fail("open /dev/uinput");
        // Event types and codes must be declared before UI_DEV_SETUP and UI_DEV_CREATE. One button
        // and two absolute axes are why the test expects axisCount 2.
        if (::ioctl(fd_, UI_SET_EVBIT, EV_KEY) < 0 || ::ioctl(fd_, UI_SET_EVBIT, EV_ABS) < 0 ||
            ::ioctl(fd_, UI_SET_EVBIT, EV_SYN) < 0 || ::ioctl(fd_, UI_SET_KEYBIT, BTN_SOUTH) < 0 ||
            ::ioctl(fd_, UI_SET_ABSBIT, ABS_X) < 0 || ::ioctl(fd_, UI_SET_ABSBIT, ABS_Y) < 0)
            return fail("UI_SET_*BIT");
        for (int axis : {ABS_X, ABS_Y}) {
            uinput_abs_setup abs = {};
            abs.code = uint16_t(axis);
            // Both axes span the full signed 16-bit range, so the 32767 sent later is the maximum,
            // which the test expects to read as 1.000.
            abs.absinfo.minimum = -32768;
            abs.absinfo.maximum = 32767;
            if (::ioctl(fd_, UI_ABS_SETUP, &abs) < 0)
                return fail("UI_ABS_SETUP");
        }
        uinput_setup setup = {};
        setup.id.bustype = BUS_USB;
        setup.id.vendor = 0x1209;
        setup.id.product = 0x0001;
        // indexOf() searches for this exact name, so the poller's description must match it byte
        // for byte; the literal fits the fixed name buffer.
        std::strcpy(setup.name, "Marlith uinput test pad");
        if (::ioctl(fd_, UI_DEV_SETUP, &setup) < 0)
            return fail("UI_DEV_SETUP");
        if (::ioctl(fd_, UI_DEV_CREATE) < 0)
            return fail("UI_DEV_CREATE");
        // This is set as soon as the device exists, so the destructor tears it down even if a
        // later step fails.
        created_ = true;
        char sysname[64] = {};
        // The sysname is the device's directory under the virtual input sysfs tree.
        if (::ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0)
            return fail("UI_GET_SYSNAME");
        const QString sys = QStringLiteral("/sys/devices/virtual/input/") + QString::fromLatin1(sysname);
        QElapsedTimer clock;
        clock.start();
        // The event node appears asynchronously. Every 20 ms, for up to 2 s, the loop looks for an
        // event* child in sysfs and checks that its /dev/input node opens for reading, the access
        // the evdev back-end needs.
        while (clock.elapsed() < 2000) {
            const QStringList events = QDir(sys).entryList({"event*"}, QDir::Dirs);
            if (!events.isEmpty()) {
                node_ = events.front().toStdString();
                const int probe = ::open(("/dev/input/" + node_).c_str(), O_RDONLY | O_NONBLOCK);
                if (probe >= 0) {
                    ::close(probe);
                    return std::string();
                }
            }
            QThread::msleep(20);
        }
        // fail() reads errno, so it is set here; the message names the last node seen, or event*
        // if sysfs never showed one.
        errno = ETIMEDOUT;
        return fail("open /dev/input/" + (node_.empty() ? std::string("event*") : node_));
    }
    void send(int type, int code, int value)
    {
        input_event e = {};
        e.type = uint16_t(type);
        e.code = uint16_t(code);
        e.value = value;
        // An ASSERT inside a void helper returns only from send(), not from the test.
        ASSERT_EQ(::write(fd_, &e, sizeof e), ssize_t(sizeof e));
    }
    void destroy()
    {
        // created_ makes the call repeatable: the test destroys the pad explicitly, then the
        // destructor does nothing more.
        if (created_)
            ::ioctl(fd_, UI_DEV_DESTROY);
        created_ = false;
    }

private:
    // fail() must be called right after the failing call, before anything else can overwrite
    // errno.
    static std::string fail(const std::string &step) { return step + ": " + std::strerror(errno); }
    int fd_ = -1;
    bool created_ = false;
    std::string node_;
};

// Returns the first joystick whose description equals name, or -1 when none does.
int indexOf(const qfRawInput &poller, const char *name)
{
    for (int i = 0; i < poller.joystickCount(); ++i)
        if (poller.joystick(i)->description == name)
            return i;
    return -1;
}

TEST(RawInputKernel, VirtualPadThroughUinput)
{
    VirtualPad pad;
    const std::string failure = pad.create();
    if (!failure.empty())
        GTEST_SKIP() << "uinput unavailable: " << failure << "; the scripted device layer covers the evdev code";

    qfRawInput poller;
    poller.setPollInterval(0);
    SignalLog log(&poller);
    // No device update is called first, so the test expects the poller to list the pad already
    // present at construction.
    const int index = indexOf(poller, "Marlith uinput test pad");
    ASSERT_GE(index, 0) << "the virtual pad was not announced";
    EXPECT_EQ(poller.joystick(index)->axisCount, 2u);
    EXPECT_EQ(poller.joystick(index)->vendorId, 0x1209);

    // Each value is closed by a SYN_REPORT so evdev delivers it as a complete frame. A single
    // updateGadgets() then has to yield both the axis at 1.000 and button 0 pressed.
    pad.send(EV_ABS, ABS_X, 32767);
    pad.send(EV_SYN, SYN_REPORT, 0);
    pad.send(EV_KEY, BTN_SOUTH, 1);
    pad.send(EV_SYN, SYN_REPORT, 0);
    poller.updateGadgets();
    const QString j = QString::number(index);
    EXPECT_TRUE(log.lines.contains("joy " + j + " axis 0 1.000")) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines.contains("joy " + j + " press 0")) << log.lines.join('\n').toStdString();

    // After the device is removed, the poller is updated every 10 ms for up to 2 s until its
    // joystick count drops, then exactly one fewer joystick and no pad by that name are required.
    const int before = poller.joystickCount();
    pad.destroy();
    QElapsedTimer clock;
    clock.start();
    while (poller.joystickCount() == before && clock.elapsed() < 2000) {
        poller.updateGadgets();
        QThread::msleep(10);
    }
    EXPECT_EQ(poller.joystickCount(), before - 1);
    EXPECT_EQ(indexOf(poller, "Marlith uinput test pad"), -1);
}

} // namespace
