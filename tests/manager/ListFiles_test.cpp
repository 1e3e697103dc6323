// Kolvar.ini, my.ini and the import's backup of my.ini under kills, a second
// writer and failing writes. The operations run through the functions the
// main window's handlers call; no server and no window are involved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "foundation/Zemtar_showdebug.h"
#include "manager/DatabaseList.h"
#include "manager/EntryActivation.h"
#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/MyIniBackup.h"
#include "manager/Zemtar_misc.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// my.ini as installed, with every key the manager writes and every key of
// the layout, which the manager's write would add.
const std::string kInstalledMyIni =
    "[client]\r\nport=3307\r\n\r\n[mysqld]\r\nport=3307\r\ndatadir=\"/old/\"\r\ninnodb_data_home_dir=\"/old/\"\r\n"
    "innodb_data_file_path=zemtar1.dat:128M\r\nbasedir=\"/old/DBServer/\"\r\nbind-address=127.0.0.1\r\n"
    "user=mysql\r\nlower_case_table_names=1\r\nskip-name-resolve\r\nsocket=mysqld.sock\r\ntmpdir=.tmp\r\n"
    "ignore-db-dirs=.tmp\r\npid-file=mysqld.pid\r\ncharacter-set-server=cp1251\r\n"
    "collation-server=cp1251_general_ci\r\nsql_mode=NO_ENGINE_SUBSTITUTION\r\ndefault-storage-engine=InnoDB\r\n"
    "innodb_file_per_table=0\r\ninnodb_stats_persistent=0\r\ninnodb_log_file_size=32M\r\n"
    "lc-messages-dir=/usr/share/mysql\r\ncharacter-sets-dir=/usr/share/mysql/charsets\r\n"
    "plugin-dir=/usr/lib/mysql/plugin\r\n";

constexpr int kFolders = 6;

// A counter shared with a forked child.
struct SharedCounter {
  SharedCounter() {
    void* p = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    value = new (p) std::atomic<int>(0);
  }
  ~SharedCounter() { munmap(value, sizeof(std::atomic<int>)); }
  std::atomic<int>* value;
};

// Runs `work` in a child process that never returns into the test.
pid_t Fork(const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  return pid;
}

// Waits until the child has begun its first operation, so that the kill that
// follows falls among its operations (a forked child may take a while to run).
void WaitForFirstOperation(const SharedCounter& started) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (started.value->load() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Ends the child with SIGKILL; true when it was still running then.
bool KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A child that runs `work`, which counts in `started` each operation it
// begins, killed at a random moment up to `maxDelayUs` after its first
// operation began.
struct KilledChild {
  bool killed = false;  // false: the child ended by itself (or was never made)
  int operations = 0;   // the operations it began
  double livedUs = 0;   // how long it ran after its first operation began
};

KilledChild RunAndKill(SharedCounter& started, const std::function<void()>& work, double maxDelayUs,
                       std::mt19937& random) {
  started.value->store(0);
  const pid_t child = Fork(work);
  if (child <= 0) {
    ADD_FAILURE() << "cannot fork";
    return {};
  }
  WaitForFirstOperation(started);
  const auto running = Clock::now();
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, static_cast<int>(maxDelayUs))(random)));
  KilledChild result;
  result.killed = KillAndReap(child);
  result.livedUs = std::chrono::duration<double, std::micro>(Clock::now() - running).count();
  result.operations = started.value->load();
  return result;
}

// The temporary files of replacements of `file` that lie beside it.
int Temporaries(const std::string& file) {
  const std::filesystem::path path(file);
  const std::string prefix = "." + path.filename().native() + ".";
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = e.path().filename();
    n += name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
  }
  return n;
}

class ListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder / "DBServer");
    WriteFile(MyIni(), kInstalledMyIni);
  }
  std::string MyIni() const { return folder / "DBServer/my.ini"; }
  std::string MyIniCopy() const { return folder / "DBServer/my_copy.ini"; }
  std::string KolvarIni() const { return folder / "Kolvar.ini"; }

  ProgramFolderFixture folder;
};

// The list as the program keeps it, and the cycle of operations the child
// runs on it: create up to four entries, activate the newest, remove the
// oldest.
using List = kolvar_ini::Contents;

bool Same(const List& a, const List& b) {
  if (a.count != b.count || a.activeIndex != b.activeIndex || a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i)
    if (a.entries[i].name != b.entries[i].name || a.entries[i].path != b.entries[i].path ||
        a.entries[i].reservedSpace != b.entries[i].reservedSpace)
      return false;
  return true;
}

