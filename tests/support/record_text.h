// The text of a device-record field, read no further than the field: a text
// that fills the field has no NUL after it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

template <size_t N>
std::string recordText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
