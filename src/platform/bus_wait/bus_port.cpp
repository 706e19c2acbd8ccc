/*
 * Lets a polling driver sleep instead of spinning on a status register. PollWatch counts
 * successive reads of one status register that return the same value. Once the count reaches its
 * threshold, BusPort waits on the line before the next such read, until input comes or the
 * earliest wake time passes. Writes and reads of other registers start the count again.
 */
#include "platform/bus_wait/bus_port.h"

#include <algorithm>

#include "hw/uart_regs.h"

namespace buswait {

namespace {

// The registers a driver polls: reading them changes nothing it waits for.
// A read of any other (RBR above all) takes something from the UART.
bool is_status_register(unsigned offset) { return offset == UART_LSR || offset == UART_MSR; }

}  // namespace

bool PollWatch::read_should_wait(unsigned offset) const
{
    return is_status_register(offset) && static_cast<int>(offset) == offset_ &&
        same_reads_ >= SAME_READS_BEFORE_WAIT;
}

void PollWatch::read_done(unsigned offset, uint8_t value)
{
    if (!is_status_register(offset)) {
        write_done();
        return;
    }
    if (static_cast<int>(offset) == offset_ && value == value_) {
        // The count stops at the threshold, so it cannot overflow and further equal reads keep
        // waiting.
        if (same_reads_ < SAME_READS_BEFORE_WAIT)
            ++same_reads_;
        return;
    }
    offset_ = static_cast<int>(offset);
    value_ = value;
    same_reads_ = 1;
}

void PollWatch::write_done()
{
    // No register offset equals -1, so the next status read starts a new run.
    offset_ = -1;
    same_reads_ = 0;
}

uint64_t wake_by_ns(uint64_t now_ns, uint64_t model_change_ns, uint64_t next_tick_ns, bool modem_unannounced)
{
    uint64_t wake = std::min(model_change_ns, next_tick_ns);
    if (modem_unannounced)
        wake = std::min(wake, now_ns + UNANNOUNCED_MODEM_POLL_NS);
    return wake;
}

BusPort::BusPort(std::unique_ptr<WaitingLine> line, uart::TimeSource& time, NextTick next_tick_ns)
    : line_(std::move(line)), time_(time), uart_(*line_, time), next_tick_ns_(next_tick_ns)
{}

uint8_t BusPort::read(unsigned offset)
{
    if (watch_.read_should_wait(offset))
        wait_for_change();
    // Read after the wait, so the driver gets the state that ended it.
    const uint8_t value = uart_.read(offset);
    watch_.read_done(offset, value);
    return value;
}

void BusPort::write(unsigned offset, uint8_t value)
{
    uart_.write(offset, value);
    watch_.write_done();
}

void BusPort::wait_for_change()
{
    const uint64_t now = time_.now_ns();
    const uint64_t wake =
        wake_by_ns(now, uart_.next_change_ns(), next_tick_ns_(now), line_->modem_changes_unannounced());
    // A wake time already past gives 0; the unsigned subtraction would otherwise wrap to a huge
    // wait.
    line_->wait_for_input(wake > now ? wake - now : 0);
}

}  // namespace buswait
