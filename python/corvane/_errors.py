"""The exception of a network file that cannot be used."""


class NetworkError(Exception):
    """A network file could not be read; str() is the reader's report.

    file is the path as given; line is the line number of the fault, or
    None for a fault of the whole file; token is the token at fault as the
    report shows it, or None.
    """

    def __init__(self, report, file, line=None, token=None):
        super().__init__(report)
        self.report = report
        self.file = file
        self.line = line
        self.token = token
