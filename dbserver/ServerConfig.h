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

// What the server program needs to know of DBServer/my.ini, read as the
// server reads it (platform::ServerOptionFile). The server gets the folders,
// files and socket decided here on its command line, where they win over
// anything the file says.
struct ServerConfig {
  std::string myIni;
  std::string dataDir;      // datadir, without a trailing "/" (but "/" itself)
  std::string dataHomeDir;  // innodb_data_home_dir, or the data folder
  std::vector<DataFile> dataFiles;
  std::string dataFilePath;               // innodb_data_file_path as the server gets it
  int port = 3306;                        // the server's own default
  std::string bindAddress = "127.0.0.1";  // loopback unless my.ini says otherwise
  // The Unix socket, relative names in the data folder; none named is the
  // installation's own, mysqld.sock in the data folder.
  std::string socketPath;
  std::string pidFile;  // the server's pid file, relative names in the data folder
  // tmpdir (a list separated by ":"), relative names in the data folder: the
  // server's temporary files; none means the system's temporary folder.
  std::vector<std::string> tempDirs;
};

// DBServer/my.ini of the program folder that holds DBServer/bin/<exe>.
std::string MyIniOfExecutable(const std::string& exePath);

// Reads my.ini. Raises StartError for a world-writable file (the server would
// ignore it and start on its built-in defaults), a missing file, one the
// server would refuse, and a missing or relative datadir or
// innodb_data_home_dir (the server takes them relative to other folders than
// the program).
ServerConfig ReadServerConfig(const std::string& myIni);

// The options that make the server use exactly the folders, files and socket
// of `config`, for its command line after --defaults-file.
std::vector<std::string> ServerFolderOptions(const ServerConfig& config);

// innodb_data_file_path ("zemtar1.dat:2047M;zemtar2.dat:906M") with the files
// placed in `homeDir`. Sizes take K, M, G or T; a bare number is bytes.
std::vector<DataFile> ParseDataFilePath(const std::string& text, const std::string& homeDir);

}  // namespace dbserver
