#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/message.hpp"
#include "jobs/job.hpp"
#include "ui/context.hpp"

namespace zarured::app {

// A job's result callback: wraps its payload with `wrap` into a Message,
// posts it on `tx`, then asks `ui` for a repaint. When the window is gone
// the post fails and the callback throws JobFailure("Failed to send ...")
// without asking for a repaint.
template <class Payload, class Wrap>
[[nodiscard]] jobs::ResultCallback<Payload> result_callback(MessageSender tx, ui::ContextRef ui, Wrap wrap) {
  return [tx = std::move(tx), ui = std::move(ui), wrap = std::move(wrap)](Payload payload) {
    if (!tx.send(Message{wrap(std::move(payload))}).queued()) {
      throw jobs::JobFailure("Failed to send: the window has closed");
    }
    ui->request_repaint();
  };
}

// What a job the user started hands its failure to (jobs::start): posts JobFailed with
// `action` and the job's diagnostic line, then asks `ui` for a repaint. When the window is
// gone the post fails and nothing more happens: the line has gone to standard error already.
// A pull's failure carries its number (JobFailed::pull).
[[nodiscard]] inline jobs::FailureCallback failure_callback(MessageSender tx, ui::ContextRef ui, Action action,
                                                            std::uint64_t pull = 0) {
  return [tx = std::move(tx), ui = std::move(ui), action, pull](const std::string& line) {
    if (tx.send(Message{JobFailed{action, line, pull}}).queued()) {
      ui->request_repaint();
    }
  };
}

// What a job that reports no result (Run, Stop) holds instead of a result callback: `tx`
// and `ui` stay alive for as long as the job, and nothing can be posted through them.
[[nodiscard]] inline jobs::Keepalive keep_alive(MessageSender tx, ui::ContextRef ui) {
  return jobs::Keepalive(std::make_shared<const std::pair<MessageSender, ui::ContextRef>>(std::move(tx), std::move(ui)));
}

}  // namespace zarured::app
