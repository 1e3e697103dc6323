// The main window when Kolvar.ini cannot be read or written: each operation
// fails with its box and changes nothing, neither the list the window shows
// nor the file nor the service, which keeps running. The test service program
// stands in the program folder's server program.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/QtText.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using vcl::FromQ;

const std::string kTwoEntries =
    "[DataBases]\r\nCount=2\r\nActiveDBIndex=0\r\n\r\n[DB1]\r\nName=one\r\nPath=Data/DB1\r\nReservedSpace=128\r\n"
    "\r\n[DB2]\r\nName=two\r\nPath=Data/DB2\r\nReservedSpace=256\r\n";

class ListWriteFailure : public service_testing::ServiceTest {
 protected:
  ListWriteFailure() {
    fs::create_directories(folder / "DBServer/bin");
    fs::create_directories(folder / "DBServer/share/mysql");
    WriteFile(folder / "DBServer/share/mysql/user.frm", "template");
    fs::create_symlink(service_testing::TestServiceProgram(), folder / "DBServer/bin/mysqld");
    for (const char* db : {"Data/DB1", "Data/DB2"}) {
      fs::create_directories(folder / db + "/mysql");
      WriteFile(folder / db + "/zemtar1.dat", "");  // activated without the space check
    }
    WriteFile(folder / "Kolvar.ini", kTwoEntries);
    WriteFile(folder / "DBServer/my.ini", "[mysqld]\r\nport=3307\r\nuser=mysql\r\n");
  }

  // The window as the program starts it; the restart of the service that
  // the re-activation at start sets off is left to the test.
  void Open() {
    window = std::make_unique<TfmMain>();
    window->show();
    window->KolvarTimer->stop();
  }

  // The list the window shows is the list the file holds.
  void ExpectWindowShowsTheFile() {
    const kolvar_ini::Contents file = kolvar_ini::Read(kolvar_ini::Path());
    ASSERT_EQ(window->lbDBNames->Count(), file.count);
    ASSERT_EQ(DBCount, file.count);
    for (int i = 0; i < file.count; ++i) {
      EXPECT_EQ(window->lbDBNames->Item(i), file.entries[static_cast<std::size_t>(i)].name) << i;
      EXPECT_EQ(DBPathList->At(i).path, file.entries[static_cast<std::size_t>(i)].path) << i;
    }
    EXPECT_EQ(ActiveDBIndex, file.activeIndex);
  }

  void ExpectOneBoxStartingWith(const AnsiString& text) {
    const auto boxes = dialogs.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(text, 0), 0u) << FromQ(vcl::ToQ(boxes[0].text)).size();
    EXPECT_EQ(boxes[0].caption, Cp("Ошибка"));
    EXPECT_EQ(boxes[0].owner, "fmMain");
  }

  ProgramFolderFixture folder;
  ScriptedDialogs dialogs;
  std::unique_ptr<TfmMain> window;
};

