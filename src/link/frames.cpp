#include "link/frames.h"

#include "link/driver_services.h"

uint8_t chk_s[3];
uint8_t resposta_sts[REPLY_BUFFER_SIZE];

void calc_checksum()
{
    // STX + ETX, then every text byte: the sum of the frame from STX to ETX.
    int32_t chk = STX + ETX;
    for (const uint8_t* p = comand_cmd; *p != 0; ++p)
        chk += *p;
    // The quotient cut to 8 bits drops what lies above bit 15, so the two
    // bytes are those of the sum modulo 65536.
    chk_s[1] = static_cast<uint8_t>(chk / 256);
    chk_s[0] = static_cast<uint8_t>(chk % 256);
}

void extract_reply_data(const uint8_t* frame, int length, uint8_t* data)
{
    const int first = 1 + REPLY_HEADER_LENGTH;
    const int count = length > REPLY_FRAME_OVERHEAD ? length - REPLY_FRAME_OVERHEAD : 0;
    int j;
    for (j = 0; j < count; j++)
        data[j] = frame[j + first];
    data[j] = 0;
}
