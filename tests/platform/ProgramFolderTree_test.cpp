// The rule that tells the folders of a program folder from every other
// folder, by what they are on disk, whatever names them.
#include "platform/ProgramFolderTree.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tests/support/BindMount.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using platform::ProgramFolderClash;

namespace {

namespace fs = std::filesystem;

// A program folder "program" in a folder of its own, with the server's
// folders and a database folder of its own, and a folder elsewhere.
class ProgramFolderTreeTest : public ::testing::Test {
 protected:
  ProgramFolderTreeTest() {
    for (const char* folder : {"DBServer/bin", "DBServer/share/mysql", "Data/DB1"})
      fs::create_directories(program / folder);
    WriteFile(program / "DBServer/my.ini", "[mysqld]\n");
  }

  ProgramFolderClash Clash(const std::string& folder) const {
    const std::optional<platform::ProgramFolderTree> tree = platform::ProgramFolderTree::Read(program.path());
    return tree ? tree->ClashOf(fs::path(folder)) : ProgramFolderClash::Unresolved;
  }

  struct Case {
    std::string folder;
    ProgramFolderClash clash;
  };
  void ExpectClashes(const std::vector<Case>& cases) const {
    for (const Case& c : cases) EXPECT_EQ(Clash(c.folder), c.clash) << c.folder;
  }

  TempDir top{"kolvar-top"};
  struct Program {
    std::string path() const { return top + "/program"; }
    std::string operator/(const std::string& relative) const { return path() + "/" + relative; }
    std::string top;
  } program{top.path()};
  TempDir elsewhere{"kolvar-elsewhere"};
};

TEST_F(ProgramFolderTreeTest, FoldersByTheirNames) {
  fs::create_directory_symlink(program / "DBServer", top / "link-to-the-server");
  fs::create_directory_symlink(program.path(), top / "link-to-the-program");
  ExpectClashes({
      {program.path(), ProgramFolderClash::ProgramFolder},
      {program / "Data/..", ProgramFolderClash::ProgramFolder},
      {top / "link-to-the-program", ProgramFolderClash::ProgramFolder},
      {top.path(), ProgramFolderClash::HoldsProgramFolder},
      {"/", ProgramFolderClash::HoldsProgramFolder},
      {program / "DBServer", ProgramFolderClash::InServerFolder},
      {program / "DBServer/bin", ProgramFolderClash::InServerFolder},
      {program / "DBServer/share/mysql", ProgramFolderClash::InServerFolder},
      {top / "link-to-the-server", ProgramFolderClash::InServerFolder},
      {top / "link-to-the-program/DBServer/bin", ProgramFolderClash::InServerFolder},
      {program / "Data/DB1", ProgramFolderClash::None},
      {elsewhere.path(), ProgramFolderClash::None},
      // Not there yet: judged as made in the nearest existing folder above.
      {program / "DBServer/new", ProgramFolderClash::InServerFolder},
      {program / "DBServer/share/new/deeper", ProgramFolderClash::InServerFolder},
      {program / "DBServer/my.ini/new", ProgramFolderClash::InServerFolder},
      {top / "link-to-the-server/new", ProgramFolderClash::InServerFolder},
      {program / "Data/new", ProgramFolderClash::None},
      {program / "new", ProgramFolderClash::None},
      {top / "beside-the-program", ProgramFolderClash::None},
      {elsewhere / "new", ProgramFolderClash::None},
  });
}

TEST_F(ProgramFolderTreeTest, AProgramFolderThatCannotBeOpenedResolvesNothing) {
  const std::optional<platform::ProgramFolderTree> missing = platform::ProgramFolderTree::Read(top / "no-program");
  EXPECT_FALSE(missing.has_value());
}

// A descriptor names the folder wherever it lies now: one opened as a
// folder of the program's own and moved into DBServer is the server's.
TEST_F(ProgramFolderTreeTest, ADescriptorIsJudgedWhereItsFolderLiesNow) {
  const std::optional<platform::ProgramFolderTree> tree = platform::ProgramFolderTree::Read(program.path());
  ASSERT_TRUE(tree.has_value());
  const platform::FileDescriptor folder(open((program / "Data/DB1").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  EXPECT_EQ(tree->ClashOf(folder.get()), ProgramFolderClash::None);
  fs::rename(program / "Data/DB1", program / "DBServer/bin/DB1");
  EXPECT_EQ(tree->ClashOf(folder.get()), ProgramFolderClash::InServerFolder) << "a folder made after the tree was read";
  const platform::FileDescriptor server(open((program / "DBServer").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(tree->ClashOf(server.get()), ProgramFolderClash::InServerFolder);
}

// A second name of a folder by a bind mount: walking up from it never meets
// the program folder, but it is the same folder.
TEST_F(ProgramFolderTreeTest, BindMountsAreTheFoldersTheyShow) {
  const BindMount share(program / "DBServer/share");
  const BindMount whole(program.path());
  const BindMount holding(top.path());
  for (const BindMount* mount : {&share, &whole, &holding}) ASSERT_TRUE(mount->mounted()) << mount->error();
  ExpectClashes({
      {share.path(), ProgramFolderClash::InServerFolder},
      {share / "mysql", ProgramFolderClash::InServerFolder},
      {share / "new", ProgramFolderClash::InServerFolder},
      {whole.path(), ProgramFolderClash::ProgramFolder},
      {whole / "DBServer", ProgramFolderClash::InServerFolder},
      {whole / "DBServer/bin", ProgramFolderClash::InServerFolder},
      {whole / "DBServer/new", ProgramFolderClash::InServerFolder},
      {whole / "Data/DB1", ProgramFolderClash::None},
      {whole / "Data/new", ProgramFolderClash::None},
      {holding.path(), ProgramFolderClash::HoldsProgramFolder},
      {holding / "program", ProgramFolderClash::ProgramFolder},
      {holding / "program/DBServer/bin", ProgramFolderClash::InServerFolder},
      {holding / "program/DBServer/new/deeper", ProgramFolderClash::InServerFolder},
      {holding / "program/Data/DB1", ProgramFolderClash::None},
  });
}

// Mounts inside DBServer: DBServer itself again (the tree is read once over
// each folder) and a folder from elsewhere, which is then the server's.
TEST_F(ProgramFolderTreeTest, AMountInsideTheServerFolderIsPartOfIt) {
  fs::create_directories(program / "DBServer/share/again");
  fs::create_directories(program / "DBServer/share/outside");
  const BindMount again(program / "DBServer", program / "DBServer/share/again");
  const BindMount outside(elsewhere.path(), program / "DBServer/share/outside");
  for (const BindMount* mount : {&again, &outside}) ASSERT_TRUE(mount->mounted()) << mount->error();
  ExpectClashes({
      {program / "DBServer/share/again/bin", ProgramFolderClash::InServerFolder},
      {elsewhere.path(), ProgramFolderClash::InServerFolder},
      {program / "Data/DB1", ProgramFolderClash::None},
  });
}

}  // namespace
