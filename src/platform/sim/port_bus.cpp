/*
 * Routes port accesses to the device whose register range covers the address. Reads and writes
 * share one decoder, which turns an address into a slot and a register offset; time queries and
 * the end of a run go round the occupied slots instead.
 */
#include "platform/sim/port_bus.h"

namespace sim {

void PortBus::attach(int com_number, std::unique_ptr<PortDevice> device)
{
    // COM1 lives in slot 0. A number outside the slots, 0 included, makes at() throw
    // std::out_of_range; a device already there is destroyed.
    slots_.at(static_cast<size_t>(com_number - 1)) = std::move(device);
}

PortDevice* PortBus::device(int com_number) const
{
    return slots_.at(static_cast<size_t>(com_number - 1)).get();
}

PortDevice* PortBus::decode(uint16_t address, unsigned& offset) const
{
    for (size_t n = 0; n < slots_.size(); ++n) {
        const uint16_t base = pc::COM_PORT_BASE[n];
        if (address >= base && address < base + pc::UART_REGISTER_COUNT) {
            offset = address - base;
            return slots_[n].get();
        }
    }
    return nullptr;
}

uint8_t PortBus::read(uint16_t address)
{
    unsigned offset = 0;
    PortDevice* d = decode(address, offset);
    return d ? d->read(offset) : FLOATING_BUS;
}

void PortBus::write(uint16_t address, uint8_t value)
{
    unsigned offset = 0;
    if (PortDevice* d = decode(address, offset))
        d->write(offset, value);
}

uint64_t PortBus::next_change_ns(uint64_t now_ns) const
{
    uint64_t next = UINT64_MAX;
    for (const auto& d : slots_) {
        if (d) {
            const uint64_t t = d->next_change_ns(now_ns);
            if (t < next)
                next = t;
        }
    }
    return next;
}

void PortBus::finish()
{
    for (const auto& d : slots_)
        if (d)
            d->finish();
}

}  // namespace sim
