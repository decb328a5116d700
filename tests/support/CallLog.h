// One log of the calls a test cares about, in the order they happened: the
// I/O library double, the message box double and the fake fields all write
// to it, so a test can check the whole sequence at once.
#pragma once

#include <string>
#include <vector>

namespace CallLog {

void Clear();
void Add(std::string entry);
const std::vector<std::string>& Entries();

// The entries that begin with prefix, e.g. "qel_" for the writes.
std::vector<std::string> EntriesStartingWith(const std::string& prefix);

}  // namespace CallLog
