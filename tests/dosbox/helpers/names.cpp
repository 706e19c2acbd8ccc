// NAMES file name...: for each name one line in the file, the name as DOS
// makes it canonical (TRUENAME), a blank, and the same name made absolute by
// hand, as the driver does where the DOS has no TRUENAME.
#include "platform/dos/canonical_name.h"
#include "platform/pc.h"

static int length_of(const char* text)
{
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    const int handle = pc::file_create(argv[1]);
    if (handle < 0)
        return 2;
    for (int k = 2; k < argc; ++k) {
        char truename[dos::CANONICAL_CAPACITY];
        char by_hand[dos::CANONICAL_CAPACITY];
        dos::canonical_name(argv[k], truename);
        dos::name_made_absolute(argv[k], by_hand);
        pc::file_write(handle, reinterpret_cast<const uint8_t*>(truename), length_of(truename));
        pc::file_write(handle, reinterpret_cast<const uint8_t*>(" "), 1);
        pc::file_write(handle, reinterpret_cast<const uint8_t*>(by_hand), length_of(by_hand));
        pc::file_write(handle, reinterpret_cast<const uint8_t*>("\r\n"), 2);
    }
    pc::file_close(handle);
    return 0;
}
