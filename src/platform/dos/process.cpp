/*
 * Brings the BIOS time of day up to date first, since the DOS exit call never returns.
 */
#include "platform/dos/dos_call.h"
#include "platform/dos/tick_clock.h"
#include "platform/pc.h"

namespace pc {

void process_exit(int status)
{
    dos::restore_time_of_day();
    dos::DosRegisters r{dos::function(dos::DOS_EXIT, static_cast<uint8_t>(status)), 0, 0, 0};
    dos::dos_call(&r);
    __builtin_unreachable();
}

}  // namespace pc
