// The cable check of `qv715 cable`: what the line behind the selected UART
// carries, found through the same register access as a run of the driver
// (link/uart_access.h), so that it runs on every line the driver runs on.
//
// With a loop-back plug in place of the device (TX to RX, RTS to CTS, DTR
// to DSR and DCD) every pair follows.  A device in place of the plug drives
// some inputs whatever the outputs do, and sends nothing back for the test
// bytes, none of which can start a command frame.
#ifndef QV715_KIT_CABLE_CHECK_H
#define QV715_KIT_CABLE_CHECK_H

#include <stdint.h>

namespace kit {

// What an input did while one output was raised and lowered.
enum class PairOutcome {
    follows,    // rose with the output and fell with it
    no_change,  // stayed low
    held_high,  // stayed high: something else drives it
    rose_only,  // rose with the output but did not fall with it
};

struct PairCheck {
    const char* output;  // "RTS", "DTR"
    const char* input;   // "CTS", "DSR", "DCD"
    PairOutcome outcome;
};

const int CABLE_PAIRS = 3;  // RTS to CTS, DTR to DSR, DTR to DCD
const int CABLE_TEST_BYTES = 16;

struct CableResult {
    bool uart_found = false;    // false: the line could not be had, nothing else was done
    uint8_t inputs_at_rest = 0; // MSR's CTS, DSR, RI, DCD with DTR and RTS low
    PairCheck pairs[CABLE_PAIRS] = {};
    int bytes_sent = 0;
    int bytes_back = 0;     // received in all
    int bytes_matched = 0;  // received, in order, equal to what was sent
    uint8_t line_errors = 0;  // LSR error bits seen on received bytes
    bool stopped = false;     // a stop came first: the rest was not done
};

// The test bytes: every bit pattern a wiring fault would show, and no STX.
extern const uint8_t CABLE_TEST_DATA[CABLE_TEST_BYTES];

// Checks the line of the UART at com[port - 1] (`port` set by the caller):
// 9600 8N1, each output raised and lowered with the inputs watched, then the
// test bytes sent with both outputs up.  Leaves RTS and then DTR low.
// `stop_requested`, when given, is asked between the steps: once it says
// yes nothing more is sent.
CableResult check_cable(bool (*stop_requested)() = nullptr);

}  // namespace kit

#endif
