/*
 * Plays a loop-back plug: what the client sends or raises comes back to it, except over
 * connections that are cut. Cuts gather as bits in one mask, which decides both whether data
 * returns and which modem lines follow the client's RTS and DTR.
 */
#include "loopback_plug.h"

#include "hex_text.h"
#include "session.h"

namespace device {

bool parse_loopback_cut(const std::string& name, uint8_t& cuts)
{
    struct Pair {
        const char* name;
        uint8_t bit;
    };
    static const Pair PAIRS[] = {
        {"tx-rx", CUT_TX_RX}, {"rts-cts", CUT_RTS_CTS}, {"dtr-dsr", CUT_DTR_DSR}, {"dtr-dcd", CUT_DTR_DCD}};
    for (const Pair& pair : PAIRS) {
        if (name == pair.name) {
            // Added to what is already set, so repeated calls gather several cuts; an unknown name
            // leaves the mask alone.
            cuts = static_cast<uint8_t>(cuts | pair.bit);
            return true;
        }
    }
    return false;
}

PlugLines plug_lines(uint8_t cuts, bool rts, bool dtr)
{
    PlugLines lines;
    // RTS feeds CTS, while DTR feeds both DSR and DCD. With both raised and only CUT_DTR_DSR set,
    // the result is CTS=1 DSR=0 DCD=1.
    lines.cts = rts && !(cuts & CUT_RTS_CTS);
    lines.dsr = dtr && !(cuts & CUT_DTR_DSR);
    lines.dcd = dtr && !(cuts & CUT_DTR_DCD);
    return lines;
}

std::string plug_lines_text(const PlugLines& lines)
{
    return std::string("lines CTS=") + (lines.cts ? '1' : '0') + " DSR=" + (lines.dsr ? '1' : '0') +
        " DCD=" + (lines.dcd ? '1' : '0');
}

// The plug's side of one event of the client: data back unless cut, the
// modem lines followed.  What goes back is appended to `wire` and traced.
void Session::play_plug(const ClientEvent& event, std::string& wire, std::deque<std::string>& events)
{
    if (event.kind == ClientEvent::Data) {
        // With the data path cut, neither the wire nor the trace gets anything.
        if (options_.loopback_cuts & CUT_TX_RX)
            return;
        wire_data(wire, event.value);
        events.push_back("< " + hex_byte(event.value));
        return;
    }
    if (event.kind != ClientEvent::Lines)
        return;
    const bool rts = (event.value & nullmodem::CONTROL_RTS) != 0;
    const bool dtr = (event.value & nullmodem::CONTROL_DTR) != 0;
    const PlugLines lines = plug_lines(options_.loopback_cuts, rts, dtr);
    std::string text = "< " + plug_lines_text(lines);
    if (rfc2217_) {
        if (!rfc2217_->append_modem_state(wire, lines.cts, lines.dsr, lines.dcd))
            text += " (masked)";
    } else {
        // The null-modem protocol carries CTS and DSR, not DCD.
        const nullmodem::Piece piece = nullmodem::control_piece(nullmodem::DeviceLines{lines.cts, lines.dsr, false});
        wire.append(piece.begin(), piece.end());
    }
    // Traced even when masked, so the trace shows the plug's state whether or not the client was
    // told.
    events.push_back(text);
}

}  // namespace device
