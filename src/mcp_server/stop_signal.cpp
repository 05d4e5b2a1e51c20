/*
 * Both ends share one StopChannel. Every flag change happens under its mutex, and the condition
 * variable is notified after unlocking. A receiver wakes on fired or sender_gone.
 */
#include "mcp_server/stop_signal.hpp"

namespace corvane::mcp {

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    // The old channel is released first, so its receiver sees sender_gone instead of waiting
    // forever.
    release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

StopSender::~StopSender() {
  release();
}

// Dropping a sender that never fired still wakes the receiver, by setting sender_gone; moved-from
// senders have no channel and skip this.
void StopSender::release() {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->sender_gone = true;
  }
  channel_->changed.notify_all();
  channel_.reset();
}

bool StopSender::fire() {
  if (!channel_) return false;
  bool heard = false;
  {
    std::lock_guard lock(channel_->mutex);
    heard = !channel_->receiver_gone;
    // fired is set even when no receiver is left; the return value only reports whether one was.
    channel_->fired = true;
  }
  channel_->changed.notify_all();
  return heard;
}

StopReceiver::~StopReceiver() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  // No notify is needed, since only the receiver waits on this channel.
  channel_->receiver_gone = true;
}

void StopReceiver::wait() {
  std::unique_lock lock(channel_->mutex);
  channel_->changed.wait(lock, [this] { return channel_->fired || channel_->sender_gone; });
}

bool StopReceiver::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(channel_->mutex);
  return channel_->changed.wait_for(lock, limit,
                                    [this] { return channel_->fired || channel_->sender_gone; });
}

std::pair<StopSender, StopReceiver> make_stop_channel() {
  auto channel = std::make_shared<StopChannel>();
  return {StopSender(channel), StopReceiver(channel)};
}

}  // namespace corvane::mcp
