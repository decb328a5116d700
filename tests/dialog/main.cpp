// The dialog tests run under the offscreen platform, inside the framework's
// own start-up, with the program's application object.
#include "framework/CWinApp.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    if (!AfxWinInit(argc, argv))
        return 2;
    const int result = RUN_ALL_TESTS();
    AfxWinTerm();
    return result;
}
