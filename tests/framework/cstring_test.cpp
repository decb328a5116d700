/*
 * Exercises CString's storage: how much it allocates, that copies do not share text, and that a
 * failed allocation leaves the string as it was. FailingAllocator both reports the size of the
 * last request and makes coming requests fail, so its state is shared by the tests and reset after
 * each.
 */
#include "framework/CString.h"

#include "FailingAllocator.h"
#include "Utf.h"

#include "framework/CException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string TextOf(const CString& s)
{
    // The stored length is passed so that a zero inside the text would not cut the comparison
    // short.
    return std::u16string(static_cast<LPCTSTR>(s), static_cast<std::size_t>(s.GetLength()));
}

class CStringTest : public testing::Test {
protected:
    void TearDown() override { FailingAllocator::Reset(); }
};

TEST_F(CStringTest, AllocatesExactlyForTheTextAndTerminator)
{
    CString s;
    s.SetString(u"hello", 5);
    EXPECT_EQ(FailingAllocator::LastRequestedSize(), 6 * sizeof(TCHAR));
    EXPECT_EQ(TextOf(s), u"hello");
    EXPECT_EQ(static_cast<LPCTSTR>(s)[5], 0);

    s.SetString(u"a longer text", 8);
    EXPECT_EQ(FailingAllocator::LastRequestedSize(), 9 * sizeof(TCHAR));
    EXPECT_EQ(TextOf(s), u"a longer");
}

TEST_F(CStringTest, EmptyNeedsNoMemory)
{
    // With so many failures armed, a single allocation by the three strings below would throw.
    FailingAllocator::FailNext(1000);
    CString empty;
    CString alsoEmpty(u"");
    CString copy(empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(static_cast<LPCTSTR>(alsoEmpty)[0], 0);
}

TEST_F(CStringTest, CopiesAreIndependent)
{
    CString a(u"one");
    CString b(a);
    a = u"two";
    EXPECT_EQ(TextOf(a), u"two");
    EXPECT_EQ(TextOf(b), u"one");
    b = b;
    EXPECT_EQ(TextOf(b), u"one");
    EXPECT_TRUE(CString(u"x") == CString(u"x"));
    EXPECT_FALSE(CString(u"x") == CString(u"xy"));
}

TEST_F(CStringTest, SetStringFromItsOwnText)
{
    CString s(u"abcdef");
    // The source pointer is the string's own buffer, so the three characters must be read before
    // that buffer is released or overwritten.
    s.SetString(s, 3);
    EXPECT_EQ(TextOf(s), u"abc");
}

// Out of memory throws the preallocated exception and leaves the old text.
TEST_F(CStringTest, OutOfMemoryThrowsAndKeepsTheText)
{
    CString s(u"kept");
    FailingAllocator::FailNext(1);
    CException* caught = nullptr;
    try {
        s.SetString(u"new text", 8);
    } catch (CException* e) {
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_NE(dynamic_cast<CMemoryException*>(caught), nullptr);
    caught->Delete();  // the preallocated instance survives Delete
    EXPECT_EQ(TextOf(s), u"kept");

    FailingAllocator::FailNext(1);
    try {
        s.SetString(u"again", 5);
        FAIL() << "no exception";
    } catch (CException* e) {
        EXPECT_EQ(e, caught);
        e->Delete();
    }
}

}  // namespace
