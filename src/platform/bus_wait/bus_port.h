// When a hosted bus lets a polling driver sleep, and until when.  The same
// on every hosted platform; only the lines' waits are each platform's own.
//
// The driver waits for the UART by reading a status register (LSR or MSR)
// over and over, with only clock() readings in between.  On a PC each read
// takes a microsecond; a process doing the same would burn a core for the
// whole of a limit.  So the bus tells a look from a wait: once the same
// status register has given the same value twice in a row, with no other
// access of the port in between, the next read of it first sleeps until
// something can have changed, and then answers what the model says at that
// moment.  Nothing the driver can see changes earlier than the earliest of:
//   - the model's own next change (a character leaving the transmitter),
//   - the next tick of clock(), which may end a time limit,
//   - input, room for output or a hang-up on the line (a TCP peer's modem
//     changes come that way too),
//   - a modem change on a line that announces none (a serial port's CTS):
//     for such a line the sleep lasts a millisecond at most.
// The first two reads never wait: a look that finds what it wants at once
// (THRE after the set-up, a byte already received) costs nothing.
#ifndef QV715_BUS_WAIT_BUS_PORT_H
#define QV715_BUS_WAIT_BUS_PORT_H

#include <cstdint>
#include <memory>

#include "platform/bus_wait/waiting_line.h"
#include "platform/uart16550/uart16550.h"

namespace buswait {

// How long a sleep may last on a line whose modem inputs change unannounced:
// a change is seen within this of its arrival.
constexpr uint64_t UNANNOUNCED_MODEM_POLL_NS = 1000000;

// The reads of one port, as far as telling a wait goes.
class PollWatch {
public:
    // Whether the read of the register at `offset` about to happen should
    // first wait for a change.
    bool read_should_wait(unsigned offset) const;
    // The read of `offset` gave `value`.
    void read_done(unsigned offset, uint8_t value);
    // A write: what the driver is waiting for, if anything, has moved on.
    void write_done();

    // A wait begins with the third read that finds the same value.
    static constexpr unsigned SAME_READS_BEFORE_WAIT = 2;

private:
    int offset_ = -1;  // the register of the reads counted, -1 for none
    uint8_t value_ = 0;
    unsigned same_reads_ = 0;
};

// The time by which a sleeping bus must wake (see above): model_change_ns
// and next_tick_ns as absolute times on the monotonic clock, of which the
// first may be the model's "no change".
uint64_t wake_by_ns(uint64_t now_ns, uint64_t model_change_ns, uint64_t next_tick_ns, bool modem_unannounced);

// One COM port of the hosted bus: the 16550 model over its line, with the
// waits above around the model's reads.
class BusPort {
public:
    // `next_tick_ns` tells, at a time on `time`, when the tick clock next
    // moves on.
    using NextTick = uint64_t (*)(uint64_t now_ns);

    BusPort(std::unique_ptr<WaitingLine> line, uart::TimeSource& time, NextTick next_tick_ns);

    uint8_t read(unsigned offset);
    void write(unsigned offset, uint8_t value);

private:
    void wait_for_change();

    std::unique_ptr<WaitingLine> line_;
    uart::TimeSource& time_;
    uart::Uart16550 uart_;  // destroyed before its line
    NextTick next_tick_ns_;
    PollWatch watch_;
};

}  // namespace buswait

#endif
