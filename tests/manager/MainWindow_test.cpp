/*
 * Tests the main window of the database manager, built on Qt, inside a program folder made for
 * each test and with dialogs scripted by the test support. Each test calls Open, which may first
 * write Kolvar.ini so that the window's load reads it, then shows the window. The tests check
 * captions and layout, loading and selection, the bytes Add writes against golden files, the
 * owner-drawn list items by sampling pixels, and how the event loop ends. Besides the widgets,
 * they read the globals DBCount, ActiveDBIndex and DBPathList that the window sets.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "manager/KolvarIni.h"
#include "manager/Umain.h"
#include "manager/Uservice.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/QtText.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

using testing_support::ProgramFolderFixture;
using testing_support::ReadFile;
using testing_support::ScriptedDialogs;
using testing_support::WriteFile;
using vcl::FromQ;

namespace {

// The golden files are compared byte for byte with Kolvar.ini, so line endings, key order and
// blank lines must all match.
std::string Golden(const std::string& name) { return ReadFile(std::string(GOLDEN_DIR) + "/" + name); }

class MainWindowTest : public ::testing::Test {
 protected:
  // Kolvar.ini has to be written before the window is built, because building it loads the list;
  // null leaves no file, which loads as the empty list.
  std::unique_ptr<TfmMain> Open(const char* kolvarIni = nullptr) {
    if (kolvarIni) WriteFile(folder / "Kolvar.ini", kolvarIni);
    auto w = std::make_unique<TfmMain>();
    w->show();
    return w;
  }

  ProgramFolderFixture folder;
  ScriptedDialogs dialogs;
};

// Nothing is active at load. The first entry's reserved space is below the minimum, and the second
// entry's path holds an equals sign, so a value must be taken from the first equals sign of its
// line.
const char* kTwoEntries =
    "[DataBases]\r\nCount=2\r\nActiveDBIndex=-1\r\n\r\n[DB1]\r\nName=First\r\nPath=Data/DB1\r\nReservedSpace=50\r\n\r\n"
    "[DB2]\r\nName="
    "\xc2\xf2\xee\xf0\xe0\xff"
    "\r\nPath=/srv/db=2\r\nReservedSpace=4096\r\n";

TEST_F(MainWindowTest, EmptyListShowsTheNoActiveDatabaseState) {
  auto w = Open();
  EXPECT_EQ(FromQ(w->windowTitle()), Cp("Менеджер баз данных Zemtar"));
  EXPECT_EQ(w->size(), QSize(532, 395));
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_EQ(DBCount, 0);
  EXPECT_EQ(ActiveDBIndex, -1);
  EXPECT_FALSE(w->btnActivate->isEnabled());
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Нет активизированной БД."));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  EXPECT_EQ(w->lblDBSpaceAvailable->text(), "---");
  EXPECT_EQ(w->lblDBRecCount->text(), "---");
  EXPECT_FALSE(testing_support::Exists(folder / "Kolvar.ini"));  // the load never writes
}

TEST_F(MainWindowTest, ComponentsCarryTheirCaptions) {
  auto w = Open();
  struct Caption {
    QString actual;
    const char* expected;
  };
  for (const Caption& c :
       {Caption{w->btnActivate->text(), "Активировать"}, Caption{w->btnCreateDB->text(), "Создать"},
        Caption{w->btnDeleteDB->text(), "Удалить"}, Caption{w->btnImportDB->text(), "Импорт..."},
        Caption{w->btnService->text(), "Служба..."}, Caption{w->Label3->text(), "Базы данных:"},
        Caption{w->gbDBParams->title(), "Параметры выбранной базы данных"}, Caption{w->lblDBName->text(), "Название:"},
        Caption{w->lblPathToDB->text(), "Папка для файлов:"}, Caption{w->btnDBFolder->text(), "Обзор..."},
        Caption{w->btnCreateDBApply->text(), "OK"}, Caption{w->btnCreateDBCancel->text(), "Отмена"}})
    EXPECT_EQ(FromQ(c.actual), Cp(c.expected));
  EXPECT_FALSE(w->btnDBFolder->isEnabled());
  EXPECT_FALSE(w->btnCreateDBApply->isVisible());
  EXPECT_FALSE(w->btnCreateDBCancel->isVisible());
  EXPECT_TRUE(w->edDBName->isReadOnly());
  EXPECT_TRUE(w->edDBFolder->isReadOnly());
  EXPECT_TRUE(w->edReservSpace->ReadOnly());
  // With nothing selected, the reserved-space field shows its default of 1024.
  EXPECT_EQ(w->edReservSpace->Value(), 1024);
  EXPECT_EQ(w->lbDBNames->geometry(), QRect(10, 31, 152, 232));
  EXPECT_EQ(w->DBStatusPanel->geometry(), QRect(11, 280, 512, 70));
  EXPECT_EQ(w->pbDBSpace->MaxValue(), 492);
  EXPECT_FALSE(w->KolvarTimer->isActive());
  EXPECT_EQ(w->KolvarTimer->interval(), 1000);
}

TEST_F(MainWindowTest, LoadSelectsTheFirstEntryAndClicksShowTheSelected) {
  auto w = Open(kTwoEntries);
  ASSERT_EQ(w->lbDBNames->Count(), 2);
  EXPECT_EQ(w->lbDBNames->ItemIndex(), 0);
  EXPECT_EQ(FromQ(w->gbDBParams->title()), Cp("Параметры выбранной БД"));
  EXPECT_EQ(FromQ(w->edDBName->text()), "First");
  EXPECT_EQ(FromQ(w->edDBFolder->text()), "Data/DB1");
  EXPECT_EQ(w->edReservSpace->Text(), "128");  // 50 is raised to the minimum...
  EXPECT_NE(ReadFile(folder / "Kolvar.ini").find("ReservedSpace=50"), std::string::npos);  // ...the file keeps it
  EXPECT_TRUE(w->btnActivate->isEnabled());

  // The click goes to the viewport at the centre of item 1, so it passes through the list's own
  // mouse handling rather than a direct SetItemIndex.
  const QRect second = w->lbDBNames->visualItemRect(w->lbDBNames->item(1));
  QTest::mouseClick(w->lbDBNames->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(FromQ(w->edDBName->text()), Cp("Вторая"));
  EXPECT_EQ(FromQ(w->edDBFolder->text()), "/srv/db=2");  // an equals sign in the folder survives
  EXPECT_EQ(w->edReservSpace->Text(), "4096");

  // The active entry cannot be activated again from the button; nothing
  // selected with an active database leaves it enabled.
  ASSERT_TRUE(DBPathList->Activate(1).Done());
  // The handler is called by hand so that the button state is worked out again from the new active
  // index.
  w->lbDBNamesClick();
  EXPECT_FALSE(w->btnActivate->isEnabled());
  // Clearing the selection makes the handler empty the fields and put the default value back.
  w->lbDBNames->SetItemIndex(-1);
  w->lbDBNamesClick();
  EXPECT_TRUE(w->btnActivate->isEnabled());
  EXPECT_EQ(FromQ(w->edDBName->text()), "");
  EXPECT_EQ(w->edReservSpace->Value(), 1024);
}

TEST_F(MainWindowTest, AddDatabaseEntryWritesItsSectionAndSelectsIt) {
  auto w = Open();
  w->AddDatabaseEntry(Cp("БД Zemtar №1"), "Data/DB1", "1024");
  EXPECT_EQ(ReadFile(folder / "Kolvar.ini"), Golden("kolvar-create-1.ini"));
  // Both the name and the path hold an equals sign, and the golden file shows they are written
  // unchanged.
  w->AddDatabaseEntry("Archive=2019", "/srv/zemtar/db=2", "2048");
  EXPECT_EQ(ReadFile(folder / "Kolvar.ini"), Golden("kolvar-create-2.ini"));
  EXPECT_EQ(DBCount, 2);
  EXPECT_EQ(w->lbDBNames->ItemIndex(), 1);
  EXPECT_TRUE(w->btnActivate->isEnabled());
  EXPECT_EQ(FromQ(w->edDBFolder->text()), "/srv/zemtar/db=2");
  EXPECT_EQ(w->edReservSpace->Text(), "2048");
}

// The largest list the window can make: 10,000 entries, each with a name of
// 255 characters and a folder of PATH_MAX - 1 bytes, the last one active.
TEST_F(MainWindowTest, TheLargestListLoadsWhole) {
  // Every limit is at its maximum: the count, the name length, the folder length and a reserved
  // space of 2147483647, the largest signed 32-bit value.
  const int most = kolvar_ini::kMaxPlausibleCount;
  const auto name = [](int i) {
    AnsiString n = "Archive " + std::to_string(i) + " ";
    // The numbered prefix keeps each name distinct; the padding brings every name to the full
    // length.
    n.resize(static_cast<std::size_t>(kolvar_ini::kMaxNameLength), '\xff');  // "я"
    return n;
  };
  const auto path = [](int i) {
    std::string p = "/srv/zemtar/" + std::to_string(i) + "/";
    p.resize(static_cast<std::size_t>(kolvar_ini::kMaxFolderLength), 'x');
    return p;
  };
  std::string text =
      "[DataBases]\r\nCount=" + std::to_string(most) + "\r\nActiveDBIndex=" + std::to_string(most - 1) + "\r\n";
  for (int i = 0; i < most; ++i)
    text += "\r\n[DB" + std::to_string(i + 1) + "]\r\nName=" + name(i) + "\r\nPath=" + path(i) +
            "\r\nReservedSpace=2147483647\r\n";
  auto w = Open(text.c_str());
  w->KolvarTimer->stop();  // the re-activation of the last entry is not followed here
  ASSERT_EQ(w->lbDBNames->Count(), most);
  ASSERT_EQ(DBCount, most);
  int wrong = 0;
  // Mismatches are counted rather than asserted one by one, so a failure gives one number instead
  // of up to 10,000 messages.
  for (int i = 0; i < most; ++i) wrong += w->lbDBNames->Item(i) != name(i) || DBPathList->At(i).path != path(i);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ActiveDBIndex, most - 1);
  EXPECT_EQ(w->lbDBNames->ItemIndex(), most - 1) << "selected for its re-activation";
  EXPECT_EQ(FromQ(w->edDBName->text()), name(most - 1)) << "the whole name";
  EXPECT_EQ(FromQ(w->edDBFolder->text()), path(most - 1));
  // No message box came up, so the load reported no problem.
  EXPECT_TRUE(dialogs.messages().empty());
}

// Paints item `index` and reports the background colour and the leftmost
// column that differs from it.
struct Painted {
  QColor background;
  // A value of -1 means no pixel differed from the background.
  int firstInk = -1;
  QColor ink;
};

Painted Paint(TfmMain& w, int index, bool selected) {
  // The image is as wide as the list box, 152 pixels.
  QImage image(152, 18, QImage::Format_RGB32);
  // The magenta fill shows any pixel the renderer leaves unpainted; the background is sampled at
  // (150, 1), near the right edge, where no text reaches.
  image.fill(Qt::magenta);
  {
    // The painter ends when its scope closes, so every drawing call is in the image before it is
    // read.
    QPainter p(&image);
    w.lbDBNames->RenderItem(p, index, QRect(0, 0, 152, 18), selected);
  }
  Painted out;
  out.background = image.pixelColor(150, 1);
  // Columns are scanned from the left and the scan stops at the first column with a pixel unlike
  // the background; for the selected active item this lands at x 2 or 3, where the check mark
  // begins.
  for (int x = 0; x < image.width() && out.firstInk < 0; ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) != out.background) {
        out.firstInk = x;
        out.ink = image.pixelColor(x, y);
        break;
      }
  return out;
}

TEST_F(MainWindowTest, OwnerDrawShowsSelectionAndTheActiveCheckMark) {
  auto w = Open(kTwoEntries);
  // Entry 1 is made active so that it is drawn with the check mark.
  ASSERT_TRUE(DBPathList->Activate(1).Done());

  const Painted ordinary = Paint(*w, 0, false);
  EXPECT_EQ(ordinary.background, QColor(Qt::white));
  // Plain text starts at x 4 to 7, to the right of where a check mark would be.
  EXPECT_GE(ordinary.firstInk, 4);
  EXPECT_LT(ordinary.firstInk, 8);
  EXPECT_LT(ordinary.ink.lightness(), 128);  // dark text on white

  const Painted selectedActive = Paint(*w, 1, true);
  EXPECT_EQ(selectedActive.background, QColor(52, 131, 218));
  EXPECT_GE(selectedActive.firstInk, 2);  // the check mark at left + 2
  EXPECT_LT(selectedActive.firstInk, 4);
  EXPECT_GT(selectedActive.ink.lightness(), 160);  // white on blue

  const Painted activeUnselected = Paint(*w, 1, false);
  EXPECT_EQ(activeUnselected.background, QColor(Qt::white));
  // An active entry shows its check mark even when it is not selected.
  EXPECT_LT(activeUnselected.firstInk, 4);

  QImage untouched(10, 10, QImage::Format_RGB32);
  untouched.fill(Qt::magenta);
  {
    QPainter p(&untouched);
    w->lbDBNames->RenderItem(p, -1, QRect(0, 0, 10, 10), false);
  }
  EXPECT_EQ(untouched.pixelColor(5, 5), QColor(Qt::magenta));  // a negative index draws nothing
}

TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheProgramWhileTheServiceWindowIsOpen) {
  auto w = Open();
  TfmService service;
  service.show();
  ASSERT_TRUE(service.isVisible());
  bool closedByMainWindow = false;
  // A zero-delay timer queues the close so that it runs inside the event loop started below; close
  // returns true when the window accepted it.
  QTimer::singleShot(0, w.get(), [&] { closedByMainWindow = w->close(); });
  QTimer safety;
  safety.setSingleShot(true);
  // If the loop has not ended after 10 seconds, it is ended with code 99, so the test fails
  // instead of hanging.
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  safety.start(10000);
  // The return code is 0 only when the loop ended because the main window closed, not through the
  // safety timer.
  const int rc = QCoreApplication::exec();
  EXPECT_TRUE(closedByMainWindow);
  EXPECT_EQ(rc, 0) << "the loop did not end when the main window closed";
  EXPECT_EQ(DBPathList, nullptr);  // the close handler freed the list
}

}  // namespace
