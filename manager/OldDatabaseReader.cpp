#include "manager/OldDatabaseReader.h"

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

}  // namespace

Reader::Reader(MYSQL* conn) : conn_(conn), thread_([this](std::stop_token stop) { Run(stop); }) {}

Reader::~Reader() {
  // A statement on the wire runs to its end: the connection must not be cut
  // in the middle of a result. The jthread then asks the loop to stop and joins.
  Discard();
}

void Reader::Start(AnsiString sql, Follower follow) {
  {
    std::lock_guard lock(mutex_);
    job_ = Job{std::move(sql), std::move(follow)};
    running_ = true;
    cancel_ = false;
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
  changed_.wait(lock, [&] {
    if (ready_.empty()) return !running_;
    const Ready& front = ready_.front();
    return front.nextSent || front.outcome.next.empty() || !running_;
  });
  if (ready_.empty()) return {};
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
  changed_.wait(lock, [&] { return !running_; });
  ready_.clear();
  readyBytes_ = 0;
  sent_ = asked_ = 0;
}

bool Reader::Room() const {
  const std::size_t ahead = std::clamp<std::size_t>(asked_, 1, kAheadPages);
  return sent_ + 1 <= asked_ + ahead && (ready_.size() <= 1 || readyBytes_ < kAheadBytes);
}

void Reader::Run(std::stop_token stop) {
  mysql_thread_init();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] { return job_.has_value(); })) break;
      job = std::move(*job_);
      job_.reset();
    }
    RunJob(job, stop);
    {
      std::lock_guard lock(mutex_);
      // The caller may have started the next job once it had the last result.
      running_ = job_.has_value();
    }
    changed_.notify_all();
  }
  mysql_thread_end();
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
    readyBytes_ += ready.bytes;
    ready_.push_back(std::move(ready));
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
