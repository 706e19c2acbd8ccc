"""Target: qv715dos.exe under wine over its RFC 2217 line (winsock),
straight to the device serving RFC 2217, as the rfc2217 target runs the
Linux driver.  The run is the wine-tcp target's, with the device speaking
RFC 2217."""
import target_wine_tcp

MODEM_LINES = True
unavailable = target_wine_tcp.unavailable


def run(case, build_dir):
    return target_wine_tcp.run(case, build_dir, protocol="rfc2217")
