// Code page 437, the PC's character set, as Unicode for a terminal or a
// console.  The lower half is ASCII; the upper half holds the accented
// letters, the box drawing characters and the Greek and mathematical signs.
#ifndef QV715_HOSTED_CP437_H
#define QV715_HOSTED_CP437_H

#include <cstdint>

namespace hosted {

// Every character of the code page is below U+10000: three UTF-8 bytes at most.
const int CP437_UTF8_MAX = 3;

// The Unicode character of one code page 437 byte (for a console that takes
// UTF-16, one code unit).
uint16_t cp437_to_unicode(uint8_t byte);

// Writes the UTF-8 form of one code page 437 byte; returns its length.
int cp437_to_utf8(uint8_t byte, uint8_t out[CP437_UTF8_MAX]);

}  // namespace hosted

#endif
