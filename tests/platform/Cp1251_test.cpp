/*
 * Checks that text converts between UTF-8 and code page 1251 both ways, that characters the code
 * page lacks become '?', and that upper-casing and case-blind comparison cover Cyrillic letters.
 */
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1251, ConvertsBothWays) {
  const AnsiString text = Cp("Ошибка №5 ё Ё");
  EXPECT_EQ(text,
            "\xCE\xF8\xE8\xE1\xEA\xE0 \xB9"
            "5 \xB8 \xA8");
  EXPECT_EQ(platform::Cp1251ToUtf8(text), "Ошибка №5 ё Ё");
  EXPECT_EQ(Cp("日本"), "??");  // what the code page lacks
  EXPECT_EQ(platform::UpperCase(Cp("абвгдеёжзийклмнопрстуфхцчшщъыьэюяabc")),
            Cp("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯABC"));
  EXPECT_TRUE(platform::SameText(Cp("ZemtarDB"), Cp("zemtardb")));
  // Case-blindness does not merge different characters: a digit one never matches the letter l.
  EXPECT_FALSE(platform::SameText("mysql", "mysq1"));
}

}  // namespace
