"""The bytes of the line protocol and of the status file, as the tests build
and read them.  The one place the Python tests take them from."""

STX, ETX, ACK = 0x02, 0x03, 0x14


def command_frame(text: bytes) -> bytes:
    """STX, the text, ETX and the 16-bit sum of all three, high byte first."""
    total = (STX + sum(text) + ETX) & 0xFFFF
    return bytes([STX]) + text + bytes([ETX, total >> 8, total & 0xFF])


def frame_trace_line(frame: bytes, ok: bool = True, expected: str = None) -> str:
    """The device's trace line for a command frame it took in."""
    line = "frame " + frame.hex(" ").upper()
    return line + (" checksum ok" if ok else " checksum bad, expected " + expected)


def status_bytes(code: str, text: bytes = b" ") -> bytes:
    """The status file: the code and the text, each with CR LF."""
    return code.encode() + b"\r\n" + text + b"\r\n"


FAILED = status_bytes("03")
NO_UART = status_bytes("11", b"Error port")
BAD_ARGUMENTS = status_bytes("01")
