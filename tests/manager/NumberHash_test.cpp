#include <gtest/gtest.h>

#include "manager/Zemtar_misc.h"

namespace {

TEST(GetNumberHash, MatchesTheWorkedValues) {
  struct Case {
    AnsiString text;
    std::int64_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 96354},
      {"A1", 2064},
      {"\xC0", -64},  // Cyrillic A: a negative byte
      {"\xFF", -1},
      {"123456789012", 1287391061058830844},
      {"1234567890123", -7909725549669957882},
      // The first 20 steps leave the range; the sum starts again from the lowest value.
      {std::string(32, 'z'), -6020210049448006784},
      {std::string(31, '\0') + "\x7F", 127},  // zero bytes add nothing, even far from the end
      {std::string(32, '\xFF'), std::numeric_limits<std::int64_t>::min()},  // stays at the lowest value
  };
  for (const auto& c : cases) EXPECT_EQ(GetNumberHash(c.text), c.hash) << c.text.size() << " bytes";
}

}  // namespace
