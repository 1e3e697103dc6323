/*
 * Renews the lock from a 500 ms timer and from the folder-lock check. The first failed renewal
 * sets lost_, stops the timer, shows why and queues quit. Every later call answers false without
 * renewing.
 */
#include "app/ManagerGuard.h"

#include <QCoreApplication>

#include "app/SecondManager.h"
#include "manager/FolderLock.h"
#include "platform/InstanceLock.h"
#include "platform/vcl/Dialogs.h"

namespace {

constexpr int kWatchIntervalMs = 500;

}  // namespace

ManagerGuard::ManagerGuard(platform::InstanceLock& lock) : lock_(lock) {
  SetFolderLockCheck([this] { return Holds(); });
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Holds(); });
  timer_.start(kWatchIntervalMs);
}

// Clears the check so it cannot call into a destroyed guard.
ManagerGuard::~ManagerGuard() { SetFolderLockCheck({}); }

bool ManagerGuard::Holds() {
  if (lost_) return false;
  if (lock_.Renew() == platform::InstanceLock::State::Held) return true;
  lost_ = true;
  timer_.stop();
  vcl::ShowError(nullptr, ManagerLockLost(lock_));
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  return false;
}
