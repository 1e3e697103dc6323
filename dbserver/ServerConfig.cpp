#include "dbserver/ServerConfig.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "platform/IniFile.h"

namespace dbserver {
namespace {

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The server treats "-" and "_" in option names alike.
std::string ReadOption(const platform::TIniFile& ini, const std::string& underscored) {
  std::string dashed = underscored;
  for (char& c : dashed)
    if (c == '_') c = '-';
  std::string value = ini.ReadString("mysqld", underscored, "");
  return value.empty() ? ini.ReadString("mysqld", dashed, "") : value;
}

std::uint64_t ParseSize(const std::string& text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || ptr == text.data()) return 0;
  if (ptr == end) return number;
  switch (std::toupper(static_cast<unsigned char>(*ptr))) {
    case 'K': return number << 10;
    case 'M': return number << 20;
    case 'G': return number << 30;
    case 'T': return number << 40;
    default: return number;
  }
}

}  // namespace

std::string MyIniOfExecutable(const std::string& exePath) {
  const std::filesystem::path bin = std::filesystem::path(exePath).parent_path();
  return (bin.parent_path() / "my.ini").string();
}

std::vector<DataFile> ParseDataFilePath(const std::string& text, const std::string& homeDir) {
  std::vector<DataFile> files;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t semi = text.find(';', start);
    const std::string entry = text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    const std::size_t colon = entry.find(':');
    if (colon != std::string::npos && colon > 0) {
      const std::size_t sizeEnd = entry.find(':', colon + 1);
      const std::string name = entry.substr(0, colon);
      const std::string size =
          entry.substr(colon + 1, sizeEnd == std::string::npos ? std::string::npos : sizeEnd - colon - 1);
      const std::string path = name.front() == '/' ? name : (std::filesystem::path(homeDir) / name).string();
      files.push_back({path, ParseSize(size)});
    }
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return files;
}

bool AnyDataFileMissing(const std::vector<DataFile>& files) {
  for (const auto& f : files) {
    struct stat st {};
    if (lstat(f.path.c_str(), &st) != 0) return true;
  }
  return false;
}

ServerConfig ReadServerConfig(const std::string& myIni) {
  struct stat st {};
  if (stat(myIni.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw StartError("cannot find " + myIni);
  if (st.st_mode & S_IWOTH)
    throw StartError(myIni + " is writable by everyone; the server would ignore it. Refusing to start.");

  const platform::TIniFile ini{std::filesystem::path(myIni)};
  ServerConfig config;
  config.myIni = myIni;
  config.dataDir = WithoutTrailingSlash(ReadOption(ini, "datadir"));
  if (config.dataDir.empty()) throw StartError(myIni + " names no data folder (datadir)");
  config.dataHomeDir = WithoutTrailingSlash(ReadOption(ini, "innodb_data_home_dir"));
  if (config.dataHomeDir.empty()) config.dataHomeDir = config.dataDir;
  std::string filePath = ReadOption(ini, "innodb_data_file_path");
  if (filePath.empty()) filePath = "ibdata1:12M:autoextend";  // the server's own default
  config.dataFiles = ParseDataFilePath(filePath, config.dataHomeDir);
  config.port = ini.ReadInteger("mysqld", "port", config.port);
  if (const std::string bind = ReadOption(ini, "bind_address"); !bind.empty()) config.bindAddress = bind;
  std::string socket = ReadOption(ini, "socket");
  if (socket.empty()) socket = "/run/mysqld/mysqld.sock";
  config.socketPath = socket.front() == '/' ? socket : (std::filesystem::path(config.dataDir) / socket).string();
  const std::string temp = ReadOption(ini, "tmpdir");
  for (std::size_t start = 0; start < temp.size();) {
    const std::size_t colon = std::min(temp.find(':', start), temp.size());
    if (const std::string dir = WithoutTrailingSlash(temp.substr(start, colon - start)); !dir.empty())
      config.tempDirs.push_back(dir.front() == '/' ? dir : (std::filesystem::path(config.dataDir) / dir).string());
    start = colon + 1;
  }
  return config;
}

}  // namespace dbserver
