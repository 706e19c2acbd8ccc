#include "link/exchange_log.h"

#ifndef QV715_LOG_COMPILED_OUT

#include "hw/uart_regs.h"
#include "link/uart_access.h"
#include "platform/pc.h"
#include "qv715_version.h"

namespace {

const char LOG_VARIABLE[] = "QV715_LOG";
const int LOG_NAME_CAPACITY = 80;
const int TEXT_POOL_SIZE = 640;
const int ARGUMENT_SHOWN = 16;
const int LINE_CAPACITY = 320;
const int OUT_CAPACITY = 128;
const uint8_t UNKNOWN = 0xFF;

struct Event {
    uint32_t time;  // tenths of a millisecond since the start
    uint16_t a;
    uint8_t b;
    uint8_t kind;
};

// Each kind's line after the time.  %d: a in decimal; %X: a as 4 hex
// digits; %s: b bytes of the text pool from a; %x: b as 2 hex digits;
// %b: b in decimal; %e: the line errors in b.
const char* const FORMATS[LOG_KIND_COUNT] = {
    "QV715DOS " QV715_VERSION,
    "argument \"%s\"",
    "no argument",
    "port COM%b at %X",
    "command file qv715.cmd opened",
    "command file: %d lines read",
    "command text: %d bytes",
    "second line \"%s\"",
    "reply time limit %d s",
    "UART found at COM%b",
    "> %x",
    "< %x",
    "> lines DTR=%d RTS=%b",
    "< lines CTS=%b",
    "line: %s",
    "status %s written",
    "status %s not written: the status file could not be created",
    "status %s not written in full: a write to the status file failed",
    "cause: command file missing",
    "cause: command file unreadable",
    "cause: command file has fewer than two lines",
    "cause: command file line too long",
    "cause: command file holds a zero byte",
    "cause: no UART at COM%b",
    "cause: byte %d not taken by the transmitter within 10 s",
    "cause: line error%e pending before the reply",
    "cause: no acknowledge within 2 s",
    "cause: acknowledge %x instead of 14",
    "cause: CTS not raised within %d s",
    "cause: no reply frame within %d s",
    "cause: reply started with %x instead of STX",
    "cause: reply body not complete within 3 s (%d bytes received)",
    "cause:%e on reply byte %d",
    "cause: reply body longer than 1019 bytes",
    "cause: trailer byte %d not within %b s",
};

struct Log {
    uint8_t on;
    uint8_t dtr_rts;  // DTR and RTS as last written, UNKNOWN at first
    uint8_t cts;      // the CTS bit as last read, UNKNOWN at first
    int count;
    int dropped;
    int dropped_at;  // the event index where dropping began
    int pool_used;
    char name[LOG_NAME_CAPACITY];
    char pool[TEXT_POOL_SIZE];
    Event events[LOG_EVENT_CAPACITY];
};

Log log;

int is_byte_event(LogKind kind) { return kind == LOG_SENT || kind == LOG_RECEIVED; }

void add(LogKind kind, uint16_t a, uint8_t b)
{
    const int room = is_byte_event(kind) ? LOG_EVENT_CAPACITY - LOG_RESERVED_EVENTS : LOG_EVENT_CAPACITY;
    if (log.count >= room) {
        if (log.dropped++ == 0)
            log.dropped_at = log.count;
        return;
    }
    Event& e = log.events[log.count++];
    e.time = pc::elapsed_tenths_ms();
    e.a = a;
    e.b = b;
    e.kind = kind;
}

// --- Writing the file --------------------------------------------------------

struct Writer {
    int handle;
    int out_count;
    uint8_t out[OUT_CAPACITY];
    char line[LINE_CAPACITY];
    int length;
};

Writer writer;

void put(char c)
{
    if (writer.length < LINE_CAPACITY)
        writer.line[writer.length++] = c;
}

void put_text(const char* text)
{
    while (*text != 0)
        put(*text++);
}

void put_decimal(uint32_t value, int width = 1)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (width-- > n)
        put(' ');
    while (n > 0)
        put(digits[--n]);
}

void put_hex(uint32_t value, int digits)
{
    static const char HEX[] = "0123456789ABCDEF";
    while (digits-- > 0)
        put(HEX[(value >> (4 * digits)) & 0x0F]);
}

void put_line_errors(uint8_t status)
{
    static const uint8_t BITS[] = {UART_LSR_OE, UART_LSR_PE, UART_LSR_FE, UART_LSR_BI};
    static const char* const WORDS[] = {" overrun error", " parity error", " framing error", " break"};
    int first = 1;
    for (int k = 0; k < 4; ++k) {
        if ((status & BITS[k]) == 0)
            continue;
        if (!first)
            put_text(" and");
        put_text(WORDS[k]);
        first = 0;
    }
}

void flush_out()
{
    if (writer.out_count > 0 && writer.handle >= 0)
        pc::file_write(writer.handle, writer.out, writer.out_count);
    writer.out_count = 0;
}

