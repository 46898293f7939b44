// The Volumes page against scripted daemon answers: its table, its sizes asked for only while it is
// shown and at most every few seconds, "Remove" and its refusal, "Remove unused".
#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pages/volumes_page.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/docker_env.hpp"
#include "support/image_list.hpp"
#include "support/job_runner.hpp"
#include "support/page_rows.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;
using test::list_rows;
using test::reply;

wire::Volume volume(std::string name, std::string created = "") {
  wire::Volume v;
  v.Name = std::move(name);
  v.Driver = "local";
  v.CreatedAt = std::move(created);
  return v;
}

wire::ContainerSummary user(std::string id, std::string name, std::vector<std::string> volumes) {
  wire::ContainerSummary c;
  c.Id = std::move(id);
  c.Names = std::vector<std::string>{"/" + name};
  c.State = "running";
  c.Mounts.emplace();
  for (std::string& v : volumes) {
    wire::MountPoint mount;
    mount.Type = "volume";
    mount.Name = std::move(v);
    c.Mounts->push_back(std::move(mount));
  }
  return c;
}

VolumesPage& volumes(AppFixture& f) { return f.rooms.get<VolumesPage>(app::Page::Volumes); }

// The engine as the watch finds it, serving API `api`.
app::EngineStatus engine(std::string api) {
  wire::SystemVersion version;
  version.Version = "26.1.5+dfsg1";
  version.ApiVersion = std::move(api);
  return app::EngineStatus{version};
}

// The page shown on a clock of the test's own.
struct Shown {
  explicit Shown(std::vector<test::ScriptedReply> replies, std::vector<test::ScriptedRoute> routes = {})
      : server(std::move(replies), std::move(routes)), host(server.address()) {
    f.app->page = app::Page::Volumes;
    f.app->clock = [this] { return now; };
  }
  test::ScriptedServer server;
  const test::DockerHost host;
  AppFixture f;
  app::TimePoint now = std::chrono::steady_clock::now();
};

TEST(VolumesPage, RowsAreSortedAsTheCliSortsThemWithTheirUsersAndSizesOnceTheyCome) {
  Shown page({});
  AppFixture& f = page.f;
  f.apply(engine("1.41"));
  f.apply(app::ContainerList{{user("c1", "web", {"data10"}), user("c2", "db", {"data10", "cache"})}});
  f.apply(app::VolumeList{{volume("data10", "2026-01-02T03:04:05Z"), volume("cache"), volume("data2")}});
  EXPECT_EQ(list_rows(f.frame()), (std::vector<std::vector<std::string>>{
                                      {"cache", "local", "-", "1: db", "-", "Remove"},
                                      {"data2", "local", "-", "-", "-", "Remove"},
                                      {"data10", "local", "-", "2: web, db",
                                       app::age_text(*app::rfc3339_seconds("2026-01-02T03:04:05Z"),
                                                     static_cast<std::int64_t>(std::time(nullptr))),
                                       "Remove"}}));
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Volumes page"});
  // Before API 1.42 every /system/df walks the volumes: their sizes come with the disk usage the
  // engine watch fetches, and the page asks nothing of its own.
  wire::DiskUsage usage;
  usage.volumes = 2;
  usage.volumes_size = 2048;
  usage.volume_usage = {{"data10", 2048, 1}, {"data2", -1, -1}};
  f.apply(app::DiskUsageFound{usage});
  test::run_all(f.jobs);
  EXPECT_TRUE(page.server.requests().empty());
  const auto rows = list_rows(f.frame());
  EXPECT_EQ(rows.at(0).at(2), "-");     // no usage known
  EXPECT_EQ(rows.at(1).at(2), "-");     // the daemon's own -1
  EXPECT_EQ(rows.at(2).at(2), "2.0 kB");
  // Below the engine line, a selectable while the engine answers.
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Label).at(0), "2 volumes, 2.0 kB");
}

