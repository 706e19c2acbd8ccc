#include "link/exchange_log.h"

#ifndef QV715_LOG_COMPILED_OUT

#include "hw/uart_regs.h"
#include "link/driver_services.h"
#include "link/uart_access.h"
#include "platform/pc.h"
#include "qv715_version.h"

namespace {

const char LOG_VARIABLE[] = "QV715_LOG";
const int TEXT_POOL_SIZE = 640;
const int ARGUMENT_SHOWN = 16;
// The longest line: its time, a few words and a text of 255 bytes, each
// byte of it escaped.
const int LINE_CAPACITY = 64 + 4 * UINT8_MAX;
// Lines go out a block at a time: a write for every line cost a hosted run
// with the log on half a millisecond (some thirty writes), and a DOS call each.
const int BLOCK_CAPACITY = 2048 + LINE_CAPACITY;
const uint8_t UNKNOWN = 0xFF;

struct Event {
    uint32_t time;  // tenths of a millisecond since the start
    uint16_t a;
    uint8_t b;
    uint8_t kind;
};

// Every text of the log is in one packed table, each ended by a zero byte
// and found by counting zeros: first the line of each LogKind in its order,
// then the line of a full buffer, then the words below.  The whole program
// has to fit in a .COM of 10 KiB, so the table is kept small: a byte below
// 0x20 stands for a field of the event, or for a word of the table that
// several lines share.
enum Field : uint8_t {
    FIELD_A_DECIMAL = 1,
    FIELD_A_HEX4,
    FIELD_B_HEX2,
    FIELD_B_DIGIT,  // a COM number, a line's level
    FIELD_B_DECIMAL,
    FIELD_TEXT,    // b bytes of the text pool from a
    FIELD_ERRORS,  // the line errors in b, joined by "and"
    // Values the run holds until it ends, read when the line is written.
    FIELD_TIMEOUT,         // the reply time limit
    FIELD_COMMAND_LENGTH,  // the command text's length
    FIELD_DROPPED,         // the events of share b dropped, and their word
};
#define F_A_DECIMAL "\x01"
#define F_A_HEX4 "\x02"
#define F_B_HEX2 "\x03"
#define F_B_DIGIT "\x04"
#define F_B_DECIMAL "\x05"
#define F_TEXT "\x06"
#define F_ERRORS "\x07"
#define F_TIMEOUT "\x08"
#define F_COMMAND_LENGTH "\x09"
#define F_DROPPED "\x0A"
static_assert(F_A_DECIMAL[0] == FIELD_A_DECIMAL && F_DROPPED[0] == FIELD_DROPPED,
              "one numbering of the fields");

// How the number fields are written: from a or b, base, digits at least.
struct NumberForm {
    uint8_t from_b;
    uint8_t base;
    uint8_t width;
};
const NumberForm NUMBER_FORMS[] = {{0, 10, 1}, {0, 16, 4}, {1, 16, 2},
                                   {1, 16, 1}, {1, 10, 1}, {},  // FIELD_TEXT
                                   {},                          // FIELD_ERRORS
                                   {0, 10, 1}, {0, 10, 1}, {0, 10, 1}};

const uint8_t WORD_CODE_FIRST = 0x10;
const uint8_t CONTROL_END = 0x20;
#define W_CAUSE "\x10"
#define W_COMMAND_FILE "\x11"
#define W_WITHIN "\x12"
#define W_REPLY "\x13"
#define W_NOT "\x14"
#define W_STATUS "\x15"
#define W_INSTEAD_OF "\x16"
#define W_BYTE "\x17"
#define W_LINE "\x18"
#define W_AND "\x19"
#define W_OVERRUN "\x1A"  // the line errors' words follow in the order of ERROR_BITS
static_assert(W_CAUSE[0] == WORD_CODE_FIRST, "the words' codes start here");

#define END "\0"

// Each line's text beside its kind, in the kinds' order: the table below
// is made from this list, and the check after it refuses a list whose
// order is not LogKind's.
// clang-format off
#define LOG_LINES(LINE) \
    LINE(LOG_PROGRAM, "QV715DOS " QV715_VERSION) \
    LINE(LOG_ARGUMENT, "argument \"" F_TEXT "\"") \
    LINE(LOG_NO_ARGUMENT, "no argument") \
    LINE(LOG_PORT, "port COM" F_B_DIGIT " at " F_A_HEX4) \
    LINE(LOG_SECOND_LINE, "second " W_LINE " \"" F_TEXT "\": " W_REPLY "limit " F_TIMEOUT " s") \
    LINE(LOG_COMMAND_FILE, W_COMMAND_FILE ": " F_B_DIGIT " " W_LINE "s, text " F_COMMAND_LENGTH " " W_BYTE "s") \
    LINE(LOG_UART_FOUND, "UART found") \
    LINE(LOG_SENT, "> " F_B_HEX2) \
    LINE(LOG_RECEIVED, "< " F_B_HEX2) \
    LINE(LOG_DRIVER_LINES, "> " W_LINE "s DTR=" F_A_DECIMAL " RTS=" F_B_DIGIT) \
    LINE(LOG_DEVICE_LINES, "< " W_LINE "s CTS=" F_B_DIGIT) \
    LINE(LOG_LINE_FAULT, W_LINE ": " F_TEXT) \
    LINE(LOG_STATUS_WRITTEN, W_STATUS " written") \
    LINE(LOG_STATUS_NOT_CREATED, W_STATUS W_NOT "written: cannot create qv715.sts") \
    LINE(LOG_STATUS_WRITE_FAILED, W_STATUS W_NOT "written: a write failed") \
    LINE(CAUSE_NO_COMMAND_FILE, W_CAUSE W_COMMAND_FILE " missing") \
    LINE(CAUSE_COMMAND_FILE_UNREADABLE, W_CAUSE W_COMMAND_FILE " unreadable") \
    LINE(CAUSE_FEWER_THAN_TWO_LINES, W_CAUSE W_COMMAND_FILE " has fewer than two " W_LINE "s") \
    LINE(CAUSE_COMMAND_TOO_LONG, W_CAUSE W_COMMAND_FILE " " W_LINE " too long") \
    LINE(CAUSE_ZERO_BYTE, W_CAUSE W_COMMAND_FILE " holds a zero " W_BYTE) \
    LINE(CAUSE_NO_UART, W_CAUSE "no UART at COM" F_B_DIGIT) \
    LINE(CAUSE_TRANSMITTER_STUCK, W_CAUSE W_BYTE " " F_A_DECIMAL W_NOT "taken by the transmitter" W_WITHIN "10 s") \
    LINE(CAUSE_ERROR_PENDING, W_CAUSE F_ERRORS " pending before the reply") \
    LINE(CAUSE_NO_ACKNOWLEDGE, W_CAUSE "no acknowledge" W_WITHIN "2 s") \
    LINE(CAUSE_WRONG_ACKNOWLEDGE, W_CAUSE "acknowledge " F_B_HEX2 W_INSTEAD_OF "14") \
    LINE(CAUSE_STX_FOR_ACKNOWLEDGE, W_CAUSE "acknowledge " F_B_HEX2 W_INSTEAD_OF "14: a " W_REPLY "frame with no acknowledge before it") \
    LINE(CAUSE_NO_CTS, W_CAUSE "CTS" W_NOT "raised" W_WITHIN F_A_DECIMAL " s") \
    LINE(CAUSE_NO_REPLY_FRAME, W_CAUSE "no " W_REPLY "frame" W_WITHIN F_A_DECIMAL " s") \
    LINE(CAUSE_NOT_STX, W_CAUSE W_REPLY "started with " F_B_HEX2 W_INSTEAD_OF "STX") \
    LINE(CAUSE_BODY_INCOMPLETE, W_CAUSE W_REPLY "body" W_NOT "complete" W_WITHIN "3 s (" F_A_DECIMAL " " W_BYTE "s received)") \
    LINE(CAUSE_LINE_ERROR, W_CAUSE F_ERRORS " on " W_REPLY W_BYTE " " F_A_DECIMAL) \
    LINE(CAUSE_BODY_TOO_LONG, W_CAUSE W_REPLY "body longer than 1019 " W_BYTE "s") \
    LINE(CAUSE_NO_TRAILER_BYTE, W_CAUSE "trailer " W_BYTE " " F_A_DECIMAL W_NOT "within " F_B_DECIMAL " s")

#define TEXT_OF(kind, text) text END
#define KIND_OF(kind, text) kind,

constexpr char TEXTS[] =
    LOG_LINES(TEXT_OF)
    // LOG_DROPPED: the count and the word of the events' share
    "log buffer full: " F_DROPPED " events dropped" END
    // The words, in the order of their codes
    "cause: " END
    "command file" END
    " within " END
    "reply " END
    " not " END
    "status " F_TEXT END
    " instead of " END
    "byte" END
    "line" END
    " and " END
    "overrun error" END
    "parity error" END
    "framing error" END
    "break";
// clang-format on

constexpr LogKind KINDS_IN_TEXT_ORDER[] = {LOG_LINES(KIND_OF)};

constexpr bool texts_in_kind_order()
{
    for (int k = 0; k < LOG_KIND_COUNT; ++k)
        if (KINDS_IN_TEXT_ORDER[k] != k)
            return false;
    return sizeof KINDS_IN_TEXT_ORDER / sizeof KINDS_IN_TEXT_ORDER[0] == LOG_KIND_COUNT;
}
static_assert(texts_in_kind_order(), "LOG_LINES lists one text for each LogKind, in LogKind's order");

const uint8_t ERROR_BITS[] = {UART_LSR_OE, UART_LSR_PE, UART_LSR_FE, UART_LSR_BI};
const int ERROR_WORDS = sizeof ERROR_BITS;

const uint8_t LOG_DROPPED = LOG_KIND_COUNT;
const uint8_t WORD_ENTRY_FIRST = LOG_DROPPED + 1;

// The entries of the table: every line's, the full buffer's and the words'.
constexpr int entries_in(const char* texts, int size)
{
    int n = 1;
    for (int k = 0; k < size - 1; ++k)
        n += texts[k] == 0;
    return n;
}
static_assert(entries_in(TEXTS, sizeof TEXTS) ==
                  WORD_ENTRY_FIRST + W_OVERRUN[0] - WORD_CODE_FIRST + ERROR_WORDS,
              "no zero byte inside a text, and one word for each code and each line error");

// The events that may come any number of times take their shares of the
// buffer up to the reserve, and are counted, each share apart, once it is
// full: the first one dropped puts the share's LOG_DROPPED event in the
// reserve, whose line shows the count as it ends.  The other events come
// at most a few times a run (the program, its argument, the port, the
// command file, the probe, one cause with its line fault, the status) and
// always find room in the reserve.
enum Share : uint8_t {
    SHARE_BYTES,
    SHARE_LINES,
    SHARE_ONCE
};
const int REPEATING_SHARES = 2;
const int ONCE_EVENTS_AT_MOST = 12 + REPEATING_SHARES;
static_assert(ONCE_EVENTS_AT_MOST <= LOG_RESERVED_EVENTS, "the reserve holds every other event");

struct Log {
    uint8_t on;
    uint8_t dtr_rts;  // DTR and RTS as last written, UNKNOWN at first
    uint8_t cts;      // the CTS bit as last read, UNKNOWN at first
    int count;
    uint32_t dropped[REPEATING_SHARES];  // 32 bits: more events than a run can offer
    int pool_used;
    const Event* shown;  // the event whose line is being written
    int length;          // of the block so far
    int line_end;        // where the line being written must stop
    char name[pc::PATH_CAPACITY];
    char pool[TEXT_POOL_SIZE];
    char block[BLOCK_CAPACITY];
    Event events[LOG_EVENT_CAPACITY];
};

Log log;

void add(uint8_t kind, uint16_t a, uint8_t b, uint8_t share)
{
    if (share != SHARE_ONCE && log.count >= LOG_EVENT_CAPACITY - LOG_RESERVED_EVENTS) {
        if (log.dropped[share]++ == 0)
            add(LOG_DROPPED, 0, share, SHARE_ONCE);
        return;
    }
    if (log.count >= LOG_EVENT_CAPACITY)
        return;  // not reached: see ONCE_EVENTS_AT_MOST
    Event& e = log.events[log.count++];
    e.time = pc::elapsed_tenths_ms();
    e.a = a;
    e.b = b;
    e.kind = kind;
}

int text_length(const char* text)
{
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// --- Writing the file --------------------------------------------------------

void put(char c)
{
    if (log.length < log.line_end)
        log.block[log.length++] = c;
}

// The width of the time column's milliseconds, the one number padded with
// spaces; every other number is padded with zeros.
const int TIME_WIDTH = 6;

// `value` in `base`, at least `width` digits.
void put_number(uint32_t value, uint8_t base, int width)
{
    const char pad = width == TIME_WIDTH ? ' ' : '0';
    char digits[10];
    int n = 0;
    do {
        const char digit = static_cast<char>(value % base);
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' - 10 + digit);
        value /= base;
    } while (value != 0);
    while (width-- > n)
        put(pad);
    while (n > 0)
        put(digits[--n]);
}

// A byte of a text from outside (the argument, the command file, the
// platform's reasons) as itself, or as \xHH where it could end the line,
// be taken for the closing quote, or (a backslash before an x) be taken
// for an escape: so \xHH always means byte HH, and paths keep their
// backslashes.
void put_text_byte(char c, char next)
{
    const uint8_t u = static_cast<uint8_t>(c);
    if (u >= ' ' && u != 0x7F && c != '"' && !(c == '\\' && next == 'x'))
        return put(c);
    put('\\');
    put('x');
    put_number(u, 16, 2);
}

void put_entry(uint8_t entry);

void put_word(uint8_t code) { put_entry(static_cast<uint8_t>(WORD_ENTRY_FIRST + code - WORD_CODE_FIRST)); }

void put_field(uint8_t field)
{
    const Event& e = *log.shown;
    if (field == FIELD_TEXT) {
        const char* text = log.pool + e.a;
        for (int k = 0; k < e.b; ++k)
            put_text_byte(text[k], k + 1 < e.b ? text[k + 1] : 0);
    } else if (field == FIELD_ERRORS) {
        int first = 1;
        for (int k = 0; k < ERROR_WORDS; ++k) {
            if ((e.b & ERROR_BITS[k]) == 0)
                continue;
            if (!first)
                put_word(W_AND[0]);
            put_word(static_cast<uint8_t>(W_OVERRUN[0] + k));
            first = 0;
        }
    } else {
        uint32_t value = e.a;
        if (field == FIELD_TIMEOUT)
            value = static_cast<uint32_t>(timeout);
        else if (field == FIELD_COMMAND_LENGTH)
            value = static_cast<uint32_t>(text_length(reinterpret_cast<const char*>(comand_cmd)));
        else if (field == FIELD_DROPPED)
            value = log.dropped[e.b];
        const NumberForm& f = NUMBER_FORMS[field - FIELD_A_DECIMAL];
        put_number(f.from_b ? e.b : value, f.base, f.width);
        if (field == FIELD_DROPPED) {
            put(' ');
            put_word(e.b == SHARE_BYTES ? W_BYTE[0] : W_LINE[0]);
        }
    }
}

void put_entry(uint8_t entry)
{
    const char* p = TEXTS;
    while (entry-- > 0)
        while (*p++ != 0) {
        }
    for (; *p != 0; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c >= CONTROL_END)
            put(*p);
        else if (c >= WORD_CODE_FIRST)
            put_word(c);
        else
            put_field(c);
    }
}

void write_block(int handle)
{
    pc::file_write(handle, reinterpret_cast<const uint8_t*>(log.block), log.length);
    log.length = 0;
}

// One line: the time as the device simulator's trace has it (milliseconds,
// right-aligned in 8 columns, here to a tenth), the event, CR LF as in
// every text file of the driver.
void write_line(int handle, const Event& e)
{
    if (log.length > BLOCK_CAPACITY - LINE_CAPACITY)
        write_block(handle);
    log.shown = &e;
    log.line_end = log.length + LINE_CAPACITY;
    put_number(e.time / 10, 10, TIME_WIDTH);
    put('.');
    put(static_cast<char>('0' + e.time % 10));
    put(' ');
    put_entry(e.kind);
    put('\r');
    put('\n');
}

// Whether the log's name leads to a file the run reads or writes: the
// command file, the status file, the lock file of the run's line.  Asked
// when the log is about to be written, as the files then are.
bool names_a_file_of_the_run(const char* name)
{
    if (pc::same_file(name, COMMAND_FILE_NAME) || pc::same_file(name, STATUS_FILE_NAME))
        return true;
    const char* lock = port > 0 ? pc::line_lock_file(port - 1) : nullptr;
    return lock != nullptr && pc::same_file(name, lock);
}

}  // namespace

