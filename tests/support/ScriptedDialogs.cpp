/*
 * Answers the vcl dialog calls from queues the test fills and records each call in shown_. The
 * constructor installs the object as the global dialogs and the destructor uninstalls it.
 */
#include "tests/support/ScriptedDialogs.h"

#include <QWidget>
#include <algorithm>

#include "platform/vcl/QtText.h"

namespace testing_support {
namespace {

std::string OwnerName(QWidget* owner) { return owner ? owner->objectName().toStdString() : std::string(); }

}  // namespace

ScriptedDialogs::ScriptedDialogs() { vcl::SetDialogs(this); }
ScriptedDialogs::~ScriptedDialogs() { vcl::SetDialogs(nullptr); }

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::messages() const {
  std::vector<Shown> out;
  for (const auto& s : shown_)
    if (s.kind == "message") out.push_back(s);
  return out;
}

vcl::MsgResult ScriptedDialogs::MessageBox(QWidget* owner, const AnsiString& text, const AnsiString& caption,
                                           vcl::MsgIcon icon, vcl::MsgButtons buttons) {
  shown_.push_back({"message", OwnerName(owner), text, caption, icon, buttons, {}});
  // The action for an exactly matching text runs before the answer is taken, so it can still queue
  // the answer for this very box.
  if (const auto action = actions_.find(text); action != actions_.end()) action->second();
  // An OK-only box uses no scripted answer; any other box with an empty queue gets No.
  if (buttons == vcl::MsgButtons::Ok) return vcl::MsgResult::Ok;
  if (answers_.empty()) return vcl::MsgResult::No;
  const vcl::MsgResult r = answers_.front();
  answers_.pop_front();
  return r;
}

bool ScriptedDialogs::InputQuery(QWidget* owner, const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                                 int maxLength) {
  shown_.push_back(
      {"input", OwnerName(owner), prompt, caption, vcl::MsgIcon::None, vcl::MsgButtons::Ok, value, maxLength});
  if (inputs_.empty()) return false;
  const Input in = inputs_.front();
  inputs_.pop_front();
  // A negative maxLength cuts to nothing; maxLength 5 turns "ABCDEFG" into "ABCDE". A cancelled
  // input leaves value untouched.
  if (in.ok) value = in.value.substr(0, static_cast<std::size_t>(std::max(maxLength, 0)));
  return in.ok;
}

void ScriptedDialogs::ChooseFolder(const AnsiString& folder) { folders_.push_back(vcl::ToQ(folder)); }

QString ScriptedDialogs::BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder) {
  // The initial folder is recorded in `initial`; without a queued folder the answer is an empty
  // QString.
  shown_.push_back({"browse", OwnerName(owner), title, {}, vcl::MsgIcon::None, vcl::MsgButtons::Ok, initialFolder});
  if (folders_.empty()) return {};
  const QString f = folders_.front();
  folders_.pop_front();
  return f;
}

}  // namespace testing_support
