#pragma once

#include <QWidget>

#include "forms/fmService.h"
#include "manager/ServiceStop.h"

// The service window: the state of the database server's service, with
// install, start, stop and removal. Created hidden at start-up; its timer
// refreshes the state every 500 ms for the whole run.
class TfmService : public QWidget, public forms::TfmServiceForm {
  Q_OBJECT
 public:
  explicit TfmService(QWidget* owner = nullptr);
  ~TfmService() override;

  // Shows the state of the service and sets the buttons; gives the code of
  // GetServiceState.
  int UpdateServiceStatus();

  void btnServiceInstallClick();
  void btnServiceStartClick();
  void btnServiceStopClick();
  void btnServiceRemoveClick();
  void ServiceTimerTimer();

  // The operator asked for the removal; the timer deletes the service once it
  // has stopped.
  bool RemovalPending = false;

 private:
  // The bound of the stop that Stop or the removal asked for: the timer ends
  // the service's processes by force once it has passed.
  ServiceStopDeadline stopDeadline_;
};

extern TfmService* fmService;
