/*
 * Splits a byte stream into command frames, keeping a running sum so that a possible end is
 * checked without adding the frame up again. Bytes gather in pending_ from STX on; a matching sum
 * closes the frame, and an overlong one is cut or dropped.
 */
#include "command_frame.h"

namespace device {

uint16_t frame_sum(const Bytes& bytes, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

void FrameRecognizer::feed(uint8_t byte, std::deque<CommandFrame>& frames)
{
    dropped_ = 0;
    if (pending_.empty()) {
        if (byte == STX)
            pending_.push_back(byte);
        return;
    }
    pending_.push_back(byte);
    size_t n = pending_.size();
    if (byte == ETX && first_etx_ == NO_ETX)
        first_etx_ = n - 1;
    // The shortest frame is 02 03 00 05: at n = 4 the sum takes in 02, the byte at n - 3 is ETX,
    // and 2 + 3 equals the sent 0005.
    if (n >= 4 && n <= LONGEST_COMMAND_FRAME) {
        // The byte three from the end is now certain to be outside the
        // checksum candidate, so it joins the sum.
        running_sum_ += pending_[n - 4];
        if (pending_[n - 3] == ETX) {
            uint16_t sum = static_cast<uint16_t>(running_sum_ + ETX);
            uint16_t sent = static_cast<uint16_t>(pending_[n - 2] << 8 | pending_[n - 1]);
            if (sum == sent) {
                frames.push_back(CommandFrame{pending_, true, sum});
                start_over();
                return;
            }
        }
    }
    if (n > LONGEST_COMMAND_FRAME && !cut_at_first_etx(frames) && first_etx_ == NO_ETX &&
        n > LONGEST_OPEN_FRAME) {
        dropped_ = n;
        start_over();
    }
}

bool FrameRecognizer::cut_at_first_etx(std::deque<CommandFrame>& frames)
{
    // No ETX with two bytes after it yet: keep collecting.
    if (first_etx_ == NO_ETX || first_etx_ + 2 >= pending_.size())
        return false;
    const size_t end = first_etx_ + 3;
    Bytes frame(pending_.begin(), pending_.begin() + end);
    Bytes rest(pending_.begin() + end, pending_.end());
    frames.push_back(CommandFrame{frame, false, frame_sum(frame, end - 2)});
    start_over();
    // The bytes after the cut may hold further frames, so they are fed again, after start_over()
    // has emptied pending_. The recursion ends because a cut removes at least three bytes.
    for (uint8_t b : rest)
        feed(b, frames);
    return true;
}

void FrameRecognizer::start_over()
{
    pending_.clear();
    running_sum_ = 0;
    first_etx_ = NO_ETX;
}

}  // namespace device
