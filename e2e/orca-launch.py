#!/usr/bin/env python3
"""Starts Orca with its debug log written line by line, so that a test reads each spoken line
as soon as Orca logs it. Usage: orca-launch.py ORCA-ARGUMENTS..."""
import builtins
import runpy
import sys

_open = builtins.open


def line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if "w" in mode and "b" not in mode and buffering == -1:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = line_buffered
sys.argv = ["/usr/bin/orca"] + sys.argv[1:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
