// The service window offscreen against the real layer; the test service
// program stands in the program folder's server program.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceStatusView.h"
#include "manager/ServiceStop.h"
#include "manager/Umain.h"
#include "manager/Uservice.h"
#include "manager/Zemtar_misc.h"
#include "platform/Env.h"
#include "platform/Process.h"
#include "platform/vcl/QtText.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SteppedClockEnv.h"
#include "tests/support/TempDir.h"

namespace {

using service_testing::ExpectOneBox;
using service_testing::ServiceTest;
using testing_support::ScriptedDialogs;
using vcl::FromQ;

// Checks the mapping from a state code to its view without any window. Codes 1 and 1062 share one
// view. Pending codes 2 and 3 disable all four buttons. Only 1060 enables install, and only 4
// enables stop. Remove is enabled for 1, 1062 and 4. Codes with no text of their own, such as 7
// and 1065, get a text that ends with the code.
TEST(ServiceStatusView, EveryCodeHasItsTextColourAndButtons) {
  struct Case {
    int code;
    const char* text;
    vcl::TColor color;
    bool install, start, stop, remove;
  };
  const Case cases[] = {
      {1, "Статус: Установлена, но не запущена", vcl::clMaroon, false, true, false, true},
      {1062, "Статус: Установлена, но не запущена", vcl::clMaroon, false, true, false, true},
      {2, "Статус: Запускается...", vcl::clNavy, false, false, false, false},
      {3, "Статус: Останавливается...", vcl::clNavy, false, false, false, false},
      {4, "Статус: Запущена.", vcl::clGreen, false, false, true, true},
      {5, "Статус: Нет прав доступа к службам системы.", vcl::clMaroon, false, false, false, false},
      {1058, "Статус: Отключена в системе.", vcl::clMaroon, false, false, false, false},
      {1060, "Статус: Не установлена в системе.", vcl::clMaroon, true, false, false, false},
      {7, "Статус: Неизвестный, код 7", vcl::clMaroon, false, false, false, false},
      {1065, "Статус: Неизвестный, код 1065", vcl::clMaroon, false, false, false, false},
  };
  for (const Case& c : cases) {
    const ServiceStatusView view = ServiceStatusViewFor(c.code);
    EXPECT_EQ(view.text, Cp(c.text)) << c.code;
    EXPECT_EQ(view.color, c.color) << c.code;
    EXPECT_EQ(view.install, c.install) << c.code;
    EXPECT_EQ(view.start, c.start) << c.code;
    EXPECT_EQ(view.stop, c.stop) << c.code;
    EXPECT_EQ(view.remove, c.remove) << c.code;
  }
}

// Answers boxes like ScriptedDialogs and, while a box is open, lets the
// window's timer tick as a modal box's own loop would.
class TickingDialogs : public ScriptedDialogs {
 public:
  // Stands in for the timer ticks that a modal box's loop would deliver. It runs twice for each
  // box; null turns the ticking off.
  std::function<void()> tick;
  vcl::MsgResult MessageBox(QWidget* owner, const AnsiString& text, const AnsiString& caption, vcl::MsgIcon icon,
                            vcl::MsgButtons buttons) override {
    // The scripted answer is taken before any tick, so this box is recorded ahead of any box that
    // a tick opens.
    const vcl::MsgResult result = ScriptedDialogs::MessageBox(owner, text, caption, icon, buttons);
    // A tick that opens a box re-enters MessageBox. The depth cap stops a tick that always shows a
    // box from recursing without end: at most three nested levels tick.
    if (tick && depth_ < 3) {
      ++depth_;
      tick();
      tick();
      --depth_;
    }
    return result;
  }

