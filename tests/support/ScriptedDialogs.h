#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/vcl/Dialogs.h"

namespace testing_support {

// Answers message boxes, input boxes and folder browsers from a script and
// records every one shown. Installed for the life of the object. A box with
// no scripted answer gets OK / No / cancel.
class ScriptedDialogs : public vcl::Dialogs {
 public:
  struct Shown {
    std::string kind;   // "message", "input", "browse"
    std::string owner;  // object name of the owner window, "" for none
    AnsiString text;    // message text, input prompt or browser title
    AnsiString caption;
    vcl::MsgIcon icon = vcl::MsgIcon::None;
    vcl::MsgButtons buttons = vcl::MsgButtons::Ok;
    AnsiString initial;  // initial input value or folder
    int maxLength = 0;   // the input box's limit
  };

  ScriptedDialogs();
  ~ScriptedDialogs() override;

  void AnswerYes() { answers_.push_back(vcl::MsgResult::Yes); }
  void AnswerNo() { answers_.push_back(vcl::MsgResult::No); }
  void AnswerInput(const AnsiString& value) { inputs_.push_back({true, value}); }
  void CancelInput() { inputs_.push_back({false, {}}); }
  // The browser's answer: a folder in code page 1251, or one named in any
  // characters.
  void ChooseFolder(const AnsiString& folder);
  void ChooseUnicodeFolder(const QString& folder) { folders_.push_back(folder); }
  // Runs `action` whenever a message box with this text is shown, before it
  // is answered.
  void OnMessage(const AnsiString& text, std::function<void()> action) { actions_[text] = std::move(action); }

  const std::vector<Shown>& shown() const { return shown_; }
  std::vector<Shown> messages() const;  // the message boxes only
  void Clear() { shown_.clear(); }

  vcl::MsgResult MessageBox(QWidget* owner, const AnsiString& text, const AnsiString& caption, vcl::MsgIcon icon,
                            vcl::MsgButtons buttons) override;
  // The answer is cut to `maxLength` characters, as the box takes no more.
  bool InputQuery(QWidget* owner, const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  int maxLength) override;
  QString BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder) override;

 private:
  struct Input {
    bool ok;
    AnsiString value;
  };
  std::deque<vcl::MsgResult> answers_;
  std::deque<Input> inputs_;
  std::deque<QString> folders_;
  std::vector<Shown> shown_;
  std::map<AnsiString, std::function<void()>> actions_;
};

}  // namespace testing_support
