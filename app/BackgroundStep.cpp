/*
 * Runs the step on a thread named "kolvar-step" in the "C" locale and keeps any exception for Wait
 * to rethrow after the join. When std::thread throws std::system_error, the constructor runs the
 * step inline with the same capture.
 */
#include "app/BackgroundStep.h"

#include <locale.h>
#include <pthread.h>

#include <system_error>
#include <utility>

namespace {

// The "C" locale for the calling thread as long as the object lives.
class ThreadInCLocale {
 public:
  ThreadInCLocale() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
    // If newlocale fails, the thread keeps its locale and the destructor does nothing.
    if (c_) previous_ = uselocale(c_);
  }
  ~ThreadInCLocale() {
    if (!c_) return;
    uselocale(previous_);
    freelocale(c_);
  }
  ThreadInCLocale(const ThreadInCLocale&) = delete;
  ThreadInCLocale& operator=(const ThreadInCLocale&) = delete;

 private:
  locale_t c_;
  locale_t previous_ = LC_GLOBAL_LOCALE;
};

}  // namespace

BackgroundStep::BackgroundStep(std::function<void()> step) : step_(std::move(step)) {
  try {
    // thread_ is the last member declared, so step_ and error_ already exist when the thread reads
    // them.
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "kolvar-step");
      Run();
    });
  } catch (const std::system_error&) {
    Run();  // no thread to be had
  }
}

void BackgroundStep::Run() noexcept {
  const ThreadInCLocale locale;
  try {
    step_();
  } catch (...) {
    error_ = std::current_exception();
  }
}

void BackgroundStep::Wait() {
  Join();
  // Clearing error_ means a second Wait does not rethrow it.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}
