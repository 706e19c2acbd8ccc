#include "platform/linux/modem_watch.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace linux_os {

namespace {

const int WATCHED_LINES = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;

void wake(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void* watch(void* argument)
{
    // The thread's reference: the line may be gone before the next change.
    std::shared_ptr<ModemWatch::Shared>* held = static_cast<std::shared_ptr<ModemWatch::Shared>*>(argument);
    const std::shared_ptr<ModemWatch::Shared> shared = *held;
    delete held;
    while (!shared->stop.load()) {
        if (::ioctl(shared->tty_fd, TIOCMIWAIT, WATCHED_LINES) != 0 && errno != EINTR) {
            shared->working.store(false);
            wake(shared->wake_fd);
            break;
        }
        wake(shared->wake_fd);
    }
    ::close(shared->tty_fd);
    ::close(shared->wake_fd);
    return nullptr;
}

}  // namespace

std::unique_ptr<ModemWatch> ModemWatch::start(int tty_fd)
{
    serial_icounter_struct counts{};
    if (::ioctl(tty_fd, TIOCGICOUNT, &counts) != 0)
        return nullptr;
    const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0)
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->tty_fd = ::fcntl(tty_fd, F_DUPFD_CLOEXEC, 0);
    shared->wake_fd = ::fcntl(wake_fd, F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<ModemWatch> watch_of_line(new ModemWatch(shared, wake_fd));
    if (shared->tty_fd < 0 || shared->wake_fd < 0) {
        ::close(shared->tty_fd);
        ::close(shared->wake_fd);
        return nullptr;
    }
    // The stop signals go to the thread that waits in the bus, never to
    // this one: it starts with every signal blocked.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    auto* argument = new std::shared_ptr<Shared>(shared);
    const bool started = ::pthread_create(&thread, nullptr, watch, argument) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        delete argument;
        ::close(shared->tty_fd);
        ::close(shared->wake_fd);
        return nullptr;
    }
    // It ends at the next change after the line has gone (or with the
    // process): a wait in the kernel cannot be called off.
    ::pthread_detach(thread);
    return watch_of_line;
}

ModemWatch::~ModemWatch()
{
    shared_->stop.store(true);
    ::close(wake_fd_);
}

}  // namespace linux_os
