#include <regex>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/job_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/image_list.hpp"
#include "support/page_rows.hpp"
#include "support/scripted_server.hpp"
#include "wire/docker_codec.hpp"
#include "support/capture.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;
using test::reply;
using test::rows;

test::Image image(std::string id, std::vector<std::string> tags) { return test::Image{std::move(id), std::move(tags)}; }

const std::string sample_id = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string run_prefix = "Run container: ";

TEST(InstalledPage, OneRowPerImageInDaemonOrderWithItsFirstTagOrShortId) {
  // As the daemon sends them: a null tag list reads as an empty one.
  const auto decoded = wire::decode_image_list(
      R"([{"Id":"sha256:fedcba9876543210aaaa","ParentId":"","RepoTags":null,"RepoDigests":null,"Created":1,)"
      R"("Size":2,"SharedSize":-1,"VirtualSize":2,"Labels":null,"Containers":-1}])");
  ASSERT_TRUE(std::holds_alternative<wire::ImageSummaries>(decoded));
  AppFixture f;
  f.app->page = app::Page::Installed;
  f.app->images = test::image_list({image("sha256:1", {"zeta:2", "alpha:1"}), image(sample_id, {}),
                                    image("sha256:abcdefabcdef99", {"<none>:<none>"})});
  f.app->images.push_back(std::get<wire::ImageSummaries>(decoded).front());
  for (const auto& more : {image("sha256:2", {"alpha:1"}), image("sha256:2", {"alpha:1"}), image("0123456789abcdef", {})}) {
    test::add(f.app->images, more);
  }
  const std::vector<std::vector<std::string>> expected{
      {"zeta:2", "Run"},       {"0123456789ab", "Run"}, {"abcdefabcdef", "Run"}, {"fedcba987654", "Run"},
      {"alpha:1", "Run"},      {"alpha:1", "Run"},      {"0123456789ab", "Run"},
  };
  EXPECT_EQ(rows(f.frame()), expected);
  // Nothing of the page's own but its heading outside the rows.
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Label).size(), expected.size());
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Installed page"});
  // Equal images still get rows of their own.
  auto ids = f.painter.texts(Drawn::Kind::Row);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(InstalledPage, NoImagesShowsOnlyTheHeading) {
  AppFixture f;
  f.app->page = app::Page::Installed;
  f.frame();
  EXPECT_TRUE(rows(f.painter).empty());
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Installed page"});
}

TEST(InstalledPage, RunStartsOneRunJobWithTheRowText) {
  test::ScriptedServer server({reply(201, R"({"Id":"c1","Warnings":[]})"), reply(204),
                               reply(201, R"({"Id":"c2","Warnings":[]})"), reply(204),
                               reply(201, R"({"Id":"c3","Warnings":[]})"), reply(204)});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->page = app::Page::Installed;
  f.app->images = test::image_list({image("sha256:1", {"nextcloud:latest", "nextcloud:27"}), image(sample_id, {"<none>:<none>"})});
  const std::vector<std::pair<int, std::string>> clicks{{0, "nextcloud:latest"}, {1, "0123456789ab"},
                                                         {1, "0123456789ab"}};
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  for (const auto& [row, text] : clicks) {
    f.painter.click("Run", row);
    f.frame();
    // Nothing changes in the window.
    EXPECT_EQ(f.app->page, app::Page::Installed);
    EXPECT_EQ(f.app->images.size(), 2U);
    test::run_all(f.jobs);
  }
  const auto out = test::lines_of(captured_out.take());
  EXPECT_EQ(captured_err.take(), "");
  EXPECT_EQ(f.ui->repaints, 0);
  ASSERT_EQ(out.size(), clicks.size());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2 * clicks.size());
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    ASSERT_TRUE(out[i].starts_with(run_prefix)) << out[i];
    const std::string name = out[i].substr(run_prefix.size());
    EXPECT_TRUE(requests[2 * i].starts_with("POST /v1.40/containers/create?name=" + name + " "));
    EXPECT_TRUE(requests[2 * i].ends_with("\r\n\r\n{\"Image\":\"" + clicks[i].second + "\"}")) << requests[2 * i];
    EXPECT_TRUE(requests[2 * i + 1].starts_with("POST /v1.40/containers/" + name + "/start "));
  }
  // Two clicks on one row: two containers under two names.
  EXPECT_NE(out[1], out[2]);
}

TEST(InstalledPage, TheRowsAreOneListAndRunInAScrolledListRunsTheRowShown) {
  test::ScriptedServer server({reply(201, R"({"Id":"c1","Warnings":[]})"), reply(204)});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->page = app::Page::Installed;
  for (int i = 0; i < 1000; ++i) {
    test::add(f.app->images, image("sha256:" + std::to_string(i), {"image-" + std::to_string(i) + ":latest"}));
  }
  f.painter.view_rows(500, 3);
  f.frame();
  ASSERT_EQ(f.painter.texts(Drawn::Kind::List), std::vector<std::string>{"images"});
  EXPECT_EQ(f.painter.drawn.back().count, 1000U);
  EXPECT_EQ(rows(f.painter), (std::vector<std::vector<std::string>>{
                                 {"image-500:latest", "Run"}, {"image-501:latest", "Run"}, {"image-502:latest", "Run"}}));
  EXPECT_EQ(f.painter.drawn_rows, (std::vector<std::size_t>{500, 501, 502}));

  // The second "Run" in view belongs to image 501.
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  f.painter.click("Run", 1);
  f.frame();
  test::run_all(f.jobs);
  ASSERT_EQ(server.requests().size(), 2U);
  EXPECT_TRUE(server.requests()[0].ends_with("{\"Image\":\"image-501:latest\"}")) << server.requests()[0];
}

TEST(InstalledPage, TheInstalledButtonShowsThePageAtOnceAndTheListOnceItArrives) {
  const std::string body =
      R"([{"Id":"sha256:1","ParentId":"","RepoTags":["zarured-sample:latest"],"RepoDigests":[],"Created":1,)"
      R"("Size":2,"SharedSize":-1,"VirtualSize":2,"Labels":null,"Containers":-1}])";
  test::ScriptedServer server({reply(200, body), reply(500, R"({"message":"daemon is busy"})")});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.painter.click("Installed");
  EXPECT_TRUE(rows(f.frame()).empty());
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Installed page"});
  test::run_all(f.jobs);
  EXPECT_EQ(f.ui->repaints, 1);
  EXPECT_EQ(rows(f.frame()), (std::vector<std::vector<std::string>>{{"zarured-sample:latest", "Run"}}));
  // A failed refresh keeps the list and asks for no repaint.
  f.painter.click("Installed");
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(f.ui->repaints, 1);
  EXPECT_EQ(rows(f.frame()), (std::vector<std::vector<std::string>>{{"zarured-sample:latest", "Run"}}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[0].starts_with("GET /v1.40/images/json?all=true&filters=%7B%7D&digests=false "));
}

}  // namespace
}  // namespace zarured::pages
