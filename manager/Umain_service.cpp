// The start-up service check and the service window's button.
#include "forms/FormUtil.h"
#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Uservice.h"
#include "manager/Zemtar_misc.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"

namespace {

// This unit's own log writer: no channel column, no lock (it runs inside the
// main window's constructor), and types 0 to 3 reach the file.
void ShowDebug(int Type, const AnsiString& Msg) {
  zemtar_log::WriteToLogFile(zemtar_log::PrivateForm(), 0, Type, Msg, Type >= 0 && Type <= 3);
}

}  // namespace

void TfmMain::StartupServiceCheck() {
  const AnsiString exePath = DBServerProgramPath();
  if (GetServiceState(kDBServiceName) == platform::service::kErrorServiceDoesNotExist) {
    if (!InstallService(kDBServiceName, exePath, true, "", "")) {
      vcl::ShowError(fmMain, Cp("Не удалось зарегистрировать службу сервера БД."));
      if (auto* app = vcl::Application()) app->Terminate();
    }
    return;
  }
  const AnsiString registered = GetServiceBinaryPath(kDBServiceName);
  if (registered.empty()) {
    ShowDebug(0, "in TfmMain::TfmMain() while getting current DB service bin-path.");
    return;
  }
  if (registered != ServiceCommandLine(exePath, kDBServiceName) && !SetServiceBinaryPath(kDBServiceName, exePath))
    ShowDebug(0, "in TfmMain::TfmMain() while setting correct DB service bin-path.");
}

void TfmMain::btnServiceClick() {
  if (!fmService) return;
  if (!fmService->isVisible()) forms::CenterOnWidget(fmService, this);
  fmService->show();
  fmService->raise();
  fmService->activateWindow();
}
