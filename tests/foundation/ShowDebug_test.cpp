// The error log "zemtar_err.log", compared byte for byte, in both forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "foundation/Zemtar_init.h"
#include "foundation/Zemtar_showdebug.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ReadFile;

// The two forms: ShowDebug with a channel, and the main window's private
// form without one (types 0 to 3 reach its file).
enum class Form { Channel, Private };

// Sends one message through the chosen form. The channel form goes through ShowDebug; the private
// form ignores chan, passes 0 in the channel's place, and passes as its last argument whether type
// lies in 0 to 3, so types 7 and -1 pass false and, as the cases below show, write no line.
void Log(Form form, int chan, int type, const AnsiString& msg) {
  if (form == Form::Channel) ShowDebug(chan, type, msg);
  else zemtar_log::WriteToLogFile(zemtar_log::PrivateForm(), 0, type, msg, type >= 0 && type <= 3);
}

// Pads the text with spaces, or cuts it, to exactly width bytes, so each title is as wide as the
// field it heads in a log line: a 14-wide time title lines up with " 9:05:07   7ms", which is 14
// bytes.
std::string Padded(const char* utf8, std::size_t width) {
  AnsiString text = Cp(utf8);
  text.resize(width, ' ');
  return text;
}

// Built from the column widths (6, 14, 7) rather than copied.
std::string Header(Form form) {
  // The first three rows are the same in both forms, so a second form's header repeats them in the
  // middle of the file.
  std::string header = Cp("Zemtar log-файл\r\nСоздан: 05.03.2024\r\n\r\n");
  // Only the channel form has the 6-wide channel title and its 6 dashes, so each of its two column
  // rows is the private form's row with 7 bytes in front.
  if (form == Form::Channel) header += Padded("Канал", 6) + "|";
  header += Padded("Время", 14) + "|" + Padded("Тип", 7) + "|" + Cp("Описание") + "\r\n";
  if (form == Form::Channel) header += std::string(6, '-') + "+";
  // The description column has no width of its own: its dashes are a fixed run of 49.
  header += std::string(14, '-') + "+" + std::string(7, '-') + "+" + std::string(49, '-') + "\r\n";
  return header;
}

// The four arguments of one AppendLogRow call, in the order it receives them; the defaulted ==
// lets a whole recorded vector be compared at once.
struct Row {
  AnsiString chan, msg, type, time;
  bool operator==(const Row&) const = default;
};

// Keeps every row it is handed, and EchoEnabled answers with enabled, so a test can switch echoing
// off while the object stays installed.
class RecordingEcho : public DebugLogEcho {
 public:
  bool enabled = true;
  std::vector<Row> rows;
  bool EchoEnabled() const override { return enabled; }
  void AppendLogRow(const AnsiString& chan, const AnsiString& msg, const AnsiString& type,
                    const AnsiString& time) override {
    rows.push_back({chan, msg, type, time});
  }
};

class ShowDebugTest : public ::testing::Test {
 protected:
  // Each test starts as a fresh run of the program: the reset makes the next call of either form
  // its first, which starts the file. The echo is installed here and removed in the destructor,
  // before the member it points to is destroyed.
  ShowDebugTest() {
    zemtar_log::ResetFirstCallFlagsForTesting();
    SetDebugLogEcho(&echo);
  }
  ~ShowDebugTest() override { SetDebugLogEcho(nullptr); }

  std::string File() const { return ReadFile(folder / "zemtar_err.log"); }
  // Only the time of day changes; tests that never call At see the clock's starting time, which
  // the expected lines show as 9:05:07 and 7 ms.
  void At(int hour, int minute, int second, int ms) {
    clock.now.hour = hour;
    clock.now.minute = minute;
    clock.now.second = second;
    clock.now.millisecond = ms;
  }

  // Members are built in declaration order and scoped takes clock, so clock must stay declared
  // above it.
  testing_support::ProgramFolderFixture folder;
  testing_support::FixedClock clock;
  platform::ScopedEnv scoped{clock};
  RecordingEcho echo;
};

