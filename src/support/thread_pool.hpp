// The worker pool of the asynchronous commands and the MCP server task. Pool commands block
// on child processes for up to a minute, so the pool never has fewer than four threads. A pool
// made `InOrder` has one thread instead: it runs its tasks one after another, as submitted.
// Going away, a pool runs the tasks already submitted first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

class ThreadPool {
 public:
  static constexpr std::size_t kMinThreads = 4;

  explicit ThreadPool(std::size_t threads = 0);
  struct InOrder {};
  explicit ThreadPool(InOrder);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> task);
  // Blocks until every submitted task has finished.
  void wait_idle();
  std::size_t size() const { return workers_.size(); }

 private:
  void run_worker();

  std::mutex mutex_;
  std::condition_variable task_ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace corvane
