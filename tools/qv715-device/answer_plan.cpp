#include "answer_plan.h"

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

void plan_answer(const DeviceOptions& options, Clock::time_point frame_end, std::deque<Step>& steps)
{
    // Without an acknowledge or a CTS change the later steps keep the times
    // they would have had, so one option changes one thing.
    Clock::time_point ack_at = frame_end + from_ms(options.ack_delay_ms);
    if (options.send_ack)
        steps.push_back(Step{Step::Data, ack_at, options.ack_byte});
    if (options.drop_at == DropPoint::Ack) {
        steps.push_back(Step{Step::Drop, ack_at, 0, &options});
        return;
    }

    Clock::time_point cts_at = ack_at;
    if (options.cts_mode == CtsMode::AfterAck) {
        cts_at += from_ms(options.cts_delay_ms);
        steps.push_back(Step{Step::RaiseLines, cts_at});
    }
    if (options.drop_at == DropPoint::Cts) {
        steps.push_back(Step{Step::Drop, cts_at, 0, &options});
        return;
    }

    Clock::time_point reply_at = cts_at + from_ms(options.stx_delay_ms);
    const Bytes& frame = options.reply_frame;
    Clock::time_point last_at = reply_at;
    for (size_t k = 0; k < frame.size(); ++k) {
        Clock::time_point at = reply_at + from_us(options.gap_us * static_cast<double>(k));
        if (options.drop_at == DropPoint::Reply && k == options.drop_after_reply_bytes) {
            steps.push_back(Step{Step::Drop, at, 0, &options});
            return;
        }
        if (options.line_error_enabled && k == options.line_error_at)
            steps.push_back(Step{Step::LineError, at, options.line_error_bits});
        bool broken = options.break_enabled && k == options.break_at;
        steps.push_back(Step{broken ? Step::Break : Step::Data, at, frame[k]});
        last_at = at;
    }
    if (options.drop_at == DropPoint::Reply) {
        steps.push_back(Step{Step::Drop, last_at, 0, &options});
        return;
    }
    if (options.cts_drop_enabled)
        steps.push_back(Step{Step::LowerLines, last_at + from_ms(options.cts_drop_ms)});
}

}  // namespace device