std::string Describe(const List& l) {
  std::string s = "count " + std::to_string(l.count) + " active " + std::to_string(l.activeIndex) + ":";
  for (const auto& e : l.entries) s += " [" + e.name + "|" + e.path + "|" + std::to_string(e.reservedSpace) + "]";
  return s;
}

enum class Op { Create, Activate, Remove };

Op NextOp(const List& l) {
  if (l.count > 0 && l.activeIndex != l.count - 1) return Op::Activate;
  return l.count < 4 ? Op::Create : Op::Remove;
}

int NextNumber(const List& l) { return l.entries.empty() ? 1 : std::stoi(l.entries.back().name.substr(2)) + 1; }

std::string FolderOf(int number) { return "Data/DB" + std::to_string(number % kFolders); }

// The list after the operation, as the model expects it.
List Apply(List l) {
  switch (NextOp(l)) {
    case Op::Activate: l.activeIndex = l.count - 1; break;
    case Op::Create: {
      const int n = NextNumber(l);
      l.entries.push_back({"db" + std::to_string(n), FolderOf(n), 128});
      ++l.count;
      break;
    }
    case Op::Remove:
      l.entries.erase(l.entries.begin());
      --l.count;
      l.activeIndex = l.activeIndex > 0 ? l.activeIndex - 1 : -1;
      break;
  }
  return l;
}

// The list as a DatabaseList holds it.
List Snapshot(const DatabaseList& list) {
  List l;
  l.count = list.Count();
  l.activeIndex = list.ActiveIndex();
  for (int i = 0; i < list.Count(); ++i)
    l.entries.push_back({list.At(i).name, list.At(i).path, std::stoi(list.At(i).sizeText)});
  return l;
}

// The operation as the handlers run it (AddDatabaseEntry, btnActivateClick,
// btnDeleteDBClick); one that does not take place ends the child.
void Perform(DatabaseList& list) {
  const List l = Snapshot(list);
  bool done = false;
  switch (NextOp(l)) {
    case Op::Activate:
      done = WriteActivation(list, l.count - 1, MakeAbsolutePath(l.entries.back().path), 128, 3307).Done();
      break;
    case Op::Create: {
      const int n = NextNumber(l);
      done = list.Add({"db" + std::to_string(n), FolderOf(n), "128"}).Done();
      break;
    }
    case Op::Remove: done = list.Remove(0).Done(); break;
  }
  if (!done) _exit(4);
}

