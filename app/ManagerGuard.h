#pragma once

#include <QTimer>

namespace platform {
class InstanceLock;
}

// Keeps the manager's lock on its program folder for the whole run. The
// first take comes before anything of the folder is read (ProgramMain);
// from then on the lock is taken again before each step of the windows and
// twice a second, so that a lock file removed or replaced while the manager
// runs is made again, and held, before another manager starts. When another
// program took it meanwhile, or it cannot be taken again, the run ends with
// a box that says so: two managers never both change the folder.
class ManagerGuard {
 public:
  explicit ManagerGuard(platform::InstanceLock& lock);
  ~ManagerGuard();
  ManagerGuard(const ManagerGuard&) = delete;
  ManagerGuard& operator=(const ManagerGuard&) = delete;

 private:
  bool Holds();

  platform::InstanceLock& lock_;
  bool lost_ = false;
  QTimer timer_;
};
