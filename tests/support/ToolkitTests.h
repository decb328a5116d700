// Runs the tests of an executable inside the framework's start-up, under the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#pragma once

int RunTestsInToolkit(int argc, char** argv);
