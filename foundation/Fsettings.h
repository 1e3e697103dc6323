#pragma once

#include <cstdint>
#include <vector>

#include "platform/Cp1251.h"

// The product's settings window; not part of this program, so the pointer
// stays null.
class TfmSettings;
extern TfmSettings* fmSettings;

struct tagTPermissions {
  AnsiString Name;
  std::uint32_t Word1 = 0;
  std::uint32_t Word2 = 0;
};

// Two arrays the settings keep for the product (four texts, twenty
// permission records), built at start-up and destroyed at exit.
extern std::vector<AnsiString> SettingsTexts;
extern std::vector<tagTPermissions> SettingsPermissions;

void FsettingsStartup();
void FsettingsShutdown();
