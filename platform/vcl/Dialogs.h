#pragma once

#include <QString>

#include "platform/Cp1251.h"

class QWidget;

namespace vcl {

enum class MsgIcon { None, Error, Warning, Question, Information };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No, Cancel };

// Message boxes, the one-line input box and the folder browser. The program
// reaches them through dialogs(); tests install a scripted implementation
// that answers without a person.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal message box owned by `owner` (may be null).
  virtual MsgResult MessageBox(QWidget* owner, const AnsiString& text, const AnsiString& caption, MsgIcon icon,
                               MsgButtons buttons) = 0;
  // The one-line input box; false when cancelled. `value` holds the initial
  // text and receives the entered one, of at most `maxLength` characters.
  virtual bool InputQuery(QWidget* owner, const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                          int maxLength) = 0;
  // The folder browser opened on `initialFolder`; the chosen folder's full
  // path as the browser names it (code page 1251 may lack some of its
  // characters), or an empty text when cancelled.
  virtual QString BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder) = 0;
};

Dialogs& dialogs();
// Installs `replacement` (not owned); null restores the Qt implementation.
void SetDialogs(Dialogs* replacement);

// Shortcuts for the captions and icons that the program uses.
void ShowError(QWidget* owner, const AnsiString& text);    // "Ошибка"
void ShowWarning(QWidget* owner, const AnsiString& text);  // "Предупреждение"
void ShowInformation(QWidget* owner, const AnsiString& text, const AnsiString& caption);
bool AskYesNo(QWidget* owner, const AnsiString& text);  // "Подтверждение"

}  // namespace vcl
