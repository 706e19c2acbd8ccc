"""The command file qv715.cmd as the driver reads it.

The driver joins the first two lines, and a third if there is one, without
their line ends into the command text.  A CR, LF, Ctrl-Z or NUL inside a line
would change that text (a CR is dropped, an LF starts another line, a Ctrl-Z
ends the file, a NUL makes the file unusable), so such a line is refused
here rather than sent as something else.
"""

COMMAND_FILE = "qv715.cmd"

_FORBIDDEN = {0x0D: "CR", 0x0A: "LF", 0x1A: "Ctrl-Z", 0x00: "NUL"}


def line_bytes(line, number):
    """One line as the bytes the driver sends: bytes as they are, a str one
    byte a character (Latin-1)."""
    if isinstance(line, str):
        try:
            data = line.encode("latin-1")
        except UnicodeEncodeError:
            raise ValueError(f"line {number} holds a character beyond one byte: "
                             "give the line as bytes in the encoding the device expects") from None
    elif isinstance(line, (bytes, bytearray, memoryview)):
        data = bytes(line)
    else:
        raise ValueError(f"line {number} is a {type(line).__name__}: give str or bytes")
    for byte, name in _FORBIDDEN.items():
        if byte in data:
            raise ValueError(f"line {number} holds a {name} byte, which would change the "
                             "command text: split the command over the lines instead")
    return data


def command_file_bytes(lines):
    """The command file for two or three lines, each ended by LF."""
    if isinstance(lines, (str, bytes, bytearray, memoryview)):
        raise ValueError("give the lines as a list of two or three strings, "
                         "e.g. ['MEAS', ''] (the second line may be empty)")
    try:
        lines = list(lines)
    except TypeError:
        raise ValueError("give the lines as a list of two or three strings") from None
    if not 2 <= len(lines) <= 3:
        raise ValueError(f"{len(lines)} lines given: the command file takes two or three "
                         "(the second may be empty, e.g. ['MEAS', ''])")
    data = [line_bytes(line, k + 1) for k, line in enumerate(lines)]
    return b"".join(line + b"\n" for line in data)

