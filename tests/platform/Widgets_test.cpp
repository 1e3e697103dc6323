#include <gtest/gtest.h>

#include <QTest>

#include "platform/vcl/Gauge.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/SpinEdit.h"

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
  for (const Case& c : {Case{"64", "128"}, Case{"x1", "128"}, Case{"", "128"}, Case{"4096", "4096"},
                        Case{"99999999999", "128"}}) {
    edit.SetText(c.typed);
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
  edit.stepBy(1);
  EXPECT_EQ(edit.Value(), 160);
  edit.stepBy(5);
  EXPECT_EQ(edit.Value(), 200);
  edit.stepBy(-10);
  EXPECT_EQ(edit.Value(), 128);
  edit.SetReadOnly(true);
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

  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(box.ItemIndex(), 1);

  box.SetItemIndex(-1);
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_EQ(clicks, 3);
}

TEST(TCGauge, ClampsProgressAndReportsPercent) {
  vcl::TCGauge gauge;
  gauge.SetMaxValue(492);
  gauge.SetProgress(246);
  EXPECT_EQ(gauge.PercentDone(), 50);
  gauge.SetProgress(1000);
  EXPECT_EQ(gauge.Progress(), 492);
  EXPECT_EQ(gauge.PercentDone(), 100);
  gauge.SetProgress(-3);
  EXPECT_EQ(gauge.Progress(), 0);
}

}  // namespace
