// The simulated PC's I/O bus: what answers at each of the four COM base
// addresses.  A slot holds a UART (or any register file a test puts there)
// or nothing; an address where nothing answers reads 0xFF and ignores
// writes, as an empty ISA address does.
#ifndef QV715_SIM_PORT_BUS_H
#define QV715_SIM_PORT_BUS_H

#include <array>
#include <cstdint>
#include <memory>

#include "hw/com_ports.h"

namespace sim {

// Eight consecutive registers behind one base address.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read(unsigned offset) = 0;
    virtual void write(unsigned offset, uint8_t value) = 0;

    // The first time after now_ns at which a read could return something
    // else than it would now, for a PC that moves time on past a wait in
    // which nothing happens.  A device that cannot tell answers now_ns:
    // "at any time", and time is never moved past it.
    virtual uint64_t next_change_ns(uint64_t now_ns) { return now_ns; }
    // The program has ended: finish what is under way (a transmitter hands
    // the line what it holds).
    virtual void finish() {}
};

constexpr uint8_t FLOATING_BUS = 0xFF;

class PortBus {
public:
    // Puts `device` behind COMn (n = 1 to 4), replacing what was there.
    void attach(int com_number, std::unique_ptr<PortDevice> device);
    PortDevice* device(int com_number) const;

    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);

    // The earliest next change of the devices on the bus.
    uint64_t next_change_ns(uint64_t now_ns) const;
    void finish();

private:
    PortDevice* decode(uint16_t address, unsigned& offset) const;
    std::array<std::unique_ptr<PortDevice>, pc::COM_PORT_COUNT> slots_;
};

}  // namespace sim

#endif
