// The timed steps of the device's answer to one command frame.
#ifndef QV715_DEVICE_ANSWER_PLAN_H
#define QV715_DEVICE_ANSWER_PLAN_H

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
    const DeviceOptions* answer = nullptr;  // Drop only: whose drop it is
};

// Appends the answer's steps to `steps`, timed from `frame_end`, the moment
// the command frame's last byte arrived.  Drop-at frame is the caller's.
void plan_answer(const DeviceOptions& options, Clock::time_point frame_end, std::deque<Step>& steps);

}  // namespace device

#endif
