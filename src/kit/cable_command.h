// `qv715 cable`: the cable check (cable_check.h) on a line named as
// QV715_COMn names one, or on a COM port as mapped, through the hosted bus,
// which takes the line's lock as a run does; and the words for people.
#ifndef QV715_KIT_CABLE_COMMAND_H
#define QV715_KIT_CABLE_COMMAND_H

#include <string>
#include <vector>

#include "kit/cable_check.h"
#include "platform/hosted/line_modem_lines.h"

namespace kit {

// The arguments after "cable"; the exit status of the whole program: 0
// when data and every pair came through, 1 when something did not, 11 when
// the line could not be had, 2 for a wrong command line.
int cable_command(const std::vector<std::string>& arguments);

// The report, one line each: data, the three pairs, what a device drives.
std::vector<std::string> cable_report(const CableResult& r, hosted::ModemLines modem_lines);

// Whether the report is one of a plug that carries every wire.
bool cable_is_whole(const CableResult& r, hosted::ModemLines modem_lines);

}  // namespace kit

#endif
