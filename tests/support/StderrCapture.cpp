/*
 * Points descriptor 2 at a temporary file that Finish reads back; the destructor calls Finish too,
 * which does nothing once m_file is -1.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    char name[] = "/tmp/kovra-test-stderr-XXXXXX";
    m_file = mkstemp(name);
    if (m_file < 0)
        return;
    // The open descriptor keeps the file usable without its name.
    unlink(name);
    m_saved = dup(STDERR_FILENO);
    dup2(m_file, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    Finish();
}

std::string StderrCapture::Finish()
{
    if (m_file < 0)
        return {};
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    std::string text;
    char buffer[4096];
    // Writes through descriptor 2 moved the offset it shares with m_file.
    lseek(m_file, 0, SEEK_SET);
    for (ssize_t n; (n = read(m_file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(m_file);
    m_file = -1;
    return text;
}
