#include "FreshLine.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

void ForgetEarlierLine(const std::string& device)
{
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return;
    const std::string record = "/run/lock/qelsdk-line-c" + std::to_string(major(st.st_rdev)) + "-" +
                               std::to_string(minor(st.st_rdev));
    for (const char* kind : {"", ".queue"})
        ::unlink((record + kind).c_str());
}
