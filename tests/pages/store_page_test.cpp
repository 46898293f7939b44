#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/job_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/job_thread.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

// The texts drawn in the central panel, in order ("bar" for the bar), rows left out.
std::vector<std::string> central(const test::RecordingPainter& painter) {
  std::vector<std::string> out;
  bool inside = false;
  for (const auto& d : painter.drawn) {
    if (d.kind == Drawn::Kind::CentralPanel) {
      inside = true;
    } else if (inside && d.kind == Drawn::Kind::ProgressBar) {
      out.push_back("bar");
    } else if (inside && d.kind != Drawn::Kind::Row && d.kind != Drawn::Kind::RowEnd) {
      out.push_back(d.text);
    }
  }
  return out;
}

TEST(StorePage, AtStartShowsHeadingTheReferenceAndButtonWithoutABar) {
  AppFixture f;
  EXPECT_EQ(central(f.frame()), (std::vector<std::string>{"Store page", "nextcloud:latest", "Do Request"}));
  EXPECT_EQ(f.painter.texts(Drawn::Kind::TextField), std::vector<std::string>{"nextcloud:latest"});
  EXPECT_TRUE(f.painter.progress_bars().empty());
}

TEST(StorePage, TheBarShowsCurrentOverTotalLimitedToZeroAndOne) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t current;
    std::int64_t total;
    float fraction;
    const char* line;  // below "Do Request"; with no pair applied, no speed yet
  };
  const Case cases[] = {
      {250, 1000, 0.25F, "250 B of 1.0 kB"},  // a quarter
      {500, 0, 1.0F, "500 B of 0 B"},         // a layer without a size: full
      {1500, 1000, 1.0F, "1.5 kB of 1.0 kB"},  // more than announced: full
      {0, 1000, 0.0F, "0 B of 1.0 kB"},
      {-5, 1000, 0.0F, "0 B of 1.0 kB"},
      {-5, 0, 0.0F, "0 B of 0 B"},
      {5, -10, 0.0F, "5 B of 0 B"},
      {max, max - 1, 1.0F, "9.2 EB of 9.2 EB"},  // equal once converted to float: still full, not NaN
  };
  for (const auto& c : cases) {
    AppFixture f;
    f.app->progress = app::DownloadProgress{c.current, c.total};
    EXPECT_EQ(central(f.frame()),
              (std::vector<std::string>{"Store page", "bar", "nextcloud:latest", "Do Request", c.line}));
    ASSERT_EQ(f.painter.progress_bars().size(), 1U);
    EXPECT_FLOAT_EQ(f.painter.progress_bars()[0], c.fraction) << c.current << "/" << c.total;
  }
}

TEST(StorePage, EachClickStartsOnePullWhoseBarReplacesTheOneBefore) {
  const std::string lines = R"({"status":"Pulling fs layer","id":"l1"})"
                            "\n"
                            R"({"status":"Downloading","id":"l1","progressDetail":{"current":250,"total":1000}})"
                            "\n";
  test::ScriptedServer server({test::chunked_reply(200, {lines}), test::chunked_reply(200, {lines})});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->progress = app::DownloadProgress{1, 2};
  for (int click = 0; click < 2; ++click) {
    f.painter.click("Do Request");
    f.frame();
    EXPECT_EQ(f.app->page, app::Page::Store);
    // The pull started last owns the bar: the one before it goes until the new one's first pair.
    EXPECT_FALSE(f.app->progress);
    EXPECT_TRUE(f.frame().progress_bars().empty());
  }
  EXPECT_EQ(f.app->pulls_started, 2U);
  EXPECT_TRUE(server.requests().empty());
  test::run_all(f.jobs);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  for (const auto& request : requests) {
    // Untouched, the field's reference sends what the page always sent.
    EXPECT_TRUE(request.starts_with("POST /v1.40/images/create?fromImage=nextcloud&fromSrc=&repo=&tag=latest&platform= "))
        << request;
  }
  // Two records with id and status per pull and the end of its stream, each posted with a
  // repaint; a finished pull leaves no bar.
  EXPECT_EQ(f.ui->repaints, 6);
  EXPECT_TRUE(f.frame().progress_bars().empty());
}

