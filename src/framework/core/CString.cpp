/*
 * Keeps each non-empty text in its own exactly sized heap array, while empty strings point at one
 * shared terminator. Constructors start from that empty state; copies and assignments go through
 * SetString, which replaces the buffer, and Empty releases it.
 */
#include "framework/CString.h"

#include "framework/CException.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Every empty string shares this terminator, so an empty string never
// allocates and never fails.
TCHAR emptyText[1] = {0};

int LengthOf(LPCTSTR text) noexcept
{
    if (text == nullptr)
        return 0;
    const TCHAR* end = text;
    while (*end != 0)
        ++end;
    return static_cast<int>(end - text);
}

}  // namespace

CString::CString() noexcept : m_data(emptyText), m_length(0) {}

CString::CString(LPCTSTR text) : CString()
{
    SetString(text, LengthOf(text));
}

CString::CString(const CString& other) : CString()
{
    SetString(other.m_data, other.m_length);
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        SetString(other.m_data, other.m_length);
    return *this;
}

CString& CString::operator=(LPCTSTR text)
{
    SetString(text, LengthOf(text));
    return *this;
}

CString::~CString()
{
    Empty();
}

void CString::SetString(const TCHAR* text, int length)
{
    if (length <= 0 || text == nullptr) {
        Empty();
        return;
    }
    if (length == std::numeric_limits<int>::max())
        AfxThrowMemoryException();
    // Allocate first: on failure the string keeps its old text.
    TCHAR* data = new (std::nothrow) TCHAR[static_cast<std::size_t>(length) + 1];
    if (data == nullptr)
        AfxThrowMemoryException();
    // Copying comes before Empty() because text may point into this string's own buffer, which
    // Empty() frees.
    std::copy_n(text, length, data);
    data[length] = 0;
    Empty();
    m_data = data;
    m_length = length;
}

void CString::Empty() noexcept
{
    // The shared terminator is static and must not reach delete[].
    if (m_data != emptyText)
        delete[] m_data;
    m_data = emptyText;
    m_length = 0;
}

bool operator==(const CString& a, const CString& b) noexcept
{
    // Lengths are compared first, so std::equal never reads past the shorter text.
    return a.m_length == b.m_length && std::equal(a.m_data, a.m_data + a.m_length, b.m_data);
}