TEST_F(ListWriteFailure, EveryOperationFailsVisiblyAndChangesNothing) {
  Open();
  ASSERT_TRUE(StartServiceByName(kDBServiceName, true));
  const std::string list = ReadFile(folder / "Kolvar.ini");
  const std::string myIni = ReadFile(folder / "DBServer/my.ini");
  const std::string fresh = folder / "Data/New";
  fs::create_directories(fresh);
  const std::string old = folder / "Data/Old";
  fs::create_directories(old + "/mysql");
  WriteFile(old + "/zemtar1.dat", std::string(1 << 20, '\0'));

  struct Operation {
    const char* what;
    std::function<void()> run;
    bool afterTheRead;  // reaches the file only once it could be read
  };
  const std::vector<Operation> operations = {
      {"create",
       [&] {
         dialogs.ChooseFolder(fresh);
         window->btnCreateDBClick();
         window->btnDBFolderClick();
         window->btnCreateDBApplyClick();
       },
       false},
      {"import",
       [&] {
         dialogs.ChooseFolder(old);
         dialogs.AnswerInput("old");
         window->btnImportDBClick();
       },
       true},
      {"activate",
       [&] {
         window->lbDBNames->SetItemIndex(1);
         window->lbDBNamesClick();
         window->btnActivateClick();
       },
       false},
      {"remove the active entry",
       [&] {
         window->lbDBNames->SetItemIndex(0);
         window->btnDeleteDBClick();
       },
       false},
      {"remove another entry",
       [&] {
         window->lbDBNames->SetItemIndex(1);
         window->btnDeleteDBClick();
       },
       false},
  };
  struct Fault {
    FileOp op;
    int error;
    const char* box;  // the box's first line and its reason
    const char* reason;
  };
  const Fault faults[] = {
      {FileOp::Replace, ENOSPC, "Не удалось записать список баз данных:", "нет места на диске"},
      {FileOp::Read, EFBIG, "Не удалось прочитать список баз данных, поэтому он не перезаписан:", "файл слишком велик"},
      {FileOp::Read, EINVAL,
       "Не удалось прочитать список баз данных, поэтому он не перезаписан:", "это не обычный файл"},
      {FileOp::Read, EACCES, "Не удалось прочитать список баз данных, поэтому он не перезаписан:", "нет доступа"},
      {FileOp::Read, EIO, "Не удалось прочитать список баз данных, поэтому он не перезаписан:", "ошибка ввода-вывода"},
  };
  for (const Fault& fault : faults) {
    for (const Operation& operation : operations) {
      // An import whose list can be read goes on to its servers, which the
      // test service program cannot be; its failed write is the import
      // test's.
      if (operation.afterTheRead && fault.op == FileOp::Replace) continue;
      SCOPED_TRACE(std::string(operation.what) + ", errno " + std::to_string(fault.error));
      dialogs.Clear();
      int replaced = 0;
      {
        FaultyFileSystem faulty;
        faulty.Fail(fault.op, "/Kolvar.ini", fault.error);
        operation.run();
        replaced = faulty.Successes(FileOp::Replace, "/Kolvar.ini");
      }
      EXPECT_EQ(replaced, 0);
      const auto boxes = dialogs.messages();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, Cp("Ошибка"));
      EXPECT_EQ(boxes[0].text, Cp(fault.box) + "\n\"" + kolvar_ini::Path() + Cp("\"\nПричина: ") + Cp(fault.reason) +
                                   Cp(".\n\nСписок не изменён."));
      EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == list);
      EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni) << "my.ini is put back";
      ExpectWindowShowsTheFile();
      EXPECT_EQ(GetServiceState(kDBServiceName), platform::service::kRunning);
      EXPECT_FALSE(window->KolvarTimer->isActive());
      EXPECT_TRUE(fs::is_empty(fresh)) << "the prepared folder is taken back";
      EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
    }
  }
}

// At start: a list that cannot be read, and one that cannot be written when
// the active entry is activated again. Each is told with its box and the
// maroon status line, and the window opens showing what is on disk.
TEST_F(ListWriteFailure, TheWindowOpensWhateverTheStartMet) {
  const std::string myIni = ReadFile(folder / "DBServer/my.ini");
  {
    FaultyFileSystem faulty;
    faulty.Fail(FileOp::Read, "/Kolvar.ini", EIO);
    Open();
    ExpectOneBoxStartingWith(Cp("Не удалось прочитать список баз данных:\n\"") + kolvar_ini::Path() +
                             Cp("\"\nПричина: ошибка ввода-вывода."));
    EXPECT_EQ(FromQ(window->lblDBStatus->text()), Cp("Список баз данных недоступен."));
    EXPECT_EQ(vcl::FontColor(window->lblDBStatus), vcl::clMaroon);
    EXPECT_EQ(window->lbDBNames->Count(), 0);
    EXPECT_EQ(GetServiceState(kDBServiceName), platform::service::kStopped) << "the service check ran";
    EXPECT_EQ(faulty.Successes(FileOp::Replace, "/Kolvar.ini"), 0);
  }
  window.reset();
  dialogs.Clear();
  {
    FaultyFileSystem faulty;
    faulty.Fail(FileOp::Replace, "/Kolvar.ini", ENOSPC);
    Open();
  }
  ExpectOneBoxStartingWith(Cp("Не удалось записать список баз данных:"));
  EXPECT_EQ(FromQ(window->lblDBStatus->text()), Cp("Ошибка при активизации базы данных \"one\""));
  EXPECT_EQ(vcl::FontColor(window->lblDBStatus), vcl::clMaroon);
  ExpectWindowShowsTheFile();
  EXPECT_EQ(ActiveDBIndex, 0) << "the mark stays where the file has it";
  EXPECT_EQ(ReadFile(folder / "DBServer/my.ini"), myIni);
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == kTwoEntries);
}

}  // namespace
