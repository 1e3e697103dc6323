#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbserver/ServerConfig.h"
#include "platform/ServerFiles.h"

namespace dbserver {

// The ".err" log of the data folder. It holds the server's own lines and the
// program's notes; when data files were missing at the start it also holds one
// line "InnoDB: Progress in MB: ..." with the megabytes of the data files as
// they grow, and every other line waits while that line is open, so that a
// reader following the log sees the allocation end before what comes after
// it (the server's ready line above all). The log is the program's own file:
// it is never given to the server's account.
class ServerLog {
 public:
  static constexpr const char* kFileName = platform::kDataFolderLog;

  // Creates the log in the data folder opened as `dataDirFd` (named
  // `dataDir`) at once, anew (never a file that was put in its place), keeping
  // the previous one as mysqld.err.old. `watched` are the data files whose
  // growth the progress line reports; empty when none was missing. Raises
  // StartError when the log cannot be created.
  ServerLog(int dataDirFd, const std::string& dataDir, std::vector<DataFile> watched);
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // A line of the server's output, without its line end.
  void ServerLine(const std::string& line);
  // Measures the data files and extends the progress line.
  void Measure();
  // The data files are complete: the progress line ends with the size reached.
  void AllocationDone();
  // The server has ended: an open progress line is closed and held lines written.
  void ServerEnded();
  // A line of the program's own, with a time stamp: "... [Note] mysqld: text".
  void Note(const std::string& text, const char* level = "Note");

  bool AllocationPending() const { return state_ == State::Waiting || state_ == State::Open; }

 private:
  enum class State { None, Waiting, Open, Done };

  void Write(const std::string& text);
  void WriteOrHold(const std::string& line);
  std::uint64_t MegabytesNow() const;

  std::string path_;
  int fd_ = -1;
  std::vector<DataFile> watched_;
  std::uint64_t reservedMB_ = 0;
  std::uint64_t lastFigure_ = 0;
  State state_ = State::None;
  std::vector<std::string> held_;
};

// Appends a note of the program's own to the log of the data folder opened as
// `dataDirFd` as it is, neither made nor rotated: for a start that must leave
// the folder alone. Nothing is written when the log is missing or not a plain
// file of one link: false.
bool AppendToExistingLog(int dataDirFd, const std::string& text, const char* level);

// Appends a refusal that no data folder's log took to the program's own log
// in `serverFolder` (platform::kServiceLog), so that whoever started the
// program can read why it ended. Only the program user's own plain file of
// one name is written; one past its bound is emptied first.
void AppendToServiceLog(const std::string& serverFolder, const std::string& text);

}  // namespace dbserver
