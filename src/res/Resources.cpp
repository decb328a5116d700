/*
 * Ties each resource's type and id to the address and size of its data.
 */
#include "ProgramResources.h"
#include "resource.h"

// The zero row must stay last: it ends the table.
constinit const ResourceEntry afxResources[] = {
    {RT_DIALOG, IDD_MAIN_DIALOG, &mainDialogTemplate, sizeof mainDialogTemplate},
    {RT_DLGINIT, IDD_MAIN_DIALOG, mainDialogInit, sizeof mainDialogInit},
    {RT_GROUP_ICON, IDI_APP_ICON, appIconFile, sizeof appIconFile},
    {RT_VERSION, 1, &versionRecord, sizeof versionRecord},
    {0, 0, nullptr, 0},
};
