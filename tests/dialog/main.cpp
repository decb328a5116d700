// The dialog tests run inside the framework's own start-up, with the
// program's application object.
#include "ToolkitTests.h"

int main(int argc, char** argv)
{
    return RunTestsInToolkit(argc, argv);
}
