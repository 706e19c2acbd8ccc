// The control bytes of the device's frames on the line, as the device
// defines them: the driver's link, the device simulator and the scripted
// device of the simulated PC all take them from here.
#ifndef QV715_HW_CONTROL_BYTES_H
#define QV715_HW_CONTROL_BYTES_H

#include <stdint.h>

const uint8_t STX = 0x02;          // opens a command frame and a reply frame
const uint8_t ETX = 0x03;          // closes the text or the reply body
const uint8_t ACKNOWLEDGE = 0x14;  // DC4, not ASCII ACK (0x06)

#endif
