// The folder browser: the one function of Zemtar_misc that opens a window.
#include "manager/Zemtar_misc.h"
#include "platform/vcl/Dialogs.h"

AnsiString BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder) {
  return vcl::dialogs().BrowseForFolder(owner, title, initialFolder);
}
