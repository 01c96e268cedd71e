"""The exception of a network file that cannot be used."""

import re

# A reader's report line: "FILE: WHAT." or "FILE line L: WHAT.", where WHAT
# names the token in double quotes ("x" is not a node id), possibly cut short
# and followed by its length, or as a number (node 17 is outside 0..9, the
# node count -3 is negative).
_LINE = re.compile(r" line (\d+): ")
_QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
_NUMBER = re.compile(r"(?:^node|count) (-?\d+) is ")


class NetworkError(Exception):
    """A network file could not be read; str() is the reader's report.

    file is the path as given; line is the line number of the fault, or
    None for a fault of the whole file; token is the token at fault as the
    report shows it, or None.
    """

    def __init__(self, report, file):
        super().__init__(report)
        self.report = report
        self.file = file
        self.line = None
        self.token = None
        fault = report.splitlines()[-1] if report else ""
        if fault.startswith(file + ":") or fault.startswith(file + " line "):
            fault = fault[len(file):]
        # Tokens hold no blank, so the last " line L: " is the report's own
        # even when the file name, shown escaped, holds one.
        at = None
        for at in _LINE.finditer(fault):
            pass
        if at:
            self.line = int(at.group(1))
            fault = fault[at.end():]
        elif ": " in fault:
            fault = fault[fault.index(": ") + 2:]
        token = _QUOTED.search(fault) or _NUMBER.search(fault)
        if token:
            self.token = token.group(1)
