// The timed steps of the device's answer to one command frame, made one at
// a time as they are played: an answer costs the same few bytes however
// long its reply, and the answers a connection owes are a short queue.
#ifndef QV715_DEVICE_ANSWER_PLAN_H
#define QV715_DEVICE_ANSWER_PLAN_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "device_options.h"
#include "trace_log.h"

namespace device {

struct Step {
    enum Kind {
        Data,
        RaiseLines,
        LowerLines,
        Break,
        LineError,  // RFC 2217: `byte` holds the LINESTATE bits
        Drop
    } kind;
    Clock::time_point at;
    uint8_t byte = 0;                       // Data and LineError only
    const DeviceOptions* answer = nullptr;  // whose step it is
    size_t reply_index = 0;                 // Break and LineError: the reply byte (0 = STX)
};

// One answer, timed from `frame_end`, the moment the command frame's last
// byte arrived.  Drop-at frame is the caller's.  `options` must outlive it.
class AnswerPlan {
public:
    AnswerPlan(const DeviceOptions& options, Clock::time_point frame_end);

    bool done() const { return !has_step_; }
    // The step due next; only while !done().
    const Step& next() const { return step_; }
    void advance();
    // When the last step played so far was due (the frame's end before any).
    Clock::time_point last_due() const { return last_due_; }

private:
    enum class Stage {
        Ack,
        AfterAck,
        AfterCts,
        BeforeReplyByte,
        ReplyByte,
        AfterReply,
        Finished
    };
    void take(Step::Kind kind, Clock::time_point at, uint8_t byte = 0);
    Clock::time_point reply_byte_at(size_t k) const;

    const DeviceOptions* options_;
    Stage stage_ = Stage::Ack;
    size_t reply_index_ = 0;
    Clock::time_point ack_at_, cts_at_, reply_at_, last_due_;
    bool has_step_ = false;
    Step step_{};
};

// The answers a connection owes: the one being played and up to
// MAX_WAITING more, each planned when its turn comes, so that it starts
// once the answer before it has ended.
class AnswerQueue {
public:
    static const size_t MAX_WAITING = 8;

    bool full() const { return waiting_.size() >= MAX_WAITING; }
    bool empty() const { return playing_.empty(); }
    // Adds the answer to a frame that ended at `frame_end`; only while !full().
    void add(const DeviceOptions& answer, Clock::time_point frame_end);
    // The step due next; only while !empty().
    const Step& next() const { return playing_.front().next(); }
    // True when that step was the last of its answer.
    bool advance();

private:
    struct Waiting {
        const DeviceOptions* answer;
        Clock::time_point frame_end;
    };
    void start_waiting();

    std::deque<AnswerPlan> playing_;  // none or one
    std::deque<Waiting> waiting_;
    Clock::time_point last_due_{};
};

}  // namespace device

#endif
