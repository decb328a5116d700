// Where an output command reads the texts of the dialog's fields.
#pragma once

#include "framework/CString.h"
#include "framework/Types.h"

class FieldSource {
public:
    // Copies the text of control nID into lpStr, cut to nMaxCount - 1 units
    // and always terminated. Returns the number of units copied.
    virtual int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const = 0;

    // Copies the whole text of control nID into rString. Throws the
    // framework's CMemoryException when the string cannot be allocated.
    virtual int GetDlgItemText(int nID, CString& rString) const = 0;

protected:
    ~FieldSource() = default;
};
