// The real program started offscreen with something hostile where it expects
// one of the files it reads at start: it must open its window soon, within
// bounded memory, log the file it could not read and never write over it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>

#include "manager/KolvarIni.h"
#include "platform/IniFile.h"
#include "tests/support/NetworkFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

enum class Kind { Fifo, LinkToDevZero, Directory, Oversized, Truncated };

const char* Name(Kind k) {
  switch (k) {
    case Kind::Fifo: return "FIFO";
    case Kind::LinkToDevZero: return "link to /dev/zero";
    case Kind::Directory: return "directory";
    case Kind::Oversized: return "oversized";
    case Kind::Truncated: return "truncated";
  }
  return "";
}

// A list with one active database: the start re-activates it, which reads
// and writes my.ini.
const std::string kActiveList =
    "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n\r\n[DB1]\r\nName=one\r\nPath=Data/DB1\r\nReservedSpace=128\r\n";

struct FileUnderTest {
  const char* path;  // in the program folder
  bool network;
  bool activeList;  // the start reads the file only with an active database
  std::vector<Kind> kinds;
};

// The test's name says which file; the listing needs no dump of its bytes.
void PrintTo(const FileUnderTest& f, std::ostream* out) { *out << f.path; }

const std::vector<Kind> kEveryKind = {Kind::Fifo, Kind::LinkToDevZero, Kind::Directory, Kind::Oversized,
                                      Kind::Truncated};

// The contents the file should have, cut short or made too large.
std::string Contents(const FileUnderTest& f, const std::string& folder, Kind kind) {
  std::string good;
  if (f.network) {
    good = kind == Kind::Oversized ? NetworkFileBytes(SampleNetwork(9, 15, 36, 16500))  // 17.9 MB, well-formed
                                   : NetworkFileBytes(SampleNetwork());
  } else if (std::string(f.path) == "DBServer/my_copy.ini") {
    good = ReadFile(folder + "/DBServer/my.ini");
  } else if (std::string(f.path) == "Kolvar.ini") {
    good = kActiveList;
  } else {
    good = ReadFile(folder + "/" + f.path);
  }
  if (kind == Kind::Truncated) return good.substr(0, good.size() / 2);
  return good;
}

// What tells a file left alone from one written over: a replacement is a new
// file under the old name, and keeps neither its inode nor its time.
struct Fingerprint {
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  std::string bytes;  // of a regular file up to 16 MiB
  bool operator==(const Fingerprint&) const = default;
};

Fingerprint FingerprintOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  Fingerprint f{st.st_ino, st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, {}};
  if (S_ISREG(st.st_mode) && st.st_size <= (16 << 20)) f.bytes = ReadFile(path);
  return f;
}

bool IsList(const FileUnderTest& f) { return std::string(f.path) == "Kolvar.ini"; }

// The read bound of the file: past it the file is not read.
std::uintmax_t Bound(const FileUnderTest& f) {
  return IsList(f) ? kolvar_ini::kMaxFileBytes : platform::TIniFile::kMaxFileBytes;
}

void Plant(const FileUnderTest& f, const std::string& folder, Kind kind) {
  const std::string path = folder + "/" + f.path;
  fs::remove_all(path);
  switch (kind) {
    case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Kind::LinkToDevZero: fs::create_symlink("/dev/zero", path); break;
    case Kind::Directory: fs::create_directory(path); break;
    case Kind::Oversized:
    case Kind::Truncated:
      WriteFile(path, Contents(f, folder, kind));
      // The good text followed by zeros up to a byte past the bound (sparse).
      if (kind == Kind::Oversized && !f.network) fs::resize_file(path, Bound(f) + 1);
      break;
  }
}

class HostileFileAtStart : public ::testing::TestWithParam<FileUnderTest> {};