// Pins the helper against literal text, so the other tests' expectations built from Header rest on
// a checked layout.
TEST_F(ShowDebugTest, TheHeaderHasTheColumnsOfTheLines) {
  EXPECT_EQ(Header(Form::Channel),
            Cp("Zemtar log-файл\r\nСоздан: 05.03.2024\r\n\r\nКанал |Время         |Тип    |Описание\r\n") +
                "------+--------------+-------+-------------------------------------------------\r\n");
  EXPECT_EQ(Header(Form::Private),
            Cp("Zemtar log-файл\r\nСоздан: 05.03.2024\r\n\r\nВремя         |Тип    |Описание\r\n") +
                "--------------+-------+-------------------------------------------------\r\n");
}

// Every case starts a new run over a file holding a previous run's line; the first call must
// replace it with the form's header, followed by the message's line only when that form writes the
// type. The channel form writes type 0 alone; the private form writes 0 to 3, named ERROR, CALL,
// INFO and OK. Fields are right-aligned: the channel in 5 then a space, the hour in 2, the
// milliseconds in 3, so channel -1 at hour 0 and 125 ms gives "   -1 | 0:05:07 125ms".
TEST_F(ShowDebugTest, TheFirstCallOfAFormWritesTheHeaderAndItsLine) {
  struct Case {
    Form form;
    int chan, type;
    int hour, ms;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {Form::Channel, 3, 0, 9, 0, "    3 | 9:05:07   0ms| ERROR |boom\r\n"},
      {Form::Channel, 12, 0, 13, 999, "   12 |13:05:07 999ms| ERROR |boom\r\n"},
      {Form::Channel, -1, 0, 0, 125, "   -1 | 0:05:07 125ms| ERROR |boom\r\n"},
      {Form::Channel, 0, 1, 9, 7, ""},
      {Form::Channel, 0, 2, 9, 7, ""},
      {Form::Channel, 0, 3, 9, 7, ""},
      {Form::Channel, 0, 7, 9, 7, ""},
      {Form::Private, 0, 0, 9, 7, " 9:05:07   7ms| ERROR |boom\r\n"},
      {Form::Private, 0, 1, 9, 125, " 9:05:07 125ms|  CALL |boom\r\n"},
      {Form::Private, 0, 2, 23, 0, "23:05:07   0ms|  INFO |boom\r\n"},
      {Form::Private, 0, 3, 9, 999, " 9:05:07 999ms|    OK |boom\r\n"},
      {Form::Private, 0, 7, 9, 7, ""},
      {Form::Private, 0, -1, 9, 7, ""},
  };
  for (const Case& c : cases) {
    zemtar_log::ResetFirstCallFlagsForTesting();
    // The previous run's content, which must not survive the first call.
    testing_support::WriteFile(folder / "zemtar_err.log", "last run's lines\r\n");
    At(c.hour, 5, 7, c.ms);
    Log(c.form, c.chan, c.type, "boom");
    EXPECT_EQ(File(), Header(c.form) + c.line) << "type " << c.type << ", " << c.ms << " ms";
  }
}

TEST_F(ShowDebugTest, LaterLinesAreAppendedAsTheyStandWithCrLf) {
  ShowDebug(1, 0, Cp("Ошибка связи"));
  At(10, 0, 0, 50);
  // The bare newline inside this message comes out as CR LF; the type-2 call after it adds nothing
  // to the file.
  ShowDebug(2, 0, "two\nlines");
  ShowDebug(2, 2, "info only in the grid");
  EXPECT_EQ(File(), Header(Form::Channel) + "    1 | 9:05:07   7ms| ERROR |" + Cp("Ошибка связи") +
                        "\r\n    2 |10:00:00  50ms| ERROR |two\r\nlines\r\n");
}

