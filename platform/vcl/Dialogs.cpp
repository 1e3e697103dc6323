/*
 * Implements Dialogs with Qt's message box, input dialog and folder picker, and keeps a
 * replaceable pointer to the implementation in use. Current() holds that pointer, which starts at
 * a function-static Qt instance. dialogs() dereferences it, and SetDialogs swaps it. Every
 * shortcut below goes through dialogs(), so a scripted implementation installed by tests answers
 * them as well.
 */
#include "platform/vcl/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "platform/vcl/QtText.h"

namespace vcl {
namespace {

class QtDialogs final : public Dialogs {
 public:
  MsgResult MessageBox(QWidget* owner, const AnsiString& text, const AnsiString& caption, MsgIcon icon,
                       MsgButtons buttons) override {
    QMessageBox box(owner);
    box.setWindowTitle(ToQ(caption));
    box.setText(ToQ(text));
    switch (icon) {
      case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
      case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Enter picks Yes and Escape picks No. Anything other than a click on Yes yields No.
    if (buttons == MsgButtons::YesNo) {
      QPushButton* yes = box.addButton(ToQ(Cp("Да")), QMessageBox::YesRole);
      QPushButton* no = box.addButton(ToQ(Cp("Нет")), QMessageBox::NoRole);
      box.setDefaultButton(yes);
      box.setEscapeButton(no);
      box.exec();
      return box.clickedButton() == yes ? MsgResult::Yes : MsgResult::No;
    }
    // Every other button set shows a single OK button and answers Ok.
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return MsgResult::Ok;
  }

  bool InputQuery(QWidget* owner, const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  int maxLength) override {
    QInputDialog dialog(owner);
    dialog.setWindowTitle(ToQ(caption));
    dialog.setLabelText(ToQ(prompt));
    // The length limit goes on the dialog's inner line edit, found as a child. If none is found,
    // no limit is set.
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(maxLength);
    dialog.setTextValue(ToQ(value));
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(ToQ(Cp("Отмена")));
    // On cancel `value` keeps its initial text.
    if (dialog.exec() != QDialog::Accepted) return false;
    value = FromQ(dialog.textValue());
    return true;
  }

  QString BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder) override {
    return QFileDialog::getExistingDirectory(owner, ToQ(title), ToQ(initialFolder));
  }
};

Dialogs*& Current() {
  static QtDialogs qtDialogs;
  static Dialogs* current = &qtDialogs;
  return current;
}

}  // namespace

Dialogs& dialogs() { return *Current(); }

void SetDialogs(Dialogs* replacement) {
  // This is captured on the first call, before any replacement is installed, so it keeps the Qt
  // instance across later swaps.
  static Dialogs* const qtDialogs = Current();
  Current() = replacement ? replacement : qtDialogs;
}

void ShowError(QWidget* owner, const AnsiString& text) {
  dialogs().MessageBox(owner, text, Cp("Ошибка"), MsgIcon::Error, MsgButtons::Ok);
}

void ShowWarning(QWidget* owner, const AnsiString& text) {
  dialogs().MessageBox(owner, text, Cp("Предупреждение"), MsgIcon::Warning, MsgButtons::Ok);
}

void ShowInformation(QWidget* owner, const AnsiString& text, const AnsiString& caption) {
  dialogs().MessageBox(owner, text, caption, MsgIcon::Information, MsgButtons::Ok);
}

bool AskYesNo(QWidget* owner, const AnsiString& text) {
  return dialogs().MessageBox(owner, text, Cp("Подтверждение"), MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace vcl
