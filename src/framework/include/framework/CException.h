// Exceptions of the framework layer. They are thrown as pointers and must be
// released with Delete(), as the framework's dispatch does when it catches
// one that left a message handler.
#pragma once

#include "framework/Types.h"

class CException {
public:
    virtual ~CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Frees the exception unless it is a preallocated one.
    void Delete() noexcept;

protected:
    explicit CException(BOOL bAutoDelete) noexcept : m_bAutoDelete(bAutoDelete) {}

private:
    BOOL m_bAutoDelete;
};

// Memory ran out. A single preallocated instance is thrown, so that
// reporting the condition never needs memory itself.
class CMemoryException final : public CException {
public:
    CMemoryException() noexcept : CException(FALSE) {}
};

// Throws the preallocated CMemoryException.
[[noreturn]] void AfxThrowMemoryException();
