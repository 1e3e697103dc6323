/*
 * Sizes the settings arrays at start-up with empty entries and swaps them with empty vectors at
 * exit to release their storage.
 */
#include "foundation/Fsettings.h"

TfmSettings* fmSettings = nullptr;
std::vector<AnsiString> SettingsTexts;
std::vector<tagTPermissions> SettingsPermissions;

void FsettingsStartup() {
  SettingsTexts.assign(4, AnsiString());
  SettingsPermissions.assign(20, tagTPermissions{});
}

void FsettingsShutdown() {
  std::vector<AnsiString>().swap(SettingsTexts);
  std::vector<tagTPermissions>().swap(SettingsPermissions);
}
