/*
 * Converts between line states or data bytes and their wire form. A sender packs its lines into
 * one control byte and puts the escape before it, while data goes out as it is unless it equals
 * the escape. The receiver feeds bytes in order to one Decoder per stream, as the flag it keeps
 * between calls decides how the next byte reads.
 */
#include "platform/nullmodem/nullmodem.h"

namespace nullmodem {

namespace {

// `control` must not be 0xFF, which would read back as data; control_byte() gives at most 0x07.
Piece control_pair(uint8_t control) { return Piece{{ESCAPE, control}, 2}; }

}  // namespace

uint8_t control_byte(const DriverLines& lines)
{
    return static_cast<uint8_t>((lines.rts ? CONTROL_RTS : 0) | (lines.dtr ? CONTROL_DTR : 0) |
                                (lines.brk ? CONTROL_BREAK : 0));
}

uint8_t control_byte(const DeviceLines& lines)
{
    return static_cast<uint8_t>((lines.cts ? CONTROL_CTS : 0) | (lines.dsr ? CONTROL_DSR : 0) |
                                (lines.brk ? CONTROL_BREAK : 0));
}

DriverLines driver_lines(uint8_t control)
{
    DriverLines lines;
    lines.rts = (control & CONTROL_RTS) != 0;
    lines.dtr = (control & CONTROL_DTR) != 0;
    lines.brk = (control & CONTROL_BREAK) != 0;
    return lines;
}

DeviceLines device_lines(uint8_t control)
{
    DeviceLines lines;
    lines.cts = (control & CONTROL_CTS) != 0;
    lines.dsr = (control & CONTROL_DSR) != 0;
    lines.brk = (control & CONTROL_BREAK) != 0;
    return lines;
}

Piece data_piece(uint8_t byte)
{
    if (byte == ESCAPE)
        return Piece{{ESCAPE, ESCAPE}, 2};
    return Piece{{byte, 0}, 1};
}

Piece control_piece(const DriverLines& lines) { return control_pair(control_byte(lines)); }

Piece control_piece(const DeviceLines& lines) { return control_pair(control_byte(lines)); }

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
    // FF 03 41 gives nothing, then control 0x03, then data 0x41; FF FF gives one data byte 0xFF.
    event = Event{byte != ESCAPE, byte};
    return true;
}

}  // namespace nullmodem
