/*
 * Every worker shares one deque guarded by one mutex. submit appends a task and wakes one worker,
 * and a worker takes tasks from the front, counting itself busy while it runs one. When the queue
 * is empty and no worker is busy, waiters in wait_idle are woken. The destructor sets stopping_
 * and joins; a worker leaves only when the queue is empty, so tasks already queued still run.
 */
#include "support/thread_pool.hpp"

#include <algorithm>

namespace corvane {

ThreadPool::ThreadPool(std::size_t threads) {
  // hardware_concurrency may itself return zero, which the floor below turns into kMinThreads.
  if (threads == 0) threads = std::thread::hardware_concurrency();
  threads = std::max(threads, kMinThreads);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { run_worker(); });
}

ThreadPool::ThreadPool(InOrder) {
  workers_.emplace_back([this] { run_worker(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  task_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  task_ready_.notify_one();
}

void ThreadPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
}

void ThreadPool::run_worker() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      task_ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // An empty queue gets past the wait only when stopping_ is set, so this is the worker's only
      // exit.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++busy_;
    }
    task();
    {
      std::lock_guard lock(mutex_);
      --busy_;
      if (tasks_.empty() && busy_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace corvane
