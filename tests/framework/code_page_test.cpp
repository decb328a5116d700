/*
 * Checks AnsiToUtf16 on Windows-1252 bytes, among them 0x81, which becomes U+0081.
 */
#include "core/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, MapsWindows1252ToUtf16)
{
    const char text[] = "7\x80\x81\x9f\xa0\xe9\xff";
    EXPECT_EQ(AnsiToUtf16(text, sizeof text - 1), u"7\u20ac\u0081\u0178\u00a0\u00e9\u00ff");
}

}  // namespace
