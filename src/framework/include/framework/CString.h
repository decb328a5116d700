// A growable UTF-16 string. Its storage is allocated exactly for the text
// and its terminator; when that memory cannot be had, the operation throws
// the framework's CMemoryException (see AfxThrowMemoryException).
#pragma once

#include "framework/Types.h"

class CString {
public:
    CString() noexcept;
    CString(LPCTSTR text);  // NOLINT(google-explicit-constructor): as the platform's
    CString(const CString& other);
    CString& operator=(const CString& other);
    CString& operator=(LPCTSTR text);
    ~CString();

    // Replaces the text with the first length units of text.
    void SetString(const TCHAR* text, int length);
    void Empty() noexcept;

    int GetLength() const noexcept { return m_length; }
    BOOL IsEmpty() const noexcept { return m_length == 0; }
    TCHAR GetAt(int index) const noexcept { return m_data[index]; }
    TCHAR operator[](int index) const noexcept { return m_data[index]; }
    operator LPCTSTR() const noexcept { return m_data; }  // NOLINT(google-explicit-constructor)

    friend bool operator==(const CString& a, const CString& b) noexcept;

private:
    TCHAR* m_data;
    int m_length;
};
