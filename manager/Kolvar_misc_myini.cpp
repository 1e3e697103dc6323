// The server configuration file DBServer/my.ini and the small disk and text
// helpers around it.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "manager/FileErrors.h"
#include "manager/Kolvar_misc.h"
#include "manager/LaidOutMyIni.h"
#include "platform/Env.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/SysPath.h"

namespace {

// The volume that holds a folder: the folder itself, or the nearest folder
// above it that exists.
AnsiString VolumePath(const AnsiString& folder) {
  std::filesystem::path path = platform::SysPath(folder);
  platform::FileInfo info;
  while (path.has_relative_path() && platform::files().Status(path, info) != 0) path = path.parent_path();
  return path.empty() ? "." : platform::FromSysPath(path);
}

// A folder as the server reads it from my.ini (between the double quotes that
// the INI file object writes around it): in the system's form, with "/" for
// every backslash.
std::string ForServer(const AnsiString& folder) { return platform::SysText(SlashPath(folder)); }

// The InnoDB data files for a reserved size: on FAT volumes pieces of at most
// 2047 MB, on FAT32 of 4095 MB (their largest files), else one file.
AnsiString DataFileList(const std::string& fileSystem, int sizeMB) {
  int piece = 0;
  if (fileSystem == "FAT") piece = 2047;
  else if (fileSystem == "FAT32") piece = 4095;
  AnsiString list;
  int number = 1;
  if (piece > 0) {
    for (int i = 0; i < sizeMB / piece; ++i)
      list += "zemtar" + std::to_string(number++) + ".dat:" + std::to_string(piece) + "M;";
  }
  const int rest = piece > 0 ? sizeMB % piece : sizeMB;
  // The server refuses a data file of 0 MB: a size that fills the last full
  // piece exactly ends with that piece.
  if (rest == 0 && number > 1) return list.substr(0, list.size() - 1);
  return list + "zemtar" + std::to_string(number) + ".dat:" + std::to_string(rest) + "M";
}

}  // namespace

bool MyIniCanHoldFolder(const AnsiString& folder) {
  // The server reads a backslash in my.ini as an escape, ends the value at a
  // double quote and the line at a line break: a folder holding one of these
  // (or any other control character) would reach the server as another folder.
  return std::none_of(folder.begin(), folder.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '"' || c == '\\' || c < 0x20 || c == 0x7f;
  });
}

bool WriteMyIni(const AnsiString& folder, int sizeMB, int port, int* error) {
  if (error) *error = 0;
  AnsiString programFolder = platform::ProgramFolder();
  if (programFolder == "/") programFolder.clear();
  if (!MyIniCanHoldFolder(folder) || !MyIniCanHoldFolder(programFolder)) return false;

  const std::string fileSystem = platform::env().FileSystemName(VolumePath(folder));
  // my.ini is the server's file, not one of the program's code page 1251
  // files: the server takes the folders in it as the file system names them.
  const std::string dataDir = ForServer(folder + "/");
  const AnsiString myIni = platform::ProgramFile("DBServer/my.ini");
  try {
    platform::TIniFile ini(myIni);
    // The manager's keys alone would leave the server without its account,
    // its loopback address, its own socket and temporary folder and its
    // character set: a missing my.ini is laid out again first, and one that
    // lacks some of the layout's keys gets them.
    const std::string laidOut = LaidOutMyIni(ForServer(programFolder + "/DBServer"));
    if (ini.LoadError() == ENOENT)
      ini = platform::TIniFile::FromText(laidOut, platform::SysPath(myIni));
    else if (ini.LoadError() == 0)
      ini = platform::TIniFile::FromText(WithLayoutKeys(ini.Text(), laidOut), platform::SysPath(myIni));
    ini.WriteInteger("mysqld", "port", port == 0 ? platform::ServicePort() : port);
    ini.WriteQuotedString("mysqld", "datadir", dataDir);
    ini.WriteQuotedString("mysqld", "innodb_data_home_dir", dataDir);
    ini.WriteString("mysqld", "innodb_data_file_path", DataFileList(fileSystem, sizeMB));
    ini.WriteQuotedString("mysqld", "basedir", ForServer(programFolder + "/DBServer/"));
    ini.UpdateFile(kMyIniMode);
  } catch (const platform::EIniFileException& e) {
    LogFileNotWritten(myIni, e.Error(), e.Unread());
    if (error) *error = e.Error();
    return false;
  }
  return true;
}

bool IsAllDigits(const AnsiString& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

AnsiString SlashPath(const AnsiString& text) {
  AnsiString result = text;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool HasFreeSpace(int sizeMB, const AnsiString& path) {
  const auto freeBytes = platform::env().FreeBytes(path);
  return freeBytes && static_cast<std::int64_t>(sizeMB) < static_cast<std::int64_t>(*freeBytes / 1048576);
}

std::int64_t GetFileSize64(const AnsiString& fileName) {
  platform::FileInfo info;
  if (platform::files().Status(platform::SysPath(fileName), info) != 0 || info.type != platform::FileType::Regular)
    return 0;
  return static_cast<std::int64_t>(info.size);
}
