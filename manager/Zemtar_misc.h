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
// The folder browser opened on `initialFolder`; "" when cancelled. Defined by
// the window layer (Zemtar_misc_browse.cpp in the library manager).
AnsiString BrowseForFolder(QWidget* owner, const AnsiString& title, const AnsiString& initialFolder);

// The value of the NumberHash column for a number text.
std::int64_t GetNumberHash(const AnsiString& text);
