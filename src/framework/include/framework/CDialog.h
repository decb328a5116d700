// A dialog created from a template resource and run modally.
#pragma once

#include "framework/CWnd.h"

// What DoDataExchange transfers: to the controls or back from them.
struct CDataExchange {
    BOOL m_bSaveAndValidate;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs OnInitDialog, centres and
    // shows it, and runs a modal loop until EndDialog. Returns the value
    // given to EndDialog, or -1 when the window could not be created.
    virtual INT_PTR DoModal();

    // Ends the modal loop with nResult; the window is hidden at once.
    void EndDialog(int nResult);

    // Moves data between member variables and controls (none by default).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Applies the dialog initialisation data resource nIDResource (type
    // RT_DLGINIT) to the controls. Returns FALSE when a record is malformed
    // or a list entry cannot be added; TRUE when there is no such resource.
    BOOL ExecuteDlgInit(UINT nIDResource);

    // Runs once when the window and its controls exist: applies the
    // initialisation data and UpdateData(FALSE); ends the dialog with -1
    // when that fails. Returning TRUE puts the focus on the first tab stop.
    virtual BOOL OnInitDialog();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    DECLARE_MESSAGE_MAP()

private:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = 0;
    bool m_ended = false;
};
