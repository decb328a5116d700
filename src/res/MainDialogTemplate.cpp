/*
 * Describes the main dialog as constant data: style words, the list of controls and the template
 * that joins them. The style words are put together from named flags and compared with fixed
 * numbers while compiling.
 */
#include "ProgramResources.h"
#include "resource.h"

#include <iterator>

namespace {

// Static, button and push-button styles that are zero need no constant:
// plain child windows are left-aligned text and push buttons.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | WS_GROUP;
// CBS_DROPDOWN has an edit field, so a slot can be typed as well as picked; the command parses
// whatever text it finds there.
constexpr DWORD kSlotList = kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kField = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// Without ES_READONLY the user can edit this box too.
constexpr DWORD kInfoBox = kChild | ES_MULTILINE | ES_AUTOHSCROLL | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP;
constexpr DWORD kButton = kChild | WS_TABSTOP;
constexpr DWORD kDialog = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kDialogEx = WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW;

// A flag with a wrong value stops the build here. For the label, 0x40000000 (child), 0x10000000
// (visible) and 0x00020000 (group) make 0x50020000.
static_assert(kLabel == 0x50020000);
static_assert(kSlotList == 0x50210102);
static_assert(kField == 0x50810080);
static_assert(kInfoBox == 0x50B10084);
static_assert(kButton == 0x50010000);
static_assert(kDialog == 0x90C800C0);
static_assert(kDialogEx == 0x80040000);

// The labels share this value, so an id cannot tell them apart.
constexpr int kNoId = -1;

// Template order is tab order.
constexpr DialogItem mainDialogItems[] = {
    {ControlClass::Static, kNoId, u"slot", {52, 39, 34, 15}, kLabel, 0},
    {ControlClass::Static, kNoId, u"Total Channel", {23, 63, 62, 15}, kLabel, 0},
    {ControlClass::Static, kNoId, u"DO Value(HEX)", {19, 88, 62, 15}, kLabel, 0},
    {ControlClass::ComboBox, IDC_SLOT, u"", {87, 35, 58, 53}, kSlotList, 0},
    {ControlClass::Edit, IDC_TOTAL_CHANNEL, u"", {86, 60, 60, 15}, kField, 0},
    {ControlClass::Edit, IDC_DO_VALUE, u"", {85, 82, 60, 15}, kField, 0},
    {ControlClass::Edit, IDC_INFO, u"", {17, 188, 195, 72}, kInfoBox, 0},
    {ControlClass::Button, IDC_WRITE_DO, u"Write DO", {29, 123, 50, 14}, kButton, 0},
    {ControlClass::Button, IDC_CLEAR, u"Clear", {109, 121, 50, 14}, kButton, 0},
    {ControlClass::Button, IDC_WRITE_DO_MF, u"Write DO_MF", {41, 156, 50, 14}, kButton, 0},
    {ControlClass::Button, IDC_CLEAR_MF, u"Clear_MF", {133, 155, 50, 14}, kButton, 0},
};

}  // namespace

// constinit makes the build fail if the template would need code at start-up. The item count comes
// from the array, so a new control needs no second edit.
constinit const DialogTemplate mainDialogTemplate = {
    u"kovra_do", {0, 0, 229, 280}, u"MS Sans Serif", 8, kDialog, kDialogEx,
    mainDialogItems, std::size(mainDialogItems),
};
