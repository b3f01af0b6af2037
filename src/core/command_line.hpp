// Windows command-line text split into arguments the way CommandLineToArgvW splits the part
// after the program name: blanks and tabs separate; 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted run; 2n+1 give n backslashes and a
// literal quote; other backslashes stay; a third quote in a row gives a literal quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrix::core {

std::vector<std::string> split_windows_command_line(std::string_view text);

}  // namespace tavrix::core
