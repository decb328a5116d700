// The program's entry point is the framework's.
#include "framework/CWinApp.h"

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
