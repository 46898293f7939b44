#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace zarured::app {

// An unbounded first-in-first-out queue with many sending ends and one
// receiving end. Sending never blocks; it fails only once the receiving end
// is gone, and then hands the value back.
namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
  std::size_t senders = 0;
};

}  // namespace detail

struct Empty {};
struct Disconnected {};

// What Sender::send did: queued the value, or handed it back, untouched, because the receiving
// end no longer exists (the window has closed).
template <class T>
struct SendResult {
  std::optional<T> returned;

  [[nodiscard]] bool queued() const { return !returned.has_value(); }
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  // A copy is one more sending end; a moved-from sender is none and must not be used.
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    if (!state_) {
      return;
    }
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }

  // Queues the value; when the receiving end no longer exists, hands it back instead.
  [[nodiscard]] SendResult<T> send(T value) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) {
      return SendResult<T>{std::optional<T>(std::move(value))};
    }
    state_->queue.push_back(std::move(value));
    return SendResult<T>{};
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) {
      return;
    }
    // Drop what is still queued outside the lock: destroying a value runs its destructor.
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
  }

  // Never blocks: every waiting value, oldest first. The queue is swapped out
  // under the lock and handed over, so no value is handled while it is held.
  [[nodiscard]] std::deque<T> drain() {
    std::deque<T> taken;
    {
      std::lock_guard lock(state_->mutex);
      taken.swap(state_->queue);
    }
    return taken;
  }

  // Never blocks: the oldest waiting value, or Empty, or Disconnected when
  // the queue is empty and no sending end is left.
  [[nodiscard]] std::variant<T, Empty, Disconnected> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) {
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }
    if (state_->senders == 0) {
      return Disconnected{};
    }
    return Empty{};
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct Channel {
  Sender<T> tx;
  Receiver<T> rx;
};

template <class T>
[[nodiscard]] Channel<T> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zarured::app
