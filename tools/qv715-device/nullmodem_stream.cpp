#include "nullmodem_stream.h"

namespace device {

bool StreamDecoder::feed(uint8_t byte, StreamEvent& event) {
    if (!after_escape_) {
        if (byte == ESCAPE) {
            after_escape_ = true;
            return false;
        }
        event = StreamEvent{false, byte};
        return true;
    }
    after_escape_ = false;
    event = StreamEvent{byte != ESCAPE, byte};
    return true;
}

void append_data(std::string& wire, uint8_t byte) {
    if (byte == ESCAPE) wire.push_back(static_cast<char>(ESCAPE));
    wire.push_back(static_cast<char>(byte));
}

void append_control(std::string& wire, bool cts, bool dsr, bool brk) {
    uint8_t control = 0;
    if (cts) control |= LINE_CTS;
    if (dsr) control |= LINE_DSR;
    if (brk) control |= LINE_BREAK;
    wire.push_back(static_cast<char>(ESCAPE));
    wire.push_back(static_cast<char>(control));
}

}  // namespace device
