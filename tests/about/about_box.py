"""What the about screen must show, written out from its description: the
box at columns 10 to 72, rows 9 to 12, and the prompt at column 25, row 23."""

import re

BOX_COLUMN = 10
TOP_ROW, TITLE_ROW, MAKER_ROW, BOTTOM_ROW = 9, 10, 11, 12
PROMPT_COLUMN, PROMPT_ROW = 25, 23
INSIDE = 61

TOP_EDGE = "\u250c" + "\u2500" * INSIDE + "\u2510"
BOTTOM_EDGE = "\u2514" + "\u2550" * INSIDE + "\u2518"
SIDE = "\u2502"
PROMPT = "................ Press any key"

# The same five texts as the DOS console gets them, in code page 437.
TOP_EDGE_CP437 = b"\xda" + b"\xc4" * INSIDE + b"\xbf"
BOTTOM_EDGE_CP437 = b"\xc0" + b"\xcd" * INSIDE + b"\xd9"
SIDE_CP437 = b"\xb3"

TITLE_BLANK_RUNS = [3, 1, 2, 1, 1, 3, 3, 1, 1, 3]


def check_title(inside):
    """The 61 characters between the sides of the title line."""
    assert len(inside) == INSIDE, repr(inside)
    runs = [len(run) for run in re.findall(" +", inside)]
    assert runs == TITLE_BLANK_RUNS, "blank runs %s in %r" % (runs, inside)
    assert inside.startswith(" " * 3) and inside.endswith(" " * 3), repr(inside)
    assert "QV715" in inside and re.search(r"\d+\.\d+", inside), \
        "no product name and version in %r" % inside


def check_maker(inside):
    """The 61 characters between the sides of the maker line."""
    assert len(inside) == INSIDE, repr(inside)
    assert re.fullmatch(r"[ -~]+", inside) and inside.strip(), repr(inside)


def split_texts(output, top, side, bottom, prompt):
    """Checks that output is the five texts one after another, with nothing
    between or after them, and gives back the title's and the maker's insides."""
    framed = len(side) * 2 + INSIDE
    assert output.startswith(top), "top edge: %r" % output[:len(top)]
    rest = output[len(top):]
    title, maker, rest = rest[:framed], rest[framed:2 * framed], rest[2 * framed:]
    for line in (title, maker):
        assert line.startswith(side) and line.endswith(side), repr(line)
    assert rest == bottom + prompt, "after the maker line: %r" % rest
    return title[len(side):-len(side)], maker[len(side):-len(side)]


def check_utf8_texts(data):
    """Standard output of the hosted program: the five texts in UTF-8."""
    text = data.decode("utf-8")
    title, maker = split_texts(text, TOP_EDGE, SIDE, BOTTOM_EDGE, PROMPT)
    check_title(title)
    check_maker(maker)


def check_cp437_texts(data):
    """Standard output of the DOS program: the five texts in code page 437."""
    title, maker = split_texts(data, TOP_EDGE_CP437, SIDE_CP437,
                               BOTTOM_EDGE_CP437, PROMPT.encode("ascii"))
    check_title(title.decode("ascii"))
    check_maker(maker.decode("ascii"))


def check_screen(rows):
    """rows: the 25 screen rows, 80 columns each, of a terminal showing the box."""
    def at(row, column, width):
        return rows[row - 1][column - 1:column - 1 + width]

    width = INSIDE + 2
    assert at(TOP_ROW, BOX_COLUMN, width) == TOP_EDGE, at(TOP_ROW, BOX_COLUMN, width)
    assert at(BOTTOM_ROW, BOX_COLUMN, width) == BOTTOM_EDGE, at(BOTTOM_ROW, BOX_COLUMN, width)
    for row, check in ((TITLE_ROW, check_title), (MAKER_ROW, check_maker)):
        line = at(row, BOX_COLUMN, width)
        assert line[0] == SIDE and line[-1] == SIDE, repr(line)
        check(line[1:-1])
    assert at(PROMPT_ROW, PROMPT_COLUMN, len(PROMPT)) == PROMPT, rows[PROMPT_ROW - 1]
    # Nothing anywhere else on the screen.
    for number, row in enumerate(rows, start=1):
        if number in (TOP_ROW, TITLE_ROW, MAKER_ROW, BOTTOM_ROW):
            outside = row[:BOX_COLUMN - 1] + row[BOX_COLUMN - 1 + width:]
        elif number == PROMPT_ROW:
            outside = row[:PROMPT_COLUMN - 1] + row[PROMPT_COLUMN - 1 + len(PROMPT):]
        else:
            outside = row
        assert outside.strip() == "", "row %d: %r" % (number, row)