// From API 1.42 on the page asks for the volumes' part alone, only while it is shown and at most once
// a gap; a failed request is asked again after the gap.
TEST(VolumesPage, SizesAreAskedOnlyWhileShownAndAtMostOnceAGapHoweverManyListsCome) {
  const std::string df = R"({"Volumes":[{"Name":"a","UsageData":{"Size":1,"RefCount":0}}]})";
  Shown page({reply(200, df), reply(200, df), reply(200, df), reply(500, R"({"message":"busy"})"), reply(200, df)});
  AppFixture& f = page.f;
  f.apply(engine("1.45"));
  f.apply(app::VolumeList{{volume("a")}});
  f.frame();
  test::run_all(f.jobs);
  ASSERT_EQ(page.server.requests().size(), 1U);
  EXPECT_TRUE(page.server.requests()[0].starts_with("GET /v1.42/system/df?type=volume ")) << page.server.requests()[0];
  EXPECT_EQ(list_rows(f.frame()).at(0).at(2), "1 B");
  // A storm of events: lists come one after another; within the gap nothing more is asked, and the
  // window asks to be woken when the gap has passed.
  for (int i = 0; i < 20; ++i) {
    f.apply(app::VolumeList{{volume("a")}});
    f.frame();
    page.now += std::chrono::milliseconds(100);
  }
  test::run_all(f.jobs);
  EXPECT_EQ(page.server.requests().size(), 1U);
  EXPECT_FALSE(f.ui->take_timed().empty());
  page.now += volume_sizes_gap;
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(page.server.requests().size(), 2U);
  // Another page: a new list asks nothing until the page is shown again.
  f.app->page = app::Page::Store;
  f.frame();
  f.apply(app::VolumeList{{volume("a")}});
  page.now += volume_sizes_gap;
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(page.server.requests().size(), 2U);
  f.app->page = app::Page::Volumes;
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(page.server.requests().size(), 3U);
  // A request that fails: once the gap has passed, the page asks again, without a new list.
  f.apply(app::VolumeList{{volume("a")}});
  page.now += volume_sizes_gap;
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(page.server.requests().size(), 4U);
  f.frame();
  page.now += volume_sizes_gap;
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(page.server.requests().size(), 5U);
}

TEST(VolumesPage, RemoveSendsTheNameAndARefusalShowsTheDaemonsWordsAndTheUsers) {
  const std::string in_use = R"(remove data: volume is in use - [c1])";
  Shown page({}, {test::ScriptedRoute{"DELETE /v1.40/volumes/data ", reply(409, R"({"message":")" + in_use + R"("})")}});
  AppFixture& f = page.f;
  f.apply(app::ContainerList{{user("c1", "web", {"data"})}});
  f.apply(app::VolumeList{{volume("data"), volume("spare")}});
  f.painter.click("Remove", 0);
  f.frame();
  f.frame();
  test::run_all(f.jobs);
  // The sizes request may come first; the removal is what the page sent for the click.
  const auto sent = page.server.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                          [](const std::string& r) { return r.starts_with("DELETE /v1.40/volumes/data "); }));
  f.frame();
  ASSERT_TRUE(volumes(f).refusal);
  EXPECT_EQ(volumes(f).refusal->users, "web");
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Note), std::vector<std::string>{in_use});
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Label), (std::vector<std::string>{"data", "local", "-", "1: web", "-",
                                                                           "spare", "local", "-", "-", "-",
                                                                           "Used by: web"}));
  // No "Remove anyway": the daemon's force does not override a container's use.
  f.painter.click("Cancel");
  f.frame();
  EXPECT_FALSE(volumes(f).refusal);
}

TEST(VolumesPage, RemoveUnusedAsksOnceThenSaysHowManyWentAndWhatWasFreed) {
  Shown page({}, {test::ScriptedRoute{"POST /v1.40/volumes/prune ", reply(200, R"({"VolumesDeleted":["a","b"],"SpaceReclaimed":3000})")},
                  test::ScriptedRoute{"GET /v1.40/volumes ",
                                      reply(200, R"({"Volumes":[{"Name":"kept","Driver":"local","Mountpoint":"/m","CreatedAt":"","Scope":"local","Labels":null}],"Warnings":null})")},
                  });
  AppFixture& f = page.f;
  f.frame();
  f.painter.click("Remove unused");
  f.frame();
  EXPECT_EQ(test::rows(f.frame()).front(),
            (std::vector<std::string>{"Remove every volume no container uses?", "Remove unused", "Cancel"}));
  f.painter.click("Remove unused");
  f.frame();
  test::run_all(f.jobs);
  // API 1.41 (or unknown): no filter, which such a daemon refuses.
  const auto sent = page.server.requests();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                          [](const std::string& r) { return r.starts_with("POST /v1.40/volumes/prune HTTP"); }));
  f.frame();
  EXPECT_EQ(test::rows(f.frame()).front(), (std::vector<std::string>{"Remove unused", "Removed 2 volumes, freed 3.0 kB"}));
  EXPECT_EQ(list_rows(f.painter).size(), 1U);
}

}  // namespace
}  // namespace zarured::pages
