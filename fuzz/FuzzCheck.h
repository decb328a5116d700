// What the fuzz targets share: printing an input readably and stopping hard
// on a broken property, so that libFuzzer saves the input as a crash.
#pragma once

#include <cstddef>
#include <cstdio>

// Prints bytes as a C string literal on stderr.
inline void PrintBytes(const char* label, const unsigned char* data, std::size_t size)
{
    std::fprintf(stderr, "%s (%zu bytes): \"", label, size);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (c == '"' || c == '\\')
            std::fprintf(stderr, "\\%c", c);
        else if (c >= 0x20 && c <= 0x7e)
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02x", c);
    }
    std::fputs("\"\n", stderr);
}

// A trap rather than abort(): it cannot be caught or handled away, and
// libFuzzer reports it as a deadly signal with the input saved.
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}
