#include "OutputCommand.h"

#include "NumberRules.h"
#include "OutputCommandTable.h"
#include "resource.h"

#include "framework/CException.h"
#include "framework/MessageBox.h"

#include <algorithm>

namespace {

// Reads the DO value field and parses it as hex. Only the low 8 bits of each
// UTF-16 unit reach the 8-bit parse, and only as many units as the buffer
// holds with its terminator.
std::uint32_t ReadDoValue(const FieldSource& fields)
{
    CString text;
    fields.GetDlgItemText(IDC_DO_VALUE, text);

    char hex[20] = {};
    const int count = std::min(text.GetLength(), static_cast<int>(sizeof hex) - 1);
    for (int i = 0; i < count; ++i)
        hex[i] = static_cast<char>(text[i] & 0xFF);
    return ParseHex(hex);
}

}  // namespace

void RunOutputCommand(OutputCommand command, const FieldSource& fields)
{
    const OutputCommandSettings& settings = SettingsOf(command);

    // The port is opened before any field is read.
    const QEL_HANDLE port = uart_Open("");

    TCHAR field[20];
    fields.GetDlgItemText(IDC_SLOT, field, 10);
    const std::int32_t slot = ParseDecimal(field);
    fields.GetDlgItemText(IDC_TOTAL_CHANNEL, field, 20);
    const std::int32_t totalChannel = ParseDecimal(field);

    std::uint32_t value = 0;
    if (settings.writesFieldValue) {
        try {
            value = ReadDoValue(fields);
        } catch (CException*) {
            // Out of memory: no write, but the port does not stay open.
            uart_Close(port);
            throw;
        }
    }

    const std::int32_t written = settings.write(port, slot, totalChannel, value);
    uart_Close(port);

    if (written == 0)
        MessageBox(nullptr, settings.failureText, _T("Kovra_do"), MB_OK);
}
