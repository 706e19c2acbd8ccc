#include "driver/status_file.h"

#include "platform/pc.h"

#include <stdint.h>

const char STATUS_FILE_NAME[] = "qv715.sts";
int arquivo_escrita = -1;

static const uint8_t CR = 0x0D;
static const uint8_t LF = 0x0A;

// The file is written through a small buffer, in text mode by the driver's
// own rule, so that every platform writes the same bytes.
static uint8_t out_buffer[64];
static int out_count;

static void flush_out()
{
    if (out_count > 0)
        pc::file_write(arquivo_escrita, out_buffer, out_count);
    out_count = 0;
}

static void put_byte(uint8_t byte)
{
    if (out_count == static_cast<int>(sizeof out_buffer))
        flush_out();
    out_buffer[out_count++] = byte;
}

static void put_text_byte(uint8_t byte)
{
    if (byte == LF)
        put_byte(CR);
    put_byte(byte);
}

static void put_line(const char* text)
{
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
        put_text_byte(*p);
    put_text_byte(LF);
}

// Another run in the same directory may create the file between this run's
// remove and its create.  The create is exclusive, so that no two runs ever
// write into one file; finding a file again, the run removes it once more,
// a few times at most.
static const int CREATE_ATTEMPTS = 4;

static int create_status_file()
{
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        pc::file_remove(STATUS_FILE_NAME);  // absent is no error
        const int handle = pc::file_create_new(STATUS_FILE_NAME);
        if (handle != pc::FILE_EXISTS)
            return handle;
    }
    // The file stays however often it is removed: the directory does not
    // let it go.  Rewritten in place, if it can be, it still holds exactly
    // this run's status.
    return pc::file_create(STATUS_FILE_NAME);
}

void escreve_sts(const char* comando1, const char* comando2)
{
    arquivo_escrita = create_status_file();
    if (arquivo_escrita < 0)
        return;  // nowhere to report; the caller goes on as after a write
    out_count = 0;
    put_line(comando1);
    put_line(comando2);
    flush_out();
    pc::file_close(arquivo_escrita);
    arquivo_escrita = -1;
}
