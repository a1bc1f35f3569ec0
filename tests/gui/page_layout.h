#pragma once

#include <span>

#include "support/layout_check.h"
#include "window_test.h"

namespace corvane::test {

// A tab's page fills the tab control under its 28-pixel strip, and every control of the page
// (from the tab's form) is where the table puts it, says what it says and starts as it says,
// checked both ways: a control the table lacks fails too.
void expectPageLayout(WindowTest& test, int tab, const char* page,
                      std::span<const Placement> table);

} // namespace corvane::test
