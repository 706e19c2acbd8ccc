// The services of the PC that the driver and the serial link use.
//
// One interface, four implementations chosen at link time:
//   src/platform/dos      the real PC under DOS (IN/OUT, CLI/STI, INT 14h, PIT)
//   src/platform/linux    a Linux process, with a 16550 model in front of real lines
//   src/platform/windows  a Windows process, the same model in front of its lines
//   src/platform/sim      the simulated PC of the unit tests (virtual time, traced)
// The Linux and Windows ones share their bus and lines (src/platform/hosted).
//
// Everything here is freestanding C++: fixed-width integers and plain
// functions, no heap, no exceptions, no C library.  The names live in the
// namespace pc so that a hosted build can use its C library beside them.
#ifndef QV715_PLATFORM_PC_H
#define QV715_PLATFORM_PC_H

#include <stddef.h>
#include <stdint.h>

namespace pc {

// --- Serial hardware and firmware -----------------------------------------

// One 8-bit IN from an I/O port, with the addressed register's side effects.
uint8_t inportb(uint16_t port);
// One 8-bit OUT to an I/O port; reaches the addressed register and no other.
void outportb(uint16_t port, uint8_t value);

// The processor's maskable interrupts: CLI and STI.
void disable();
void enable();

// BIOS INT 14h: AH = cmd, AL = abyte, DX = port index (0 for COM1).
// Function 0 initialises the port from the parameter byte; the line and
// modem status it returns in AH and AL come back as AH << 8 | AL.
int bioscom(int cmd, uint8_t abyte, int port_index);

// Timer ticks since the program started, at the PC's rate of 1193182 / 65536
// (about 18.2) a second.  Advances while interrupts are disabled.
int32_t clock();

// Busy wait of ms milliseconds; needs no interrupts.
void delay(unsigned ms);

// --- Files of the current directory, raw bytes ----------------------------
// The driver does its own text-mode translation; these move bytes unchanged.
// A handle is 0 or more; -1 is the failure of every call that returns one.

// What file_create_new returns when something of that name is there already.
const int FILE_EXISTS = -2;

// The longest name, its terminating zero included, that the file calls
// take: DOS's 79 characters, Windows' MAX_PATH (CreateFileA), Linux's
// PATH_MAX.
#if !__STDC_HOSTED__
const int PATH_CAPACITY = 80;
#elif defined(_WIN32)
const int PATH_CAPACITY = 260;
#else
const int PATH_CAPACITY = 4096;
#endif

int file_remove(const char* name);      // 0 done, -1 failed or absent
int file_create_new(const char* name);  // only where no file of the name exists, for writing
int file_create(const char* name);      // a regular file created or emptied, for writing; no link followed
int file_open_read(const char* name);   // a regular file only
int file_read(int handle, uint8_t* buffer, int count);        // bytes read, 0 at end, -1 error
int file_write(int handle, const uint8_t* bytes, int count);  // bytes written, -1 error
void file_close(int handle);

// --- Text console (the about screen) --------------------------------------
// Columns and rows are 1-based on the 80 x 25 text screen.  Text is in code
// page 437; a platform whose terminal speaks another character set
// translates it.

void console_hide_cursor();
void console_show_cursor();  // the normal underline cursor
void console_clear();        // blank screen, cursor at 1,1
void console_goto(int column, int row);
void console_write(const uint8_t* text, int count);  // to standard output
void console_read_key();                             // waits for one key, no echo

// --- The exchange log's needs -------------------------------------------
// Read by the exchange log only, and only once a run has asked for it; no
// call here touches a port other than the timer's or waits.

// The value of the environment variable `name`, zero-terminated, into
// `value` of `capacity` bytes: its length, or -1 when it is not set (or
// does not fit).
int environment_value(const char* name, char* value, int capacity);

// The time since the program started, in tenths of a millisecond.
uint32_t elapsed_tenths_ms();

// Why the line behind COM(port_index + 1) failed or ended, as text for
// people, or null when the platform has nothing to say.  Asked when the
// UART is found, a line that has not failed may say once how the run came
// by it (the hosted run's wait for another run's lock).
const char* line_fault(int port_index);

// Whether the names `name` and `other` lead to one file, as the system
// resolves them: Linux by device and inode (links followed, so a link or a
// second name counts), Windows by volume and file index, DOS by the name
// it makes canonical (upper case, absolute).  A name with no file behind it
// yet is the same as another that would make it in the same place.
bool same_file(const char* name, const char* other);

// The lock file that the platform holds for the line behind
// COM(port_index + 1), or null when that line has none.
const char* line_lock_file(int port_index);

// What the platform has to say, as the run ends, about the line behind
// COM(port_index + 1) (the hosted run's lock file removed or replaced while
// it held it), or null.
const char* line_end_note(int port_index);

// --- Process ----------------------------------------------------------------

[[noreturn]] void process_exit(int status);

}  // namespace pc

#endif
