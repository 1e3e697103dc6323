#pragma once

#include <cstdint>
#include <functional>

#include "manager/ImportRecord.h"
#include "manager/LocalServer.h"
#include "platform/Cp1251.h"

// The size in bytes of the data files of a folder that holds a database (the
// folder "mysql" and the file zemtar1.dat); 0 for any other folder, and for
// one that cannot be searched.
std::int64_t ImportableDataSize(const AnsiString& folder);

// The import of a database folder once the operator has chosen and named it:
// the probe through the service, and for an old database the temporary server
// and the conversion. The probe waits for the service as the activation does,
// while its server makes progress, and the database counts as old only when
// that server itself refuses the schema owner. Whatever it changed it undoes
// when it ends, and only that: my.ini comes back from its copy, only the
// temporary server that this import started is ended by force, the service
// is stopped before my.ini comes back (ended by force when its stop does not
// end, a start pending one included), and it is left running or stopped as
// the import found it (a service that ran is started again, and counts as
// back only once its server serves the folder my.ini names). The temporary
// server is used only when its port was free before its start and it then
// serves the source folder as this import's own process. While it runs, what
// the import started is recorded (ImportRecord.h) for the start after a crash.
class DatabaseImport {
 public:
  // What the import needs of its window: repaints, its messages and
  // questions, and the conversion, which shows its own.
  class Window {
   public:
    virtual ~Window() = default;
    virtual void RepaintPanel() = 0;
    virtual void RepaintWindow() = 0;
    // The temporary server did not let the legacy root account in.
    virtual void ReportOldDatabaseUnopened() = 0;
    // Asks for the conversion; false when the operator declined (and has been told).
    virtual bool ConfirmConversion() = 0;
    // The temporary server's port is held by another program.
    virtual void ReportTemporaryPortBusy(int port) = 0;
    // Converts the old database open on `oldDb`; it asks the temporary server to
    // shut down. `newFolder` gets the new database's folder; `filling` is told
    // the folder once it is prepared, before anything is written into it.
    virtual bool ConvertOldDatabase(MYSQL* oldDb, int sizeMB, AnsiString& newFolder,
                                    const std::function<void(const AnsiString&)>& filling) = 0;
  };

  enum class Result {
    Current,    // taken over as it is
    Converted,  // converted into a new folder
    Declined,   // the operator declined the conversion
    Failed,
  };
  struct Outcome {
    Result result = Result::Failed;
    AnsiString entryFolder;  // the folder of the new entry (Current, Converted)
    // False when the service ran before the import and its server does not
    // serve its database again afterwards (the cause is in the log).
    bool serviceBack = true;
  };

  DatabaseImport(AnsiString source, int sizeMB, Window& window);
  ~DatabaseImport();
  DatabaseImport(const DatabaseImport&) = delete;
  DatabaseImport& operator=(const DatabaseImport&) = delete;

  // Runs the import once and undoes its changes before it returns, but for
  // the import's record after a conversion: it names the new folder until
  // the caller has added its entry (or failed to) and removes it
  // (RemoveImportRecord).
  Outcome Run();

 private:
  enum class Probe { Current, Old, Failed };
  Outcome ProbeAndOpen();
  Probe ProbeService();
  Outcome OpenOldDatabase();
  void TouchService();
  void Record();
  void Undo();
  // Starts the service again on the folder my.ini names; true once its
  // server serves it.
  bool RestartService(bool myIniRestored);

  AnsiString source_;
  int sizeMB_;
  Window& window_;
  MysqlHandle server_;
  TemporaryServer temporary_;
  ImportRecord record_;
  bool recorded_ = false;
  bool myIniSaved_ = false;
  bool serviceTouched_ = false;
  bool serviceWasRunning_ = false;
  bool temporaryStarted_ = false;
  bool failed_ = true;  // until Run says otherwise
  bool serviceBack_ = true;
};
