/*
 * Runs GoogleTest between AfxWinInit and AfxWinTerm, and returns 2 without running a test when
 * start-up fails.
 */
#include "ToolkitTests.h"

#include "framework/CWinApp.h"

#include <gtest/gtest.h>

#include <cstdlib>

int RunTestsInToolkit(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    if (!AfxWinInit(argc, argv))
        return 2;
    const int result = RUN_ALL_TESTS();
    AfxWinTerm();
    return result;
}