TEST(StorePage, DoRequestAndEnterInTheFieldPullWhatItHoldsAsTheDockerCliReadsIt) {
  const std::string digest = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Case {
    std::string typed;
    std::string query;  // of the request's target
  };
  const std::vector<Case> cases{
      {"nextcloud:latest", "fromImage=nextcloud&fromSrc=&repo=&tag=latest&platform="},
      {"nextcloud", "fromImage=nextcloud&fromSrc=&repo=&tag=latest&platform="},
      {"docker.io/library/nextcloud:27", "fromImage=nextcloud&fromSrc=&repo=&tag=27&platform="},
      {"127.0.0.1:5000/team/app:v2", "fromImage=127.0.0.1%3A5000%2Fteam%2Fapp&fromSrc=&repo=&tag=v2&platform="},
      {"localhost:5000/app", "fromImage=localhost%3A5000%2Fapp&fromSrc=&repo=&tag=latest&platform="},
      {"app@" + digest, "fromImage=app&fromSrc=&repo=&tag=sha256%3A" + digest.substr(7) + "&platform="},
  };
  for (const bool enter : {false, true}) {
    std::vector<test::ScriptedReply> replies;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      replies.push_back(test::chunked_reply(200, {R"({"status":"Status: Image is up to date"})" "\n"}));
    }
    test::ScriptedServer server(std::move(replies));
    const test::DockerHost host(server.address());
    AppFixture f;
    for (const Case& c : cases) {
      f.painter.type("image_reference", c.typed);
      if (enter) {
        f.painter.enter("image_reference");
      } else {
        f.painter.click("Do Request");
      }
      f.frame();
      EXPECT_EQ(f.store().image_reference, c.typed);
      test::run_all(f.jobs);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_TRUE(requests[i].starts_with("POST /v1.40/images/create?" + cases[i].query + " HTTP/1.1\r\n"))
          << cases[i].typed << ": " << requests[i];
    }
    EXPECT_FALSE(f.app->status) << *f.app->status;
  }
}

TEST(StorePage, AReferenceTheDockerCliRefusesIsRefusedInTheStatusLineBeforeAnyRequest) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Nextcloud:latest", "lowercase"},
      {"team/Nextcloud", "lowercase"},
      {"next cloud", ""},
      {"", ""},
      {" nextcloud", ""},
      {"nextcloud:la:test", ""},
      {"nextcloud@sha256:abc", ""},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ""},
  };
  for (const auto& [typed, says] : cases) {
    AppFixture f;
    f.app->progress = app::DownloadProgress{1, 2};
    f.painter.type("image_reference", typed);
    f.painter.click("Do Request");
    f.frame();
    ASSERT_TRUE(f.app->status) << typed;
    EXPECT_TRUE(f.app->status->starts_with("Pull failed: ")) << *f.app->status;
    EXPECT_GT(f.app->status->size(), std::string("Pull failed: ").size()) << typed;
    EXPECT_NE(f.app->status->find(says), std::string::npos) << *f.app->status;
    // No job, and the running pull's bar stays.
    EXPECT_EQ(f.jobs.poll(), 0U) << typed;
    EXPECT_EQ(f.app->pulls_started, 0U);
    EXPECT_EQ(f.app->progress, (app::DownloadProgress{1, 2}));
    EXPECT_EQ(f.store().image_reference, typed);
    EXPECT_EQ(f.frame().texts(Drawn::Kind::StatusLine), std::vector<std::string>{*f.app->status});
  }
}

TEST(StorePage, APullThatFailsWhileALaterOneOwnsTheBarShowsInTheStatusLineAndLeavesTheBar) {
  AppFixture f;
  const std::uint64_t first = app::begin_pull(*f.app);
  f.apply(app::PullProgress{first, {100, 1000}});
  const std::uint64_t second = app::begin_pull(*f.app);
  EXPECT_FALSE(f.app->progress);
  f.apply(app::PullProgress{second, {300, 1000}});
  // The earlier pull goes on, unseen.
  f.apply(app::PullProgress{first, {900, 1000}});
  f.apply(app::PullProgress{first, {1000, 1000}});
  EXPECT_EQ(f.app->progress, (app::DownloadProgress{300, 1000}));
  f.apply(app::JobFailed{app::Action::Pull, "manifest unknown", first});
  EXPECT_EQ(f.app->status, "Pull failed: manifest unknown");
  EXPECT_EQ(f.app->progress, (app::DownloadProgress{300, 1000}));
  EXPECT_EQ(f.frame().progress_bars(), std::vector<float>{0.3F});
  // The owner's failure takes the bar away.
  f.apply(app::JobFailed{app::Action::Pull, "unexpected EOF", second});
  EXPECT_EQ(f.app->status, "Pull failed: unexpected EOF");
  EXPECT_FALSE(f.app->progress);
  EXPECT_TRUE(f.frame().progress_bars().empty());
}

