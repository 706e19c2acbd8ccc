"""Target: qv715dos.exe under wine over its RFC 2217 line to qv715-device.exe
under wine serving RFC 2217: the wine-device-tcp run with the RFC 2217
protocol, its trace compared with the Linux simulator's (rfc2217 target)."""
import target_wine_device_tcp

MODEM_LINES = True
unavailable = target_wine_device_tcp.unavailable


def run(case, build_dir):
    return target_wine_device_tcp.run(case, build_dir, protocol="rfc2217")
