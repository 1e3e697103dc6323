/*
 * Runs the service window. The constructor registers the instance in fmService, wires the four
 * buttons and the timer, and shows the state once. Stop and removal only send their request and
 * arm stopDeadline_. Each timer tick ends an overdue stop by force, redraws the state and buttons
 * from GetServiceState, and deletes the service once a pending removal finds it stopped. All four
 * button handlers do nothing unless FolderLockHeld().
 */
#include "manager/Uservice.h"

#include "manager/FolderLock.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceStatusView.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

// Cleared by the destructor only while it still points at that instance, so a newer window keeps
// its registration when an older one is destroyed.
TfmService* fmService = nullptr;

namespace {

constexpr char kStopFailed[] =
    "Не удалось остановить службу \"Zemtar DB Server\".\n\n"
    "Возможно служба не существует либо недостаточно прав доступа.";

}  // namespace

TfmService::TfmService(QWidget* owner) : QWidget(owner) {
  fmService = this;
  setupUi(this);
  connect(btnServiceInstall, &QPushButton::clicked, this, [this] { btnServiceInstallClick(); });
  connect(btnServiceStart, &QPushButton::clicked, this, [this] { btnServiceStartClick(); });
  connect(btnServiceStop, &QPushButton::clicked, this, [this] { btnServiceStopClick(); });
  connect(btnServiceRemove, &QPushButton::clicked, this, [this] { btnServiceRemoveClick(); });
  connect(ServiceTimer, &QTimer::timeout, this, [this] { ServiceTimerTimer(); });

  lblServiceName->setText(vcl::ToQ(Cp("Имя службы в системе: \"Zemtar DB Server\"")));
  UpdateServiceStatus();
  RemovalPending = false;
  // Started last, after the first state display and the flag reset.
  ServiceTimer->start();
}

TfmService::~TfmService() {
  if (fmService == this) fmService = nullptr;
}

// Returns the same code it displayed, so the timer decides on the very reading the operator sees.
int TfmService::UpdateServiceStatus() {
  const int code = GetServiceState(kDBServiceName);
  const ServiceStatusView view = ServiceStatusViewFor(code);
  lblServiceStatus->setText(vcl::ToQ(view.text));
  vcl::SetFontColor(lblServiceStatus, view.color);
  btnServiceInstall->setEnabled(view.install);
  btnServiceStart->setEnabled(view.start);
  btnServiceStop->setEnabled(view.stop);
  btnServiceRemove->setEnabled(view.remove);
  return code;
}

void TfmService::ServiceTimerTimer() {
  // EndIfOverdue is true when it has ended the processes by force, and the main window's status
  // then says so. A stopped service clears the deadline so that it cannot fire later.
  if (stopDeadline_.EndIfOverdue(kDBServiceName) && fmMain) fmMain->SetStatus(vcl::clMaroon, ForcedStopStatus());
  const int code = UpdateServiceStatus();
  if (code == platform::service::kStopped) stopDeadline_.Clear();
  if (!RemovalPending || code != platform::service::kStopped) return;
  // Cleared before the box: the timer ticks on under a modal box and must
  // not try the deletion again.
  RemovalPending = false;
  lblServiceStatus->setText(vcl::ToQ(Cp("Статус: Удаление службы из системы...")));
  vcl::SetFontColor(lblServiceStatus, vcl::clNavy);
  if (DeleteServiceByName(kDBServiceName))
    vcl::ShowInformation(this, Cp("Служба \"Zemtar DB Server\" успешно удалена\nиз системы."), Cp("Успешная операция"));
  else
    vcl::ShowError(this, Cp("Не удалось удалить службу \"Zemtar DB Server\"\nиз системы.\n\n"
                            "Возможно служба не существует либо недостаточно прав доступа."));
}

void TfmService::btnServiceInstallClick() {
  if (!FolderLockHeld()) return;
  if (!InstallService(kDBServiceName, DBServerProgramPath(), true, "", ""))
    vcl::ShowError(fmMain, Cp("Не удалось установить службу \"Zemtar DB Server\"\nв системе.\n\n"
                              "Возможно служба уже существует либо недостаточно прав доступа."));
  // Disabled even after a failure; the next tick's UpdateServiceStatus sets it again from the real
  // state.
  btnServiceInstall->setEnabled(false);
}

void TfmService::btnServiceStartClick() {
  if (!FolderLockHeld()) return;
  // A start is refused without an active index, without the main window, or with an empty list.
  if (ActiveDBIndex == -1 || !fmMain || fmMain->lbDBNames->Count() == 0) {
    vcl::ShowWarning(this, Cp("Невозможно запустить службу \"Zemtar DB Server\",\n"
                              "если нет активированной базы данных в списке."));
    return;
  }
  btnServiceStop->setEnabled(false);
  if (StartServiceByName(kDBServiceName, false)) btnServiceStart->setEnabled(false);
  else
    vcl::ShowError(this, Cp("Не удалось запустить службу \"Zemtar DB Server\".\n\n"
                            "Возможно служба не существует либо недостаточно прав доступа."));
}

void TfmService::btnServiceStopClick() {
  if (!FolderLockHeld()) return;
  btnServiceStart->setEnabled(false);
  // Without waiting, the call returns once the request is sent; stopDeadline_ bounds how long the
  // stop may take.
  if (StopServiceByName(kDBServiceName, false)) {
    btnServiceStop->setEnabled(false);
    stopDeadline_.Start();
  } else {
    vcl::ShowError(this, Cp(kStopFailed));
  }
}

void TfmService::btnServiceRemoveClick() {
  if (!FolderLockHeld()) return;
  btnServiceStart->setEnabled(false);
  btnServiceStop->setEnabled(false);
  // Only a running service is asked to stop; any other state goes straight to a pending removal.
  if (GetServiceState(kDBServiceName) == platform::service::kRunning && !StopServiceByName(kDBServiceName, false)) {
    vcl::ShowError(this, Cp(kStopFailed));
    return;
  }
  // A deadline already armed by Stop is kept rather than restarted.
  if (!stopDeadline_.Active()) stopDeadline_.Start();
  RemovalPending = true;
}