TEST_F(ListFilesTest, AKilledOperationLeavesTheListAndMyIniBeforeOrAfterIt) {
  // my.ini as each activation writes it.
  std::map<std::string, std::string> myIniFor;
  for (int f = 0; f < kFolders; ++f) {
    WriteFile(MyIni(), kInstalledMyIni);
    WriteMyIni(MakeAbsolutePath(FolderOf(f)), 128, 3307);
    myIniFor[FolderOf(f)] = ReadFile(MyIni());
  }
  WriteFile(MyIni(), kInstalledMyIni);
  // my.ini after the operation on the list `l`, when it was `myIni` before.
  const auto myIniAfter = [&](const List& l, const std::string& myIni) {
    return NextOp(l) == Op::Activate ? myIniFor.at(l.entries.back().path) : myIni;
  };

  SharedCounter started;
  std::mt19937 random(20240611);
  List current;  // no file yet: the empty list
  std::string currentMyIni = kInstalledMyIni;
  // At least 300 kills however slow the machine (a sanitizer build under
  // load), more while time allows; the hard bound only stops a hung loop.
  const auto soft = Clock::now() + std::chrono::seconds(45);
  const auto hard = Clock::now() + std::chrono::seconds(240);
  int kills = 0, operations = 0, midOperation = 0, withTemporaries = 0, mostTemporaries = 0;
  double maxDelayUs = 3000;
  while (kills < 400 && Clock::now() < hard && (kills < 300 || Clock::now() < soft)) {
    const KilledChild child = RunAndKill(
        started,
        [&] {
          DatabaseList list(kolvar_ini::Path());
          list.Load();
          for (;;) {
            started.value->fetch_add(1);
            Perform(list);
          }
        },
        maxDelayUs, random);
    ASSERT_TRUE(child.killed) << "the child ended by itself: an operation failed";
    ++kills;
    const int n = child.operations;
    operations += n;
    // Ops 1..n-1 ended; op n was under way, ended, or not begun.
    List before = current;
    std::string myIniBefore = currentMyIni;
    for (int i = 1; i < n; ++i) {
      myIniBefore = myIniAfter(before, myIniBefore);
      before = Apply(before);
    }
    const List after = n > 0 ? Apply(before) : before;
    const std::string myIniNew = n > 0 ? myIniAfter(before, myIniBefore) : myIniBefore;
    const List found = kolvar_ini::Read(kolvar_ini::Path());
    const bool isBefore = Same(found, before), isAfter = Same(found, after);
    ASSERT_TRUE(isBefore || isAfter) << "kill " << kills << " in operation " << n << ":\n  found  " << Describe(found)
                                     << "\n  before " << Describe(before) << "\n  after  " << Describe(after);
    const std::string myIni = ReadFile(MyIni());
    ASSERT_TRUE(myIni == myIniBefore || myIni == myIniNew) << "kill " << kills << ": " << myIni;
    if (isBefore && myIni != myIniBefore) ++midOperation;  // my.ini written, the list not yet
    // Each write first removes what the killed writers before it left.
    const int left = std::max(Temporaries(KolvarIni()), Temporaries(MyIni()));
    ASSERT_LE(left, 1) << "kill " << kills << ": stale temporary files pile up";
    withTemporaries += left > 0;
    mostTemporaries = std::max(mostTemporaries, left);
    current = found;
    currentMyIni = myIni;
    // Aim the kills at the first few operations of a child.
    if (n > 0) maxDelayUs = std::clamp(child.livedUs / n * 4, 500.0, 50000.0);
  }
  EXPECT_GE(kills, 300);
  EXPECT_GT(operations, kills) << "the kills hit running operations";
  // The next start leaves none.
  DatabaseList(kolvar_ini::Path()).Load();
  RestoreMyIniLeftByImport();
  EXPECT_EQ(Temporaries(KolvarIni()) + Temporaries(MyIni()), 0);
  RecordProperty("kills", kills);
  RecordProperty("operations", operations);
  RecordProperty("killsBetweenMyIniAndList", midOperation);
  RecordProperty("killsLeavingATemporaryFile", withTemporaries);
  RecordProperty("mostTemporaryFilesAtOnce", mostTemporaries);
}

TEST_F(ListFilesTest, AKilledImportLeavesABackupThatIsAbsentOrCompleteAndTheStartRestoresIt) {
  SharedCounter started;
  std::mt19937 random(7);
  const auto hard = Clock::now() + std::chrono::seconds(240);  // stops only a hung loop
  int kills = 0, withCopy = 0, withTemporaries = 0;
  double maxDelayUs = 3000;
  while (kills < 300 && Clock::now() < hard) {
    const KilledChild child = RunAndKill(
        started,
        [&] {
          for (;;) {
            started.value->fetch_add(1);
            // The import: save, point my.ini at the imported folder, put it back.
            if (!SaveMyIniCopy()) _exit(4);
            WriteMyIni(MakeAbsolutePath("Data/Imported"), 512, 3308);
            if (!RestoreMyIniCopy()) _exit(5);
          }
        },
        maxDelayUs, random);
    ASSERT_TRUE(child.killed) << "the child ended by itself";
    ++kills;
    const int n = child.operations;
    if (n > 0) {
      maxDelayUs = std::clamp(child.livedUs / n * 3, 500.0, 50000.0);
    }

    if (Exists(MyIniCopy())) {
      ++withCopy;
      ASSERT_EQ(ReadFile(MyIniCopy()), kInstalledMyIni) << "kill " << kills << ": the backup is complete";
    }
    const int left = std::max(Temporaries(MyIni()), Temporaries(MyIniCopy()));
    ASSERT_LE(left, 1) << "kill " << kills << ": stale temporary files pile up";
    withTemporaries += left > 0;
    RestoreMyIniLeftByImport();  // the next start
    ASSERT_EQ(ReadFile(MyIni()), kInstalledMyIni) << "kill " << kills;
    ASSERT_FALSE(Exists(MyIniCopy())) << "kill " << kills;
    ASSERT_EQ(Temporaries(MyIni()) + Temporaries(MyIniCopy()), 0) << "kill " << kills << ": the start removes them";
  }
  EXPECT_GE(kills, 300);
  EXPECT_GT(withCopy, 0) << "some kills came while the backup existed";
  RecordProperty("killsWithBackup", withCopy);
  RecordProperty("killsLeavingATemporaryFile", withTemporaries);
}

