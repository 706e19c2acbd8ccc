// A serial port's modem inputs change with no event on its descriptor.  A
// thread of the line's own waits for those changes in the kernel
// (TIOCMIWAIT) and wakes the line's waits through an eventfd, so that a
// quiet wait for CTS sleeps until a change or the next tick instead of
// looking every millisecond.  Where the port's driver keeps no counts of
// the changes (TIOCGICOUNT fails: a pty, some USB adapters) there is no
// watch, and the line looks as before.
#ifndef QV715_LINUX_MODEM_WATCH_H
#define QV715_LINUX_MODEM_WATCH_H

#include <atomic>
#include <memory>

namespace linux_os {

class ModemWatch {
public:
    // nullptr where the port cannot be watched.
    static std::unique_ptr<ModemWatch> start(int tty_fd);
    ~ModemWatch();
    ModemWatch(const ModemWatch&) = delete;
    ModemWatch& operator=(const ModemWatch&) = delete;

    // Readable after a change (or once the kernel has stopped waiting).
    int wake_fd() const { return wake_fd_; }
    // The kernel still waits for the changes: false once it has refused.
    bool working() const { return shared_->working.load(); }

    // What the watching thread and the line share; the thread keeps it,
    // with descriptors of its own, for as long as it runs.
    struct Shared {
        std::atomic<bool> working{true};
        std::atomic<bool> stop{false};
        int tty_fd = -1;   // the thread's own duplicate
        int wake_fd = -1;  // the thread's own duplicate
    };

private:
    ModemWatch(std::shared_ptr<Shared> shared, int wake_fd) : shared_(std::move(shared)), wake_fd_(wake_fd) {}

    std::shared_ptr<Shared> shared_;
    int wake_fd_;
};

}  // namespace linux_os

#endif
