// A one-shot stop signal: the sender fires it once; the receiver wakes when it fires or when
// the sender is dropped. Firing tells whether a receiver was still there to hear it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace corvane::mcp {

struct StopChannel {
  std::mutex mutex;
  std::condition_variable changed;
  bool fired = false;
  bool sender_gone = false;
  bool receiver_gone = false;
};

class StopSender {
 public:
  explicit StopSender(std::shared_ptr<StopChannel> channel) : channel_(std::move(channel)) {}
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&&) noexcept;
  ~StopSender();

  // False when the receiving end no longer exists.
  bool fire();

 private:
  void release();
  std::shared_ptr<StopChannel> channel_;
};

class StopReceiver {
 public:
  explicit StopReceiver(std::shared_ptr<StopChannel> channel) : channel_(std::move(channel)) {}
  StopReceiver(StopReceiver&&) noexcept = default;
  StopReceiver& operator=(StopReceiver&&) noexcept = default;
  ~StopReceiver();

  // Blocks until the signal fires or its sender is dropped.
  void wait();
  // Same with a limit; true when the signal completed.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::shared_ptr<StopChannel> channel_;
};

std::pair<StopSender, StopReceiver> make_stop_channel();

}  // namespace corvane::mcp
