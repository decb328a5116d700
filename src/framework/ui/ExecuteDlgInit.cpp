// Applying a dialog's initialisation data to its controls.
#include "framework/CDialog.h"

#include "Controls.h"
#include "DialogWindow.h"
#include "core/CodePage.h"
#include "core/DlgInit.h"

#include "framework/Resources.h"

#include <cstring>

namespace {

constexpr unsigned LB_ADDSTRING = 0x0180;
constexpr unsigned CB_ADDSTRING = 0x0403;

}  // namespace

// A dialog without initialisation data counts as success; a handle that is null or not a
// DialogWindow counts as failure.
BOOL CDialog::ExecuteDlgInit(UINT nIDResource)
{
    const ResourceEntry* resource = FindResource(RT_DLGINIT, static_cast<int>(nIDResource));
    if (resource == nullptr)
        return TRUE;
    auto* window = qobject_cast<DialogWindow*>(m_hWnd);
    if (window == nullptr)
        return FALSE;
    // Records with any other message are skipped as successes. The two accepted ones are treated
    // alike, since AddListString works from the control and not from the message.
    const auto addListEntry = [window](const DlgInitRecord& record) {
        if (record.message != CB_ADDSTRING && record.message != LB_ADDSTRING)
            return true;
        // The entry is 8-bit text that must end inside its record.
        const void* end = std::memchr(record.data, 0, record.length);
        // Without a zero within record.length the record is refused, so the text is never read
        // past its end. The zero itself is not converted: a record of 'A', 'B', 0 gives two
        // characters.
        if (end == nullptr)
            return false;
        const auto* text = reinterpret_cast<const char*>(record.data);
        const std::u16string entry = AnsiToUtf16(text, static_cast<std::size_t>(static_cast<const char*>(end) - text));
        return AddListString(window->control(record.controlId), QString::fromStdU16String(entry));
    };
    return ForEachDlgInitRecord(static_cast<const unsigned char*>(resource->data), resource->size, addListEntry)
               ? TRUE
               : FALSE;
}
