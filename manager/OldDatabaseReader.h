#pragma once

#include <mysql.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/Zemtar_mysql.h"
#include "platform/Cp1251.h"
#include "platform/FileDescriptor.h"

namespace old_database {

struct ResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Result = std::unique_ptr<MYSQL_RES, ResultFree>;

// Runs the statements of the old database's connection on a thread of its
// own, so that pages are read while the caller writes earlier ones through
// another connection. The connection belongs to the thread from Start() until
// everything started has been waited for or discarded, and to the caller
// otherwise.
//
// Nothing the thread meets ends the program or holds the caller for good: an
// exception on it (the follower's, an allocation's) ends the job and is the
// outcome of the statement it belonged to; and a wait for the thread lasts at
// most `replyBound`, after which the connection is cut, which ends the client
// call the thread is in at once and fails every later statement.
class Reader {
 public:
  // Given a page just read, the statement of the page after it, or nullopt
  // when none follows. It runs on the reader's thread; the page's row cursor
  // must be left at the start.
  using Follower = std::function<std::optional<AnsiString>(MYSQL_RES* page)>;

  // Pages sent beyond the one waited for: as many as have been waited for,
  // up to kAheadPages, so that a short table is not read whole before its
  // first page is written; and no new page once the results not yet waited
  // for hold kAheadBytes (one page ahead is always allowed).
  static constexpr std::size_t kAheadPages = 4;
  static constexpr std::size_t kAheadBytes = 8 << 20;
  // What the thread may need for one outcome: the answer to a statement and
  // the sending of the next, each bounded by the connection's timeouts, and
  // a margin for the work between them.
  static constexpr std::chrono::milliseconds kReplyBound =
      std::chrono::seconds(2 * zemtar_mysql::StatementTimeoutSeconds + 10);

  explicit Reader(MYSQL* conn, std::chrono::milliseconds replyBound = kReplyBound);
  // Waits for a statement still running and ends the thread.
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Sends `sql` and stores its whole result; with `follow`, then goes on with
  // the statements that it names, each sent once the result before it has
  // been stored. Everything started before must have been waited for or
  // discarded.
  void Start(AnsiString sql, Follower follow = {});
  // True while results remain to be waited for.
  bool Busy() const;

  struct Outcome {
    Result rows;       // null on failure
    AnsiString error;  // on failure, the connection's error text or what ended the job
    AnsiString next;   // the statement that follows this one, "" for none
  };
  // The next outcome in the order started, once it has run and the statement
  // that follows it (if any) has been sent.
  Outcome Wait();
  // Stops reading ahead: waits for the statement on the wire and drops every
  // result not yet waited for.
  void Discard();

 private:
  struct Job {
    AnsiString sql;
    Follower follow;
  };
  struct Ready {
    Outcome outcome;
    std::size_t bytes = 0;
    bool nextSent = false;
  };

  void Run(std::stop_token stop);
  void RunJobs(std::stop_token stop);
  // Runs `job` to its end or until it is discarded.
  void RunJob(Job& job, std::stop_token stop);
  // Whether another page may be read ahead; under the mutex.
  bool Room() const;
  // Waits under `lock` until `done`; past the reply bound, cuts the connection first.
  template <typename Done>
  void WaitForThread(std::unique_lock<std::mutex>& lock, Done done);

  MYSQL* conn_;
  const std::chrono::milliseconds replyBound_;
  // The connection's socket, duplicated so that it stays the same socket
  // whatever the client library does with its own descriptor.
  const platform::FileDescriptor socket_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<Job> job_;
  std::deque<Ready> ready_;
  std::size_t readyBytes_ = 0;
  bool running_ = false;  // from Start() until the thread has left the job
  bool cancel_ = false;
  bool ended_ = false;                // the thread has left its loop
  std::exception_ptr failed_;         // what ended the last job on the thread
  std::size_t sent_ = 0, asked_ = 0;  // statements sent and waited for, of the job
  std::jthread thread_;               // last: it starts once the members above exist
};

}  // namespace old_database
