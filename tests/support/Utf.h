// UTF-8 and UTF-16 conversions for readable test expectations.
#pragma once

#include <string>

std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);
