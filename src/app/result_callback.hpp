#pragma once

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
    if (tx.send(Message{wrap(std::move(payload))})) {
      throw jobs::JobFailure("Failed to send: the window has closed");
    }
    ui->request_repaint();
  };
}

}  // namespace zarured::app
