/*
 * Tests the Qt widgets behind the VCL-style classes: a spin edit's clamping and stepping, a list
 * box's click events, a gauge's progress, the tool bar's painted gradient and the texts of the
 * folder browser. Each test builds its widget alone and drives it through its own methods or
 * through QTest mouse and key events.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Gauge.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/vcl/ToolBar.h"
#include "tests/support/TempDir.h"

namespace {

TEST(TCSpinEdit, SetValueClampsReadValueFollowsTheText) {
  vcl::TCSpinEdit edit;
  edit.SetMinValue(128);
  edit.SetMaxValue(2147483647);
  edit.SetIncrement(32);
  struct Case {
    int set;
    const char* text;
  };
  // Values below the minimum, negative ones too, show as 128; 2147483647 is both the maximum and
  // the largest int, so it shows unchanged.
  for (const Case& c : {Case{50, "128"}, Case{-5, "128"}, Case{1024, "1024"}, Case{2147483647, "2147483647"}}) {
    edit.SetValue(c.set);
    EXPECT_EQ(edit.Text(), c.text) << c.set;
  }
  edit.SetText("50");  // text set directly is taken as it is
  EXPECT_EQ(edit.Text(), "50");
  EXPECT_EQ(edit.Value(), 50);
  edit.SetText("abc");
  EXPECT_EQ(edit.Value(), 128);  // not a number: reads as the minimum
  EXPECT_EQ(edit.Text(), "abc");
}

TEST(TCSpinEdit, LosingTheFocusClampsTheTypedText) {
  vcl::TCSpinEdit edit;
  edit.SetMinValue(128);
  edit.SetMaxValue(2147483647);
  struct Case {
    const char* typed;
    const char* after;
  };
  for (const Case& c :
       {Case{"64", "128"}, Case{"x1", "128"}, Case{"", "128"}, Case{"4096", "4096"}, Case{"99999999999", "128"}}) {
    edit.SetText(c.typed);
    // CheckTypedValue stands for the loss of focus and rewrites the text itself, not only the
    // value.
    edit.CheckTypedValue();
    EXPECT_EQ(edit.Text(), c.after) << c.typed;
  }
}

TEST(TCSpinEdit, ArrowsStepWithinTheLimitsUnlessReadOnly) {
  vcl::TCSpinEdit edit;
  edit.SetMinValue(128);
  edit.SetMaxValue(200);
  edit.SetIncrement(32);
  edit.SetValue(128);
  // Steps of 32 from 128: one gives 160, five more would reach 320 and stop at 200, and minus ten
  // stops at 128.
  edit.stepBy(1);
  EXPECT_EQ(edit.Value(), 160);
  edit.stepBy(5);
  EXPECT_EQ(edit.Value(), 200);
  edit.stepBy(-10);
  EXPECT_EQ(edit.Value(), 128);
  edit.SetReadOnly(true);
  // Read-only: the arrows leave the value as it is.
  edit.stepBy(1);
  EXPECT_EQ(edit.Value(), 128);
}

TEST(TListBox, ClickFiresOnMouseAndArrowsButNotOnItemIndexFromCode) {
  vcl::TListBox box;
  box.resize(150, 200);
  for (const char* name : {"a", "b", "c"}) box.AddItem(name);
  box.show();
  int clicks = 0;
  box.OnClick = [&] { ++clicks; };

  // An index set from code selects the item without firing OnClick.
  box.SetItemIndex(1);
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(clicks, 0);

  const QRect second = box.visualItemRect(box.item(1));
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(clicks, 1);  // a click on the selected item fires too
  const QRect third = box.visualItemRect(box.item(2));
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(box.ItemIndex(), 2);

  // Up from the third item moves to the second, and the arrow key fires OnClick as a click would.
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(box.ItemIndex(), 1);

  // -1 clears the selection, again without firing OnClick.
  box.SetItemIndex(-1);
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_EQ(clicks, 3);
}

TEST(TCGauge, ClampsProgressAndReportsPercent) {
  vcl::TCGauge gauge;
  gauge.SetMaxValue(492);
  // 246 of 492 is half, so 50 percent.
  gauge.SetProgress(246);
  EXPECT_EQ(gauge.PercentDone(), 50);
  // Progress above the maximum is held at 492; below zero it is held at 0.
  gauge.SetProgress(1000);
  EXPECT_EQ(gauge.Progress(), 492);
  EXPECT_EQ(gauge.PercentDone(), 100);
  gauge.SetProgress(-3);
  EXPECT_EQ(gauge.Progress(), 0);
}

TEST(TToolBar, PaintsAGradientFromWhiteDownToGreyOverADarkerLowerEdge) {
  vcl::TToolBar bar;
  // The bar is 30 pixels high, so row 29 is its lowest row, the one that carries the edge colour.
  bar.resize(532, 30);
  const QImage image = bar.grab().toImage();
  const auto at = [&image](int y) { return image.pixelColor(200, y); };
  // Two steps per channel allow for rounding at the gradient's ends; the edge row is compared
  // exactly.
  const auto near = [](const QColor& got, const QColor& wanted) {
    return std::abs(got.red() - wanted.red()) <= 2 && std::abs(got.green() - wanted.green()) <= 2 &&
           std::abs(got.blue() - wanted.blue()) <= 2;
  };
  EXPECT_TRUE(near(at(0), vcl::TToolBar::kGradientTop)) << at(0).name().toStdString();
  EXPECT_TRUE(near(at(28), vcl::TToolBar::kGradientBottom)) << at(28).name().toStdString();
  EXPECT_EQ(at(29), vcl::TToolBar::kLowerEdge);
  // Green may never rise from one row to the next down the column at x=200.
  for (int y = 1; y < 29; ++y) EXPECT_LE(at(y).green(), at(y - 1).green()) << "darker downwards, row " << y;
  EXPECT_EQ(image.pixelColor(0, 15), image.pixelColor(531, 15)) << "the same across";
}

// The folder browser is Qt's own dialog: the application loads Qt's Russian
// texts, so its buttons and labels read as the rest of the program.
TEST(StandardDialogs, TheFolderBrowserSpeaksRussian) {
  const testing_support::TempDir start("kolvar-browse");
  QStringList texts;
  QTimer poll;
  // BrowseForFolder runs the dialog modally, so this timer polls for it every 20 ms from the event
  // loop, reads its button and label texts, then rejects it.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll.stop();
    for (const auto* box : dialog->findChildren<QDialogButtonBox*>())
      for (const auto* button : box->buttons()) texts << button->text();
    // A label not found by its object name adds nothing, and the list comparison then fails.
    for (const char* name : {"lookInLabel", "fileNameLabel"})
      if (const auto* label = dialog->findChild<QLabel*>(name)) texts << label->text();
    dialog->reject();
  });
  poll.start(20);
  // A rejected dialog gives an empty string.
  EXPECT_EQ(vcl::dialogs().BrowseForFolder(nullptr, "title", start.path()), QString());
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8("&Выбрать"), QString::fromUtf8("Отмена"),
                                QString::fromUtf8("Перейти к:"), QString::fromUtf8("Каталог:")}))
      << texts.join(" | ").toStdString();
}

}  // namespace