TEST_F(ListFilesTest, TwoWritersAtOnceNeverLeaveATornList) {
  const AnsiString ini = kolvar_ini::Path();
  const std::vector<kolvar_ini::EntryText> a = {
      {"a1", "Data/A1", "128"}, {"a2", "Data/A2", "256"}, {"a3", "/x", "128"}};
  const std::vector<kolvar_ini::EntryText> b = {{"b1", "Data/B1", "1024"}, {"b2", "Data/B2", "2048"}};
  // One operation's whole list, written as a removal writes it.
  const auto rewrite = [&ini](int active, const std::vector<kolvar_ini::EntryText>& list) {
    platform::TIniFile file = kolvar_ini::Open(ini);
    kolvar_ini::SetAfterRemoval(file, active, 4, list);
    file.UpdateFile();
  };
  rewrite(0, a);
  const List listA = kolvar_ini::Read(ini);
  rewrite(1, b);
  const List listB = kolvar_ini::Read(ini);

  const auto stop = Clock::now() + std::chrono::seconds(4);
  const auto writer = [&](int active, const std::vector<kolvar_ini::EntryText>& list) {
    return Fork([&, active] {
      while (Clock::now() < stop) rewrite(active, list);
    });
  };
  const pid_t first = writer(0, a);
  const pid_t second = writer(1, b);
  int reads = 0, ofA = 0, ofB = 0;
  while (Clock::now() < stop) {
    const List found = kolvar_ini::Read(ini);
    ++reads;
    if (Same(found, listA)) {
      ++ofA;
    } else if (Same(found, listB)) {
      ++ofB;
    } else {
      ADD_FAILURE() << "read " << reads << ": " << Describe(found);
      break;
    }
  }
  for (const pid_t pid : {first, second}) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  EXPECT_GT(ofA, 0);
  EXPECT_GT(ofB, 0);
  RecordProperty("reads", reads);
}

// A write that fails leaves the file and the list as they were, each with one
// ERROR line that names the file and the reason.
TEST_F(ListFilesTest, AFailedListWriteChangesNeitherTheFileNorTheList) {
  DatabaseList list(kolvar_ini::Path());
  list.Load();
  ASSERT_TRUE(list.Add({"one", "Data/DB1", "128"}).Done());
  ASSERT_TRUE(list.Add({"two", "Data/DB2", "128"}).Done());
  ASSERT_TRUE(list.Activate(1).Done());
  const std::string before = ReadFile(KolvarIni());
  const List listBefore = Snapshot(list);
  FaultyFileSystem faults;
  faults.Fail(FileOp::Replace, "Kolvar.ini", ENOSPC);
  const std::vector<std::pair<const char*, std::function<DatabaseList::Result()>>> operations = {
      {"add",
       [&] {
         return list.Add({"three", "Data/DB3", "128"});
       }},
      {"activate", [&] { return list.Activate(0); }},
      {"remove the active entry", [&] { return list.Remove(1); }},
      {"remove another", [&] { return list.Remove(0); }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    zemtar_log::ResetFirstCallFlagsForTesting();
    const DatabaseList::Result result = operation();
    EXPECT_EQ(result.outcome, DatabaseList::Outcome::WriteFailed);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_TRUE(Same(Snapshot(list), listBefore)) << Describe(Snapshot(list));
    EXPECT_TRUE(ReadFile(KolvarIni()) == before);
    const std::string log = ReadFile(zemtar_log::LogPath());
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("\"" + KolvarIni() + "\" cannot be written (" + std::strerror(ENOSPC) + ")"), std::string::npos)
        << log;
  }
  EXPECT_EQ(faults.Successes(FileOp::Replace, "Kolvar.ini"), 0);
}

TEST_F(ListFilesTest, AFailedBackupMakesNoCopy) {
  FaultyFileSystem faults;
  faults.Fail(FileOp::Replace, "my_copy.ini", ENOSPC);
  EXPECT_FALSE(SaveMyIniCopy());
  EXPECT_FALSE(Exists(MyIniCopy()));
  EXPECT_EQ(ReadFile(MyIni()), kInstalledMyIni);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder / "DBServer")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"my.ini"}) << "no temporary file left";
}

