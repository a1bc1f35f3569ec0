#pragma once

namespace corvane::test {

// The main() of a window test program: the offscreen platform (unless QT_QPA_PLATFORM says
// otherwise), one QApplication, and for every test its own temporary working directory and
// settings folder (XDG_CONFIG_HOME and QSettings' user scope), removed afterwards.
int runGuiTests(int argc, char** argv);

} // namespace corvane::test
