// Finds the driver's command frames in the data bytes it sends.
//
// A command frame is STX, a text, ETX and the 16-bit sum of STX through that
// ETX, high byte first.  The text is sent unescaped and may itself hold ETX,
// so an ETX ends the frame only when the two bytes after it equal that sum.
// A frame that grows past the longest one the driver can send without such
// an end is cut after its first ETX and two more bytes, and counts as a bad
// checksum.  A frame that stops short of both, with no byte for a while,
// is cut the same way when its owner says so (see `give_up`).  Bytes
// outside a frame are passed over.
#ifndef QV715_DEVICE_COMMAND_FRAME_H
#define QV715_DEVICE_COMMAND_FRAME_H

#include <cstdint>
#include <deque>

#include "hex_text.h"
#include "hw/control_bytes.h"  // STX, ETX

namespace device {

// STX, 299 text bytes, ETX and two checksum bytes.
const size_t LONGEST_COMMAND_FRAME = 303;
// An open frame with no ETX that grows past this cannot become a frame the
// driver sent: it is dropped rather than kept (a few KiB over the longest,
// so a frame garbled on the line is still traced as one).
const size_t LONGEST_OPEN_FRAME = LONGEST_COMMAND_FRAME + 4096;

struct CommandFrame {
    Bytes bytes;  // STX through the second checksum byte
    bool checksum_ok;
    uint16_t expected_sum;  // sum of STX through the closing ETX
};

// The 16-bit sum of the bytes [0, count) of `bytes`.
uint16_t frame_sum(const Bytes& bytes, size_t count);

class FrameRecognizer {
public:
    // Feeds one data byte; completed frames are appended to `frames`.
    void feed(uint8_t byte, std::deque<CommandFrame>& frames);

    // Whether a frame is open: STX seen, end not yet.
    bool open() const { return !pending_.empty(); }

    // The size of an open frame dropped by the last `feed` for growing past
    // LONGEST_OPEN_FRAME with no ETX, or 0; the bytes after it are looked
    // at for the next STX.
    size_t dropped() const { return dropped_; }

    // Ends an open frame at its first ETX and two bytes, as a bad checksum,
    // when it has them; returns whether it did.
    bool give_up(std::deque<CommandFrame>& frames) { return cut_at_first_etx(frames); }

private:
    bool cut_at_first_etx(std::deque<CommandFrame>& frames);

    void start_over();

    Bytes pending_;             // from STX on, while a frame is open
    uint32_t running_sum_ = 0;  // sum of pending_ minus its last two bytes
    // Where the first ETX after the STX stands in pending_, if one has come:
    // a frame that is given up ends there, and knowing it keeps each byte's
    // work constant however long a bad frame grows.
    size_t first_etx_ = NO_ETX;
    size_t dropped_ = 0;
    static constexpr size_t NO_ETX = static_cast<size_t>(-1);
};

}  // namespace device

#endif
