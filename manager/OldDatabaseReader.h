#pragma once

#include <mysql.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Cp1251.h"

namespace old_database {

struct ResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Result = std::unique_ptr<MYSQL_RES, ResultFree>;

// Runs the statements of the old database's connection on a thread of its
// own, one at a time, so that the next page is read while the caller writes
// the current one through another connection. The connection belongs to the
// thread from Start() until Wait() or Discard() returns, and to the caller
// otherwise.
class Reader {
 public:
  explicit Reader(MYSQL* conn);
  // Waits for a statement still running and ends the thread.
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Sends `sql` and stores its whole result; the statement before must have
  // been waited for or discarded.
  void Start(AnsiString sql);
  // True between Start() and Wait() or Discard().
  bool Busy() const { return busy_; }

  struct Outcome {
    Result rows;       // null on failure
    AnsiString error;  // the connection's error text on failure
  };
  // The outcome of the statement started last, once it has run.
  Outcome Wait();
  // Waits for the statement started last, if any, and frees its result.
  void Discard();

 private:
  void Run(std::stop_token stop);

  MYSQL* conn_;
  bool busy_ = false;  // the caller's side only
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<AnsiString> request_;
  std::optional<Outcome> outcome_;
  std::jthread thread_;  // last: it starts once the members above exist
};

}  // namespace old_database
