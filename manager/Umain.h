#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "forms/fmMain.h"
#include "foundation/SchemaWarningBox.h"
#include "manager/DatabaseList.h"
#include "manager/ServerRefusal.h"
#include "platform/Cp1251.h"

typedef struct st_mysql MYSQL;

// The main window: the database list on the left, the parameters of the
// selected database on the right, the status panel below and the tool bar.
class TfmMain : public QWidget, public forms::TfmMainForm {
  Q_OBJECT
 public:
  explicit TfmMain(QWidget* owner = nullptr);
  ~TfmMain() override;

  // Tool bar.
  void btnActivateClick();
  void btnCreateDBClick();
  void btnDeleteDBClick();
  void btnImportDBClick();
  void btnServiceClick();

  // Database list and parameter group.
  void lbDBNamesClick();
  void lbDBNamesDrawItem(QPainter& canvas, int index, const QRect& rect, vcl::TListBox::DrawState state);
  void btnDBFolderClick();
  void btnCreateDBApplyClick();

  void KolvarTimerTimer();
  void FormClose();

  // Follows the server's log until InnoDB has reserved the data files of the
  // folder (as stored), moving the gauge; true on success.
  bool WaitForSpaceAllocation(const AnsiString& folder, int sizeMB);
  // Refuses an empty, missing, occupied or too small folder with a message
  // box; otherwise creates "mysql" with the template system tables and
  // "zemtardb" in it. The folder is a full path.
  bool PrepareNewDatabaseFolder(const AnsiString& folder, int sizeMB);

  // Converts the old database open on `oldDb` (the import's temporary
  // server) into a new folder that the operator chooses, served by the
  // service; shows its own messages, asks the temporary server to shut down
  // and gives true when every table arrived whole. `newFolder` gets the
  // folder; `filling` is told it once it is prepared, before it is filled.
  bool ConvertOldDatabase(MYSQL* oldDb, int sizeMB, AnsiString& newFolder,
                          const std::function<void(const AnsiString&)>& filling = {});

  // Shows the refusal of a folder that my.ini cannot name, or that is longer
  // than the file system's longest path, and gives false; true for a usable
  // name.
  bool AcceptFolderName(const AnsiString& folder);
  // Shows the refusal of a folder that is part of the program folder (the
  // folder itself, one above it, DBServer or a folder inside that), lies in
  // another database's folder or holds a listed one, and gives false; true
  // for any other folder.
  bool AcceptDatabaseFolder(const AnsiString& folder);

  // Appends an entry to the list and "Kolvar.ini", selects and shows it;
  // false, with the refusal shown (`refusalNote` after its text) and nothing
  // changed, when it cannot be added or the file cannot be written.
  bool AddDatabaseEntry(const AnsiString& name, const AnsiString& folder, const AnsiString& sizeText,
                        const AnsiString& refusalNote = {});
  // Whether AddDatabaseEntry would take the entry, asked before an addition
  // changes anything; a refusal is shown.
  bool CanAddDatabaseEntry(const AnsiString& name, const AnsiString& folder, const AnsiString& sizeText);
  // The box of an operation on the list that did not take place, with
  // `more` after its text; a list that took what the file holds is shown
  // first.
  void ShowListRefusal(const DatabaseList::Result& result, const AnsiString& more = {});
  // The status line and labels when no database is active.
  void ShowNoActiveDatabase();

  // The status line in one of the fixed colours.
  void SetStatus(vcl::TColor color, const AnsiString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The schema check's warning shows over this window while it exists.
  SchemaWarningBox schemaWarnings_;

  void LoadDatabaseList();
  // Fills the list box from the list and selects its first entry, as the
  // load does.
  void ShowListEntries();
  // The window after the list took what the file holds: the entries, the
  // selection, the parameter group, the active mark and the status line.
  void ShowReloadedList(const DatabaseList::Result& result);
  void ShowListUnreadable();
  // The box of an activation whose my.ini could not be written.
  void ShowMyIniRefusal(int error, bool unread);
  // The box of a service query or stop that the service layer refused with
  // `error`; `retry` says what to do again once mended.
  void ShowServiceRefusal(std::uint32_t error, const AnsiString& retry);
  // The folders of the list's entries, as full paths.
  std::vector<AnsiString> ListedFolders() const;
  // Whether an entry of the list names this folder on disk.
  bool Listed(const AnsiString& folder) const;
  // The folder browser opened on the program folder: the chosen folder, ""
  // when cancelled; nullopt, with its box, for a folder whose name code page
  // 1251 cannot hold.
  std::optional<AnsiString> BrowseNameableFolder(const AnsiString& title);
  // The server program's errors about the start since `marks` in a box, and
  // in the error log those that no line there carries yet (after a start,
  // the line of the failed wait names the data folder log's error); nothing
  // when it wrote none.
  void ShowServerRefusal(const ServerLogMarks& marks, const AnsiString& name, bool started);
  // The box and the maroon status of an import after which the service's
  // server does not serve the active database again; `entryAdded` when the
  // imported database joined the list all the same.
  void ReportServiceNotBack(bool entryAdded);
  // Tells what an import cut short by a crash left, once it is put back.
  void ReportInterruptedImport();
  void StartupServiceCheck();
  void ReactivateAtStartup();
  // Copies the three tables of the old database into slot 0, each whatever
  // became of the ones before; true when all arrived whole.
  bool CopyOldTables(MYSQL* oldDb);
};

// The main window, set when it is created at start-up.
extern TfmMain* fmMain;

// The database list, "Kolvar.ini" and its rules: created by the main window's
// constructor, freed by FormClose. lbDBNames shows its names, and changes
// only after the list has changed.
extern std::unique_ptr<DatabaseList> DBPathList;

// The list's number of entries and its active index (-1 for none), as the
// program's units read them; only the list's operations change them.
struct DBCountView {
  operator int() const;
};
struct ActiveDBIndexView {
  operator int() const;
};
inline constexpr DBCountView DBCount{};
inline constexpr ActiveDBIndexView ActiveDBIndex{};