// The log goes to the folder of the fixture made here, and the message's bytes reach it unchanged,
// quotes and folder names included.
TEST_F(ShowDebugTest, TheLogOfAProgramFolderWithARussianNameNamesFoldersInCp1251) {
  const testing_support::ProgramFolderFixture cyrillic(false, "kolvar-программа");
  const AnsiString message = Cp("Нет папки \"/srv/Базы/БД1\"");
  ShowDebug(1, 0, message);
  EXPECT_EQ(ReadFile(cyrillic / "zemtar_err.log"),
            Header(Form::Channel) + "    1 | 9:05:07   7ms| ERROR |" + message + "\r\n");
}

TEST_F(ShowDebugTest, TheFileStartsOnceARunAndEachFormAddsItsHeaderAtItsFirstCall) {
  // Either form may come first: the private form at the start-up service
  // check, ShowDebug as early as the list's read. Later calls of either
  // append; the header of the form that comes second follows the lines
  // before it.
  for (const Form first : {Form::Private, Form::Channel}) {
    const Form second = first == Form::Private ? Form::Channel : Form::Private;
    zemtar_log::ResetFirstCallFlagsForTesting();
    testing_support::WriteFile(folder / "zemtar_err.log", "last run's lines\r\n");
    At(9, 5, 7, 7);
    // With the private form first both types 0 and 2 give lines; with ShowDebug first only type 0
    // does, and the later type-3 ShowDebug call is dropped the same way.
    Log(first, 1, 0, "startup error");
    Log(first, 1, 2, "startup info");
    At(9, 6, 0, 1);
    // The second form's first call appends its header after the lines already there instead of
    // starting the file again.
    Log(second, 4, 0, "second form's error");
    Log(first, 1, 3, "first form again");
    Log(second, 4, 0, "second form again");
    std::string expected;
    if (first == Form::Private) {
      expected = Header(Form::Private) + " 9:05:07   7ms| ERROR |startup error\r\n" +
                 " 9:05:07   7ms|  INFO |startup info\r\n" + Header(Form::Channel) +
                 "    4 | 9:06:00   1ms| ERROR |second form's error\r\n" +
                 " 9:06:00   1ms|    OK |first form again\r\n" + "    4 | 9:06:00   1ms| ERROR |second form again\r\n";
    } else {
      expected = Header(Form::Channel) + "    1 | 9:05:07   7ms| ERROR |startup error\r\n" + Header(Form::Private) +
                 " 9:06:00   1ms| ERROR |second form's error\r\n" + " 9:06:00   1ms| ERROR |second form again\r\n";
    }
    EXPECT_EQ(File(), expected) << (first == Form::Private ? "the private form first" : "ShowDebug first");
  }
}

TEST_F(ShowDebugTest, TheNextRunStartsTheFileAfresh) {
  Log(Form::Private, 0, 0, "last run");
  ShowDebug(1, 0, "last run too");
  zemtar_log::ResetFirstCallFlagsForTesting();  // as a new run of the program
  ShowDebug(2, 0, "this run");
  // Only this run's channel header and line remain: the reset made ShowDebug's next call a first
  // call, which replaced both earlier forms' output.
  EXPECT_EQ(File(), Header(Form::Channel) + "    2 | 9:05:07   7ms| ERROR |this run\r\n");
}

