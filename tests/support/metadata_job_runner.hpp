#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "app/channel.hpp"
#include "app/message.hpp"
#include "app/result_callback.hpp"
#include "jobs/job.hpp"
#include "jobs/metadata_job.hpp"
#include "support/recording_painter.hpp"
#include "support/capture.hpp"

namespace zarured::test {

// What one run of the metadata job left behind.
struct JobOutcome {
  std::vector<wire::Oauth2Metadata> posted;  // the records of the OauthMeta messages
  int other_messages = 0;
  int repaints = 0;
  std::string diagnostics;  // standard error while the job ran
};

// Runs the real job, started as the Network page starts it, to its end.
inline JobOutcome run_metadata_job(std::string text) {
  boost::asio::io_context runtime;
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<CountingContext>();
  auto on_result = app::result_callback<wire::Oauth2Metadata>(
      channel.tx, ui, [](wire::Oauth2Metadata meta) { return app::OauthMeta{std::move(meta)}; });
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  jobs::start(runtime.get_executor(), jobs::download_reduviz_oauth_metadata(std::move(text), std::move(on_result)));
  runtime.run();
  JobOutcome outcome;
  outcome.diagnostics = captured_err.take();
  outcome.repaints = ui->repaints;
  for (app::Message& message : channel.rx.drain()) {
    if (auto* meta = std::get_if<app::OauthMeta>(&message)) {
      outcome.posted.push_back(std::move(meta->meta));
    } else {
      ++outcome.other_messages;
    }
  }
  return outcome;
}

}  // namespace zarured::test
