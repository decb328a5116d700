/*
 * Keeps one process-wide list of strings that the functions here all reach through Log(), whose
 * static local is built on first use and so is ready even during static initialisation.
 */
#include "CallLog.h"

namespace {

std::vector<std::string>& Log()
{
    static std::vector<std::string> entries;
    return entries;
}

}  // namespace

void CallLog::Clear()
{
    Log().clear();
}

void CallLog::Add(std::string entry)
{
    Log().push_back(std::move(entry));
}

const std::vector<std::string>& CallLog::Entries()
{
    return Log();
}

std::vector<std::string> CallLog::EntriesStartingWith(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& entry : Log())
        if (entry.compare(0, prefix.size(), prefix) == 0)
            found.push_back(entry);
    return found;
}
