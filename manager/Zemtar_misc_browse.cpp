// The folder browser: the one function of Zemtar_misc that opens a window.
#include "manager/Zemtar_misc.h"
#include "platform/vcl/Dialogs.h"

ChosenFolder BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder) {
  const std::string chosen = vcl::dialogs().BrowseForFolder(owner, title, initialFolder).toStdString();
  return {platform::Utf8ToCp1251(chosen), platform::Cp1251Holds(chosen)};
}
