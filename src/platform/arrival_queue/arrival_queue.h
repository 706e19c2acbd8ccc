// What the far end of a network line sent, in the order it sent it: data
// characters, changes of the modem inputs, and the hang-up.  A peer that
// batches (a fast device, a network serial server) can put a whole reply and
// the fall of CTS after it into one read; a wire would have shown them to
// the UART one after the other, and so does this queue:
//
// - A modem change or the hang-up takes effect only once every character
//   that came before it has reached the UART's receiver.  Data before a
//   hang-up is delivered first; only then do CTS and DSR fall.
// - Every state the far end reported is seen: a later change, even one
//   that came in the same read (CTS raised, then the connection closed),
//   takes effect only once a look at the modem status has shown the state
//   before it, or HOLD_UNSEEN_NS after that state took effect with no look
//   (a driver busy with its data, for which nothing is lost).  Only a
//   peer that sends more than MAX_CHANGES_AT_ONE_POINT changes with no
//   character between them has the later ones merged into the last.
// - The receiver takes a character only when it has room: the queue stands
//   in for the wire's timing, as hardware flow would.  A change waiting
//   behind characters that a full receiver cannot take must not wait for
//   ever, though: a driver that waits for CTS reads the modem status, not
//   the data, and on a wire the characters would overrun the receiver and
//   CTS would change all the same.  So once the driver has been reading the
//   modem inputs for LET_THROUGH_AFTER_NS with the receiver full all along
//   and a change waits, the characters before that change go to the
//   receiver at its next access whatever its room (the UART overruns, as on
//   the wire), and the change follows them.  A driver that reads its data
//   is never overrun this way, however slowly it reads.
// - The queue holds at most its capacity (unbounded unless set).  A line
//   reads past it only while it must find a change or an end behind the
//   characters (overrun_allowed_at_ns()); the characters that do not fit
//   are lost as on a wire, and the last one kept shows the overrun.
#ifndef QV715_PLATFORM_ARRIVAL_QUEUE_H
#define QV715_PLATFORM_ARRIVAL_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/uart16550/serial_line.h"

namespace arrival {

class ArrivalQueue {
public:
    // About ten characters at 9600 baud: well inside the driver's shortest
    // limit, well beyond the pause of a driver that reads its data.
    static constexpr uint64_t LET_THROUGH_AFTER_NS = 10000000;
    // A state no look has shown gives way to the next change after this.
    static constexpr uint64_t HOLD_UNSEEN_NS = 10000000;
    static constexpr unsigned MAX_CHANGES_AT_ONE_POINT = 16;
    static constexpr uint64_t NEVER = UINT64_MAX;

    // What arrived, in order.  Nothing is taken after a hang-up.
    void push_char(const uart::RxChar& c);
    // At most this many characters wait; the rest are lost as overruns.
    void set_capacity(size_t chars) { capacity_ = chars; }
    // For the decoders that append to chars(): what they put beyond the
    // capacity is lost as an overrun.
    void drop_beyond_capacity();
    // Characters lost so far for want of room.
    uint64_t overrun_chars() const { return overrun_chars_; }
    // The modem inputs as the far end now reports them (MSR bits).
    void push_modem_inputs(uint8_t inputs);
    void push_hang_up();
    // The characters not yet delivered, for decoders that append characters
    // (or mark the last one's errors) and never take any away.
    std::deque<uart::RxChar>& chars() { return chars_; }

    // The next character for the receiver at now_ns, if one is due.
    bool receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out);
    // The modem inputs in effect at now_ns (all low once the hang-up has
    // taken effect): a look at the modem status.
    uint8_t modem_inputs(uint64_t now_ns);

    // The hang-up has taken effect: nothing more comes.
    bool hung_up() const { return hung_up_; }
    // A hang-up has arrived, in effect or still behind characters.
    bool hang_up_arrived() const { return hang_up_arrived_; }
    size_t waiting_chars() const { return chars_.size(); }
    // The UART's next access takes a character: one waits, and the receiver
    // has room or the characters are let through.
    bool due(bool receiver_has_room) const;
    // When the looks at the modem status let the waiting characters through
    // (NEVER when no change waits behind a full receiver): a bus that sleeps
    // must wake by then.
    uint64_t let_through_at_ns() const;
    // From when the driver has been looking at the modem status long enough
    // with the receiver full that a line may read past the capacity to find
    // a change or an end (NEVER while it reads its data or nothing waits).
    uint64_t overrun_allowed_at_ns() const;

private:
    struct Change {
        uint64_t after_chars;  // takes effect once this many characters are delivered
        bool hang_up;
        uint8_t inputs;
    };
    uint64_t chars_arrived() const { return chars_delivered_ + chars_.size(); }
    // Where the first change that waits behind characters takes effect; 0
    // when none does (the changes already due wait only for a look).
    uint64_t first_change_behind_chars() const;
    bool change_waits() const { return first_change_behind_chars() != 0; }
    // Applies the next change once it is due and the state before it has
    // been seen (or held long enough unseen): one change per access.
    void advance(uint64_t now_ns);
    void apply(const Change& change);
    unsigned changes_at_last_point() const;

    void lose_chars(uint64_t count);

    std::deque<uart::RxChar> chars_;
    std::deque<Change> changes_;
    size_t capacity_ = SIZE_MAX;
    uint64_t overrun_chars_ = 0;
    uint64_t chars_delivered_ = 0;
    // Characters up to this count go to the receiver whatever its room.
    uint64_t let_through_until_ = 0;
    // Since when the driver has been looking at the modem status with the
    // receiver full and characters waiting; NEVER when it is not.
    uint64_t stalled_since_ns_ = NEVER;
    bool receiver_had_room_ = true;
    uint8_t inputs_ = 0;
    // A look at the modem status has shown inputs_ (true for the state
    // before anything was reported, which nobody needs to see).
    bool seen_ = true;
    // Since when inputs_ has been in effect unseen, from the first access
    // after it took effect; NEVER until then.
    uint64_t unseen_since_ns_ = NEVER;
    bool hung_up_ = false;
    bool hang_up_arrived_ = false;
};

}  // namespace arrival

#endif