 private:
  // The number of tick pairs currently running inside MessageBox.
  int depth_ = 0;
};

// Builds the main window and the service window over a program folder whose server program is the
// test service program. Ticks happen only when a test calls them.
class ServiceWindow : public ServiceTest {
 protected:
  // The server program holds its pending states until the test lets it on.
  ServiceWindow() {
    // The link exists before TfmMain is built, so the command line it registers points at a
    // program that is there.
    std::filesystem::create_directories(folder / "DBServer/bin");
    std::filesystem::create_symlink(service_testing::TestServiceProgram(), folder / "DBServer/bin/mysqld");
    main = std::make_unique<TfmMain>();  // registers the service at start-up
    window = std::make_unique<TfmService>();
    // With the timer stopped, every status refresh is an explicit ServiceTimerTimer call, so the
    // test chooses when the window reads the service.
    window->ServiceTimer->stop();  // the test ticks by hand
    // Boxes shown by the window tick the window, so a click that opens a box still sees the status
    // refreshed as it would be under a real modal loop.
    dialogs.tick = [this] { window->ServiceTimerTimer(); };
  }
  // The service window is released before the main window, in the reverse of their construction
  // order.
  ~ServiceWindow() override {
    window.reset();
    main.reset();
  }

  // The status text, its colour and the four buttons after a tick.
  void ExpectShown(const char* text, vcl::TColor color, bool install, bool start, bool stop, bool remove) {
    // The tick comes first, so the label and buttons reflect the service state at the time of the
    // call rather than at the last tick.
    window->ServiceTimerTimer();
    EXPECT_EQ(FromQ(window->lblServiceStatus->text()), Cp(text));
    EXPECT_EQ(vcl::FontColor(window->lblServiceStatus), color) << text;
    EXPECT_EQ(window->btnServiceInstall->isEnabled(), install) << text;
    EXPECT_EQ(window->btnServiceStart->isEnabled(), start) << text;
    EXPECT_EQ(window->btnServiceStop->isEnabled(), stop) << text;
    EXPECT_EQ(window->btnServiceRemove->isEnabled(), remove) << text;
  }

  // Lets the server program report running once started ("running"), or
  // stopped once stopping ("stopped").
  void Open(const char* gate) { testing_support::WriteFile(gates / gate, ""); }

  // Adds one entry and activates index 0. The window's start refuses to send a request while no
  // database is active.
  void ActivateADatabase() {
    ASSERT_TRUE(main->AddDatabaseEntry("DB", "Data/DB", "128"));
    ASSERT_TRUE(DBPathList->Activate(0).Done());
  }

