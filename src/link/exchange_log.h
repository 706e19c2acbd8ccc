// The exchange log: what a run did and why it ended as it did, for people.
// Off unless QV715_LOG names a file.  Events go into a fixed buffer with
// their time and nothing else (no I/O, no port access), so they may be
// logged with interrupts off; the status write writes the file, after the
// exchange.  A full buffer drops byte events and counts them; every other
// event has room kept for it.
//
// With QV715_LOG_COMPILED_OUT defined every call is an empty inline
// function: the build that the log-off trace is compared against.
#ifndef QV715_LINK_EXCHANGE_LOG_H
#define QV715_LINK_EXCHANGE_LOG_H

#include <stdint.h>

// What an event says; docs/exchange-log.md lists the line each one writes.
enum LogKind : uint8_t {
    LOG_PROGRAM,
    LOG_ARGUMENT,
    LOG_NO_ARGUMENT,
    LOG_PORT,
    LOG_SECOND_LINE,   // with the reply time limit it chose
    LOG_COMMAND_FILE,  // b: the lines read; with the command text's length
    LOG_UART_FOUND,
    LOG_SENT,
    LOG_RECEIVED,
    LOG_DRIVER_LINES,
    LOG_DEVICE_LINES,
    LOG_LINE_FAULT,
    LOG_STATUS_WRITTEN,
    LOG_STATUS_NOT_CREATED,
    LOG_STATUS_WRITE_FAILED,
    // Causes: one of these precedes every "03" and "11".
    CAUSE_NO_COMMAND_FILE,
    CAUSE_COMMAND_FILE_UNREADABLE,
    CAUSE_FEWER_THAN_TWO_LINES,
    CAUSE_COMMAND_TOO_LONG,
    CAUSE_ZERO_BYTE,
    CAUSE_NO_UART,
    CAUSE_TRANSMITTER_STUCK,
    CAUSE_ERROR_PENDING,
    CAUSE_NO_ACKNOWLEDGE,
    CAUSE_WRONG_ACKNOWLEDGE,
    CAUSE_STX_FOR_ACKNOWLEDGE,  // the wrong acknowledge was a reply's STX
    CAUSE_NO_CTS,
    CAUSE_NO_REPLY_FRAME,
    CAUSE_NOT_STX,
    CAUSE_BODY_INCOMPLETE,
    CAUSE_LINE_ERROR,
    CAUSE_BODY_TOO_LONG,
    CAUSE_NO_TRAILER_BYTE,
    LOG_KIND_COUNT
};

// Room for the events of the longest exchange (a 299-byte command and a
// reply frame of 1024 bytes) and a margin.
const int LOG_EVENT_CAPACITY = 1536;
// Slots that only events other than bytes may take.
const int LOG_RESERVED_EVENTS = 32;

#ifndef QV715_LOG_COMPILED_OUT

// Reads QV715_LOG; when it names a file, logs the program and its argument.
void log_start(int argc, char** argv);
// One event with its numbers: `a` is written in decimal (or as an address
// or a text), `b` in hex or decimal as its line has it.
void log_event(LogKind kind, uint16_t a = 0, uint8_t b = 0);
// An event whose line shows `count` bytes of `text` (copied).
void log_text(LogKind kind, const char* text, int count);
void log_sent(uint8_t byte);
void log_received(uint8_t byte);
// A value written to the modem control register: logged when DTR or RTS changes.
void log_modem_control(uint8_t value);
// A value read from the modem status register: logged when CTS changes.
void log_modem_status(uint8_t value);
// The status the run wrote (`outcome` one of LOG_STATUS_...).
void log_status(const char* code, LogKind outcome);
// The whole log into its file: the last call before the process ends.
void log_finish();

#else

inline void log_start(int, char**) {}
inline void log_event(LogKind, uint16_t = 0, uint8_t = 0) {}
inline void log_text(LogKind, const char*, int) {}
inline void log_sent(uint8_t) {}
inline void log_received(uint8_t) {}
inline void log_modem_control(uint8_t) {}
inline void log_modem_status(uint8_t) {}
inline void log_status(const char*, LogKind) {}
inline void log_finish() {}

#endif

#endif
