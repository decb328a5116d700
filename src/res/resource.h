// Resource ids of the program: dialog template, icon and the dialog's controls.
#pragma once

#define IDD_MAIN_DIALOG 102
#define IDI_APP_ICON 128

#define IDC_SLOT 1000
#define IDC_TOTAL_CHANNEL 1001
#define IDC_DO_VALUE 1002
#define IDC_INFO 1003
#define IDC_WRITE_DO 1004
#define IDC_CLEAR 1005
#define IDC_WRITE_DO_MF 1006
#define IDC_CLEAR_MF 1007
