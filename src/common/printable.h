#pragma once

#include <string>
#include <string_view>

namespace corvane {

// A name (or any text from outside) as it may be printed on a terminal: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become escapes such as \x1b, \n or \t, and a
// backslash is doubled, so that an escape sequence hidden in a file name cannot retitle, clear
// or move the terminal, and what is shown tells the name apart from one holding the escape.
std::string printable(std::string_view text);

} // namespace corvane
