#pragma once

// What jobs::follow_logs hands over, collected as the window would take it, for tests.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/follow_logs.hpp"
#include "support/log_lines.hpp"

namespace zarured::test {

using jobs::LogBatch;
using jobs::LogEnd;
using jobs::LogUpdate;
using namespace std::chrono_literals;

// The lines of each batch and the end, with the time each batch came. Batches are let go of
// at once unless held.
class Updates {
 public:
  jobs::ResultCallback<LogUpdate> callback() {
    return [this](LogUpdate update) {
      {
        const std::lock_guard lock(mutex_);
        if (end_) {
          after_end_ = true;
        }
        if (auto* batch = std::get_if<LogBatch>(&update)) {
          batches_.push_back(shown(batch->lines));
          batch_times_.push_back(std::chrono::steady_clock::now());
          if (hold_) {
            held_.push_back(std::move(*batch));
          }
        } else {
          end_ = std::get<LogEnd>(std::move(update));
          end_time_ = std::chrono::steady_clock::now();
        }
      }
      changed_.notify_all();
    };
  }

  void hold() {
    const std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Lets go of the batches held, and of those to come.
  void release() {
    std::vector<LogBatch> held;
    {
      const std::lock_guard lock(mutex_);
      hold_ = false;
      held.swap(held_);
    }
  }

  bool wait_for_end(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return end_.has_value(); });
  }
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return line_count() >= count; });
  }
  // Waits for a first line (up to `limit`), then until no batch has come for `quiet`; the
  // lines by then. A job slow to start on a busy machine has not settled at 0 lines.
  std::size_t settled(std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds limit = 10s) {
    (void)wait_for_lines(1, limit);
    std::size_t before = lines().size();
    for (;;) {
      std::this_thread::sleep_for(quiet);
      const std::size_t now = lines().size();
      if (now == before) {
        return now;
      }
      before = now;
    }
  }

  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& batch : batches_) {
      out.insert(out.end(), batch.begin(), batch.end());
    }
    return out;
  }
  std::vector<std::vector<std::string>> batches() {
    const std::lock_guard lock(mutex_);
    return batches_;
  }
  // When the batch that brought line `text` came, if one did.
  std::optional<std::chrono::steady_clock::time_point> time_of(const std::string& text) {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < batches_.size(); ++i) {
      for (const auto& line : batches_[i]) {
        if (line == text) {
          return batch_times_[i];
        }
      }
    }
    return std::nullopt;
  }
  std::chrono::steady_clock::time_point end_time() {
    const std::lock_guard lock(mutex_);
    return end_time_;
  }
  std::optional<LogEnd> end() {
    const std::lock_guard lock(mutex_);
    return end_;
  }
  bool anything_after_end() {
    const std::lock_guard lock(mutex_);
    return after_end_;
  }
  // What the batches held now take.
  std::size_t held_bytes() {
    const std::lock_guard lock(mutex_);
    return held_bytes_locked();
  }
  bool wait_for_held_bytes_over(std::size_t bytes, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_bytes_locked() > bytes; });
  }

 private:
  // As the job counts them: the lines, and the room the batch's vector holds besides.
  static std::size_t batch_bytes(const LogBatch& batch) {
    std::size_t bytes = sizeof(wire::LogLine) * (batch.lines.capacity() - batch.lines.size());
    for (const auto& line : batch.lines) {
      bytes += wire::memory_bytes(line);
    }
    return bytes;
  }
  std::size_t held_bytes_locked() const {
    std::size_t bytes = 0;
    for (const auto& batch : held_) {
      bytes += batch_bytes(batch);
    }
    return bytes;
  }
  std::size_t line_count() const {
    std::size_t count = 0;
    for (const auto& batch : batches_) {
      count += batch.size();
    }
    return count;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> batches_;  // guarded by mutex_
  std::vector<std::chrono::steady_clock::time_point> batch_times_;  // guarded by mutex_
  std::vector<LogBatch> held_;                     // guarded by mutex_
  std::chrono::steady_clock::time_point end_time_;  // guarded by mutex_
  std::optional<LogEnd> end_;                      // guarded by mutex_
  bool hold_ = false;                              // guarded by mutex_
  bool after_end_ = false;                         // guarded by mutex_
};

}  // namespace zarured::test
