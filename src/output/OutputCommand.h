// One press of a command button: open the module port, read the fields,
// write once, close the port and report a failed write.
#pragma once

#include "FieldSource.h"

enum class OutputCommand { WriteDo, Clear, WriteDoMf, ClearMf };

// Runs one output command with the texts of fields. Shows a message box when
// the write fails. Lets the framework's CMemoryException through when the DO
// value text cannot be read; the port is closed on that path too.
void RunOutputCommand(OutputCommand command, const FieldSource& fields);
