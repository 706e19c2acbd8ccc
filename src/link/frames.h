// The bytes of one exchange: the command frame the driver sends, the
// acknowledge byte and the reply frame the device sends back.
//
//   command frame: STX, command text, ETX, checksum high byte, checksum low byte
//   reply frame:   STX, reply header (6 bytes) and reply data, ETX, 2 trailer bytes
//
// The reply body (header and data) ends at the first ETX after the STX,
// wherever it stands; the trailer is stored and never compared.
#ifndef QV715_LINK_FRAMES_H
#define QV715_LINK_FRAMES_H

#include <stdint.h>

#include "hw/control_bytes.h"  // STX, ETX, ACKNOWLEDGE

const int REPLY_BUFFER_SIZE = 1024;
const int REPLY_HEADER_LENGTH = 6;
const int REPLY_TRAILER_LENGTH = 2;
// STX, header, ETX and trailer: a reply frame of this length or less has no data.
const int REPLY_FRAME_OVERHEAD = 1 + REPLY_HEADER_LENGTH + 1 + REPLY_TRAILER_LENGTH;
// The last index of resposta_sts at which the ETX still leaves room for the
// trailer and the terminating zero.
const int REPLY_LAST_ETX_INDEX = REPLY_BUFFER_SIZE - 1 - REPLY_TRAILER_LENGTH - 1;

// The command frame checksum: chk_s[1] high byte, chk_s[0] low byte.
extern uint8_t chk_s[3];
// The reply frame as received, STX first, then a zero byte.
extern uint8_t resposta_sts[REPLY_BUFFER_SIZE];

// The 16-bit sum of the command frame from STX through ETX, over the
// command text in comand_cmd.
void calc_checksum();

// The reply data of a reply frame of `length` bytes (STX through the second
// trailer byte) into `data`, zero-terminated; `data` holds REPLY_BUFFER_SIZE.
void extract_reply_data(const uint8_t* frame, int length, uint8_t* data);

#endif
