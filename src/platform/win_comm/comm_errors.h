// How the receive errors that a Windows COM port reports apart from its data
// (ClearCommError) are put back on the characters, as a UART shows them.
//
// The API tells only that errors happened since the last call, not at which
// byte.  The rule: the errors found just after a read (which may have waited
// for its first byte) belong to the first character of that read; with
// nothing read they wait for the next character.  A break is its own character, 0x00 with BI and FE, placed
// before the bytes of the read.  No OS calls: it is built and tested in the Linux build too.
#ifndef QV715_PLATFORM_WIN_COMM_ERRORS_H
#define QV715_PLATFORM_WIN_COMM_ERRORS_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/uart16550/serial_line.h"

namespace win_comm {

// The error kinds of the port, as ClearCommError reports them (CE_RXPARITY,
// CE_FRAME, CE_OVERRUN or CE_RXOVER, CE_BREAK), in names of our own.
struct CommErrors {
    bool parity = false;
    bool framing = false;
    bool overrun = false;
    bool brk = false;
};

class CommErrorMarker {
public:
    // Errors found before reading `count` bytes that arrived with them.
    void feed(const CommErrors& errors, const uint8_t* bytes, size_t count, std::deque<uart::RxChar>& out);

private:
    uint8_t waiting_ = 0;  // UART_LSR_* bits for the next character
};

}  // namespace win_comm

#endif
