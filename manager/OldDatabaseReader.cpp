#include "manager/OldDatabaseReader.h"

#include <utility>

namespace old_database {

Reader::Reader(MYSQL* conn) : conn_(conn), thread_([this](std::stop_token stop) { Run(stop); }) {}

Reader::~Reader() {
  // A statement on the wire runs to its end: the connection must not be cut
  // in the middle of a result. The jthread then asks the loop to stop and joins.
  Discard();
}

void Reader::Start(AnsiString sql) {
  {
    std::lock_guard lock(mutex_);
    request_ = std::move(sql);
  }
  busy_ = true;
  changed_.notify_all();
}

Reader::Outcome Reader::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return outcome_.has_value(); });
  Outcome outcome = std::move(*outcome_);
  outcome_.reset();
  busy_ = false;
  return outcome;
}

void Reader::Discard() {
  if (busy_) Wait();
}

void Reader::Run(std::stop_token stop) {
  mysql_thread_init();
  for (;;) {
    AnsiString sql;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] { return request_.has_value(); })) break;
      sql = std::move(*request_);
      request_.reset();
    }
    Outcome outcome;
    if (mysql_real_query(conn_, sql.data(), sql.size()) == 0) outcome.rows.reset(mysql_store_result(conn_));
    if (!outcome.rows) outcome.error = mysql_error(conn_);
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
    }
    changed_.notify_all();
  }
  mysql_thread_end();
}

}  // namespace old_database
