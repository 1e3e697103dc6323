/*
 * The test-data filler window reads the record count and the image folder, then scans the folder's
 * samples into FillSamples. It writes the records on the service port and shows the outcome in a
 * message box. The button is disabled while this runs, and the count box drops by one for each
 * record written.
 */
#include "diagnostics/Fdb_filler.h"

#include "diagnostics/Fdb_filler_records.h"
#include "diagnostics/Fdb_filler_samples.h"
#include "platform/ServerPorts.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

TfmDBFiller* fmDBFiller = nullptr;

namespace {

// Appends the number of records written out of those requested; for example, 3 and 5 give a
// sentence ending in "3 ... 5.".
AnsiString WrittenText(int written, int requested) {
  return Cp("\n\nЗаписано записей: ") + std::to_string(written) + Cp(" из ") + std::to_string(requested) + ".";
}

AnsiString FailureText(const db_filler::FillResult& r, int requested) {
  using db_filler::FillStop;
  const AnsiString error = "\"" + r.error + "\"";
  AnsiString reason;
  // Each stop reason names what failed and quotes the client library's error text, followed by the
  // written count.
  switch (r.stop) {
    case FillStop::ConnectFailed: reason = Cp("Не удалось подключиться к серверу БД:\n") + error; break;
    case FillStop::SetupFailed: reason = Cp("Не удалось настроить соединение с сервером БД:\n") + error; break;
    case FillStop::SchemaFailed: reason = Cp("Не удалось выбрать базу данных ZemtarDB:\n") + error; break;
    case FillStop::ConnectionLost: reason = Cp("Соединение с сервером БД прервано:\n") + error; break;
    // Done here means the connection held but the server refused some records, so the text gives
    // the refused count and points to the error log.
    case FillStop::Done:
      reason = Cp("Сервер БД не принял записей: ") + std::to_string(r.refused) + Cp(" (см. zemtar_err.log).");
      break;
  }
  return reason + WrittenText(r.written, requested);
}

}  // namespace

TfmDBFiller::TfmDBFiller(QWidget* owner) : QWidget(owner) {
  fmDBFiller = this;
  setupUi(this);
  connect(btnFill, &QPushButton::clicked, this, [this] { btnFillClick(); });
}

TfmDBFiller::~TfmDBFiller() {
  if (fmDBFiller == this) fmDBFiller = nullptr;
}

// The filler's boxes have no icon and their own captions, "OK" and "Error".
void TfmDBFiller::ShowBox(const AnsiString& text, const char* caption) {
  vcl::dialogs().MessageBox(this, text, caption, vcl::MsgIcon::None, vcl::MsgButtons::Ok);
}

void TfmDBFiller::btnFillClick() {
  const int count = edRecCount->Value();
  const AnsiString folder = vcl::FromQ(edImgsPath->text());
  // Nothing happens with a count below 1, an empty folder name or no sample store.
  if (count < 1 || folder.empty() || !FillSamples) return;
  // The fill runs inside this call, and the button stays disabled until it returns.
  btnFill->setEnabled(false);
  Fill(count, folder);
  btnFill->setEnabled(true);
}

void TfmDBFiller::Fill(int count, const AnsiString& folder) {
  const db_filler::SampleScan scan = db_filler::ScanSamples(folder, *FillSamples);
  if (!scan.folderOpened) {
    ShowBox(Cp("Не удалось прочитать папку с изображениями:\n") + folder + "\n(" + scan.folderError + ")" +
                WrittenText(0, count),
            "Error");
    return;
  }
  // A listing failure is shown, but the samples found before it are still written.
  if (scan.listingFailed) ShowBox("Couldn't find next file.", "Error");
  // When no sample was found, the call ends without any box.
  if (scan.found == 0) return;

  const db_filler::FillResult result =
      db_filler::WriteRecords(*FillSamples, scan.found, count, platform::ServicePort(), [this] {
        // Repainting right away shows the remaining count while the write loop is still running
        // inside this call.
        edRecCount->SetValue(edRecCount->Value() - 1);
        edRecCount->repaint();
      });
  // The success box appears only when the connection held to the end and no record was refused.
  if (result.stop == db_filler::FillStop::Done && result.refused == 0) ShowBox(Cp("Завершено"), "OK");
  else ShowBox(FailureText(result, count), "Error");
}
