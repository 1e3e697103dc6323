#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbserver {

// A failure before the server can start; the message says why.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DataFile {
  std::string path;
  std::uint64_t bytes = 0;  // the size my.ini reserves for it
};

// What the server program needs to know of DBServer/my.ini, section mysqld.
struct ServerConfig {
  std::string myIni;
  std::string dataDir;      // datadir, without a trailing "/" (but "/" itself)
  std::string dataHomeDir;  // innodb_data_home_dir, or the data folder
  std::vector<DataFile> dataFiles;
  int port = 3306;                        // the server's own default
  std::string bindAddress = "127.0.0.1";  // loopback unless my.ini says otherwise
  std::string socketPath;                 // the Unix socket, relative names in the data folder
  std::string pidFile;                    // the server's pid file, relative names in the data folder
  // tmpdir (a list separated by ":"), relative names in the data folder: the
  // server's temporary files; none means the system's temporary folder.
  std::vector<std::string> tempDirs;
};

// DBServer/my.ini of the program folder that holds DBServer/bin/<exe>.
std::string MyIniOfExecutable(const std::string& exePath);

// Reads my.ini. Raises StartError for a world-writable file (the server would
// ignore it and start on its built-in defaults), a missing file or a missing
// datadir.
ServerConfig ReadServerConfig(const std::string& myIni);

// innodb_data_file_path ("zemtar1.dat:2047M;zemtar2.dat:906M") with the files
// placed in `homeDir`. Sizes take K, M, G or T; a bare number is bytes.
std::vector<DataFile> ParseDataFilePath(const std::string& text, const std::string& homeDir);

// True when a data file does not exist yet: the server will create it.
bool AnyDataFileMissing(const std::vector<DataFile>& files);

}  // namespace dbserver
