/*
 * Serves dialog texts from a map by control id. Both read forms log the request first and then
 * fetch through TextOf, so even a read that yields nothing appears in CallLog.
 */
#include "FakeFields.h"

#include "CallLog.h"
#include "resource.h"

#include <algorithm>

FakeFields::FakeFields(std::u16string slot, std::u16string totalChannel, std::u16string doValue)
{
    m_texts[IDC_SLOT] = std::move(slot);
    m_texts[IDC_TOTAL_CHANNEL] = std::move(totalChannel);
    m_texts[IDC_DO_VALUE] = std::move(doValue);
}

std::u16string FakeFields::TextOf(int id) const
{
    const auto found = m_texts.find(id);
    // An unknown id reads as empty text and adds no map entry.
    return found == m_texts.end() ? std::u16string() : found->second;
}

int FakeFields::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const
{
    CallLog::Add("read " + std::to_string(nID) + " limit " + std::to_string(nMaxCount));
    if (nMaxCount <= 0)
        return 0;
    const std::u16string text = TextOf(nID);
    // One place is kept for the terminator: "12345" with a limit of 4 copies "123" and returns 3.
    const int count = std::min(static_cast<int>(text.size()), nMaxCount - 1);
    std::copy_n(text.begin(), count, lpStr);
    lpStr[count] = 0;
    return count;
}

int FakeFields::GetDlgItemText(int nID, CString& rString) const
{
    CallLog::Add("read " + std::to_string(nID) + " whole");
    const std::u16string text = TextOf(nID);
    rString.SetString(text.data(), static_cast<int>(text.size()));
    return rString.GetLength();
}
