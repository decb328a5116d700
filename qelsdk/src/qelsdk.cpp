// The four operations of qelsdk.h and the table of open ports.
#include "qelsdk.h"

#include "backplane.h"
#include "support.h"
#include "trace.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include <pthread.h>

namespace qelsdk {

namespace {

class PortTable {
public:
    PortTable() { pthread_atfork(&lock_for_fork, &unlock_after_fork, &unlock_after_fork); }

    QEL_HANDLE add(std::shared_ptr<Backplane> backplane)
    {
        std::lock_guard lock(mutex_);
        adopt_process();
        QEL_HANDLE port;
        do {
            // Never 0, and never a port that is still open after a wrap.
            port = next_++;
        } while (port == QEL_INVALID_HANDLE || ports_.count(port) != 0);
        ports_.emplace(port, std::move(backplane));
        return port;
    }

    std::shared_ptr<Backplane> find(QEL_HANDLE port)
    {
        std::lock_guard lock(mutex_);
        adopt_process();
        auto it = ports_.find(port);
        return it != ports_.end() ? it->second : nullptr;
    }

    void remove(QEL_HANDLE port)
    {
        std::shared_ptr<Backplane> closing;
        {
            std::lock_guard lock(mutex_);
            adopt_process();
            auto it = ports_.find(port);
            if (it == ports_.end())
                return;
            closing = std::move(it->second);
            ports_.erase(it);
        }
        // The mapping goes away here, outside the lock.
    }

    static PortTable &instance()
    {
        // Never destroyed: a port may still be closed from an atexit handler.
        static PortTable *table = new PortTable;
        return *table;
    }

private:
    // Ports belong to the process that opened them; a forked child starts
    // with none, numbered from 1 again.
    void adopt_process()
    {
        pid_t self = current_process();
        if (owner_ == self)
            return;
        if (owner_ != 0) {
            ports_.clear();
            next_ = 1;
        }
        owner_ = self;
    }

    // Held across fork, so the child never inherits a mutex locked by a
    // thread that does not exist there.
    static void lock_for_fork() { instance().mutex_.lock(); }
    static void unlock_after_fork() { instance().mutex_.unlock(); }

    std::mutex mutex_;
    pid_t owner_ = 0;
    QEL_HANDLE next_ = 1;
    std::unordered_map<QEL_HANDLE, std::shared_ptr<Backplane>> ports_;
};

std::int32_t write_outputs(Kind family, const char *function, QEL_HANDLE port,
                           std::int32_t slot, std::int32_t channels, std::uint32_t value) noexcept
{
    const ProcessOfCall call;
    std::int32_t result = 0;
    try {
        if (std::shared_ptr<Backplane> backplane = PortTable::instance().find(port))
            result = backplane->write(family, slot, channels, value) ? 1 : 0;
    } catch (...) {
        report_current_exception();
    }
    trace_write(function, port, slot, channels, value, result);
    return result;
}

} // namespace

} // namespace qelsdk

using namespace qelsdk;

extern "C" QEL_EXPORT QEL_HANDLE uart_Open(const char *port)
{
    const ProcessOfCall call;
    QEL_HANDLE result = QEL_INVALID_HANDLE;
    try {
        // The text names a serial port on real hardware; here there is none.
        result = PortTable::instance().add(open_backplane(StateUse::for_simulated_modules));
    } catch (...) {
        report_current_exception();
    }
    trace_open(port, result);
    return result;
}

extern "C" QEL_EXPORT void uart_Close(QEL_HANDLE port)
{
    const ProcessOfCall call;
    try {
        PortTable::instance().remove(port);
    } catch (...) {
        report_current_exception();
    }
    trace_close(port);
}

extern "C" QEL_EXPORT int32_t qel_WriteDO(QEL_HANDLE port, int32_t slot, int32_t total_channels,
                                          uint32_t value)
{
    return write_outputs(Kind::digital, "qel_WriteDO", port, slot, total_channels, value);
}

extern "C" QEL_EXPORT int32_t qel_WriteDO_MF(QEL_HANDLE port, int32_t slot,
                                             int32_t total_channels, uint32_t value)
{
    return write_outputs(Kind::multi, "qel_WriteDO_MF", port, slot, total_channels, value);
}
