// The program's part of a trace as short lines, so that a test can compare a
// stretch of it with the expected sequence written out, and a failure shows
// the difference line by line:
//
//   in LSR {DR THRE}    a register read and the bits of it the driver acts on
//   out MCR {DTR}       (braces: the bits of LSR, MSR and MCR shown by name)
//   in RBR 14           or the value in hex, for the other registers
//   clock  sti  delay 1  int14 00E3  remove qv715.sts  write  close  exit 0
//
// The BIOS's own port accesses are left out; the registers are named as
// they are with DLAB clear.
#ifndef QV715_TESTS_TRACE_LINES_H
#define QV715_TESTS_TRACE_LINES_H

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "hw/uart_regs.h"
#include "platform/sim/trace.h"

namespace rig {

struct NamedBit {
    uint8_t bit;
    const char* name;
};

inline std::string named_bits(uint8_t value, std::initializer_list<NamedBit> bits)
{
    std::string text = "{";
    for (const NamedBit& b : bits) {
        if ((value & b.bit) == 0)
            continue;
        if (text.size() > 1)
            text += ' ';
        text += b.name;
    }
    return text + "}";
}

inline std::string hex(int64_t value, int digits)
{
    char text[20];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

inline std::string register_access(const sim::Event& e, unsigned offset)
{
    const bool read = e.kind == sim::EventKind::PortRead;
    const uint8_t value = static_cast<uint8_t>(e.value);
    std::string text = std::string(sim::kind_name(e.kind)) + " ";
    switch (offset) {
    case UART_LSR:
        return text + "LSR " +
            named_bits(value,
                       {{UART_LSR_DR, "DR"},
                        {UART_LSR_OE, "OE"},
                        {UART_LSR_PE, "PE"},
                        {UART_LSR_FE, "FE"},
                        {UART_LSR_BI, "BI"},
                        {UART_LSR_THRE, "THRE"}});
    case UART_MSR:
        return text + "MSR " + named_bits(value, {{UART_MSR_CTS, "CTS"}});
    case UART_MCR:
        return text + "MCR " + named_bits(value, {{UART_MCR_DTR, "DTR"}, {UART_MCR_RTS, "RTS"}});
    }
    static const char* const READ_NAMES[8] = {"RBR", "IER", "IIR", "LCR", "MCR", "LSR", "MSR", "SCR"};
    static const char* const WRITE_NAMES[8] = {"THR", "IER", "FCR", "LCR", "MCR", "LSR", "MSR", "SCR"};
    return text + (read ? READ_NAMES : WRITE_NAMES)[offset & 7] + " " + hex(value, 2);
}

inline std::string trace_line(const sim::Event& e, uint16_t base)
{
    using sim::EventKind;
    const std::string name = sim::kind_name(e.kind);
    switch (e.kind) {
    case EventKind::PortRead:
    case EventKind::PortWrite: {
        std::string line = e.address >= base && e.address < base + 8
            ? register_access(e, static_cast<unsigned>(e.address - base))
            : name + " " + hex(e.address, 4) + " " + hex(e.value, 2);
        if (e.repeat > 1)
            line += " x" + std::to_string(e.repeat);
        return line;
    }
    case EventKind::Delay:
    case EventKind::Exit:
        return name + " " + std::to_string(e.value);
    case EventKind::Bios:
        return name + " " + hex(e.value, 4);
    case EventKind::FileRemove:
    case EventKind::FileCreate:
    case EventKind::FileOpen:
    case EventKind::Console:
        return name + " " + e.name;
    case EventKind::Cli:
    case EventKind::Sti:
    case EventKind::Clock:
    case EventKind::FileRead:
    case EventKind::FileWrite:
    case EventKind::FileClose:
        return name;
    }
    return "?";
}

// Events `from` up to `to` (exclusive), at most `limit` lines, each ended by
// a newline.
inline std::string trace_lines(const std::vector<sim::Event>& events, uint16_t base, size_t from,
                               size_t to = sim::Trace::npos, size_t limit = SIZE_MAX)
{
    std::string text;
    for (size_t k = from; k < events.size() && k < to && limit > 0; ++k) {
        if (events[k].from_bios)
            continue;
        text += trace_line(events[k], base) + "\n";
        --limit;
    }
    return text;
}

// An expected sequence in the same form.
inline std::string sequence(std::initializer_list<std::string> expected)
{
    std::string text;
    for (const std::string& line : expected)
        text += line + "\n";
    return text;
}

}  // namespace rig

#endif
