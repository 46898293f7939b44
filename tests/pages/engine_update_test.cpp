// "Update engine" below the engine line: offered only for a distribution older than the
// program, it asks first, runs the update's steps once on the job runtime, and says what they did.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/engine_update.hpp"
#include "support/app_fixture.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(), [&part](const auto& t) { return t.find(part) != std::string::npos; });
}

// An application whose distribution start-up found at `found`, with steps that count their runs.
struct UpdateFixture : AppFixture {
  explicit UpdateFixture(int found, std::optional<std::string> failure = std::nullopt) {
    app->engine_update.found = found;
    app->engine_update.current = 2;
    app->engine_update.steps = [this, failure] {
      ++runs;
      return failure;
    };
  }
  int runs = 0;
};

TEST(EngineUpdateRoom, OfferedOnlyForADistributionOlderThanTheProgram) {
  const std::pair<int, bool> cases[] = {{1, true}, {0, false}, {2, false}, {3, false}};
  for (const auto& [found, offered] : cases) {
    SCOPED_TRACE(found);
    UpdateFixture f(found);
    const auto& painter = f.frame();
    EXPECT_EQ(has(painter.texts(Drawn::Kind::Button), "Update engine"), offered);
    EXPECT_EQ(contains(painter.texts(Drawn::Kind::Label), "older than this program (format 1, now 2)"), offered);
  }
}

TEST(EngineUpdateRoom, AsksFirstAndCancelLeavesEverythingAsItWas) {
  UpdateFixture f(1);
  f.frame();
  f.painter.click("Update engine");
  f.frame();
  // The click asked; the question shows from the next frame, with what is kept and what is lost.
  const auto& asking = f.frame();
  ASSERT_EQ(asking.texts(Drawn::Kind::Note), std::vector<std::string>{std::string(engine_update_question)});
  EXPECT_NE(engine_update_question.find("Kept: images, containers and volumes (/var/lib/docker)"), std::string::npos);
  EXPECT_NE(engine_update_question.find("Lost:"), std::string::npos);
  EXPECT_TRUE(has(asking.texts(Drawn::Kind::Button), "Cancel"));

  f.painter.click("Cancel");
  f.frame();
  const auto& after = f.frame();
  EXPECT_TRUE(after.texts(Drawn::Kind::Note).empty());
  EXPECT_TRUE(has(after.texts(Drawn::Kind::Button), "Update engine"));
  EXPECT_EQ(f.jobs.poll(), 0U);
  EXPECT_EQ(f.runs, 0);
}

TEST(EngineUpdateRoom, ConfirmedItRunsOnceAndSaysWhatItDid) {
  struct Case {
    std::optional<std::string> failure;
    std::string outcome;
    bool offered_after;
  };
  const Case cases[] = {
      {std::nullopt, "Engine updated", false},
      {"unpacking zarured.tar.gz into zarured: exit status 2",
       "Update engine failed: unpacking zarured.tar.gz into zarured: exit status 2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    UpdateFixture f(1, c.failure);
    f.painter.click("Update engine");
    f.frame();
    f.painter.click("Update engine");
    f.frame();
    const auto& running = f.frame();
    EXPECT_TRUE(has(running.texts(Drawn::Kind::Label), "Updating the engine..."));
    EXPECT_FALSE(has(running.texts(Drawn::Kind::Button), "Update engine"));

    f.jobs.run();
    EXPECT_EQ(f.runs, 1);
    EXPECT_GE(f.ui->repaints, 1);
    const auto& done = f.frame();
    EXPECT_TRUE(has(done.texts(Drawn::Kind::Label), c.outcome));
    EXPECT_EQ(has(done.texts(Drawn::Kind::Button), "Update engine"), c.offered_after);
    EXPECT_TRUE(done.texts(Drawn::Kind::Note).empty());
  }
}

}  // namespace
}  // namespace zarured::pages
