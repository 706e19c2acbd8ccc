// platform/pc.h on the simulated PC: every service goes to the installed PC.
#include "platform/pc.h"

#include "platform/sim/simulated_pc.h"

namespace pc {

// Looks the PC up on each call instead of keeping a reference, so a test may install another one
// between calls. With none installed, installed() throws std::logic_error.
uint8_t inportb(uint16_t port) { return sim::installed().inportb(port); }
void outportb(uint16_t port, uint8_t value) { sim::installed().outportb(port, value); }
void disable() { sim::installed().disable(); }
void enable() { sim::installed().enable(); }
int bioscom(int cmd, uint8_t abyte, int port_index)
{
    return sim::installed().bioscom(cmd, abyte, port_index);
}
int32_t clock() { return sim::installed().clock(); }
void delay(unsigned ms) { sim::installed().delay(ms); }

int file_remove(const char* name) { return sim::installed().file_remove(name); }
int file_create_new(const char* name) { return sim::installed().file_create_new(name); }
int file_create(const char* name) { return sim::installed().file_create(name); }
int file_open_read(const char* name) { return sim::installed().file_open_read(name); }
int file_read(int handle, uint8_t* buffer, int count)
{
    return sim::installed().file_read(handle, buffer, count);
}
int file_write(int handle, const uint8_t* bytes, int count)
{
    return sim::installed().file_write(handle, bytes, count);
}
void file_close(int handle) { sim::installed().file_close(handle); }

void console_hide_cursor() { sim::installed().console_call("hide_cursor"); }
void console_show_cursor() { sim::installed().console_call("show_cursor"); }
void console_clear() { sim::installed().console_call("clear"); }
// Packs both coordinates into the one number an event carries: column 12, row 5 becomes 1205. The
// two can be told apart as long as row stays between 0 and 99.
void console_goto(int column, int row) { sim::installed().console_call("goto", column * 100 + row); }
void console_write(const uint8_t* text, int count)
{
    // Copies exactly count bytes, so the text needs no terminator and may contain zero bytes.
    // count must not be negative, since the cast would turn it into a huge length.
    sim::installed().console_call(
        "write", count, std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(count)));
}
// Returns at once without waiting for a key; the call just leaves a console event.
void console_read_key() { sim::installed().console_call("read_key"); }

int environment_value(const char* name, char* value, int capacity)
{
    return sim::installed().environment_value(name, value, capacity);
}
uint32_t elapsed_tenths_ms() { return sim::installed().elapsed_tenths_ms(); }
// Null where no fault was set for the port. Otherwise the text belongs to the installed PC and
// must not be used after that port's text is set again or the PC is gone.
const char* line_fault(int port_index) { return sim::installed().line_fault(port_index); }
// The memory directory has no links and no folders: one name, one file.
bool same_file(const char* name, const char* other) { return std::string(name) == other; }
const char* line_lock_file(int port_index) { return sim::installed().line_lock_file(port_index); }

const char* line_end_note(int) { return nullptr; }

void process_exit(int status) { sim::installed().process_exit(status); }

}  // namespace pc
