/*
 * Deletes only auto-delete exceptions, so the static one thrown for exhausted memory survives
 * Delete().
 */
#include "framework/CException.h"

void CException::Delete() noexcept
{
    if (m_bAutoDelete)
        delete this;
}

[[noreturn]] void AfxThrowMemoryException()
{
    static CMemoryException outOfMemory;
    throw static_cast<CException*>(&outOfMemory);
}
