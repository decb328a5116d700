// Collects what is written to file descriptor 2 while it lives, so a test
// can check the exact lines a library reports.
#pragma once

#include <string>

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Puts the old stderr back and returns what was written meanwhile.
    std::string Finish();

private:
    int m_saved = -1;
    int m_file = -1;
};
