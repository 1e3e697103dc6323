/*
 * Checks that TStringList splits each entry into name and value at its last "=" and that Delete
 * shifts later entries down and ignores an index outside the list.
 */
#include "platform/StringList.h"

#include <gtest/gtest.h>

namespace {

TEST(TStringList, SplitsAtTheLastEqualsSign) {
  platform::TStringList list;
  list.Add("Data/DB1=1024");
  list.Add("/srv/a=b/DB=2048");
  list.Add("=128");
  list.Add("no equals");
  EXPECT_EQ(list.Names(0), "Data/DB1");
  EXPECT_EQ(list.ValueFromIndex(0), "1024");
  // The "=" inside the folder name stays in the name.
  EXPECT_EQ(list.Names(1), "/srv/a=b/DB");
  EXPECT_EQ(list.ValueFromIndex(1), "2048");
  // No text before "=" gives an empty name.
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(2), "128");
  EXPECT_EQ(list.Names(3), "");
  EXPECT_EQ(list.ValueFromIndex(3), "");
  list.Delete(1);
  list.Delete(7);  // outside: nothing
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[1], "=128");
}

}  // namespace
