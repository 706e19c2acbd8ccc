#include "platform/nullmodem/nullmodem.h"

namespace nullmodem {

bool Decoder::feed(uint8_t byte, Event& event)
{
    if (!after_escape_) {
        if (byte == ESCAPE) {
            after_escape_ = true;
            return false;
        }
        event = Event{false, byte};
        return true;
    }
    after_escape_ = false;
    event = Event{byte != ESCAPE, byte};
    return true;
}

size_t encode_data(uint8_t byte, uint8_t out[2])
{
    out[0] = byte;
    if (byte != ESCAPE)
        return 1;
    out[1] = ESCAPE;
    return 2;
}

void encode_control(uint8_t control, uint8_t out[2])
{
    out[0] = ESCAPE;
    out[1] = control;
}

}  // namespace nullmodem