void log_start(int argc, char** argv)
{
    log.on = pc::environment_value(LOG_VARIABLE, log.name, pc::PATH_CAPACITY) > 0;
    if (!log.on)
        return;
    // A fresh start, as a new program image has (the tests run several).
    log.count = 0;
    for (uint32_t& dropped : log.dropped)
        dropped = 0;
    log.pool_used = 0;
    log.dtr_rts = UNKNOWN;
    log.cts = UNKNOWN;
    log_event(LOG_PROGRAM);
    if (argc < 2)
        return log_event(LOG_NO_ARGUMENT);
    int n = text_length(argv[1]);
    log_text(LOG_ARGUMENT, argv[1], n < ARGUMENT_SHOWN ? n : ARGUMENT_SHOWN);
}

void log_event(LogKind kind, uint16_t a, uint8_t b)
{
    if (!log.on)
        return;
    add(kind, a, b, SHARE_ONCE);
    // The platform may know more about why the line failed, or, once the
    // UART is found, about how the run came by its line.
    if ((kind >= CAUSE_NO_COMMAND_FILE || kind == LOG_UART_FOUND) && port > 0) {
        const char* fault = pc::line_fault(port - 1);
        if (fault != nullptr)
            log_text(LOG_LINE_FAULT, fault, text_length(fault));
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
    add(kind, static_cast<uint16_t>(log.pool_used), static_cast<uint8_t>(count), SHARE_ONCE);
    log.pool_used += count;
}

void log_sent(uint8_t byte)
{
    if (log.on)
        add(LOG_SENT, 0, byte, SHARE_BYTES);
}

void log_received(uint8_t byte)
{
    if (log.on)
        add(LOG_RECEIVED, 0, byte, SHARE_BYTES);
}

void log_modem_control(uint8_t value)
{
    const uint8_t lines = value & (UART_MCR_DTR | UART_MCR_RTS);
    if (!log.on || lines == log.dtr_rts)
        return;
    log.dtr_rts = lines;
    add(LOG_DRIVER_LINES, (lines & UART_MCR_DTR) != 0, (lines & UART_MCR_RTS) != 0, SHARE_LINES);
}

void log_modem_status(uint8_t value)
{
    const uint8_t cts = (value & UART_MSR_CTS) != 0;
    if (!log.on || cts == log.cts)
        return;
    log.cts = cts;
    add(LOG_DEVICE_LINES, 0, cts, SHARE_LINES);
}

void log_status(const char* code, LogKind outcome) { log_text(outcome, code, text_length(code)); }

void log_finish()
{
    if (!log.on || names_a_file_of_the_run(log.name))
        return;
    // The platform may find, now, that the line was not the run's alone.
    const char* note = port > 0 ? pc::line_end_note(port - 1) : nullptr;
    if (note != nullptr)
        log_text(LOG_LINE_FAULT, note, text_length(note));
    const int handle = pc::file_create(log.name);
    if (handle < 0)
        return;  // the run goes on as it would without a log
    log.length = 0;
    for (int k = 0; k < log.count; ++k)
        write_line(handle, log.events[k]);
    write_block(handle);
    pc::file_close(handle);
}

#endif
