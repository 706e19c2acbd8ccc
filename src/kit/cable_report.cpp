/*
 * Puts a CableResult into words and decides whether it passes. The report starts with the data
 * line, goes on with a line for each pair, and adds what the far end drives. The verdict reads the
 * same result on its own, without looking at the text, so a change to what counts as working has
 * to be made in both. Both also weigh what this kind of line can show, since an input that cannot
 * be seen would otherwise read as a broken wire.
 */
#include "kit/cable_command.h"

#include "hw/uart_regs.h"

namespace kit {

namespace {

const char* const ARROW = "\xE2\x86\x92";  // U+2192, as the terminal's UTF-8

std::string pair_name(const PairCheck& p) { return std::string(p.output) + " " + ARROW + " " + p.input; }

// How the cable's wires are named in the report.
std::string wires(const PairCheck& p) { return std::string(p.output) + "/" + p.input; }

// A network line's protocols carry CTS and DSR from the far end (the
// null-modem byte has no bit for DCD; the RFC 2217 line asks its server for
// CTS and DSR only), so DCD cannot be seen on one.
bool unseen_on_network(const PairCheck& p, hosted::ModemLines modem_lines)
{
    return modem_lines == hosted::ModemLines::as_reported && std::string(p.input) == "DCD";
}

std::string pair_line(const PairCheck& p, hosted::ModemLines modem_lines)
{
    if (unseen_on_network(p, modem_lines))
        return pair_name(p) + ": not seen: a tcp: or rfc2217: line carries CTS and DSR, not DCD";
    if (modem_lines == hosted::ModemLines::not_shown)
        return pair_name(p) + ": not seen: this line cannot show its modem lines (a pty, or a port whose modem "
                              "calls fail)";
    switch (p.outcome) {
    case PairOutcome::follows:
        return pair_name(p) + ": works: " + p.input + " followed " + p.output + " up and down";
    case PairOutcome::no_change:
        return pair_name(p) + ": no change seen: the cable does not carry " + wires(p);
    case PairOutcome::held_high:
        return pair_name(p) + ": " + p.input + " stays high whatever " + p.output +
            " does: something other than a plug drives it";
    case PairOutcome::rose_only:
        return pair_name(p) + ": " + p.input + " rose with " + p.output +
            " but did not fall with it: a loose or shorted wire";
    }
    // Reached only by a value outside the four enumerators; it keeps every path returning a
    // string.
    return pair_name(p);
}

// The cases run from the most basic failure upwards: a transmitter that stalled, then silence,
// then a clean echo, then whatever is left. With 16 sent, 16 back and 16 matched but a framing
// error seen, the answer is the last line with ", with framing errors", not "works".
std::string data_line(const CableResult& r)
{
    const std::string sent = std::to_string(r.bytes_sent);
    // Each name brings its own leading space, so two bits read " break framing" and fit straight
    // after ", with".
    std::string errors;
    if (r.line_errors & UART_LSR_BI)
        errors += " break";
    if (r.line_errors & UART_LSR_FE)
        errors += " framing";
    if (r.line_errors & UART_LSR_PE)
        errors += " parity";
    if (r.line_errors & UART_LSR_OE)
        errors += " overrun";
    const std::string with_errors = errors.empty() ? "" : ", with" + errors + " errors";
    if (r.bytes_sent < CABLE_TEST_BYTES)
        return std::string("TX ") + ARROW + " RX: the transmitter took only " + sent + " of " +
            std::to_string(CABLE_TEST_BYTES) + " bytes: the line does not send";
    if (r.bytes_back == 0)
        return std::string("TX ") + ARROW + " RX: " + sent +
            " bytes sent, nothing came back: no loop-back plug in place, or the cable does not carry TX/RX";
    if (r.bytes_matched == r.bytes_sent && r.bytes_back == r.bytes_sent && errors.empty())
        return std::string("TX ") + ARROW + " RX: works: " + sent + " bytes sent at 9600 8N1 came back unchanged";
    // The matched count is a prefix: take_received stops raising it at the first wrong byte, so 16
    // back with the fifth one wrong reads as "the first 4 unchanged".
    return std::string("TX ") + ARROW + " RX: " + sent + " bytes sent, " + std::to_string(r.bytes_back) +
        " came back, the first " + std::to_string(r.bytes_matched) + " unchanged" + with_errors +
        ": a poor connection, another speed, or a device answering";
}

}  // namespace

std::vector<std::string> cable_report(const CableResult& r, hosted::ModemLines modem_lines)
{
    std::vector<std::string> lines;
    lines.push_back(data_line(r));
    for (const PairCheck& p : r.pairs)
        lines.push_back(pair_line(p, modem_lines));
    // On such a line inputs_at_rest tells nothing about the far end, so the report ends after the
    // data line and the pairs.
    if (modem_lines == hosted::ModemLines::not_shown)
        return lines;
    // Inputs high with both outputs low are driven from the far end: a
    // device, not a plug.
    struct Input {
        uint8_t bit;
        const char* name;
    };
    // The order here is the order in the sentence: DSR and DCD high give "DSR, DCD".
    const Input INPUTS[] = {{UART_MSR_DSR, "DSR"}, {UART_MSR_CTS, "CTS"}, {UART_MSR_DCD, "DCD"}, {UART_MSR_RI, "RI"}};
    std::string driven;
    for (const Input& input : INPUTS)
        if (r.inputs_at_rest & input.bit)
            driven += std::string(driven.empty() ? "" : ", ") + input.name;
    if (!driven.empty()) {
        lines.push_back("The far end drives " + driven + " with DTR and RTS low: a device, not a loop-back plug." +
                        ((r.inputs_at_rest & UART_MSR_DSR) ? " It holds DSR: it is powered and wired." : ""));
        // Said only beside a driven input; without one, the data line has already named a missing
        // plug as a possible cause.
        if (r.bytes_back == 0)
            lines.push_back("The data test needs a loop-back plug in place of the device.");
    }
    if (modem_lines == hosted::ModemLines::as_reported)
        lines.push_back("A network line shows the modem lines its server reports: a server that carries "
                        "none shows \"no change seen\".");
    return lines;
}

bool cable_is_whole(const CableResult& r, hosted::ModemLines modem_lines)
{
    // The counts must agree exactly: 17 bytes back with 16 matched fails, because something other
    // than the echo arrived.
    if (modem_lines == hosted::ModemLines::not_shown || r.bytes_sent != CABLE_TEST_BYTES ||
        r.bytes_back != r.bytes_sent || r.bytes_matched != r.bytes_sent || r.line_errors != 0)
        return false;
    // DCD on a network line is passed over whatever its outcome, while CTS and DSR there must
    // still follow.
    for (const PairCheck& p : r.pairs)
        if (p.outcome != PairOutcome::follows && !unseen_on_network(p, modem_lines))
            return false;
    return true;
}

}  // namespace kit
