"""Target: the hosted driver qv715dos over its RFC 2217 line, straight to
the device serving RFC 2217.  The device sees the data bytes, and every
DTR/RTS change as the SET-CONTROL that carried it; CTS reaches the driver
as NOTIFY-MODEMSTATE, a break as NOTIFY-LINESTATE ahead of its NUL.  The
run is the TCP target's, with the device speaking RFC 2217."""
import target_tcp

MODEM_LINES = True


def run(case, build_dir):
    return target_tcp.run(case, build_dir, protocol="rfc2217")
