#include "manager/OldDatabaseReader.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace old_database {
namespace {

std::size_t ResultBytes(MYSQL_RES* result) {
  std::size_t bytes = 0;
  const unsigned fields = mysql_num_fields(result);
  while (mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    for (unsigned i = 0; i < fields; ++i) bytes += lengths[i];
  }
  mysql_data_seek(result, 0);
  return bytes;
}

int DuplicateSocket(MYSQL* conn) {
  const int fd = conn ? static_cast<int>(mysql_get_socket(conn)) : -1;
  return fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

// The text of what ended a job on the thread.
AnsiString FailureText(const std::exception_ptr& failure) {
  if (!failure) return "The reader of the old database has ended";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return AnsiString("The reader of the old database failed: ") + e.what();
  } catch (...) {
    return "The reader of the old database failed";
  }
}

}  // namespace

Reader::Reader(MYSQL* conn, std::chrono::milliseconds replyBound)
    : conn_(conn),
      replyBound_(replyBound),
      socket_(DuplicateSocket(conn)),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

Reader::~Reader() {
  // A statement on the wire runs to its end, so that the connection is left
  // between statements, unless the server lets the reply bound pass. The
  // jthread then asks the loop to stop and joins.
  Discard();
}

template <typename Done>
void Reader::WaitForThread(std::unique_lock<std::mutex>& lock, Done done) {
  if (changed_.wait_for(lock, replyBound_, done)) return;
  // The thread has waited for the server longer than the connection's
  // timeouts allow. Without the socket the client call it is in returns at
  // once, and so does every later one on the connection.
  if (socket_.valid()) shutdown(socket_.get(), SHUT_RDWR);
  changed_.wait(lock, done);
}

void Reader::Start(AnsiString sql, Follower follow) {
  {
    std::lock_guard lock(mutex_);
    job_ = Job{std::move(sql), std::move(follow)};
    running_ = !ended_;
    cancel_ = false;
    failed_ = nullptr;
    sent_ = 1;
    asked_ = 0;
  }
  changed_.notify_all();
}

bool Reader::Busy() const {
  std::lock_guard lock(mutex_);
  return sent_ > asked_;  // each statement sent gives one outcome
}

Reader::Outcome Reader::Wait() {
  std::unique_lock lock(mutex_);
  ++asked_;
  changed_.notify_all();
  WaitForThread(lock, [&] {
    if (ready_.empty()) return !running_;
    const Ready& front = ready_.front();
    return front.nextSent || front.outcome.next.empty() || !running_;
  });
  if (ready_.empty()) {
    // Nothing read: the job failed on the thread, or the thread is gone.
    Outcome none;
    if (failed_ || ended_) none.error = FailureText(std::exchange(failed_, nullptr));
    return none;
  }
  Outcome outcome = std::move(ready_.front().outcome);
  readyBytes_ -= ready_.front().bytes;
  ready_.pop_front();
  changed_.notify_all();
  return outcome;
}

void Reader::Discard() {
  std::unique_lock lock(mutex_);
  cancel_ = true;
  changed_.notify_all();
  WaitForThread(lock, [&] { return !running_; });
  ready_.clear();
  readyBytes_ = 0;
  failed_ = nullptr;
  sent_ = asked_ = 0;
}

bool Reader::Room() const {
  const std::size_t ahead = std::clamp<std::size_t>(asked_, 1, kAheadPages);
  return sent_ + 1 <= asked_ + ahead && (ready_.size() <= 1 || readyBytes_ < kAheadBytes);
}

void Reader::Run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "kolvar-reader");
  mysql_thread_init();
  try {
    RunJobs(stop);
  } catch (...) {
    // Only the thread's own waits are left to throw here; with the thread
    // gone, every statement started from now on fails at once.
    std::lock_guard lock(mutex_);
    failed_ = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    running_ = false;
  }
  changed_.notify_all();
  mysql_thread_end();
}

void Reader::RunJobs(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] { return job_.has_value(); })) return;
      job = std::move(*job_);
      job_.reset();
    }
    try {
      RunJob(job, stop);
    } catch (...) {
      // What throws in a job does so between statements: the connection is
      // idle. The failure is the outcome of the statement being handled.
      std::lock_guard lock(mutex_);
      failed_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      // The caller may have started the next job once it had the last result.
      running_ = job_.has_value();
    }
    changed_.notify_all();
  }
}

void Reader::RunJob(Job& job, std::stop_token stop) {
  bool sent = mysql_send_query(conn_, job.sql.data(), job.sql.size()) == 0;
  for (;;) {
    // Every statement sent is read to its end, even when it is no longer wanted.
    Ready ready;
    Outcome& outcome = ready.outcome;
    if (sent && mysql_read_query_result(conn_) == 0) outcome.rows.reset(mysql_store_result(conn_));
    std::optional<AnsiString> next;
    if (!outcome.rows) {
      outcome.error = mysql_error(conn_);
    } else {
      if (job.follow && mysql_num_rows(outcome.rows.get()) > 0) next = job.follow(outcome.rows.get());
      ready.bytes = ResultBytes(outcome.rows.get());
    }
    if (next) outcome.next = *next;

    std::unique_lock lock(mutex_);
    if (cancel_) return;
    ready_.push_back(std::move(ready));
    readyBytes_ += ready_.back().bytes;
    changed_.notify_all();
    if (!next) return;
    if (!changed_.wait(lock, stop, [&] { return cancel_ || Room(); }) || cancel_) return;
    ++sent_;
    lock.unlock();
    sent = mysql_send_query(conn_, next->data(), next->size()) == 0;
    lock.lock();
    // The page before is still queued: Wait() holds it back until this mark,
    // and Discard() empties the queue only once the job has ended.
    ready_.back().nextSent = true;
    changed_.notify_all();
  }
}

}  // namespace old_database