  testing_support::ProgramFolderFixture folder;
  testing_support::TempDir gates{"kolvar-gates"};
  // The test service program reads this variable to find its gate folder. Open writes files here
  // so the program can leave its pending states.
  testing_support::ScopedEnvVariable gatesVariable{"KOLVAR_TEST_SERVICE_GATES", gates.path()};
  TickingDialogs dialogs;
  std::unique_ptr<TfmMain> main;
  std::unique_ptr<TfmService> window;
};

// A second window is built beside the fixture's one. fmService pointing at it shows that the
// global follows the most recently constructed window.
TEST_F(ServiceWindow, IsBuiltWithItsLayoutAndATimerThatRuns) {
  auto fresh = std::make_unique<TfmService>();
  EXPECT_EQ(fmService, fresh.get());
  EXPECT_EQ(FromQ(fresh->windowTitle()), Cp("Служба сервера БД"));
  EXPECT_EQ(fresh->size(), QSize(296, 217));
  EXPECT_TRUE(fresh->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(FromQ(fresh->lblServiceName->text()), Cp("Имя службы в системе: \"Zemtar DB Server\""));
  // The first text is the installed-but-not-started view because the fixture's TfmMain has already
  // registered the service.
  EXPECT_EQ(FromQ(fresh->lblServiceStatus->text()), Cp("Статус: Установлена, но не запущена"));
  // Unlike the fixture's window, this one keeps its timer, which runs every 500 ms.
  EXPECT_TRUE(fresh->ServiceTimer->isActive());
  EXPECT_EQ(fresh->ServiceTimer->interval(), 500);
  EXPECT_FALSE(fresh->RemovalPending);
  struct Button {
    QPushButton* button;
    const char* caption;
    int y;
  };
  // The buttons are stacked at y 66, 103, 139 and 176. Each is 11 px from the left edge, 273 wide
  // and 25 tall.
  for (const Button& b : {Button{fresh->btnServiceInstall, "Установить службу в системе", 66},
                          Button{fresh->btnServiceStart, "Запустить службу", 103},
                          Button{fresh->btnServiceStop, "Остановить службу", 139},
                          Button{fresh->btnServiceRemove, "Убрать службу из системы", 176}}) {
    EXPECT_EQ(FromQ(b.button->text()), Cp(b.caption));
    EXPECT_EQ(b.button->geometry(), QRect(11, b.y, 273, 25)) << b.caption;
  }
}

// Takes the service from not installed through installed, start pending, running and stop pending
// back to stopped. After each step it checks the view that a tick produces.
TEST_F(ServiceWindow, FollowsTheServiceThroughInstallStartAndStop) {
  // The fixture's TfmMain registered the service, so it is deleted first to begin from the
  // not-installed state.
  ASSERT_TRUE(DeleteServiceByName(kDBServiceName));
  ExpectShown("Статус: Не установлена в системе.", vcl::clMaroon, true, false, false, false);

  window->btnServiceInstallClick();
  // A click disables its own button at once; the next tick then derives every button from the
  // state again.
  EXPECT_FALSE(window->btnServiceInstall->isEnabled());
  EXPECT_EQ(GetServiceBinaryPath(kDBServiceName), ServiceCommandLine(DBServerProgramPath(), kDBServiceName));
  ExpectShown("Статус: Установлена, но не запущена", vcl::clMaroon, false, true, false, true);

  ActivateADatabase();
  // The start does not wait. The program stays start pending until the "running" gate opens, which
  // leaves time to check the pending view.
  window->btnServiceStartClick();
  EXPECT_FALSE(window->btnServiceStart->isEnabled());
  EXPECT_FALSE(window->btnServiceStop->isEnabled());
  ExpectShown("Статус: Запускается...", vcl::clNavy, false, false, false, false);
  Open("running");
  // The tick inside ExpectShown follows only after the state reads 4, so it does not race the
  // program.
  WaitForCode(kDBServiceName, 4);
  ExpectShown("Статус: Запущена.", vcl::clGreen, false, false, true, true);

  window->btnServiceStopClick();
  EXPECT_FALSE(window->btnServiceStart->isEnabled());
  EXPECT_FALSE(window->btnServiceStop->isEnabled());
  ExpectShown("Статус: Останавливается...", vcl::clNavy, false, false, false, false);
  Open("stopped");
  WaitForCode(kDBServiceName, 1);
  ExpectShown("Статус: Установлена, но не запущена", vcl::clMaroon, false, true, false, true);
  EXPECT_TRUE(dialogs.messages().empty());
}

// The remove click sends a stop and sets RemovalPending. The deletion itself waits for the first
// tick that reads the service as stopped.
TEST_F(ServiceWindow, RemovingARunningServiceStopsItAndDeletesItOnceStopped) {
  ActivateADatabase();
  Open("running");
  ASSERT_TRUE(StartServiceByName(kDBServiceName, false));
  WaitForCode(kDBServiceName, 4);
  window->ServiceTimerTimer();

  window->btnServiceRemoveClick();
  EXPECT_TRUE(window->RemovalPending);
  EXPECT_EQ(GetServiceState(kDBServiceName), 3);  // the stop went out with the click
  ExpectShown("Статус: Останавливается...", vcl::clNavy, false, false, false, false);
  EXPECT_TRUE(dialogs.messages().empty());

  Open("stopped");
  WaitForCode(kDBServiceName, 1);
  // Ticking inside boxes is turned off before the deleting tick, so the success box is recorded
  // without a nested tick reading the service again.
  dialogs.tick = nullptr;
  window->ServiceTimerTimer();
  // A single tick shows the deleting text in navy and the success box. The ExpectShown tick after
  // it then reads code 1060.
  EXPECT_EQ(FromQ(window->lblServiceStatus->text()), Cp("Статус: Удаление службы из системы..."));
  EXPECT_EQ(vcl::FontColor(window->lblServiceStatus), vcl::clNavy);
  ExpectOneBox(dialogs, Cp("Служба \"Zemtar DB Server\" успешно удалена\nиз системы."), Cp("Успешная операция"),
               vcl::MsgIcon::Information, "fmService");
  EXPECT_FALSE(window->RemovalPending);
  EXPECT_EQ(GetServiceState(kDBServiceName), 1060);
  ExpectShown("Статус: Не установлена в системе.", vcl::clMaroon, true, false, false, false);
}

// RemovalPending is cleared after the failed deletion, so later ticks do not try again.
// ExpectOneBox shows that the box is not repeated.
TEST_F(ServiceWindow, AFailedDeletionShowsItsBoxOnceWhileTheTimerTicksOn) {
  // The registry's lock cannot be taken, so the deletion fails while the
  // service reads as stopped.
  BlockChangeLock();
  window->btnServiceRemoveClick();
  ASSERT_TRUE(window->RemovalPending);
  // This tick attempts the deletion. Its error box runs nested ticks because dialogs.tick is still
  // set, and those ticks show no second box.
  window->ServiceTimerTimer();
  ExpectOneBox(dialogs,
               Cp("Не удалось удалить службу \"Zemtar DB Server\"\nиз системы.\n\n"
                  "Возможно служба не существует либо недостаточно прав доступа."),
               Cp("Ошибка"), vcl::MsgIcon::Error, "fmService");
  EXPECT_FALSE(window->RemovalPending);
  EXPECT_EQ(GetServiceState(kDBServiceName), 1);
}

TEST_F(ServiceWindow, AServerProgramThatOthersMayChangeIsNotStarted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's starts are checked";
  // The server program is a copy that every user may write.
  const std::string server = folder / "DBServer/bin/mysqld";
  std::filesystem::remove(server);
  std::filesystem::copy_file(service_testing::TestServiceProgram(), server);
  // Mode 0777 makes the copy writable by group and others, which is the condition that the start
  // refuses when run as root.
  ASSERT_EQ(chmod(server.c_str(), 0777), 0);
  ActivateADatabase();
  dialogs.tick = nullptr;
  window->btnServiceStartClick();
  ExpectOneBox(dialogs,
               Cp("Не удалось запустить службу \"Zemtar DB Server\".\n\n"
                  "Возможно служба не существует либо недостаточно прав доступа."),
               Cp("Ошибка"), vcl::MsgIcon::Error, "fmService");
  // After the refused start the service still reads 1, and the buttons go back to the stopped
  // view.
  ExpectShown("Статус: Установлена, но не запущена", vcl::clMaroon, false, true, false, true);
  const std::string log = testing_support::ReadFile(folder / "zemtar_err.log");
  // find and rfind agree only when there is at most one ERROR line. The next check shows that the
  // line is there.
  EXPECT_EQ(log.find("ERROR"), log.rfind("ERROR")) << log;
  EXPECT_NE(log.find("in StartServiceByName() refused to run " + server + " as root: " + server +
                     ": writable by users other than root"),
            std::string::npos)
      << log;
}

// In both cases ActiveDBIndex stays -1, because the added entry is never activated. No request
// leaves, so the state stays 1.
TEST_F(ServiceWindow, StartWithoutAnActiveDatabaseOnlyWarns) {
  // The list starts empty; then it holds an entry that is not active.
  for (const char* what : {"empty list", "no active database"}) {
    if (std::string(what) == "no active database") {
      ASSERT_TRUE(main->AddDatabaseEntry("DB", "Data/DB", "128"));
    }
    ASSERT_EQ(ActiveDBIndex, -1);
    // Clearing the dialogs on each pass lets ExpectOneBox see only the box from this click.
    dialogs.Clear();
    window->btnServiceStartClick();
    ExpectOneBox(dialogs,
                 Cp("Невозможно запустить службу \"Zemtar DB Server\",\n"
                    "если нет активированной базы данных в списке."),
                 Cp("Предупреждение"), vcl::MsgIcon::Warning, "fmService");
    EXPECT_EQ(GetServiceState(kDBServiceName), 1) << what;  // no request went out
  }
}

// Three refusals in one run: an install when already installed, a stop when stopped, and a start
// when not installed. Only the install box is owned by fmMain.
TEST_F(ServiceWindow, RefusedRequestsShowTheirBoxes) {
  ActivateADatabase();
  const AnsiString tail = Cp("\n\nВозможно служба не существует либо недостаточно прав доступа.");
  // Already installed: the install box belongs to the main window.
  window->btnServiceInstallClick();
  // The install button stays disabled after the failed install, because no tick has run since.
  EXPECT_FALSE(window->btnServiceInstall->isEnabled());
  // Stopped: the stop is refused.
  window->btnServiceStopClick();
  // An active database is already set, so this start is refused because there is no service, not
  // because there is no database.
  ASSERT_TRUE(DeleteServiceByName(kDBServiceName));
  window->btnServiceStartClick();  // not installed
  const auto boxes = dialogs.messages();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, Cp("Не удалось установить службу \"Zemtar DB Server\"\nв системе.\n\n"
                              "Возможно служба уже существует либо недостаточно прав доступа."));
  EXPECT_EQ(boxes[0].owner, "fmMain");
  EXPECT_EQ(boxes[1].text, Cp("Не удалось остановить службу \"Zemtar DB Server\".") + tail);
  EXPECT_EQ(boxes[1].owner, "fmService");
  EXPECT_EQ(boxes[2].text, Cp("Не удалось запустить службу \"Zemtar DB Server\".") + tail);
  EXPECT_EQ(boxes[2].owner, "fmService");
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, Cp("Ошибка"));
    EXPECT_EQ(box.icon, vcl::MsgIcon::Error);
  }
}

