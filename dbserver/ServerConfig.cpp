/*
 * Reads the my.ini next to the executable's bin folder into a ServerConfig and turns the folders
 * back into server options. Relative socket, pid and temporary names are placed in the data
 * folder, so ReadServerConfig fills dataDir before anything that is joined to it.
 */
#include "dbserver/ServerConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/IniFile.h"
#include "platform/ServerOptions.h"

namespace dbserver {
namespace {

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// A folder option that must be absolute: the server takes a relative data
// folder from its base folder and a relative data-file folder from the data
// folder. "" when the file names none.
std::string AbsoluteFolder(const platform::ServerOptionFile& options, const char* name, const std::string& myIni) {
  const std::string folder = WithoutTrailingSlash(options.Value(name));
  if (!folder.empty() && folder.front() != '/')
    throw StartError(myIni + " names the folder " + name + "=" + folder + " relative; it must be a full path");
  return folder;
}

// A name from my.ini (or `fallback` when it names none) with relative names
// in the data folder, as the server places them.
std::string InDataFolder(const ServerConfig& config, const std::string& name, const std::string& fallback) {
  const std::string chosen = name.empty() ? fallback : name;
  // With dataDir /var/db, "mysqld.sock" gives /var/db/mysqld.sock, and "/run/s.sock" stays as it
  // is.
  return chosen.front() == '/' ? chosen : (std::filesystem::path(config.dataDir) / chosen).string();
}

}  // namespace

std::string MyIniOfExecutable(const std::string& exePath) {
  const std::filesystem::path bin = std::filesystem::path(exePath).parent_path();
  // /opt/p/DBServer/bin/mysqld gives /opt/p/DBServer/my.ini.
  return (bin.parent_path() / "my.ini").string();
}

std::vector<DataFile> ParseDataFilePath(const std::string& text, const std::string& homeDir) {
  std::vector<DataFile> files;
  // Only the names are placed, with a relative one joined under homeDir; the sizes pass through
  // unchanged.
  for (const auto& [name, bytes] : platform::ParseTablespaceFiles(text))
    files.push_back({name.front() == '/' ? name : (std::filesystem::path(homeDir) / name).string(), bytes});
  return files;
}

ServerConfig ReadServerConfig(const std::string& myIni) {
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted.
  if (stat(myIni.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw StartError("cannot find " + myIni);
  if (st.st_mode & S_IWOTH)
    throw StartError(myIni + " is writable by everyone; the server would ignore it. Refusing to start.");

  const platform::TIniFile ini{std::filesystem::path(myIni)};
  if (ini.LoadError() != 0) throw StartError("cannot read " + myIni + ": " + std::strerror(ini.LoadError()));
  const platform::ServerOptionFile options(ini.Text());
  if (!options.fault().empty()) throw StartError(myIni + " holds " + options.fault() + "; the server would refuse it");
  ServerConfig config;
  config.myIni = myIni;
  config.dataDir = AbsoluteFolder(options, "datadir", myIni);
  if (config.dataDir.empty()) throw StartError(myIni + " names no data folder (datadir)");
  config.dataHomeDir = AbsoluteFolder(options, "innodb_data_home_dir", myIni);
  // This is set before dataFiles is parsed, because their relative names resolve against it.
  if (config.dataHomeDir.empty()) config.dataHomeDir = config.dataDir;
  config.dataFilePath = options.Value("innodb_data_file_path");
  if (config.dataFilePath.empty()) config.dataFilePath = "ibdata1:12M:autoextend";  // the server's own default
  config.dataFiles = ParseDataFilePath(config.dataFilePath, config.dataHomeDir);
  // A port that does not parse leaves ServerConfig's default in place.
  if (int port = 0; platform::TryStrToInt(options.Value("port"), port)) config.port = port;
  if (const std::string bind = options.Value("bind_address"); !bind.empty()) config.bindAddress = bind;
  config.socketPath = InDataFolder(config, options.Value("socket"), "mysqld.sock");
  char host[256] = {};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even when
  // gethostname truncates it.
  gethostname(host, sizeof host - 1);
  config.pidFile = InDataFolder(config, options.Value("pid_file"), std::string(host) + ".pid");  // the server's default
  const std::string temp = options.Value("tmpdir");
  // Splits tmpdir on ':' and skips empty pieces, so "/tmp::t/" gives /tmp and <dataDir>/t.
  for (std::size_t start = 0; start < temp.size();) {
    const std::size_t colon = std::min(temp.find(':', start), temp.size());
    if (const std::string dir = WithoutTrailingSlash(temp.substr(start, colon - start)); !dir.empty())
      config.tempDirs.push_back(InDataFolder(config, dir, ""));
    start = colon + 1;
  }
  return config;
}

// Writes the resolved absolute values, not the text of my.ini, into the options, with the
// temporary folders joined again by ':'.
std::vector<std::string> ServerFolderOptions(const ServerConfig& config) {
  std::string tempDirs;
  for (const std::string& dir : config.tempDirs) tempDirs += (tempDirs.empty() ? "" : ":") + dir;
  // An empty tmpdir is the server's own default, the system's temporary folder.
  return {"--datadir=" + config.dataDir,
          "--innodb-data-home-dir=" + config.dataHomeDir,
          "--innodb-data-file-path=" + config.dataFilePath,
          "--tmpdir=" + tempDirs,
          "--socket=" + config.socketPath,
          "--pid-file=" + config.pidFile};
}

}  // namespace dbserver
