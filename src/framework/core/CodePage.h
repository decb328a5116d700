// The system's 8-bit code page (Windows-1252) to UTF-16.
#pragma once

#include <cstddef>
#include <string>

std::u16string AnsiToUtf16(const char* text, std::size_t length);
