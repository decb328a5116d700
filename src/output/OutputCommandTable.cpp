/*
 * Holds what sets the output commands apart, as one table row each.
 */
#include "OutputCommandTable.h"

#include "resource.h"

namespace {

// Rows must follow the order of OutputCommand: SettingsOf indexes by the enumerator's value and
// does not check the command field.
const OutputCommandSettings outputCommands[] = {
    {OutputCommand::WriteDo, _T("Write DO"), IDC_WRITE_DO, qel_WriteDO, true, _T("Write DO error")},
    {OutputCommand::Clear, _T("Clear"), IDC_CLEAR, qel_WriteDO, false, _T("Clear DO error")},
    {OutputCommand::WriteDoMf, _T("Write DO_MF"), IDC_WRITE_DO_MF, qel_WriteDO_MF, true, _T("Write DO error")},
    {OutputCommand::ClearMf, _T("Clear_MF"), IDC_CLEAR_MF, qel_WriteDO_MF, false, _T("Clear DO error")},
};

}  // namespace

const OutputCommandSettings& SettingsOf(OutputCommand command)
{
    return outputCommands[static_cast<int>(command)];
}
