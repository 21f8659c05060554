#!/usr/bin/env python3
"""Writes a C file of short functions that differ only in their numbers
(handle_event_000 ... handle_event_119, each returning value times its own
factor) to the path given: blocks that look alike everywhere but the digits."""
import sys

with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write("/* Event handlers, one per event number. */\n#include <stdio.h>\n\n")
    for n in range(120):
        out.write(f"/* handler {n:03d} */\n")
        out.write(f"static int handle_event_{n:03d}(int value)\n{{\n")
        out.write("    if (value < 0) {\n        return -1;\n    }\n")
        out.write(f"    return value * {(n * 7) % 31 + 2};\n}}\n\n")
