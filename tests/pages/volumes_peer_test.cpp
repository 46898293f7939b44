// The Volumes page and the build cache against the real daemon of the docker_peer fixture
// (DOCKER_HOST): volumes with data in them, used by a running and a stopped container and by
// none; what the docker CLI does to them shows without a click.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/volumes_page.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/docker_cli.hpp"
#include "support/job_runner.hpp"
#include "support/job_thread.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::docker;
using test::frames_until;
using test::JobThread;
using test::list_rows;
using test::sample;
using test::unique;

VolumesPage& volumes(AppFixture& f) { return f.rooms.get<VolumesPage>(app::Page::Volumes); }

// The row of the volume `name`, if the page shows it.
std::optional<std::vector<std::string>> volume_row(const test::RecordingPainter& painter, const std::string& name) {
  for (const auto& row : list_rows(painter)) {
    if (!row.empty() && row.front() == name) {
      return row;
    }
  }
  return std::nullopt;
}

// The test's own volumes and containers, removed at its end whatever happened.
struct Made {
  std::vector<std::string> containers;
  std::vector<std::string> volumes;
  ~Made() {
    for (const std::string& c : containers) {
      (void)docker("rm -f " + c);
    }
    for (const std::string& v : volumes) {
      (void)docker("volume rm -f " + v);
    }
  }
};

TEST(VolumesPeer, TheTableShowsSizesAndUsersRemoveRefusesAVolumeInUseAndRemoveUnusedTakesTheRest) {
  Made made;
  const std::string used = unique("zarured-used-");
  const std::string kept = unique("zarured-kept-");
  const std::string spare = unique("zarured-spare-");
  const std::string runner = unique("zarured-runner-");
  const std::string stopped = unique("zarured-stopped-");
  made.containers = {runner, stopped};
  made.volumes = {used, kept, spare};
  // 4096 bytes written into the running container's volume; the stopped one's holds a file too.
  ASSERT_TRUE(docker("run -d --name " + runner + " -v " + used + ":/data " + sample +
                     " sh -c 'head -c 4096 /dev/zero > /data/blob && sleep 600'"));
  ASSERT_TRUE(docker("run --name " + stopped + " -v " + kept + ":/data " + sample + " sh -c 'echo x > /data/x'"));
  ASSERT_TRUE(docker("volume create " + spare));

  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  f.painter.click("Volumes");
  f.frame();
  // The list, the container list (for the users) and the sizes come without a click.
  ASSERT_TRUE(frames_until(f, [&] {
    const auto row = volume_row(f.painter, used);
    return row && row->at(2) != "-" && row->at(3).find(runner) != std::string::npos;
  })) << "no row of " << used << " with its size and user";
  EXPECT_EQ(volume_row(f.painter, used)->at(2), "4.1 kB");
  EXPECT_EQ(volume_row(f.painter, used)->at(1), "local");
  ASSERT_TRUE(volume_row(f.painter, kept));
  EXPECT_EQ(volume_row(f.painter, kept)->at(3), "1: " + stopped);
  EXPECT_EQ(volume_row(f.painter, spare)->at(3), "-");
  // The line below the heading, from the disk usage the engine watch fetches.
  ASSERT_TRUE(frames_until(f, [&] { return !f.app->volumes_usage_line.empty(); }))
      << "no volumes line; disk usage " << f.app->disk_usage.has_value() << " images line " << f.app->images_usage_line
      << " engine " << f.app->engine_line;

  // Remove of the one the stopped container uses: the daemon refuses, and says so in the window.
  const auto index = [&](const std::string& name) {
    const auto rows = list_rows(f.painter);
    return static_cast<int>(std::find_if(rows.begin(), rows.end(),
                                         [&](const auto& row) { return row.front() == name; }) -
                            rows.begin());
  };
  f.painter.click("Remove", index(kept));
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return volumes(f).refusal.has_value(); })) << "no refusal";
  EXPECT_NE(volumes(f).refusal->words.find("in use"), std::string::npos) << volumes(f).refusal->words;
  EXPECT_EQ(volumes(f).refusal->users, stopped);
  EXPECT_TRUE(docker("volume inspect " + kept));

  // Remove of the unused one.
  f.painter.click("Remove", index(spare));
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return !volume_row(f.painter, spare); })) << spare << " still shown";
  EXPECT_FALSE(docker("volume inspect " + spare));

  // A volume made in a terminal shows without a click.
  const std::string typed = unique("zarured-typed-");
  made.volumes.push_back(typed);
  ASSERT_TRUE(docker("volume create " + typed));
  ASSERT_TRUE(frames_until(f, [&] { return volume_row(f.painter, typed).has_value(); })) << typed << " did not show";

  // "Remove unused": the unused named volume goes, the used ones stay.
  f.painter.click("Remove unused");
  f.frame();
  f.painter.click("Remove unused");
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return volumes(f).prune_result.has_value(); })) << "no prune result";
  EXPECT_TRUE(volumes(f).prune_result->starts_with("Removed ")) << *volumes(f).prune_result;
  EXPECT_FALSE(docker("volume inspect " + typed));
  EXPECT_TRUE(docker("volume inspect " + used));
  EXPECT_TRUE(docker("volume inspect " + kept));
  ASSERT_TRUE(frames_until(f, [&] { return !volume_row(f.painter, typed); }));

  f.close_window();
  EXPECT_TRUE(jobs.finish());
}

TEST(VolumesPeer, TheBuildCacheLineShowsWhatABuildLeftAndCleanBuildCacheFreesIt) {
  const std::string tag = unique("zarured-built-") + ":latest";
  // A BuildKit build (the legacy builder keeps no cache of its own) whose context holds 100,000
  // bytes not cached already: its record keeps them.
  const std::filesystem::path context = std::filesystem::temp_directory_path() / unique("zarured-context-");
  std::filesystem::create_directories(context);
  std::ofstream(context / "blob", std::ios::binary) << (unique("blob-") + std::string(100'000, 'x'));
  std::ofstream(context / "Dockerfile") << "FROM " << sample << "\nCOPY blob /blob\n";
  ::setenv("DOCKER_BUILDKIT", "1", 1);
  const bool built = docker("build -q -t " + tag + " " + context.string()).has_value();
  ::unsetenv("DOCKER_BUILDKIT");
  std::filesystem::remove_all(context);
  ASSERT_TRUE(built);
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  f.painter.click("Installed");
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return !f.app->build_cache_line.empty(); })) << "no build cache line";
  EXPECT_NE(f.app->build_cache_line, "Build cache 0 B");
  const std::string before = f.app->build_cache_line;
  f.painter.click("Clean build cache");
  f.frame();
  const auto& installed = f.installed();
  ASSERT_TRUE(frames_until(f, [&] { return installed.build_cache_result.has_value(); })) << "no result";
  EXPECT_TRUE(installed.build_cache_result->starts_with("Build cache cleaned, freed ")) << *installed.build_cache_result;
  // The disk usage after it comes next: the line shows less.
  ASSERT_TRUE(frames_until(f, [&] { return f.app->build_cache_line != before; })) << f.app->build_cache_line;
  EXPECT_NE(*installed.build_cache_result, "Build cache cleaned, freed 0 B");
  EXPECT_TRUE(docker("rmi " + tag));
  f.close_window();
  EXPECT_TRUE(jobs.finish());
}

}  // namespace
}  // namespace zarured::pages
