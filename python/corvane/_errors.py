"""The exception of a network file that cannot be used."""


class NetworkError(Exception):
    """A network file could not be read; str() is the reader's report.

    Attributes:
        report: the "Network Error!" report, as str() gives it.
        file: the file name as given (a name that is not UTF-8 as
            os.fsdecode holds it, the same text as Network.source).
        line: the line number of the fault, or None for a fault of the whole file.
        token: the token at fault as the report shows it, or None.

    Example:
        >>> try:
        ...     corvane.Network.from_file("missing.txt")
        ... except corvane.NetworkError as error:
        ...     print(error.file, error.line)
        missing.txt None
    """

    def __init__(self, report, file, line=None, token=None):
        super().__init__(report)
        self.report = report
        self.file = file
        self.line = line
        self.token = token
