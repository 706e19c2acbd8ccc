// The port presence probe, register by register, and the port stop's
// treatment of the modem control register.
#include <gtest/gtest.h>

#include "case_name.h"
#include "exchange_rig.h"
#include "hw/control_bytes.h"
#include "link/probe.h"
#include "link/serial_port.h"
#include "platform/pc.h"

using namespace rig;
using harness::call_on_port;
using harness::status_bytes;

namespace {

struct Access {
    bool write;
    unsigned offset;
    int value;
    bool operator==(const Access& o) const
    {
        return write == o.write && offset == o.offset && value == o.value;
    }
};

std::ostream& operator<<(std::ostream& os, const Access& a)
{
    return os << (a.write ? "out " : "in ") << a.offset << " " << std::hex << a.value << std::dec;
}

// Line status reads as data ready or not: the probe looks at no other bit.
std::vector<Access> accesses_of(const std::vector<Event>& events, uint16_t base)
{
    std::vector<Access> out;
    for (const Event& e : events) {
        const unsigned offset = static_cast<unsigned>(e.address - base);
        const bool write = e.kind == EventKind::PortWrite;
        const int value = static_cast<int>(!write && offset == UART_LSR ? e.value & UART_LSR_DR : e.value);
        out.push_back({write, offset, value});
    }
    return out;
}

// The receiver emptied in loop-back, with DLAB off: each waiting byte read
// once the line status shows it, and a last look that finds none (none after
// a whole FIFO's depth of reads).
std::vector<Access> emptying(uint8_t lcr, const Bytes& waiting)
{
    std::vector<Access> out;
    if (lcr & UART_LCR_DLAB)
        out.push_back({true, UART_LCR, lcr & ~UART_LCR_DLAB});
    for (uint8_t byte : waiting) {
        out.push_back({false, UART_LSR, UART_LSR_DR});
        out.push_back({false, UART_RX, byte});
    }
    if (waiting.size() < static_cast<size_t>(UART_RX_FIFO_DEPTH))
        out.push_back({false, UART_LSR, 0});
    if (lcr & UART_LCR_DLAB)
        out.push_back({true, UART_LCR, lcr});
    return out;
}

// The probe's accesses for a UART found with these registers, with `waiting`
// in its receiver, whose receive buffer gives `test_read` back in loop-back.
std::vector<Access> probe_sequence(uint8_t lcr, uint8_t dll, uint8_t dlm, uint8_t mcr, uint8_t test_read,
                                   const Bytes& waiting = {})
{
    std::vector<Access> out = {{false, UART_LCR, lcr},
                               {true, UART_LCR, lcr | UART_LCR_DLAB},
                               {false, UART_DLL, dll},
                               {false, UART_DLM, dlm},
                               {true, UART_DLL, 6},
                               {true, UART_DLM, 0},
                               {true, UART_LCR, lcr},
                               {false, UART_MCR, mcr},
                               {true, UART_MCR, mcr | UART_MCR_LOOP}};
    for (const Access& a : emptying(lcr, waiting))
        out.push_back(a);
    for (const Access& a : std::vector<Access>{{true, UART_TX, 0},
                                               {false, UART_RX, test_read},
                                               // the restore
                                               {false, UART_LCR, lcr},
                                               {true, UART_LCR, lcr | UART_LCR_DLAB},
                                               {true, UART_DLL, dll},
                                               {true, UART_DLM, dlm},
                                               {true, UART_LCR, lcr},
                                               {true, UART_MCR, mcr}})
        out.push_back(a);
    return out;
}

// Bytes another program left behind: 0x41, 0x42, ... as they arrived.
Bytes stale_bytes(int count)
{
    Bytes out;
    for (int k = 0; k < count; ++k)
        out.push_back(static_cast<uint8_t>(0x41 + k));
    return out;
}

// Puts them on the wire 2 ms apart (a character at 9600 baud takes 1.04 ms)
// and lets them all arrive before the program starts.
void leave_in_receiver(Rig& r, const Bytes& stale)
{
    for (size_t k = 0; k < stale.size(); ++k)
        r.device.send_at(ms(2) * k, uart::RxChar{stale[k], 0});
    r.pc.time().advance(ms(2) * stale.size() + ms(10));
}

struct Registers {
    uint8_t lcr, dll, dlm, mcr;
};

Registers registers_of(uart::Uart16550& u)
{
    Registers r{};
    r.lcr = u.read(UART_LCR);
    u.write(UART_LCR, r.lcr | UART_LCR_DLAB);
    r.dll = u.read(UART_DLL);
    r.dlm = u.read(UART_DLM);
    u.write(UART_LCR, r.lcr);
    r.mcr = u.read(UART_MCR);
    return r;
}

void set_registers(uart::Uart16550& u, Registers r)
{
    u.write(UART_LCR, UART_LCR_DLAB);
    u.write(UART_DLL, r.dll);
    u.write(UART_DLM, r.dlm);
    u.write(UART_LCR, r.lcr);
    u.write(UART_MCR, r.mcr);
}

struct ProbeCase {
    const char* what;
    Registers found;
    bool fifos_on;
    int stale;  // bytes waiting in the receiver
};

std::ostream& operator<<(std::ostream& os, const ProbeCase& c) { return os << c.what; }

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, TestsByLoopBackAndPutsEverythingBack)
{
    const ProbeCase& c = GetParam();
    Rig r;
    set_registers(r.uart.uart(), c.found);
    if (c.fifos_on)
        r.uart.uart().write(UART_FCR, UART_FCR_ENABLE);
    const Bytes stale = stale_bytes(c.stale);
    leave_in_receiver(r, stale);
    const Registers before = registers_of(r.uart.uart());

    int present = -1;
    call_on_port(r.pc, 1, [&] { present = biosfetchcom(); });
    EXPECT_EQ(present, 1);

    // A full FIFO keeps the first 16; the 17th is lost to the overrun.
    const size_t kept =
        std::min(stale.size(), c.fifos_on ? static_cast<size_t>(UART_RX_FIFO_DEPTH) : size_t{1});
    const Bytes waiting(stale.begin(), stale.begin() + static_cast<long>(kept));
    const auto accesses = accesses_of(r.pc.trace().program_port_accesses(), r.base);
    EXPECT_EQ(accesses, probe_sequence(before.lcr, before.dll, before.dlm, before.mcr, 0x00, waiting));
    // The test byte waits 1 ms, between its write and its read.
    const size_t delay = r.pc.trace().find(EventKind::Delay);
    ASSERT_NE(delay, sim::Trace::npos);
    EXPECT_EQ(r.events()[delay].value, 1);
    EXPECT_TRUE(r.is_write(r.events()[delay - 1], UART_TX));
    EXPECT_TRUE(r.is_read(r.events()[delay + 1], UART_RX));

    const Registers after = registers_of(r.uart.uart());
    EXPECT_EQ(after.lcr, before.lcr);
    EXPECT_EQ(after.dll, before.dll);
    EXPECT_EQ(after.dlm, before.dlm);
    EXPECT_EQ(after.mcr, before.mcr);
}