// The button shows the window without making it modal, and a second click leaves it shown. close
// hides the window but keeps the object, so fmService still points at it.
TEST_F(ServiceWindow, TheMainWindowsButtonShowsItWithoutMakingItModal) {
  main->show();
  EXPECT_FALSE(window->isVisible());
  main->btnServiceClick();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  main->btnServiceClick();
  EXPECT_TRUE(window->isVisible());
  window->close();  // only hides it
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(fmService, window.get());
}

}  // namespace

// The server program stays stop pending (its gate is never opened): once the
// stop's bound has passed on the window's clock, the timer ends the service's
// processes by force and the main window says so.
TEST_F(ServiceWindow, AStopThatDoesNotEndIsEndedByForceOnceItsBoundHasPassed) {
  // The stepped clock lets the test move past kServiceStopBoundMs without waiting in real time.
  testing_support::SteppedClockEnv env;
  const platform::ScopedEnv scopedEnv(env);
  ActivateADatabase();
  Open("running");
  ASSERT_TRUE(StartServiceByName(kDBServiceName, false));
  WaitForCode(kDBServiceName, 4);
  platform::service::ServiceStatus status;
  ASSERT_EQ(platform::service::QueryServiceStatus(kDBServiceName, status), 0u);
  // The process id is read while the service runs, so the forced end can be checked afterwards.
  const pid_t program = status.processId;

  window->btnServiceStopClick();
  // One second short of the bound, the tick still shows stop pending and ends nothing by force.
  env.Advance(kServiceStopBoundMs - 1000);
  ExpectShown("Статус: Останавливается...", vcl::clNavy, false, false, false, false);
  // Another 2000 ms puts the clock one second past the bound, so the next tick ends the processes
  // by force.
  env.Advance(2000);
  window->ServiceTimerTimer();

  WaitForCode(kDBServiceName, 1);
  const auto stat = platform::ReadProcessStat(program);
  // A process with no stat entry left and one that is reported as ended both count as ended.
  EXPECT_TRUE(!stat || stat->ended) << "the program is ended by force";
  EXPECT_EQ(FromQ(main->lblDBStatus->text()), ForcedStopStatus());
  ExpectShown("Статус: Установлена, но не запущена", vcl::clMaroon, false, true, false, true);
  EXPECT_TRUE(dialogs.messages().empty());
}
