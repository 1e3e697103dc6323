#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Cp1251.h"

// The program holds every path as code page 1251 text, as the ANSI functions
// of its Windows forebear did; the file system names files in UTF-8. Paths
// and other texts the operating system reads (command lines, process
// arguments) change form here, at the boundary, and nowhere else: a
// std::filesystem::path is always in the file system's form, an AnsiString
// never is.
namespace platform {

// Code page 1251 text in the system's form, and back; a character that code
// page 1251 lacks comes back as '?', as an ANSI program sees it.
std::string SysText(std::string_view cp1251);
AnsiString FromSysText(std::string_view system);

// A path the program holds, as the file system names it, and back.
std::filesystem::path SysPath(const AnsiString& path);
AnsiString FromSysPath(const std::filesystem::path& path);

}  // namespace platform
