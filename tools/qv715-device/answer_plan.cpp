/*
 * Plays the answer to a command frame as a series of timed steps and lines up further answers
 * behind it. AnswerPlan derives the acknowledge, CTS and reply times from the frame's end, then
 * runs a state machine that stops as soon as it has made one step. AnswerQueue keeps the plan
 * being played and the frames still waiting, and passes a finished plan's last due time on, so the
 * next answer cannot start before it. Callers read next(), then call advance() to move on.
 */
#include "answer_plan.h"

#include <algorithm>

namespace device {

namespace {

Clock::duration from_ms(double ms)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

Clock::duration from_us(double us)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(us));
}

}  // namespace

AnswerPlan::AnswerPlan(const DeviceOptions& options, Clock::time_point frame_end)
    : options_(&options), last_due_(frame_end)
{
    // Without an acknowledge or a CTS change the later steps keep the times
    // they would have had, so one option changes one thing.
    ack_at_ = frame_end + from_ms(options.ack_delay_ms);
    cts_at_ = ack_at_;
    // Outside AfterAck mode cts_at_ stays equal to ack_at_. Delays of 5, 2 and 2 ms start the
    // reply 9 ms after the frame in AfterAck mode and 7 ms after it in the others.
    if (options.cts_mode == CtsMode::AfterAck)
        cts_at_ += from_ms(options.cts_delay_ms);
    reply_at_ = cts_at_ + from_ms(options.stx_delay_ms);
    advance();
}

void AnswerPlan::take(Step::Kind kind, Clock::time_point at, uint8_t byte)
{
    step_ = Step{kind, at, byte, options_, reply_index_};
    has_step_ = true;
}

// Reply bytes are timed from the reply's start, so that lateness of one
// byte does not push the later ones back.
Clock::time_point AnswerPlan::reply_byte_at(size_t k) const
{
    return reply_at_ + from_us(options_->gap_us * static_cast<double>(k));
}

void AnswerPlan::advance()
{
    // The step still held is the one just played, so its time is saved before the loop overwrites
    // step_. On the constructor's call none is held and last_due_ stays at the frame's end.
    if (has_step_)
        last_due_ = step_.at;
    has_step_ = false;
    const DeviceOptions& o = *options_;
    const size_t reply_size = o.reply_frame.size();
    while (!has_step_ && stage_ != Stage::Finished) {
        switch (stage_) {
        case Stage::Ack:
            stage_ = Stage::AfterAck;
            if (o.send_ack)
                take(Step::Data, ack_at_, o.ack_byte);
            break;
        case Stage::AfterAck:
            if (o.drop_at == DropPoint::Ack) {
                stage_ = Stage::Finished;
                take(Step::Drop, ack_at_);
                break;
            }
            stage_ = Stage::AfterCts;
            if (o.cts_mode == CtsMode::AfterAck)
                take(Step::RaiseLines, cts_at_);
            break;
        case Stage::AfterCts:
            if (o.drop_at == DropPoint::Cts) {
                stage_ = Stage::Finished;
                take(Step::Drop, cts_at_);
                break;
            }
            stage_ = Stage::BeforeReplyByte;
            break;
        case Stage::BeforeReplyByte:
            // Testing for the end first keeps the index into reply_frame in range and leaves a
            // drop count at or past the reply's size to AfterReply. With 5 reply bytes, a count of
            // 3 drops when byte 3 is due, a count of 5 when the last byte is.
            if (reply_index_ == reply_size) {
                stage_ = Stage::AfterReply;
                break;
            }
            if (o.drop_at == DropPoint::Reply && reply_index_ == o.drop_after_reply_bytes) {
                stage_ = Stage::Finished;
                take(Step::Drop, reply_byte_at(reply_index_));
                break;
            }
            stage_ = Stage::ReplyByte;
            if (o.line_error_enabled && reply_index_ == o.line_error_at)
                take(Step::LineError, reply_byte_at(reply_index_), o.line_error_bits);
            break;
        case Stage::ReplyByte: {
            const bool broken = o.break_enabled && reply_index_ == o.break_at;
            take(broken ? Step::Break : Step::Data, reply_byte_at(reply_index_), o.reply_frame[reply_index_]);
            // take() copies reply_index_ into the step, so the index must not move before that
            // call.
            ++reply_index_;
            stage_ = Stage::BeforeReplyByte;
            break;
        }
        case Stage::AfterReply: {
            stage_ = Stage::Finished;
            // An empty reply ends where it would have started.
            const Clock::time_point last_at = reply_size ? reply_byte_at(reply_size - 1) : reply_at_;
            if (o.drop_at == DropPoint::Reply)
                take(Step::Drop, last_at);
            else if (o.cts_drop_enabled)
                take(Step::LowerLines, last_at + from_ms(o.cts_drop_ms));
            break;
        }
        case Stage::Finished:
            break;
        }
    }
}

void AnswerQueue::add(const DeviceOptions& answer, Clock::time_point frame_end)
{
    waiting_.push_back(Waiting{&answer, frame_end});
    if (playing_.empty())
        start_waiting();
}

// True speaks of the answer just ended, even if start_waiting() has already loaded another.
bool AnswerQueue::advance()
{
    playing_.front().advance();
    if (!playing_.front().done())
        return false;
    last_due_ = playing_.front().last_due();
    playing_.clear();
    start_waiting();
    return true;
}

void AnswerQueue::start_waiting()
{
    // A frame that came in while an answer was played is answered after
    // it, as the device finishes one answer before the next.
    while (playing_.empty() && !waiting_.empty()) {
        Waiting next = waiting_.front();
        waiting_.pop_front();
        playing_.emplace_back(*next.answer, std::max(next.frame_end, last_due_));
        // With no acknowledge, no line change, no drop and an empty reply a plan has no steps; it
        // is discarded here and the loop tries the next frame.
        if (playing_.front().done()) {
            last_due_ = playing_.front().last_due();
            playing_.clear();
        }
    }
}

}  // namespace device
