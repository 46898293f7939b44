#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/message.hpp"
#include "ui/context.hpp"

namespace zarured::jobs {

using Executor = boost::asio::any_io_executor;
using Job = boost::asio::awaitable<void>;

// What a job hands its plain result to.
template <class Payload>
using ResultCallback = std::function<void(Payload)>;

// A failure that ends a job; what() is the job's one diagnostic line.
class JobFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Queues `job` on `executor` and lets it run on its own: nothing waits for it.
// Whatever it throws ends it alone, with one line on standard error.
void start(const Executor& executor, Job job);

// Writes one diagnostic line to standard error as a single write.
void write_diagnostic(std::string_view line) noexcept;

// A result callback that wraps its payload with `wrap` into a Message,
// posts it on `tx`, then asks `ui` for a repaint. When the window is gone
// the post fails and the callback throws JobFailure("Failed to send ...")
// without asking for a repaint.
template <class Payload, class Wrap>
[[nodiscard]] ResultCallback<Payload> result_callback(app::MessageSender tx, ui::ContextRef ui, Wrap wrap) {
  return [tx = std::move(tx), ui = std::move(ui), wrap = std::move(wrap)](Payload payload) {
    if (tx.send(app::Message{wrap(std::move(payload))})) {
      throw JobFailure("Failed to send: the window has closed");
    }
    ui->request_repaint();
  };
}

}  // namespace zarured::jobs
