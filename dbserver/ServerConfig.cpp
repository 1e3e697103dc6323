#include "dbserver/ServerConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/IniFile.h"
#include "platform/ServerOptions.h"

namespace dbserver {
namespace {

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::string MyIniOfExecutable(const std::string& exePath) {
  const std::filesystem::path bin = std::filesystem::path(exePath).parent_path();
  return (bin.parent_path() / "my.ini").string();
}

std::vector<DataFile> ParseDataFilePath(const std::string& text, const std::string& homeDir) {
  std::vector<DataFile> files;
  for (const auto& [name, bytes] : platform::ParseTablespaceFiles(text))
    files.push_back({name.front() == '/' ? name : (std::filesystem::path(homeDir) / name).string(), bytes});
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
  config.dataDir = WithoutTrailingSlash(platform::ReadServerOption(ini, "datadir"));
  if (config.dataDir.empty()) throw StartError(myIni + " names no data folder (datadir)");
  config.dataHomeDir = WithoutTrailingSlash(platform::ReadServerOption(ini, "innodb_data_home_dir"));
  if (config.dataHomeDir.empty()) config.dataHomeDir = config.dataDir;
  std::string filePath = platform::ReadServerOption(ini, "innodb_data_file_path");
  if (filePath.empty()) filePath = "ibdata1:12M:autoextend";  // the server's own default
  config.dataFiles = ParseDataFilePath(filePath, config.dataHomeDir);
  config.port = ini.ReadInteger("mysqld", "port", config.port);
  if (const std::string bind = platform::ReadServerOption(ini, "bind_address"); !bind.empty())
    config.bindAddress = bind;
  std::string socket = platform::ReadServerOption(ini, "socket");
  if (socket.empty()) socket = "/run/mysqld/mysqld.sock";
  config.socketPath = socket.front() == '/' ? socket : (std::filesystem::path(config.dataDir) / socket).string();
  std::string pidFile = platform::ReadServerOption(ini, "pid_file");
  if (pidFile.empty()) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    pidFile = std::string(host) + ".pid";  // the server's own default
  }
  config.pidFile = pidFile.front() == '/' ? pidFile : (std::filesystem::path(config.dataDir) / pidFile).string();
  const std::string temp = platform::ReadServerOption(ini, "tmpdir");
  for (std::size_t start = 0; start < temp.size();) {
    const std::size_t colon = std::min(temp.find(':', start), temp.size());
    if (const std::string dir = WithoutTrailingSlash(temp.substr(start, colon - start)); !dir.empty())
      config.tempDirs.push_back(dir.front() == '/' ? dir : (std::filesystem::path(config.dataDir) / dir).string());
    start = colon + 1;
  }
  return config;
}

}  // namespace dbserver
