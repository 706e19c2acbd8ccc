/*
 * Replays characters and modem changes in arrival order, using two queues tied together by a
 * running character count. Each change records how many characters arrived before it and waits
 * until that many are delivered. receive() and modem_inputs() both move the changes on, one per
 * call at most. modem_inputs() also times a stalled receiver and raises the count up to which
 * receive() ignores a lack of room.
 */
#include "platform/arrival_queue/arrival_queue.h"

#include "hw/uart_regs.h"

namespace arrival {

void ArrivalQueue::push_char(const uart::RxChar& c)
{
    if (hang_up_arrived_)
        return;
    if (chars_.size() >= capacity_)
        lose_chars(1);
    else
        chars_.push_back(c);
}

void ArrivalQueue::drop_beyond_capacity()
{
    if (chars_.size() <= capacity_)
        return;
    const uint64_t lost = chars_.size() - capacity_;
    // With capacity 4, none delivered and 6 waiting, a change recorded at 6 moves to 4; otherwise
    // it would wait for two characters that were dropped.
    chars_.resize(capacity_);
    // A change that came after the lost characters follows the kept ones.
    for (Change& change : changes_)
        if (change.after_chars > chars_arrived())
            change.after_chars = chars_arrived();
    lose_chars(lost);
}

void ArrivalQueue::lose_chars(uint64_t count)
{
    overrun_chars_ += count;
    // The UART shows an overrun with the character it kept.
    if (!chars_.empty())
        chars_.back().errors |= UART_LSR_OE;
}

unsigned ArrivalQueue::changes_at_last_point() const
{
    unsigned count = 0;
    for (auto it = changes_.rbegin(); it != changes_.rend() && it->after_chars == chars_arrived(); ++it)
        ++count;
    return count;
}

uint64_t ArrivalQueue::first_change_behind_chars() const
{
    // A match is greater than chars_delivered_, so at least 1, which leaves 0 free to mean none.
    for (const Change& change : changes_)
        if (change.after_chars > chars_delivered_)
            return change.after_chars;
    return 0;
}

void ArrivalQueue::push_modem_inputs(uint8_t inputs)
{
    if (hang_up_arrived_)
        return;
    // Compared with the newest queued state, not the one in effect, so a rise and fall that both
    // still wait are kept.
    const uint8_t latest = changes_.empty() ? inputs_ : changes_.back().inputs;
    if (inputs == latest)
        return;
    const Change change{chars_arrived(), false, inputs};
    if (changes_.empty() && chars_.empty() && seen_) {
        apply(change);
    } else if (changes_at_last_point() >= MAX_CHANGES_AT_ONE_POINT) {
        // A peer that sends nothing but changes cannot grow the queue.
        changes_.back().inputs = inputs;
    } else {
        changes_.push_back(change);
    }
}

void ArrivalQueue::push_hang_up()
{
    if (hang_up_arrived_)
        return;
    hang_up_arrived_ = true;
    const Change change{chars_arrived(), true, 0};
    // With the inputs already low, the hang-up changes nothing a look could show, so it need not
    // wait for one.
    if (changes_.empty() && chars_.empty() && (seen_ || inputs_ == 0))
        apply(change);
    else
        changes_.push_back(change);
}

void ArrivalQueue::apply(const Change& change)
{
    if (change.hang_up)
        hung_up_ = true;
    if (change.inputs == inputs_)
        return;  // nothing a look could tell from what it showed
    inputs_ = change.inputs;
    seen_ = false;
    unseen_since_ns_ = NEVER;
}

void ArrivalQueue::advance(uint64_t now_ns)
{
    if (changes_.empty() || changes_.front().after_chars > chars_delivered_)
        return;
    // If the first access with a change due and the state unseen is at 50 ms, it only starts the
    // clock; without a look, the change applies from 60 ms.
    if (!seen_ && changes_.front().inputs != inputs_) {
        if (unseen_since_ns_ == NEVER) {
            unseen_since_ns_ = now_ns;
            return;
        }
        if (now_ns - unseen_since_ns_ < HOLD_UNSEEN_NS)
            return;
    }
    const bool shown = changes_.front().inputs != inputs_;
    apply(changes_.front());
    changes_.pop_front();
    if (shown)
        unseen_since_ns_ = now_ns;
}

bool ArrivalQueue::due(bool receiver_has_room) const
{
    return !chars_.empty() && (receiver_has_room || chars_delivered_ < let_through_until_);
}

bool ArrivalQueue::receive(uint64_t now_ns, bool receiver_has_room, uart::RxChar& out)
{
    // Kept for modem_inputs(), which is not told the receiver's room.
    receiver_had_room_ = receiver_has_room;
    if (!due(receiver_has_room)) {
        advance(now_ns);
        return false;
    }
    out = chars_.front();
    chars_.pop_front();
    ++chars_delivered_;
    stalled_since_ns_ = NEVER;  // the receiver took one: the data is being read
    // Runs after the count has grown, so a change directly behind this character can take effect
    // in the same access.
    advance(now_ns);
    return true;
}

uint8_t ArrivalQueue::modem_inputs(uint64_t now_ns)
{
    advance(now_ns);
    if (chars_.empty() || receiver_had_room_) {
        stalled_since_ns_ = NEVER;
    } else if (stalled_since_ns_ == NEVER) {
        stalled_since_ns_ = now_ns;
    } else if (now_ns - stalled_since_ns_ >= LET_THROUGH_AFTER_NS && change_waits()) {
        // With 3 delivered and the change at 8, the next five characters become due even when the
        // receiver is full.
        let_through_until_ = first_change_behind_chars();
    }
    // Set after advance(), so the next change cannot replace this state before it has been
    // returned.
    seen_ = true;
    return inputs_;
}

uint64_t ArrivalQueue::let_through_at_ns() const
{
    if (!change_waits() || stalled_since_ns_ == NEVER)
        return NEVER;
    if (chars_delivered_ < let_through_until_)
        return 0;  // already let through: the next access takes them
    return stalled_since_ns_ + LET_THROUGH_AFTER_NS;
}

uint64_t ArrivalQueue::overrun_allowed_at_ns() const
{
    return stalled_since_ns_ == NEVER ? NEVER : stalled_since_ns_ + LET_THROUGH_AFTER_NS;
}

}  // namespace arrival
