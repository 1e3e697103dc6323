/*
 * Table test of splitting a command line into arguments by the Windows quoting rules, each row a
 * line with the argument vector expected.
 */
#include "platform/service/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using platform::service::SplitCommandLine;
using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
  struct Case {
    const char* line;
    Args args;
  };
  // Backslashes count only before a quote: 2n of them give n and the quote toggles quoting, while
  // 2n+1 give n and a literal quote, so p \\\"a yields \"a. Elsewhere they stay as they are, as in
  // a\\b.
  const Case cases[] = {
      {R"("/opt/Program Files/DBServer/bin/mysqld" "Zemtar DB Server")",
       {"/opt/Program Files/DBServer/bin/mysqld", "Zemtar DB Server"}},
      {"  /bin/prog\ta  b\t", {"/bin/prog", "a", "b"}},
      {"", {}},
      {"   ", {}},
      // The program name takes no escapes: a backslash stays, a quote toggles.
      {R"("C:\dir\"x y)", {R"(C:\dir\)", "x", "y"}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p \"a\")", {"p", R"("a")"}},
      {R"(p \\"a b\\")", {"p", R"(\a b\)"}},
      {R"(p \\\"a)", {"p", R"(\"a)"}},
      {R"(p a\\b c\d)", {"p", R"(a\\b)", R"(c\d)"}},
      {R"(p "a""b" "")", {"p", R"(a"b)", ""}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      {R"(p $HOME;ls|cat `x`)", {"p", "$HOME;ls|cat", "`x`"}},
  };
  // Each failure prints its line, so a broken row is named.
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