TEST_F(ShowDebugTest, TwoFormsWritingAtOnceKeepEveryLine) {
  // The start-up runs steps beside the window thread: whichever form starts
  // the file, the other's header and lines are never cut off.
  constexpr int kLines = 200;
  // Five rounds of 200 lines from each form at once; each round resets the flags, so either form
  // may be the one that starts the file.
  for (int round = 0; round < 5; ++round) {
    zemtar_log::ResetFirstCallFlagsForTesting();
    std::thread channel([] {
      for (int i = 0; i < kLines; ++i) ShowDebug(1, 0, "channel " + std::to_string(i));
    });
    for (int i = 0; i < kLines; ++i) Log(Form::Private, 0, 0, "private " + std::to_string(i));
    channel.join();
    const std::string file = File();
    const auto count = [&file](const std::string& text) {
      int n = 0;
      // Counts by searching again one byte after each hit; each header must appear exactly once
      // and each form's 200 lines must all be present.
      for (std::size_t at = file.find(text); at != std::string::npos; at = file.find(text, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count(Header(Form::Channel)), 1);
    EXPECT_EQ(count(Header(Form::Private)), 1);
    EXPECT_EQ(count("|channel "), kLines);
    EXPECT_EQ(count("|private "), kLines);
  }
}

TEST_F(ShowDebugTest, AFileDeletedDuringTheRunIsCreatedAgainWithoutHeader) {
  ShowDebug(0, 0, "one");
  // The channel form's first call is already spent, so the line after this removal creates the
  // file with no header.
  std::filesystem::remove(folder / "zemtar_err.log");
  ShowDebug(0, 0, "two");
  Log(Form::Private, 0, 1, "private");  // its first call: its header, appended
  std::filesystem::remove(folder / "zemtar_err.log");
  Log(Form::Private, 0, 1, "again");
  // The private form's first call was spent on the file just removed, so this file holds only its
  // row.
  EXPECT_EQ(File(), " 9:05:07   7ms|  CALL |again\r\n");
  std::filesystem::remove(folder / "zemtar_err.log");
  // ShowDebug likewise writes into a recreated file without its header.
  ShowDebug(0, 0, "three");
  EXPECT_EQ(File(), "    0 | 9:05:07   7ms| ERROR |three\r\n");
}

TEST_F(ShowDebugTest, ALogThatCannotBeWrittenLosesOnlyTheLine) {
  // A folder in the log's place: it cannot be opened, whoever we are.
  std::filesystem::create_directory(folder / "zemtar_err.log");
  // Both lines are lost, but only the ShowDebug call reaches the echo; the private form never
  // echoes.
  ShowDebug(5, 0, "lost");
  Log(Form::Private, 0, 0, "lost too");
  ASSERT_EQ(echo.rows.size(), 1u);  // the echo does not depend on the file
  EXPECT_EQ(echo.rows[0].msg, "lost");
  // A failed open must not leave the log's lock held; the unlock gives back what try_lock took.
  ASSERT_TRUE(LogCS().try_lock());  // released
  LogCS().unlock();

  // Once the file can be written, the first line that reaches it starts it.
  std::filesystem::remove(folder / "zemtar_err.log");
  // The failed write did not use up the channel form's first call: this line starts the file with
  // the header.
  ShowDebug(5, 0, "kept");
  EXPECT_EQ(File(), Header(Form::Channel) + "    5 | 9:05:07   7ms| ERROR |kept\r\n");
}

TEST_F(ShowDebugTest, EveryCallIsEchoedIntoTheGridWhileSwitchedOn) {
  ShowDebug(2, 2, "first, info");  // the first call: header only in the file
  EXPECT_EQ(File(), Header(Form::Channel));
  At(14, 3, 9, 999);
  ShowDebug(3, 0, "error");
  // Type 9 has no name and is echoed as "----"; the echoed time carries no padding, unlike the
  // file's fields.
  ShowDebug(1, 9, "other");
  Log(Form::Private, 0, 0, "private form: no echo");
  // Channels reach the grid as decimal text; the private call above adds no row.
  EXPECT_EQ(echo.rows, (std::vector<Row>{{"2", "first, info", "INFO", Cp("9:05:07 7мс")},
                                         {"3", "error", "ERROR", Cp("14:03:09 999мс")},
                                         {"1", "other", "----", Cp("14:03:09 999мс")}}));
  echo.enabled = false;
  ShowDebug(3, 0, "unechoed");
  EXPECT_EQ(echo.rows.size(), 3u);
  SetDebugLogEcho(nullptr);  // before the debug window exists
  // With no echo installed the file is still written.
  ShowDebug(3, 0, "still logged");
  EXPECT_NE(File().find("still logged"), std::string::npos);
}

}  // namespace
