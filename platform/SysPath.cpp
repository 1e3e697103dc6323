/*
 * Every conversion goes through the Cp1251 helpers, and the path forms wrap the text forms, so
 * paths and texts share one mapping.
 */
#include "platform/SysPath.h"

namespace platform {

std::string SysText(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

AnsiString FromSysText(std::string_view system) { return Utf8ToCp1251(system); }

std::filesystem::path SysPath(const AnsiString& path) { return std::filesystem::path(SysText(path)); }

AnsiString FromSysPath(const std::filesystem::path& path) { return FromSysText(path.native()); }

}  // namespace platform
