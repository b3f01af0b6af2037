/*
 * Splits a command line in one pass: the outer loop takes one argument per round, the inner loop
 * consumes its characters until a blank outside quotes or the end of the text.
 */
#include "core/command_line.hpp"

namespace tavrix::core {

std::vector<std::string> split_windows_command_line(std::string_view text) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const auto blank = [&](std::size_t at) { return at < text.size() && (text[at] == ' ' || text[at] == '\t'); };
  while (blank(i)) ++i;
  while (i < text.size()) {
    std::string arg;
    // 0 outside quotes, 1 inside; consecutive quotes are counted as Wine and Windows do.
    int quotes = 0;
    while (i < text.size() && !(quotes == 0 && blank(i))) {
      const char c = text[i];
      if (c == '\\') {
        std::size_t count = 0;
        while (i < text.size() && text[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < text.size() && text[i] == '"') {
          // Five backslashes before a quote give two and a literal quote; four give two and leave
          // the quote unread, for the next round to count.
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
      } else if (c == '"') {
        ++quotes;
        ++i;
        while (i < text.size() && text[i] == '"') {
          // In `"a""b c"` the third quote is kept and ends the quoted run, giving `a"b` and `c`.
          if (++quotes == 3) {
            arg += '"';
            quotes = 0;
          }
          ++i;
        }
        if (quotes == 2) quotes = 0;
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
    while (blank(i)) ++i;
  }
  return args;
}

}  // namespace tavrix::core
