// The loop-back plug mode (--loopback): in place of the device, the plug a
// technician puts on the cable's end to check it.  Every data byte comes
// back as it was sent; RTS drives CTS, DTR drives DSR and DCD.  Each pair
// can be cut (--loopback-cut tx-rx, rts-cts, dtr-dsr, dtr-dcd), as a cable
// that lacks that wire would.  No frame is answered: a plug has no device.
#ifndef QV715_DEVICE_LOOPBACK_PLUG_H
#define QV715_DEVICE_LOOPBACK_PLUG_H

#include <cstdint>
#include <string>

namespace device {

// The pairs a cut can break, as bits of DeviceOptions::loopback_cuts.
const uint8_t CUT_TX_RX = 0x01;
const uint8_t CUT_RTS_CTS = 0x02;
const uint8_t CUT_DTR_DSR = 0x04;
const uint8_t CUT_DTR_DCD = 0x08;

// Adds the pair `name` ("rts-cts") to `cuts`; false for no such pair.
bool parse_loopback_cut(const std::string& name, uint8_t& cuts);

// The plug's outputs for the client's RTS and DTR.
struct PlugLines {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
};
PlugLines plug_lines(uint8_t cuts, bool rts, bool dtr);

// "lines CTS=1 DSR=0 DCD=1", as the trace names what the plug sends.
std::string plug_lines_text(const PlugLines& lines);

}  // namespace device

#endif
