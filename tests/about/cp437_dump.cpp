// Writes every byte value through the console, 0 to 255 and then 0 to 43
// again, so that one piece is longer than the console translates at a time.
#include "platform/pc.h"

int main()
{
    const int COUNT = 300;
    uint8_t bytes[COUNT];
    for (int k = 0; k < COUNT; ++k)
        bytes[k] = static_cast<uint8_t>(k % 256);
    pc::console_write(bytes, COUNT);
    return 0;
}
