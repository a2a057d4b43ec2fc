#pragma once

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vexo::test_support {

// Plays another local user who may write a shared export folder: every entry that appears in
// the folder, other than the names it is told to spare, is moved aside at once and replaced by
// a link to a victim file: a symbolic link, or a hard link (which passes every check of "an
// empty regular file, not a link" when the victim is empty). It reacts to inotify events, so
// it wins any window longer than a few microseconds, and it stops when told to or after a time
// limit. Its own entries start with ".racer-"; each name is replaced once.
class LinkPlantingRacer {
public:
    enum class Link { Symbolic, Hard };

    LinkPlantingRacer(const QString& folder, const QString& victim, const QStringList& spared,
                      Link link = Link::Symbolic,
                      std::chrono::milliseconds limit = std::chrono::seconds(60))
        : m_folder(QFile::encodeName(folder)), m_victim(QFile::encodeName(victim)), m_link(link),
          m_limit(limit)
    {
        for (const QString& name : spared)
            m_done.insert(QFile::encodeName(name));
    }

    ~LinkPlantingRacer() { stop(); }

    LinkPlantingRacer(const LinkPlantingRacer&) = delete;
    LinkPlantingRacer& operator=(const LinkPlantingRacer&) = delete;

    // False with the reason when the folder cannot be watched.
    bool start(QString* error)
    {
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_watch < 0 || m_wake < 0
            || ::inotify_add_watch(m_watch, m_folder.constData(), IN_CREATE | IN_MOVED_TO) < 0) {
            *error = qt_error_string(errno);
            return false;
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_watch >= 0)
            ::close(m_watch);
        if (m_wake >= 0)
            ::close(m_wake);
        m_watch = m_wake = -1;
    }

    // The names it replaced by a link so far.
    QStringList replacedNames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_replaced;
    }

private:
    void run()
    {
        const auto deadline = std::chrono::steady_clock::now() + m_limit;
        alignas(inotify_event) char buffer[8192];
        int aside = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd watched[2] = {{m_watch, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(watched, 2, 100) < 0 && errno != EINTR)
                return;
            if ((watched[1].revents & POLLIN) != 0)
                return;
            const ssize_t length = ::read(m_watch, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0)
                    continue;
                const QByteArray name(event->name);
                if (name.startsWith(".racer-") || m_done.contains(name))
                    continue;
                m_done.insert(name);
                const QByteArray entry = m_folder + '/' + name;
                const QByteArray moved = m_folder + "/.racer-aside-" + QByteArray::number(aside++);
                // Moved aside rather than deleted: a folder with files in it goes as well.
                if (::rename(entry.constData(), moved.constData()) != 0)
                    continue;
                const int planted = m_link == Link::Symbolic
                    ? ::symlink(m_victim.constData(), entry.constData())
                    : ::link(m_victim.constData(), entry.constData());
                if (planted == 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_replaced << QString::fromUtf8(name);
                }
            }
        }
    }

    const QByteArray m_folder;
    const QByteArray m_victim;
    const Link m_link;
    const std::chrono::milliseconds m_limit;
    QSet<QByteArray> m_done; // the racer thread's own once started
    mutable std::mutex m_mutex;
    QStringList m_replaced;
    int m_watch = -1;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace vexo::test_support
