#pragma once

#include <optional>
#include <string>

namespace platform {

// The folder of the running program (from /proc/self/exe), without a trailing
// separator. Every file that lives "beside the program" is built from it.
std::string ProgramFolder();

// Tests lay out their own program folders: this makes ProgramFolder() answer
// with the given folder for the rest of the process (nullopt restores it).
void SetProgramFolderOverride(std::optional<std::string> folder);

// ProgramFolder() + "/" + relative.
std::string ProgramFile(const std::string& relative);

}  // namespace platform
