// The hosted bus's wait (platform/bus_wait/bus_port.h), under the names the
// Linux platform and its tests use.
#ifndef QV715_HOST_PORT_WAIT_H
#define QV715_HOST_PORT_WAIT_H

#include "platform/bus_wait/bus_port.h"

namespace host {

using buswait::BusPort;
using buswait::PollWatch;
using buswait::UNANNOUNCED_MODEM_POLL_NS;
using buswait::wake_by_ns;

}  // namespace host

#endif
