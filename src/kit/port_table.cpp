/*
 * Formats one list of serial ports in two ways. The table is built as rows of cells first, because
 * a column's width is known only when all rows exist, and facts too long for a column follow as
 * indented lines under their port. The JSON form writes the fields directly, with each string
 * escaped rather than altered. Both keep "unknown" apart from "no", so a reader can tell a refused
 * port from one that could not be judged.
 */
#include "kit/port_table.h"

#include <algorithm>
#include <cstdio>

namespace kit {

namespace {

using hosted::SerialPortEntry;
using hosted::Tristate;

std::string access_text(const SerialPortEntry& p)
{
    if (p.may_open == Tristate::yes)
        return "yes";
    if (p.may_open == Tristate::unknown)
        return "?";
    // The group is named only beside a "no", where joining it may be the remedy; an empty
    // open_group leaves the plain word.
    return p.open_group.empty() ? "no" : "no (group " + p.open_group + ")";
}

std::string held_text(const SerialPortEntry& p)
{
    if (p.held_by_run == Tristate::yes)
        return "yes";
    return p.held_by_run == Tristate::no ? "no" : "?";
}

std::string joined(const std::vector<std::string>& items)
{
    std::string s;
    for (const std::string& item : items)
        s += (s.empty() ? "" : ",") + item;
    return s;
}

// What a device names itself (its USB strings) goes to a terminal: a control
// character in it must not reach the terminal as one.
std::string printable(const std::string& s)
{
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The test is made on the unsigned value: where char is signed, a UTF-8 byte such as 0xC3
        // is negative and would pass for a control character. One byte is replaced by one byte, so
        // the length stays the same.
        out += u < 0x20 || u == 0x7F ? '?' : c;
    }
    return out;
}

// A dash keeps an empty cell visible, so that the columns after it are not misread.
std::string or_dash(const std::string& s) { return s.empty() ? "-" : printable(s); }

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        // A quote or backslash would end or bend the JSON string, so each gets a backslash in
        // front: a"b becomes a\"b.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_tristate(Tristate t)
{
    // Unknown becomes null, so a script that only tests for true treats it like false, while one
    // that cares can tell them apart.
    return t == Tristate::yes ? "true" : t == Tristate::no ? "false" : "null";
}

}  // namespace

std::string port_table(const hosted::SerialPortList& list)
{
    // The heading, COLUMNS and the cells of each port's row below must agree in number and order:
    // the loops index every row up to COLUMNS without looking at its size.
    const char* const HEAD[] = {"PORT", "KIND", "DRIVER", "USB ID", "SERIAL", "MAY OPEN", "RUN HOLDS IT", "QV715_COMn"};
    const int COLUMNS = 8;
    std::vector<std::vector<std::string>> rows;
    rows.push_back(std::vector<std::string>(HEAD, HEAD + COLUMNS));
    for (const SerialPortEntry& p : list.ports)
        rows.push_back({printable(p.path), p.kind, or_dash(p.driver), or_dash(p.usb_id), or_dash(p.serial_number),
                        access_text(p), held_text(p), or_dash(joined(p.com_variables))});
    // The heading is a row like the others, so a column is never narrower than its title.
    size_t width[COLUMNS] = {};
    for (const auto& row : rows)
        for (int c = 0; c < COLUMNS; ++c)
            width[c] = std::max(width[c], row[static_cast<size_t>(c)].size());
    std::string out;
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string line;
        for (int c = 0; c < COLUMNS; ++c) {
            const std::string& cell = rows[k][static_cast<size_t>(c)];
            // Each cell but the last is filled up to its column's width plus two blanks: "PORT" in
            // a column 12 wide is followed by 10.
            line += cell;
            if (c + 1 < COLUMNS)
                line += std::string(width[c] - cell.size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
        if (k == 0)
            continue;
        // Row 0 is the heading, so row k shows port k - 1; the rows must stay in the order of
        // list.ports for the extra lines to land under the right port.
        const SerialPortEntry& p = list.ports[k - 1];
        // What does not fit a column: the stable name, the product, the
        // console, who holds it.
        if (!p.stable_path.empty())
            out += "    " + printable(p.stable_path) + (p.stable_from_udev ? "" : "  (udev's name for it; no link made)") + "\n";
        // A friendly name stands in for maker and product; these are shown only without one, with
        // a blank between them when both are there.
        if (!p.friendly_name.empty())
            out += "    " + printable(p.friendly_name) + "\n";
        else if (!p.manufacturer.empty() || !p.product.empty())
            out += "    " + printable(p.manufacturer) + (p.manufacturer.empty() || p.product.empty() ? "" : " ") +
                printable(p.product) + "\n";
        if (p.console)
            out += "    the system's console: a run here would disturb it\n";
        // A note may come without a sure holder, so only a definite "yes" words it as held by a
        // run.
        if (!p.held_note.empty())
            out += "    " + std::string(p.held_by_run == Tristate::yes ? "held by a run: " : "run: ") +
                printable(p.held_note) + "\n";
    }
    if (list.ports.empty())
        out += "(no serial ports found)\n";
    for (const std::string& note : list.notes)
        out += "note: " + printable(note) + "\n";
    return out;
}

std::string port_json(const hosted::SerialPortList& list)
{
    std::string out = "{\"ports\": [";
    for (size_t k = 0; k < list.ports.size(); ++k) {
        const SerialPortEntry& p = list.ports[k];
        std::string variables = "[";
        for (size_t v = 0; v < p.com_variables.size(); ++v)
            variables += (v ? ", " : "") + json_string(p.com_variables[v]);
        variables += "]";
        // The separator goes before each entry but the first, which leaves no trailing comma for a
        // JSON parser to refuse.
        out += std::string(k ? ",\n" : "\n") + "  {\"name\": " + json_string(p.name) +
            ", \"path\": " + json_string(p.path) + ", \"stable_path\": " + json_string(p.stable_path) +
            ", \"stable_path_from_udev\": " + (p.stable_from_udev ? "true" : "false") +
            ", \"kind\": " + json_string(p.kind) + ", \"has_uart\": " + (p.has_uart ? "true" : "false") +
            ", \"driver\": " + json_string(p.driver) + ", \"usb_id\": " + json_string(p.usb_id) +
            ", \"manufacturer\": " + json_string(p.manufacturer) + ", \"product\": " + json_string(p.product) +
            ", \"serial_number\": " + json_string(p.serial_number) +
            ", \"friendly_name\": " + json_string(p.friendly_name) +
            ", \"may_open\": " + json_tristate(p.may_open) + ", \"open_group\": " + json_string(p.open_group) +
            ", \"held_by_run\": " + json_tristate(p.held_by_run) + ", \"held_note\": " + json_string(p.held_note) +
            ", \"console\": " + (p.console ? "true" : "false") + ", \"com_variables\": " + variables + "}";
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
    out += list.ports.empty() ? "]" : "\n]";
    out += ", \"notes\": [";
    for (size_t k = 0; k < list.notes.size(); ++k)
        out += (k ? ", " : "") + json_string(list.notes[k]);
    return out + "]}\n";
}

}  // namespace kit
