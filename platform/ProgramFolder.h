#pragma once

#include <filesystem>
#include <optional>

#include "platform/Cp1251.h"

namespace platform {

// The folder of the running program (from /proc/self/exe), without a trailing
// separator, in code page 1251 like every path the program holds. Every file
// that lives "beside the program" is built from it.
AnsiString ProgramFolder();

// Tests lay out their own program folders: this makes ProgramFolder() answer
// with the given folder for the rest of the process (nullopt restores it).
// The folder stands in for the executable's, so it is given as the file
// system names it.
void SetProgramFolderOverride(std::optional<std::filesystem::path> folder);

// ProgramFolder() + "/" + relative.
AnsiString ProgramFile(const AnsiString& relative);

}  // namespace platform