TEST_P(HostileFileAtStart, TheWindowOpensSoonWithBoundedMemory) {
  const FileUnderTest& f = GetParam();
  for (const Kind kind : f.kinds) {
    SCOPED_TRACE(Name(kind));
    ProgramFolderFixture folder(true);
    if (f.activeList) {
      fs::create_directories(folder / "Data/DB1/mysql");
      WriteFile(folder / "Kolvar.ini", kActiveList);
    }
    if (f.network)
      for (const char* name : kNetworkFileNames) WriteNetworkFile(folder / name, SampleNetwork());
    Plant(f, folder.path(), kind);
    const std::string planted = folder / f.path;
    const bool regular = kind == Kind::Oversized || kind == Kind::Truncated;
    const Fingerprint before = FingerprintOf(planted);

    const ProgramRun run = RunProgramUntilShown(folder.path(), 30000);
    ASSERT_TRUE(run.shown) << "the main window was not shown; the program wrote:\n" << run.output;
    EXPECT_TRUE(run.exited);
    EXPECT_LT(run.peakRssKb, 200 * 1024) << "peak resident memory in KB";
    RecordProperty(std::string(Name(kind)) + " start-up ms", static_cast<int>(run.startupNs / 1000000));

    // A file that is not read is reported once in the error log.
    const bool unreadable = kind != Kind::Truncated;
    if (unreadable && std::string(f.path) != "accounts.ini") {
      const std::string log = ReadFile(folder / "zemtar_err.log");
      const std::string name = fs::path(f.path).filename();
      int lines = 0;
      for (std::size_t at = 0; (at = log.find(name, at)) != std::string::npos; ++at) ++lines;
      EXPECT_EQ(lines, 1) << log;
    }
    // A list that cannot be read is the one the operator is told of at
    // once, and a my.ini that the re-activation cannot write over.
    if (IsList(f) && unreadable) {
      ASSERT_EQ(run.boxes.size(), 1u);
      EXPECT_EQ(run.boxes[0].rfind("Ошибка\tНе удалось прочитать список баз данных", 0), 0u) << run.boxes[0];
    } else if (std::string(f.path) == "DBServer/my.ini" && unreadable) {
      ASSERT_EQ(run.boxes.size(), 1u);
      EXPECT_EQ(
          run.boxes[0].rfind("Ошибка\tНе удалось прочитать файл настроек сервера БД, поэтому он не перезаписан", 0), 0u)
          << run.boxes[0];
    } else {
      EXPECT_EQ(run.boxes.size(), 0u) << run.boxes[0];
    }
    // Nothing but a regular file is ever written over, and what the program
    // could not read stays byte for byte; a readable my.ini is the
    // re-activation's to rewrite.
    if (!regular) {
      struct stat st {};
      ASSERT_EQ(lstat(planted.c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode));
    } else if (kind == Kind::Oversized || std::string(f.path) != "DBServer/my.ini") {
      EXPECT_TRUE(FingerprintOf(planted) == before) << "the file changed";
    }
  }
}

std::vector<FileUnderTest> Files() {
  std::vector<FileUnderTest> files = {
      {"Kolvar.ini", false, false, kEveryKind},
      {"accounts.ini", false, true, kEveryKind},
      {"DBServer/my_copy.ini", false, true, kEveryKind},
      // The re-activation at start writes my.ini: what is no regular file is
      // refused, and the activation ends in its error text.
      {"DBServer/my.ini", false, true, kEveryKind},
  };
  for (const char* name : kNetworkFileNames) files.push_back({name, true, false, kEveryKind});
  return files;
}

INSTANTIATE_TEST_SUITE_P(ProgramFolder, HostileFileAtStart, ::testing::ValuesIn(Files()),
                         [](const ::testing::TestParamInfo<FileUnderTest>& info) {
                           std::string name = fs::path(info.param.path).filename();
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace

namespace {

// With an active entry and a list that cannot be written (here a link, which
// is never replaced: the file it names is the operator's), the re-activation
// at start fails with its box, puts my.ini back, and the main window appears.
TEST(ListAtStart, TheMainWindowAppearsWhenTheListCannotBeWritten) {
  ProgramFolderFixture folder(true);
  fs::create_directories(folder / "Data/DB1/mysql");
  TempDir elsewhere;
  WriteFile(elsewhere / "list.ini", kActiveList);
  fs::create_symlink(elsewhere / "list.ini", folder / "Kolvar.ini");
  const std::string myIni = ReadFile(folder / "DBServer/my.ini");

  const ProgramRun run = RunProgramUntilShown(folder.path(), 30000);
  ASSERT_TRUE(run.shown) << "the main window was not shown; the program wrote:\n" << run.output;
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.windows.size(), 1u);
  EXPECT_EQ(run.windows[0].substr(0, run.windows[0].find('\t')), "fmMain");
  ASSERT_EQ(run.boxes.size(), 1u) << "the box came before the window";
  EXPECT_EQ(run.boxes[0], "Ошибка\tНе удалось записать список баз данных:\\n\"" + folder / "Kolvar.ini" +
                              "\"\\nПричина: это не обычный файл.\\n\\nСписок не изменён.");
  EXPECT_TRUE(fs::is_symlink(folder / "Kolvar.ini"));
  EXPECT_EQ(ReadFile(elsewhere / "list.ini"), kActiveList);
  EXPECT_EQ(ReadFile(folder / "DBServer/my.ini"), myIni) << "my.ini is put back";
  const std::string log = ReadFile(folder / "zemtar_err.log");
  EXPECT_NE(log.find("Kolvar.ini\" cannot be written (Invalid argument)"), std::string::npos) << log;
}

}  // namespace
