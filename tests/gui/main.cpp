/*
 * Entry point of the GUI tests: hands the arguments to runGuiTests and returns its result.
 */
#include "support/gui_test_main.h"

int main(int argc, char** argv)
{
    return corvane::test::runGuiTests(argc, argv);
}
