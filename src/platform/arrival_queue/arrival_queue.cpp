#include "platform/arrival_queue/arrival_queue.h"

namespace arrival {

void ArrivalQueue::push_char(const uart::RxChar& c)
{
    if (!hang_up_arrived_)
        chars_.push_back(c);
}

void ArrivalQueue::push_modem_inputs(uint8_t inputs)
{
    if (hang_up_arrived_)
        return;
    const uint8_t latest = changes_.empty() ? inputs_ : changes_.back().inputs;
    if (inputs == latest)
        return;
    const Change change{chars_arrived(), false, inputs};
    if (changes_.empty() && chars_.empty()) {
        apply(change);
    } else if (!changes_.empty() && changes_.back().after_chars == change.after_chars) {
        // Nothing came between the two: only the later state could be seen.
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
    if (changes_.empty() && chars_.empty())
        apply(change);
    else
        changes_.push_back(change);
}

void ArrivalQueue::apply(const Change& change)
{
    inputs_ = change.inputs;
    if (change.hang_up)
        hung_up_ = true;
}

void ArrivalQueue::apply_due_changes()
{
    while (!changes_.empty() && changes_.front().after_chars <= chars_delivered_) {
        apply(changes_.front());
        changes_.pop_front();
    }
}

bool ArrivalQueue::due(bool receiver_has_room) const
{
    return !chars_.empty() && (receiver_has_room || chars_delivered_ < let_through_until_);
}

bool ArrivalQueue::receive(uint64_t, bool receiver_has_room, uart::RxChar& out)
{
    receiver_had_room_ = receiver_has_room;
    if (!due(receiver_has_room))
        return false;
    out = chars_.front();
    chars_.pop_front();
    ++chars_delivered_;
    stalled_since_ns_ = NEVER;  // the receiver took one: the data is being read
    apply_due_changes();
    return true;
}

uint8_t ArrivalQueue::modem_inputs(uint64_t now_ns)
{
    if (!change_waits() || receiver_had_room_) {
        stalled_since_ns_ = NEVER;
    } else if (stalled_since_ns_ == NEVER) {
        stalled_since_ns_ = now_ns;
    } else if (now_ns - stalled_since_ns_ >= LET_THROUGH_AFTER_NS) {
        let_through_until_ = changes_.front().after_chars;
    }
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

}  // namespace arrival
