#include "platform/SysPath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::FromSysPath;
using platform::SysPath;

TEST(SysPath, PathsCrossToUtf8AndBack) {
  struct Case {
    AnsiString held;     // code page 1251, as the program holds it
    std::string system;  // UTF-8, as the file system names it
  };
  const Case roundTrips[] = {
      {"", ""},
      {"/opt/kolvar/Data/DB1", "/opt/kolvar/Data/DB1"},
      {Cp("/srv/Базы/БД1"), "/srv/Базы/БД1"},
      {Cp("/Ёлка ё №5/Ўў Єє Її Іі Ґґ"), "/Ёлка ё №5/Ўў Єє Її Іі Ґґ"},
  };
  for (const Case& c : roundTrips) {
    EXPECT_EQ(SysPath(c.held).native(), c.system);
    EXPECT_EQ(FromSysPath(c.system), c.held) << c.system;
  }
  // What the code page lacks reads as '?', as an ANSI program sees it; a name
  // that is not UTF-8 keeps the text after its broken bytes.
  const Case oneWay[] = {
      {"/srv/?\?/db", "/srv/日本/db"},
      {"/srv/??x/db", "/srv/\xC0\xC1x/db"},
      {"/srv/?.jpg", "/srv/\xD0.jpg"},
  };
  for (const Case& c : oneWay) EXPECT_EQ(FromSysPath(c.system), c.held) << c.held;
}

TEST(SysPath, AFolderMadeFromCp1251TextHasItsUtf8Name) {
  testing_support::TempDir dir;
  const AnsiString held = FromSysPath(dir.path()) + Cp("/Базы данных");
  ASSERT_TRUE(fs::create_directory(SysPath(held)));
  EXPECT_TRUE(fs::is_directory(dir / "Базы данных"));
  std::vector<AnsiString> listed;
  for (const auto& entry : fs::directory_iterator(dir.path())) listed.push_back(FromSysPath(entry.path()));
  EXPECT_EQ(listed, std::vector<AnsiString>{held});
}

}  // namespace
