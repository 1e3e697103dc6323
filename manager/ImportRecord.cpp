#include "manager/ImportRecord.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "foundation/Zemtar_showdebug.h"
#include "manager/LocalServer.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceStop.h"
#include "manager/Zemtar_misc.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace {

const char kSection[] = "Import";
constexpr std::uint64_t kMaxRecordBytes = 65536;
// How long a recorded server may take to shut down before it is ended by force.
constexpr int kShutdownBoundMs = 30000;
constexpr int kForcedEndWaitMs = 10000;

std::filesystem::path RecordFile() { return platform::SysPath(platform::ProgramFile("DBServer/import.ini")); }

// The recorded process when it still runs as it was recorded: the same start
// time and this program folder's server program as its executable.
bool StillTheRecordedServer(const ImportRecord& r) {
  const auto stat = platform::ReadProcessStat(r.serverPid);
  return r.serverPid > 1 && stat && !stat->ended && stat->startTime == r.serverStartTime &&
         !r.serverExecutable.empty() && r.serverExecutable == platform::SysText(DBServerProgramPath()) &&
         platform::ExecutableOf(r.serverPid) == r.serverExecutable;
}

// Asks the server program to shut its server down, as the import would have;
// ends its process group by force when it does not end in time.
void EndRecordedServer(const ImportRecord& r) {
  const platform::ProcessHandle handle(r.serverPid);
  if (handle.Valid() && StillTheRecordedServer(r)) handle.Signal(SIGTERM);
  const TemporaryServer recorded(r.serverPid, r.serverStartTime);
  if (!recorded.WaitForEnd(kShutdownBoundMs)) recorded.EndByForce(kForcedEndWaitMs);
}

}  // namespace

bool WriteImportRecord(const ImportRecord& record) {
  platform::TIniFile ini = platform::TIniFile::FromText("", RecordFile());
  ini.WriteString(kSection, "TemporaryServerPid", std::to_string(record.serverPid));
  ini.WriteString(kSection, "TemporaryServerStartTime", std::to_string(record.serverStartTime));
  ini.WriteString(kSection, "TemporaryServerProgram", platform::FromSysText(record.serverExecutable));
  ini.WriteString(kSection, "NewFolder", record.newFolder);
  ini.WriteString(kSection, "ConvertedFolder", record.convertedFolder);
  try {
    ini.UpdateFile();
    return true;
  } catch (const platform::EIniFileException&) {
    return false;
  }
}

void RemoveImportRecord() { platform::files().Remove(RecordFile()); }

InterruptedImport FinishInterruptedImport() {
  InterruptedImport found;
  std::string text;
  if (const int rc = platform::files().ReadFile(RecordFile(), kMaxRecordBytes, text)) {
    if (rc != ENOENT)
      ShowDebug(0, 0,
                "\"" + platform::FromSysPath(RecordFile()) + "\" cannot be read (" + std::strerror(rc) +
                    "): what an interrupted import left running is not ended");
    return found;
  }
  found.found = true;
  const platform::TIniFile ini = platform::TIniFile::FromText(text);
  ImportRecord r;
  int pid = 0;
  platform::TryStrToInt(ini.ReadString(kSection, "TemporaryServerPid", ""), pid);
  r.serverPid = pid;
  const AnsiString startTime = ini.ReadString(kSection, "TemporaryServerStartTime", "");
  std::from_chars(startTime.data(), startTime.data() + startTime.size(), r.serverStartTime);
  r.serverExecutable = platform::SysText(ini.ReadString(kSection, "TemporaryServerProgram", ""));
  found.incompleteFolder = ini.ReadString(kSection, "NewFolder", "");
  found.convertedFolder = ini.ReadString(kSection, "ConvertedFolder", "");

  if (StillTheRecordedServer(r)) {
    EndRecordedServer(r);
    found.serverEnded = true;
    ShowDebug(
        0, 0,
        "the temporary server (pid " + std::to_string(pid) + ") of an interrupted import was still running: ended");
  }
  if (!found.incompleteFolder.empty())
    ShowDebug(0, 0, "an interrupted conversion left an incomplete database in \"" + found.incompleteFolder + "\"");
  if (!found.convertedFolder.empty())
    ShowDebug(0, 0, "an interrupted import had converted a database into \"" + found.convertedFolder + "\"");
  // The conversion had the service serve the new folder; its import would
  // have stopped it. An active database is activated again after this.
  if (!found.incompleteFolder.empty() || !found.convertedFolder.empty())
    if (const ServiceStopResult stop = StopServiceWithin(kDBServiceName); !stop.stopped)
      ShowDebug(0, 0, "the server's service serving that folder did not stop: " + stop.cause);
  platform::files().Remove(RecordFile());
  return found;
}