// The line so far, ended by CR LF as every text file of the driver is.
void end_line()
{
    put('\r');
    put('\n');
    for (int k = 0; k < writer.length; ++k) {
        if (writer.out_count == OUT_CAPACITY)
            flush_out();
        writer.out[writer.out_count++] = static_cast<uint8_t>(writer.line[k]);
    }
    writer.length = 0;
}

// The time as the device simulator's trace has it: milliseconds, right
// aligned in 8 columns, here to a tenth.
void put_time(uint32_t tenths)
{
    put_decimal(tenths / 10, 6);
    put('.');
    put(static_cast<char>('0' + tenths % 10));
    put(' ');
}

void write_event(const Event& e)
{
    put_time(e.time);
    for (const char* f = FORMATS[e.kind]; *f != 0; ++f) {
        if (*f != '%') {
            put(*f);
            continue;
        }
        switch (*++f) {
        case 'd':
            put_decimal(e.a);
            break;
        case 'X':
            put_hex(e.a, 4);
            break;
        case 'x':
            put_hex(e.b, 2);
            break;
        case 'b':
            put_decimal(e.b);
            break;
        case 'e':
            put_line_errors(e.b);
            break;
        case 's':
            for (int k = 0; k < e.b; ++k)
                put(log.pool[e.a + k]);
            break;
        }
    }
    end_line();
}

void write_dropped(uint32_t time)
{
    put_time(time);
    put_text("log buffer full: ");
    put_decimal(static_cast<uint32_t>(log.dropped));
    put_text(" byte events dropped");
    end_line();
}

void write_file()
{
    writer.handle = pc::file_create(log.name);
    if (writer.handle < 0)
        return;  // the run goes on as it would without a log
    for (int k = 0; k < log.count; ++k) {
        if (log.dropped > 0 && k == log.dropped_at)
            write_dropped(log.events[k].time);
        write_event(log.events[k]);
    }
    flush_out();
    pc::file_close(writer.handle);
}

}  // namespace

void log_start(int argc, char** argv)
{
    log.on = pc::environment_value(LOG_VARIABLE, log.name, LOG_NAME_CAPACITY) > 0;
    if (!log.on)
        return;
    // A fresh start, as a new program image has (the test runs several).
    log.count = 0;
    log.dropped = 0;
    log.pool_used = 0;
    writer.out_count = 0;
    writer.length = 0;
    log.dtr_rts = UNKNOWN;
    log.cts = UNKNOWN;
    log_event(LOG_PROGRAM);
    if (argc < 2) {
        log_event(LOG_NO_ARGUMENT);
        return;
    }
    int n = 0;
    while (argv[1][n] != 0 && n < ARGUMENT_SHOWN)
        ++n;
    log_text(LOG_ARGUMENT, argv[1], n);
}

void log_event(LogKind kind, uint16_t a, uint8_t b)
{
    if (!log.on)
        return;
    add(kind, a, b);
    // The platform may know more about why the line failed.
    if (kind >= CAUSE_NO_COMMAND_FILE && port > 0) {
        const char* fault = pc::line_fault(port - 1);
        if (fault != nullptr) {
            int n = 0;
            while (fault[n] != 0)
                ++n;
            log_text(LOG_LINE_FAULT, fault, n);
        }
    }
}

void log_text(LogKind kind, const char* text, int count)
{
    if (!log.on)
        return;
    const int room = TEXT_POOL_SIZE - log.pool_used;
    if (count > room)
        count = room;
    if (count > UINT8_MAX)
        count = UINT8_MAX;
    for (int k = 0; k < count; ++k)
        log.pool[log.pool_used + k] = text[k];
    add(kind, static_cast<uint16_t>(log.pool_used), static_cast<uint8_t>(count));
    log.pool_used += count;
}

void log_sent(uint8_t byte)
{
    if (log.on)
        add(LOG_SENT, 0, byte);
}

void log_received(uint8_t byte)
{
    if (log.on)
        add(LOG_RECEIVED, 0, byte);
}

void log_modem_control(uint8_t value)
{
    const uint8_t lines = value & (UART_MCR_DTR | UART_MCR_RTS);
    if (!log.on || lines == log.dtr_rts)
        return;
    log.dtr_rts = lines;
    add(LOG_DRIVER_LINES, (lines & UART_MCR_DTR) != 0, (lines & UART_MCR_RTS) != 0);
}

void log_modem_status(uint8_t value)
{
    const uint8_t cts = (value & UART_MSR_CTS) != 0;
    if (!log.on || cts == log.cts)
        return;
    log.cts = cts;
    add(LOG_DEVICE_LINES, 0, cts);
}

void log_status(const char* code, LogKind outcome)
{
    if (!log.on)
        return;
    int n = 0;
    while (code[n] != 0)
        ++n;
    log_text(outcome, code, n);
}

void log_finish()
{
    if (log.on)
        write_file();
}

#endif
