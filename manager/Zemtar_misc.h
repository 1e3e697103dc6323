#pragma once

#include <cstdint>

#include "platform/Cp1251.h"

class QWidget;

// Service installation and control, paths, the folder browser, number hash.

bool InstallService(const AnsiString& name, const AnsiString& exePath, bool autoStart, const AnsiString& account,
                    const AnsiString& password);
// Start and stop; with `wait`, until the target state (bounded).
bool StartServiceByName(const AnsiString& name, bool wait);
bool StopServiceByName(const AnsiString& name, bool wait);

// A database folder's stored text to its full path and back.
AnsiString MakeAbsolutePath(const AnsiString& stored);
AnsiString MakeRelativePath(const AnsiString& full);
// A folder chosen in the folder browser.
struct ChosenFolder {
  AnsiString path;       // in code page 1251; "" when the browser was cancelled
  bool nameable = true;  // false: the code page lacks characters of the name, which `path` holds as '?'
};
// The folder browser opened on `initialFolder`. Defined by the window layer
// (Zemtar_misc_browse.cpp in the library manager).
ChosenFolder BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder);

// The value of the NumberHash column for a number text.
std::int64_t GetNumberHash(const AnsiString& text);