TEST_F(ListFilesTest, AFailedCopyBackKeepsTheCopy) {
  ASSERT_TRUE(SaveMyIniCopy());
  WriteMyIni(MakeAbsolutePath("Data/Imported"), 512, 3308);
  const std::string pointed = ReadFile(MyIni());
  {
    FaultyFileSystem faults;
    faults.Fail(FileOp::Replace, "DBServer/my.ini", EIO);
    EXPECT_FALSE(RestoreMyIniCopy());
    EXPECT_EQ(ReadFile(MyIniCopy()), kInstalledMyIni) << "the copy stays for the next start";
    EXPECT_EQ(ReadFile(MyIni()), pointed);
  }
  EXPECT_TRUE(RestoreMyIniLeftByImport()) << "the next start puts it back";
  EXPECT_EQ(ReadFile(MyIni()), kInstalledMyIni);
  EXPECT_FALSE(Exists(MyIniCopy()));
}

// What the start finds as my_copy.ini: only a complete copy replaces my.ini;
// anything else stays where it is, with one ERROR line in the log.
TEST_F(ListFilesTest, TheStartRestoresOnlyACompleteBackup) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"cut short", [](const std::string& p) { WriteFile(p, kInstalledMyIni.substr(0, 100)); }},
      {"without basedir",
       [](const std::string& p) {
         std::string text = kInstalledMyIni;
         text.erase(text.find("basedir="), text.find("bind-address") - text.find("basedir="));
         WriteFile(p, text);
       }},
      {"basedir in another section",
       [](const std::string& p) {
         WriteFile(p,
                   "[mysqld]\r\nport=1\r\ndatadir=a\r\ninnodb_data_home_dir=a\r\ninnodb_data_file_path=b\r\n"
                   "[client]\r\nbasedir=c\r\n");
       }},
      {"empty", [](const std::string& p) { WriteFile(p, ""); }},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
      {"oversized", [](const std::string& p) { WriteFile(p, kInstalledMyIni + std::string(2 << 20, '#')); }},
  };
  const std::string pointed = "[mysqld]\r\nport=3308\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zemtar_log::ResetFirstCallFlagsForTesting();
    WriteFile(MyIni(), pointed);
    fs::remove_all(MyIniCopy());
    c.make(MyIniCopy());
    fs::file_status before = fs::symlink_status(MyIniCopy());
    EXPECT_FALSE(RestoreMyIniLeftByImport());
    EXPECT_EQ(ReadFile(MyIni()), pointed) << "my.ini is not touched";
    EXPECT_EQ(fs::symlink_status(MyIniCopy()).type(), before.type()) << "the copy stays where it is";
    const std::string log = ReadFile(zemtar_log::LogPath());
    int errors = 0;
    for (std::size_t at = 0; (at = log.find("my_copy.ini", at)) != std::string::npos; ++at) ++errors;
    EXPECT_EQ(errors, 1) << log;
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  }
  fs::remove_all(MyIniCopy());
  WriteFile(MyIniCopy(), kInstalledMyIni);
  EXPECT_TRUE(RestoreMyIniLeftByImport());
  EXPECT_EQ(ReadFile(MyIni()), kInstalledMyIni);
  // Cut after basedir: the keys that follow it in my.ini are missing.
  const std::string importedInto = kInstalledMyIni.substr(0, kInstalledMyIni.find("port=3307", 20)) + "port=3308" +
                                   kInstalledMyIni.substr(kInstalledMyIni.find("port=3307", 20) + 9);
  WriteFile(MyIni(), importedInto);
  WriteFile(MyIniCopy(), kInstalledMyIni.substr(0, kInstalledMyIni.find("bind-address")));
  EXPECT_FALSE(RestoreMyIniLeftByImport());
  EXPECT_EQ(ReadFile(MyIni()), importedInto);
  // As laid out, before the first activation wrote the data folder's keys,
  // which the import then added.
  const std::string laidOut = "[mysqld]\r\nport=3307\r\nbasedir=\"/old/DBServer/\"\r\nuser=mysql\r\n";
  WriteFile(MyIni(),
            "[mysqld]\r\nport=3308\r\nbasedir=\"/old/DBServer/\"\r\nuser=mysql\r\ndatadir=\"/a/\"\r\n"
            "innodb_data_home_dir=\"/a/\"\r\ninnodb_data_file_path=zemtar1.dat:128M\r\n");
  WriteFile(MyIniCopy(), laidOut);
  EXPECT_TRUE(RestoreMyIniLeftByImport());
  EXPECT_EQ(ReadFile(MyIni()), laidOut);
}

}  // namespace
