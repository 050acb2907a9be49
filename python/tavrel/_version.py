"""The package's version: the one place it is set (pyproject.toml reads it from here).

It follows the library's version (TAVREL_VERSION_MAJOR, _MINOR and _PATCH in
include/tavrel_i2c.h), which the tests compare it with.
"""

__version__ = "0.1.0"
