// OpenWatch: which entries of one folder were opened while it watched
// (inotify), so that a test shows a named pipe or a device only looked at,
// never opened, where opening it could block, hang up its writer or never
// end.  An open of the folder itself is not counted.
#pragma once

#include <set>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

class OpenWatch
{
public:
    explicit OpenWatch(const std::string &folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool ready() const { return m_fd >= 0 && m_watch >= 0; }

    // The names of the entries opened since the last call.
    std::set<std::string> opened()
    {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && event->name[0])
                    names.insert(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
    int m_watch = -1;
};