TEST(StorePage, AFailedPullPostsItsNumberSoThatOnlyItsOwnBarGoes) {
  // The first pull's stream ends with a failure; the second pull's request is not answered yet.
  test::ScriptedServer server({test::chunked_reply(200, {R"({"error":"manifest unknown","errorDetail":{"message":"manifest unknown"}})"
                                                         "\n"})});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.painter.type("image_reference", "127.0.0.1:5000/team/app:v9");
  f.painter.click("Do Request");
  f.frame();
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  test::run_all(f.jobs);
  EXPECT_EQ(captured_err.take(), "manifest unknown\n");
  app::begin_pull(*f.app);
  f.apply(app::DownloadProgress{5, 10});
  pages::drain_messages(*f.app, f.rooms);
  EXPECT_EQ(f.app->status, "Pull failed: manifest unknown");
  EXPECT_EQ(f.app->progress, (app::DownloadProgress{5, 10}));
}

// The Store page with a clock of the test's own: pairs arrive as the pull job posts them, and
// each frame draws what the window would draw at that time.
class PullAtTime {
 public:
  PullAtTime() {
    f.app->clock = [this] { return now; };
  }

  // The pair is applied at `at` (from the start), as a frame drawn then applies it.
  void arrive(std::chrono::milliseconds at, std::int64_t current, std::int64_t total) {
    now = start + at;
    f.apply(app::DownloadProgress{current, total});
  }
  // The text of the line below "Do Request" in a frame drawn at `at`, or "none".
  std::string line_at(std::chrono::milliseconds at) {
    now = start + at;
    const auto items = central(f.frame());
    const auto button = std::find(items.begin(), items.end(), "Do Request");
    return button != items.end() && button + 1 != items.end() ? *(button + 1) : "none";
  }

  AppFixture f;
  const app::TimePoint start{std::chrono::hours(1)};
  app::TimePoint now = start;
};

TEST(StorePage, ThePullLineShowsBytesSpeedAndTimeLeftOfTheLastSeconds) {
  using namespace std::chrono_literals;
  PullAtTime pull;
  pull.arrive(0ms, 0, 412'000'000);
  // One pair tells no speed.
  EXPECT_EQ(pull.line_at(0ms), "0 B of 412.0 MB");
  for (int second = 1; second <= 7; ++second) {
    pull.arrive(std::chrono::seconds(second), second * 10'000'000LL, 412'000'000);
  }
  // 10 MB a second: 342 MB left.
  EXPECT_EQ(pull.line_at(7s), "70.0 MB of 412.0 MB \u00B7 10.0 MB/s \u00B7 0:35 left");
  // Then 1 MB a second: after five seconds the speed is that of those alone.
  for (int second = 8; second <= 12; ++second) {
    pull.arrive(std::chrono::seconds(second), 70'000'000LL + (second - 7) * 1'000'000LL, 412'000'000);
  }
  EXPECT_EQ(pull.line_at(12s), "75.0 MB of 412.0 MB \u00B7 1.0 MB/s \u00B7 5:37 left");
}

TEST(StorePage, ALateLayerRaisesTheTotalAndTheTimeLeft) {
  using namespace std::chrono_literals;
  PullAtTime pull;
  pull.arrive(0ms, 100'000'000, 200'000'000);
  pull.arrive(1s, 150'000'000, 200'000'000);
  EXPECT_EQ(pull.line_at(1s), "150.0 MB of 200.0 MB \u00B7 50.0 MB/s \u00B7 0:01 left");
  // A layer announced late: 100 MB more to come.
  pull.arrive(2s, 180'000'000, 300'000'000);
  EXPECT_EQ(pull.line_at(2s), "180.0 MB of 300.0 MB \u00B7 40.0 MB/s \u00B7 0:03 left");
  EXPECT_EQ(pull.f.painter.progress_bars(), std::vector<float>{0.6F});
}

