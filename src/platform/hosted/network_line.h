// The tcp: and rfc2217: targets of a COM port, opened the same way on every
// hosted OS: the OS shell connects (and holds the target's lock file), this
// starts the line over the connection.
#ifndef QV715_HOSTED_NETWORK_LINE_H
#define QV715_HOSTED_NETWORK_LINE_H

#include <memory>
#include <string>

#include "platform/hosted/os_channel.h"
#include "platform/hosted/queued_line.h"
#include "platform/line_target/line_target.h"

namespace hosted {

// The OS's connection to host:port within timeout_ms, as a non-blocking
// channel with no batching of small writes; nullptr when it cannot be made.
using ConnectChannel = std::unique_ptr<OsChannel> (*)(const std::string& host, const std::string& port,
                                                      int timeout_ms);

// The line of a tcp: or rfc2217: target; nullptr when the peer cannot be
// reached (or the server does not agree to the Com Port option) in time,
// and then `why`, when given, says so for the exchange log.
std::unique_ptr<QueuedLine> open_network_line(const lines::LineTarget& target, ConnectChannel connect,
                                              std::string* why = nullptr);

}  // namespace hosted

#endif
