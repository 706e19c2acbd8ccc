// Decodes what a tty delivers in parity-marking mode (PARMRK with INPCK,
// breaks not ignored): 0xFF 0xFF is a data byte 0xFF, 0xFF 0x00 0x00 a break
// and 0xFF 0x00 x a character x received with a parity or framing error.
// Marks may be split across reads, so the decoder keeps its place.
#ifndef QV715_LINUX_PARITY_MARKS_H
#define QV715_LINUX_PARITY_MARKS_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/uart16550/serial_line.h"

namespace linux_os {

class ParityMarkDecoder {
public:
    // The tty's mark does not tell a parity error from a framing error; with
    // parity enabled the likelier one is a parity error.
    void set_parity_enabled(bool enabled) { parity_enabled_ = enabled; }

    void feed(const uint8_t* bytes, size_t count, std::deque<uart::RxChar>& out);

private:
    enum class State {
        plain,
        after_mark,
        after_mark_zero
    };
    State state_ = State::plain;
    bool parity_enabled_ = false;
};

}  // namespace linux_os

#endif
