/*
 * Builds a lock file path from a character device's numbers, and deletes that file and its
 * ".queue" companion.
 */
#include "FreshLine.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::string LineRecordOf(const std::string& device)
{
    struct stat st {};
    // stat follows links, so a link to a pty yields the pty's own numbers.
    if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    return "/run/lock/qelsdk-line-c" + std::to_string(major(st.st_rdev)) + "-" + std::to_string(minor(st.st_rdev));
}

void ForgetEarlierLine(const std::string& device)
{
    const std::string record = LineRecordOf(device);
    if (record.empty())
        return;
    for (const char* kind : {"", ".queue"})
        ::unlink((record + kind).c_str());
}
