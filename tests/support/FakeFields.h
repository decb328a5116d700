// A field source of the tests' own: texts by control id, and every read
// logged in CallLog ("read 1000 limit 10", "read 1002 whole").
#pragma once

#include "FieldSource.h"

#include <map>
#include <string>

class FakeFields final : public FieldSource {
public:
    FakeFields(std::u16string slot, std::u16string totalChannel, std::u16string doValue);

    void Set(int id, std::u16string text) { m_texts[id] = std::move(text); }

    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const override;
    int GetDlgItemText(int nID, CString& rString) const override;

private:
    std::u16string TextOf(int id) const;

    std::map<int, std::u16string> m_texts;
};
