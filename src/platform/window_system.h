#pragma once

#include <memory>
#include <string_view>

#include <QApplication>

namespace corvane {

// Makes the application object of a window program. Where Qt finds no display it can open (no
// DISPLAY or WAYLAND_DISPLAY, or one that does not answer), the program does not end with
// Qt's English abort: it prints one Chinese line that names what to use in a terminal instead
// ("program: 没有找到图形显示……") and exits with status 1. Qt's own messages while it looks for
// the display are held back: shown after the line when Qt failed for another reason, and as
// usual when the window system opened. argc must outlive the application, as Qt asks.
std::unique_ptr<QApplication> openWindowSystem(int& argc, char** argv, std::string_view program,
                                               std::string_view terminalAdvice);

} // namespace corvane