INSTANTIATE_TEST_SUITE_P(
    Uarts, Probe,
    ::testing::Values(
        ProbeCase{"set up by another program", {0x1B, 0x80, 0x01, 0x0B}, false, 0},
        ProbeCase{"found with DLAB on", {0x83, 0x30, 0x00, 0x00}, false, 0},
        ProbeCase{"FIFOs on and empty", {0x03, 0x0C, 0x00, 0x08}, true, 0},
        ProbeCase{"FIFOs off, a byte in the receive buffer", {0x03, 0x0C, 0x00, 0x08}, false, 1},
        ProbeCase{"1 stale byte in the receive FIFO", {0x03, 0x0C, 0x00, 0x08}, true, 1},
        ProbeCase{"16 stale bytes, a full FIFO", {0x03, 0x0C, 0x00, 0x08}, true, 16},
        ProbeCase{"17 stale bytes, a full FIFO and an overrun", {0x03, 0x0C, 0x00, 0x08}, true, 17},
        ProbeCase{"stale bytes, found with DLAB on", {0x83, 0x0C, 0x00, 0x08}, true, 3}),
    case_names::by_words);

// Stale bytes in the FIFO are no part of the exchange: the port is found,
// and none of them is taken for the device's acknowledge, though each is
// 0x14 (one left behind would be, and the device's own 0x14 would then fail
// the STX test).
TEST(ProbeInARun, StaleFifoBytesAreNotTheAcknowledge)
{
    for (int stale : {1, 16, 17}) {
        SCOPED_TRACE(stale);
        Rig r;
        set_registers(r.uart.uart(), {0x03, 0x0C, 0x00, 0x00});
        r.uart.uart().write(UART_FCR, UART_FCR_ENABLE);
        leave_in_receiver(r, Bytes(static_cast<size_t>(stale), ACKNOWLEDGE));
        r.device.answer(sim::Answer().reply(sim::reply_frame(harness::bytes_of("OK"))));
        const auto run = r.run();
        EXPECT_EQ(run.status_file, status_bytes("00", "OK"));
    }
}

