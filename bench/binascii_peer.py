#!/usr/bin/env python3
"""A peer decoder for the benchmark built on Python's binascii, whose
a2b_uu and a2b_base64 are C loops: the whole input is read at once and
split into lines, and only the framing is done in Python.

    binascii_peer.py uu|xx|mail|b64m INPUT OUTPUT

uu and xx take one begin ... end section (xx through a translation to the
UU alphabet, which binascii lacks); mail takes a single-part mail whose body
is base64; b64m a begin-base64 ... ==== section.
"""
import binascii
import sys

XX = b"+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
UU = bytes(range(0x20, 0x60))
XX_TO_UU = bytes.maketrans(XX, UU)


def section(data, start, stop):
    """The lines between the first line starting with START and the next
    line equal to STOP."""
    begin = data.index(start) if data.startswith(start) else data.index(b"\n" + start) + 1
    body_start = data.index(b"\n", begin) + 1
    end = data.index(b"\n" + stop + b"\n", body_start - 1)
    return data[body_start:end + 1]


def uu_lines(body, out):
    a2b = binascii.a2b_uu
    for line in body.split(b"\n"):
        if line:
            out.append(a2b(line))


def main():
    kind, inp, outp = sys.argv[1:4]
    with open(inp, "rb") as f:
        data = f.read()
    parts = []
    if kind == "uu":
        uu_lines(section(data, b"begin ", b"end"), parts)
    elif kind == "xx":
        # A length character of XX counts like UU's; the translated line
        # is a UU line of the same bytes.
        uu_lines(section(data, b"begin ", b"end").translate(XX_TO_UU), parts)
    elif kind == "mail":
        head_end = data.index(b"\n\n") + 2
        parts.append(binascii.a2b_base64(data[head_end:]))
    elif kind == "b64m":
        parts.append(binascii.a2b_base64(section(data, b"begin-base64 ", b"====")))
    else:
        sys.exit("unknown kind " + kind)
    with open(outp, "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()
