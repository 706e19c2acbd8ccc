#include "driver/command_file.h"

#include "driver/status_file.h"
#include "link/exchange_log.h"
#include "platform/pc.h"

const char COMMAND_FILE_NAME[] = "qv715.cmd";
uint8_t comand_cmd[COMMAND_BUFFER_SIZE];
int timeout;
int arquivo_leitura = -1;

static const uint8_t CR = 0x0D;
static const uint8_t LF = 0x0A;
static const uint8_t CTRL_Z = 0x1A;

// Second lines whose commands get the long reply limit.
static const char* const LONG_COMMANDS[] = {"12", "24", "22"};
static const int LONG_TIMEOUT_SECONDS = 30;
static const int SHORT_TIMEOUT_SECONDS = 5;

// --- The file in text mode ------------------------------------------------
// Every CR is dropped, and the first Ctrl-Z ends the file.

static const int END_OF_TEXT = -1;
static const int READ_FAILED = -2;

static uint8_t in_buffer[128];
static int in_count;
static int in_next;
static int in_ended;

static int next_text_byte()
{
    for (;;) {
        if (in_ended)
            return END_OF_TEXT;
        if (in_next == in_count) {
            const int n = pc::file_read(arquivo_leitura, in_buffer, static_cast<int>(sizeof in_buffer));
            if (n <= 0) {
                in_ended = 1;
                return n < 0 ? READ_FAILED : END_OF_TEXT;
            }
            in_count = n;
            in_next = 0;
        }
        const uint8_t byte = in_buffer[in_next++];
        if (byte == CR)
            continue;
        if (byte == CTRL_Z) {
            in_ended = 1;
            return END_OF_TEXT;
        }
        return byte;
    }
}

// --- Lines ----------------------------------------------------------------

enum LineRead : uint8_t {
    LINE_ENDED,     // the line and its LF are stored
    LINE_AT_EOF,    // the line is stored; the file ended in it
    NO_LINE,        // the file ended before the line's first byte
    LINE_FAILED,    // the file could not be read
    LINE_UNUSABLE,  // the line does not fit, or holds a zero byte
};

// Why the last line found unusable was so.
static LogKind unusable_line_cause;

// Stores a line with its LF at comand_cmd[from], zero-terminated, as one
// read of the rest of the buffer would: a line fits when it, its LF and the
// zero all fit.  `*line_end` gets the index of the LF, or of the zero.
static LineRead read_line(int from, int* line_end)
{
    int at = from;
    for (;;) {
        const int byte = next_text_byte();
        if (byte == READ_FAILED)
            return LINE_FAILED;
        if (byte == END_OF_TEXT) {
            if (at == from)
                return NO_LINE;
            comand_cmd[at] = 0;
            *line_end = at;
            return LINE_AT_EOF;
        }
        if (byte == 0 || at >= COMMAND_BUFFER_SIZE - 1) {
            unusable_line_cause = byte == 0 ? CAUSE_ZERO_BYTE : CAUSE_COMMAND_TOO_LONG;
            return LINE_UNUSABLE;
        }
        comand_cmd[at++] = static_cast<uint8_t>(byte);
        if (byte == LF) {
            comand_cmd[at] = 0;
            *line_end = at - 1;
            return LINE_ENDED;
        }
    }
}

static int line_is(int from, int to, const char* text)
{
    int k = 0;
    for (int at = from; at < to; ++at, ++k)
        if (text[k] == 0 || comand_cmd[at] != static_cast<uint8_t>(text[k]))
            return 0;
    return text[k] == 0;
}

// A command that cannot be sent as written is not sent at all.
[[noreturn]] static void unusable_command_file(LogKind cause)
{
    log_event(cause);
    escreve_sts("03", " ");
    log_finish();
    pc::process_exit(0);
}

// The outcome of a file that ends, or fails, before its second line.
static int no_command(LineRead got)
{
    log_event(got == LINE_FAILED ? CAUSE_COMMAND_FILE_UNREADABLE : CAUSE_FEWER_THAN_TWO_LINES);
    return 0;
}

int le_cmd()
{
    in_count = 0;
    in_next = 0;
    in_ended = 0;

    arquivo_leitura = pc::file_open_read(COMMAND_FILE_NAME);
    if (arquivo_leitura < 0)
        unusable_command_file(CAUSE_NO_COMMAND_FILE);

    int first_end = 0;
    LineRead got = read_line(0, &first_end);
    if (got == LINE_UNUSABLE)
        unusable_command_file(unusable_line_cause);
    if (got != LINE_ENDED)
        return no_command(got);

    // Each line goes where the line end before it stood.
    int pont = first_end;
    int second_end = 0;
    got = read_line(pont, &second_end);
    if (got == LINE_UNUSABLE)
        unusable_command_file(unusable_line_cause);
    if (got == NO_LINE || got == LINE_FAILED)
        return no_command(got);

    timeout = SHORT_TIMEOUT_SECONDS;
    for (const char* code : LONG_COMMANDS)
        if (line_is(pont, second_end, code))
            timeout = LONG_TIMEOUT_SECONDS;
    log_text(LOG_SECOND_LINE, reinterpret_cast<const char*>(comand_cmd + pont), second_end - pont);

    int lines = 2;
    if (got == LINE_ENDED) {
        pont = second_end;
        int third_end = 0;
        got = read_line(pont, &third_end);
        if (got == LINE_UNUSABLE || got == LINE_FAILED)
            unusable_command_file(got == LINE_FAILED ? CAUSE_COMMAND_FILE_UNREADABLE : unusable_line_cause);
        lines += got != NO_LINE;
        if (got == LINE_ENDED)
            comand_cmd[third_end] = 0;
        else if (got == NO_LINE)
            comand_cmd[pont] = 0;  // the second line's LF
    }
    log_event(LOG_COMMAND_FILE, 0, static_cast<uint8_t>(lines));
    return 1;
}