TEST(StorePage, TenSecondsWithoutAPairSayStalledUntilTheNextOne) {
  using namespace std::chrono_literals;
  PullAtTime pull;
  pull.arrive(0ms, 0, 1'000'000);
  pull.arrive(1s, 500'000, 1'000'000);
  EXPECT_EQ(pull.line_at(1s), "500.0 kB of 1.0 MB \u00B7 500.0 kB/s \u00B7 0:01 left");
  // Nothing has come for five seconds: no speed, so no time left.
  EXPECT_EQ(pull.line_at(10'999ms), "500.0 kB of 1.0 MB \u00B7 0 B/s");
  EXPECT_EQ(pull.line_at(11s), "500.0 kB of 1.0 MB \u00B7 stalled");
  EXPECT_EQ(pull.line_at(30s), "500.0 kB of 1.0 MB \u00B7 stalled");
  // It goes on: 150 kB since the last pair, 30 s ago.
  pull.arrive(31s, 650'000, 1'000'000);
  EXPECT_EQ(pull.line_at(31s), "650.0 kB of 1.0 MB \u00B7 5.0 kB/s \u00B7 1:10 left");
}

TEST(StorePage, WhileTheBarIsShownTheWindowWakesEverySecondAndTheLineGoesWithTheBar) {
  using namespace std::chrono_literals;
  PullAtTime pull;
  EXPECT_EQ(pull.line_at(0ms), "none");
  EXPECT_TRUE(pull.f.ui->take_timed().empty());
  pull.arrive(0ms, 100, 1000);
  EXPECT_EQ(pull.line_at(0ms), "100 B of 1.0 kB");
  EXPECT_EQ(pull.f.ui->take_timed(), (std::vector<std::chrono::steady_clock::duration>{1s}));
  // Another page shows no bar: no wake.
  pull.f.app->page = app::Page::Network;
  pull.f.frame();
  EXPECT_TRUE(pull.f.ui->take_timed().empty());
  pull.f.app->page = app::Page::Store;
  // The pull ends: the last pair has equal numbers.
  pull.arrive(2s, 1000, 1000);
  EXPECT_EQ(pull.line_at(2s), "none");
  EXPECT_TRUE(pull.f.painter.progress_bars().empty());
  EXPECT_EQ(pull.f.painter.texts(Drawn::Kind::Label), std::vector<std::string>{});
  EXPECT_TRUE(pull.f.ui->take_timed().empty());
  // A new pull starts afresh: no speed from the old one's pairs.
  pull.arrive(3s, 10, 1000);
  EXPECT_EQ(pull.line_at(3500ms), "10 B of 1.0 kB");
}

// A pull that fails after some progress, however it fails (an error record, a stream that
// breaks off, a daemon that goes quiet past the idle limit), takes its bar and its line away and
// shows in the status line; the window no longer wakes for it.
TEST(StorePage, APullThatFailsAfterProgressLeavesNoBarNoLineAndNoWake) {
  using namespace std::chrono_literals;
  const std::string progress = R"({"status":"Pulling fs layer","id":"l1"})"
                               "\n"
                               R"({"status":"Downloading","id":"l1","progressDetail":{"current":250,"total":1000}})"
                               "\n";
  const std::string head = test::response_head(200, {"Content-Type: application/json", "Transfer-Encoding: chunked"});
  const auto chunk = [](const std::string& text) {
    std::ostringstream out;
    out << std::hex << text.size() << "\r\n" << text << "\r\n";
    return out.str();
  };
  test::ScriptedReply broken;
  broken.pieces = {head, chunk(progress)};
  broken.close = true;
  // Quiet after the progress: the rest waits for a gate that never opens.
  test::ScriptedReply quiet;
  quiet.pieces = {head, chunk(progress), chunk(progress)};
  quiet.gate_before = 2;
  const struct {
    std::string_view what;
    test::ScriptedReply answer;
    std::string line;  // the start of the status line
  } cases[] = {
      {"an error record",
       test::chunked_reply(200, {progress, R"({"error":"unexpected EOF","errorDetail":{"message":"unexpected EOF"}})"
                                           "\n"}),
       "Pull failed: unexpected EOF"},
      {"a stream that breaks off", broken, "Pull failed: "},
      {"a daemon that goes quiet", quiet, "Pull failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScriptedServer server({c.answer});
    AppFixture f;
    f.app->docker = wire::DockerClient::for_address(server.address(), {.pull_idle_timeout = 300ms});
    f.painter.click("Do Request");
    f.frame();
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    {
      // The pairs arrive and show before the failure does.
      test::JobThread jobs(f);
      ASSERT_TRUE(test::frames_until(f, [&f] { return f.app->progress.has_value() || f.app->status.has_value(); }));
      ASSERT_TRUE(jobs.finish());
    }
    EXPECT_FALSE(captured_err.take().empty());
    f.frame();
    EXPECT_FALSE(f.app->progress);
    auto& painter = f.frame();
    EXPECT_TRUE(painter.progress_bars().empty());
    EXPECT_EQ(central(painter).back(), "Do Request") << "the pull line is still there";
    const auto status = painter.texts(Drawn::Kind::StatusLine);
    ASSERT_EQ(status.size(), 1U);
    EXPECT_TRUE(status[0].starts_with(c.line)) << status[0];
    // No wake-up is asked for any more: the window sleeps until something happens.
    f.ui->take_timed();
    f.frame();
    EXPECT_TRUE(f.ui->take_timed().empty());
  }
}

}  // namespace
}  // namespace zarured::pages
