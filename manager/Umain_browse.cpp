// The folder browser of the creation, the import and the conversion.
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/ProgramFolder.h"
#include "platform/vcl/Dialogs.h"

std::optional<AnsiString> TfmMain::BrowseNameableFolder(const AnsiString& title) {
  const ChosenFolder chosen = BrowseForFolder(this, title, platform::ProgramFolder());
  if (chosen.nameable) return chosen.path;
  // The program holds folders in code page 1251: such a name would become
  // another folder's ("?" for each character the code page lacks).
  vcl::ShowError(this, Cp("В имени выбранной папки есть символы, которых нет в кодировке Windows-1251:\n\"") +
                           chosen.path +
                           Cp("\"\n(они показаны знаком \"?\"). Программа не может работать с такой папкой.\n\n"
                              "Укажите другую папку или переименуйте эту."));
  return std::nullopt;
}
