"""The version of corvane: the project's (CMakeLists.txt), as corvane-cli --version prints it."""

__version__ = "1.1.0"
