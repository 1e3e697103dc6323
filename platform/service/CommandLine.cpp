/*
 * Splits a command line in two phases, the program name and then each argument, reading one
 * character at a time and counting each backslash run before deciding what a following quote
 * means.
 */
#include "platform/service/CommandLine.h"

namespace platform::service {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = commandLine.size();
  while (i < n && IsBlank(commandLine[i])) ++i;
  // A line of blanks only, or an empty one, gives an empty vector.
  if (i == n) return args;

  // The program name takes no escapes: a quoted one ends at the next quote,
  // whatever follows, a plain one at the first blank.
  std::string program;
  if (commandLine[i] == '"') {
    const std::size_t close = commandLine.find('"', i + 1);
    const std::size_t end = close == std::string::npos ? n : close;
    program = commandLine.substr(i + 1, end - i - 1);
    // An unclosed quote makes the rest of the line the program name.
    i = close == std::string::npos ? n : close + 1;
  } else {
    while (i < n && !IsBlank(commandLine[i])) program += commandLine[i++];
  }
  args.push_back(program);

  for (;;) {
    while (i < n && IsBlank(commandLine[i])) ++i;
    if (i == n) break;
    std::string arg;
    bool quoted = false;
    // A blank ends an argument only outside quotes, so "" alone yields an empty argument.
    while (i < n && (quoted || !IsBlank(commandLine[i]))) {
      std::size_t backslashes = 0;
      while (i < n && commandLine[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && commandLine[i] == '"') {
        // Three backslashes then a quote give one backslash and a literal quote; four give two
        // backslashes and toggle quoting.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        // Backslashes may have run to the end of the line or stopped at a blank, which ends the
        // argument.
        if (i < n && (quoted || !IsBlank(commandLine[i]))) arg += commandLine[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

std::string RenderCommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = "\"" + program + "\"";
  for (const std::string& argument : arguments) line += " \"" + argument + "\"";
  return line;
}

}  // namespace platform::service