// With nothing at the address every read gives 0xFF: the probe's reads and
// writes, its restore, "11", and no other access.
TEST(ProbeInARun, NoUartGives11AfterTheProbeAlone)
{
    sim::SimulatedPc pc;
    pc.directory().put("qv715.cmd", "abc\n\n");
    const auto run = harness::run_driver(pc, {"3"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.status_file, status_bytes("11", "Error port"));
    EXPECT_EQ(accesses_of(pc.trace().program_port_accesses(), 0x3E8),
              probe_sequence(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, Bytes(UART_RX_FIFO_DEPTH, 0xFF)));
    EXPECT_EQ(pc.trace().count(EventKind::Bios), 0u);
}

// A register file that keeps every bit written, to show what the port stop
// writes where a 16550 would hide bits 5 to 7.
class RegisterFile : public sim::PortDevice {
public:
    uint8_t regs[8] = {};
    uint8_t read(unsigned offset) override { return regs[offset & 7]; }
    void write(unsigned offset, uint8_t value) override { regs[offset & 7] = value; }
};

TEST(StopCom, LowersRtsThenDtrKeepingOut1Out2AndLoop)
{
    struct Case {
        uint8_t found, after_rts, after_dtr;
    };
    for (Case c : {Case{0xFF, 0x1D, 0x1C}, Case{0x1F, 0x1D, 0x1C}, Case{0x03, 0x01, 0x00},
                   Case{0x1C, 0x1C, 0x1C}, Case{0xE0, 0x00, 0x00}}) {
        sim::SimulatedPc pc;
        auto file = std::make_unique<RegisterFile>();
        RegisterFile& regs = *file;
        regs.regs[UART_MCR] = c.found;
        pc.bus().attach(2, std::move(file));
        call_on_port(pc, 2, [] { stop_com(); });
        // Each line: a read and a write back, even when it is already off.
        const std::vector<Access> expected{{false, UART_MCR, c.found},
                                           {true, UART_MCR, c.after_rts},
                                           {false, UART_MCR, c.after_rts},
                                           {true, UART_MCR, c.after_dtr}};
        EXPECT_EQ(accesses_of(pc.trace().program_port_accesses(), 0x2F8), expected)
            << std::hex << int(c.found);
    }
}

// On the 16550 itself: OUT1 and OUT2 set before the run are still set after it.
TEST(StopCom, RunKeepsOut1AndOut2OnTheUart)
{
    Rig r;
    r.uart.uart().write(UART_MCR, UART_MCR_OUT1 | UART_MCR_OUT2);
    r.device.answer(sim::Answer().reply(sim::reply_frame({})));
    const auto run = r.run();
    ASSERT_EQ(run.status_file, status_bytes("00", ""));
    EXPECT_EQ(r.uart.uart().read(UART_MCR), UART_MCR_OUT1 | UART_MCR_OUT2);
}

}  // namespace
