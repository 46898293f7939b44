// The Installed page's "Remove", "Remove anyway" and "Remove unused" against scripted daemon answers.
#include <string>
#include <utility>
#include <vector>

#include <ctime>

#include <gtest/gtest.h>

#include "app/texts.hpp"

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

// The two IDs differ from their first digit, so their twelve-digit short forms, 0123456789ab and
// fedcba987654, tell the rows apart. The refusals below name the first one.
const std::string web_id = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string loose_id = "sha256:fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// The daemon's image list answer for images of an ID and one tag each (none: untagged).
std::string list_answer(const std::vector<std::pair<std::string, std::string>>& images) {
  // The opening bracket makes the size 1, so a size above 1 means that an image has been written
  // and the next one needs a comma. No images give "[]".
  std::string body = "[";
  for (const auto& [id, tag] : images) {
    // Size 2 and Created 1 differ from what the images put straight into the app show ("0 B" and
    // "-"). A row reading "2 B" therefore came from an answer of the server.
    body += std::string(body.size() > 1 ? "," : "") + R"({"Id":")" + id + R"(","ParentId":"","RepoTags":)" +
            (tag.empty() ? std::string(R"(["<none>:<none>"])") : "[\"" + tag + "\"]") +
            R"(,"RepoDigests":[],"Created":1,"Size":2,"SharedSize":-1,"VirtualSize":2,"Labels":null,"Containers":-1})";
  }
  return body + "]";
}

// A container list answer: one container of image `image`, running or not.
std::string containers_answer(const std::string& image, bool running) {
  // Only ImageID and State vary. The Image text stays "web:latest" even when ImageID is another
  // image's, so a test can tell matching by ID from matching by name.
  return R"([{"Id":"c1","Names":["/web"],"Image":"web:latest","ImageID":")" + image + R"(","State":")" +
         (running ? "running" : "exited") + R"(","Status":"","Ports":[]}])";
}

// The daemon's refusals, its words and its answer.
const std::string must_force =
    R"(conflict: unable to remove repository reference "web:latest" (must force) - container c1 is using its referenced image 0123456789ab)";
const std::string cannot_force =
    R"(conflict: unable to delete 0123456789ab (cannot be forced) - image is being used by running container c1)";
// Escapes double quotes, which the words of must_force hold, and nothing else: words with a
// backslash or a control character would not give valid JSON.
std::string error_answer(const std::string& words) {
  std::string escaped;
  for (const char c : words) {
    escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  }
  return R"({"message":")" + escaped + R"("})";
}

// The Installed page showing web:latest and an untagged image.
struct Page {
  // The replies must be listed in the order in which the test causes requests. Members are
  // initialised as declared, so the server has its address before the host takes it, and both
  // exist before the app fixture.
  explicit Page(std::vector<test::ScriptedReply> replies) : server(std::move(replies)), host(server.address()) {
    f.app->page = app::Page::Installed;
    f.app->images = test::image_list({{web_id, {"web:latest"}}, {loose_id, {"<none>:<none>"}}});
  }
  // Clicks `caption` in the next frame, runs the jobs, then draws one more frame.
  test::RecordingPainter& click(const std::string& caption, int occurrence = 0) {
    // The first frame handles the click and may queue a job, the jobs then talk to the server, and
    // the second frame draws their outcome. The returned painter is the page's own, so the next
    // click changes what it holds.
    f.painter.click(caption, occurrence);
    f.frame();
    test::run_all(f.jobs);
    return f.frame();
  }
  // What the page draws outside its list and its rows: notes and the buttons below the list.
  [[nodiscard]] std::vector<std::string> below_list() const {
    // Starting at the end of the list leaves out the "Remove" of each row and the "Remove unused"
    // above the list. The marks keep a note and a button with the same words apart.
    std::vector<std::string> out;
    bool after = false;
    for (const Drawn& d : f.painter.drawn) {
      if (d.kind == Drawn::Kind::ListEnd) {
        after = true;
      } else if (after && d.kind == Drawn::Kind::Note) {
        out.push_back("! " + d.text);
      } else if (after && d.kind == Drawn::Kind::Button) {
        out.push_back("[" + d.text + "]");
      }
    }
    return out;
  }

  test::ScriptedServer server;
  test::DockerHost host;
  AppFixture f;
};

TEST(ImageRemoval, RemoveDeletesATaggedRowByItsTagAnUntaggedOneByItsIdAndTheListFollows) {
  // Each removal takes two replies: the answer to the DELETE, then the list that is fetched again
  // after it.
  Page page({reply(200, R"([{"Untagged":"web:latest"},{"Deleted":")" + web_id + R"("}])"),
             reply(200, list_answer({{loose_id, ""}})), reply(200, R"([{"Deleted":")" + loose_id + R"("}])"),
             reply(200, "[]")});
  EXPECT_EQ(list_rows(page.f.frame()),
            (std::vector<std::vector<std::string>>{{"web:latest", "0 B", "-", "Run", "Run...", "Remove"},
                                                   {"fedcba987654", "0 B", "-", "Run", "Run...", "Remove"}}));
  // The remaining row changes from "0 B" and "-" to the size and age of the server's list, which
  // shows that the page took over the fetched list and did not just drop one row.
  EXPECT_EQ(list_rows(page.click("Remove")),
            (std::vector<std::vector<std::string>>{{"fedcba987654", "2 B", test::long_ago(), "Run", "Run...", "Remove"}}));
  // The same click now reaches the untagged image, because its row has become the first.
  EXPECT_TRUE(list_rows(page.click("Remove")).empty());
  const auto requests = page.server.requests();
  ASSERT_EQ(requests.size(), 4U);
  // The protocol version directly after the name shows that no force parameter was sent. The colon
  // of the tag is percent-encoded as %3A.
  EXPECT_TRUE(requests[0].starts_with("DELETE /v1.40/images/web%3Alatest HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET /v1.40/images/json?")) << requests[1];
  // The row shows twelve digits but the request carries the full ID; substr(7) cuts off "sha256:",
  // whose colon is encoded here.
  EXPECT_TRUE(requests[2].starts_with("DELETE /v1.40/images/sha256%3A" + loose_id.substr(7) + " HTTP/1.1\r\n"))
      << requests[2];
  EXPECT_FALSE(page.f.app->status);
  EXPECT_FALSE(page.f.installed().removal_conflict);
}

TEST(ImageRemoval, ARefusalShowsTheDaemonsWordsAndOffersRemoveAnywayOnlyWhenNoRunningContainerUsesTheImage) {
  struct Case {
    const char* what;
    std::string refusal;
    std::string containers;
    bool offered;
  };
  // The offer needs both sources to agree: the refusal must not say "cannot be forced", and no
  // running container may have the image's ID. The last case has a running container, but its
  // ImageID is the other image's, so the offer stands.
  const std::vector<Case> cases{
      {"a stopped container uses it", must_force, containers_answer(web_id, false), true},
      // By its tag the daemon says it can be forced: the window's container list says no.
      {"a running container uses it, asked by tag", must_force, containers_answer(web_id, true), false},
      {"a running container uses it, by the daemon's words", cannot_force, containers_answer(web_id, true), false},
      {"the words say no, whatever the list says", cannot_force, "[]", false},
      {"a running container of another image", must_force, containers_answer(loose_id, true), true},
  };
  for (const Case& c : cases) {
    // A refused removal makes two requests, the DELETE and then the container list that decides
    // about the offer.
    Page page({reply(409, error_answer(c.refusal)), reply(200, c.containers)});
    page.click("Remove");
    std::vector<std::string> expected{"! " + c.refusal};
    if (c.offered) {
      expected.emplace_back("[Remove anyway]");
    }
    expected.emplace_back("[Cancel]");
    EXPECT_EQ(page.below_list(), expected) << c.what;
    // The list leaves the refusal room, and the image stays; the daemon's words are no failure.
    EXPECT_EQ(page.f.painter.texts(Drawn::Kind::List), std::vector<std::string>{"images"});
    EXPECT_EQ(page.f.app->images.size(), 2U);
    EXPECT_FALSE(page.f.app->status) << c.what;
    const auto requests = page.server.requests();
    ASSERT_EQ(requests.size(), 2U) << c.what;
    EXPECT_TRUE(requests[1].starts_with("GET /v1.40/containers/json?")) << requests[1];
    // "Cancel" takes it away and sends nothing.
    page.click("Cancel");
    EXPECT_TRUE(page.below_list().empty()) << c.what;
    // The click helper has also run the jobs, so an unchanged count means that nothing was queued.
    EXPECT_EQ(page.server.requests().size(), 2U);
  }
}

TEST(ImageRemoval, RemoveAnywayForcesTheRemovalOfTheNameAsked) {
  Page page({reply(409, error_answer(must_force)), reply(200, containers_answer(web_id, false)),
             reply(200, R"([{"Untagged":"web:latest"},{"Deleted":")" + web_id + R"("}])"),
             reply(200, list_answer({{loose_id, ""}}))});
  page.click("Remove");
  // The forced removal asks for no container list again: its DELETE is the third request, and the
  // list of images the fourth.
  EXPECT_EQ(list_rows(page.click("Remove anyway")),
            (std::vector<std::vector<std::string>>{{"fedcba987654", "2 B", test::long_ago(), "Run", "Run...", "Remove"}}));
  EXPECT_TRUE(page.below_list().empty());
  const auto requests = page.server.requests();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_TRUE(requests[2].starts_with("DELETE /v1.40/images/web%3Alatest?force=1 HTTP/1.1\r\n")) << requests[2];
}

TEST(ImageRemoval, AContainerThatStartsAfterTheRefusalTakesTheOfferAway) {
  Page page({reply(409, error_answer(must_force)), reply(200, containers_answer(web_id, false))});
  page.click("Remove");
  ASSERT_TRUE(page.f.installed().removal_conflict);
  EXPECT_TRUE(page.f.installed().removal_conflict->offer_force);
  // The container list is handed straight to the app, without a request. It has the same image ID
  // as the refused row and is running, which is enough to withdraw the offer while the refusal's
  // words stay.
  wire::ContainerSummary started;
  started.Id = "c1";
  started.ImageID = web_id;
  started.State = "running";
  page.f.apply(app::ContainerList{{started}});
  page.f.frame();
  EXPECT_EQ(page.below_list(), (std::vector<std::string>{"! " + must_force, "[Cancel]"}));
  // Not even a click the frame before could force it now.
  page.f.painter.click("Remove anyway");
  page.f.frame();
  EXPECT_EQ(page.f.jobs.poll(), 0U);
  EXPECT_EQ(page.server.requests().size(), 2U);
}

TEST(ImageRemoval, RemoveUnusedAsksOnceThenSaysHowManyImagesWentAndWhatWasFreed) {
  struct Case {
    std::string answer;
    const char* said;
  };
  // The answer names layers besides images: only the IDs of listed images count.
  const std::vector<Case> cases{
      {R"({"ImagesDeleted":[{"Untagged":"web:latest"},{"Deleted":")" + web_id +
           R"("},{"Deleted":"sha256:aaaa"},{"Deleted":")" + loose_id + R"("}],"SpaceReclaimed":2500000})",
       "Removed 2 images, freed 2.5 MB"},
      {R"({"ImagesDeleted":null,"SpaceReclaimed":0})", "Removed 0 images, freed 0 B"},
  };
  for (const Case& c : cases) {
    // The image list is fetched before the prune, as the count needs the IDs that were there, and
    // once more afterwards.
    Page page({reply(200, list_answer({{web_id, "web:latest"}, {loose_id, ""}})), reply(200, c.answer),
               reply(200, "[]")});
    // The first click only puts the question in the top row; the jobs have run by then and the
    // server has still seen no request.
    EXPECT_EQ(test::rows(page.click("Remove unused")).front(),
              (std::vector<std::string>{"Remove every image no container uses?", "Remove unused", "Cancel"}));
    EXPECT_TRUE(page.server.requests().empty());
    // "Cancel" asks no more; asked again, "Remove unused" removes.
    EXPECT_EQ(test::rows(page.click("Cancel")).front(), std::vector<std::string>{"Remove unused"});
    page.click("Remove unused");
    EXPECT_EQ(test::rows(page.click("Remove unused")).front(), (std::vector<std::string>{"Remove unused", c.said}));
    const auto requests = page.server.requests();
    ASSERT_EQ(requests.size(), 3U);
    // The filter decodes to {"dangling":["false"]}, with which Docker prunes every unused image
    // and not just the untagged ones.
    EXPECT_TRUE(requests[1].starts_with(
        "POST /v1.40/images/prune?filters=%7B%22dangling%22%3A%5B%22false%22%5D%7D HTTP/1.1\r\n"))
        << requests[1];
    EXPECT_TRUE(page.f.app->images.empty());
    EXPECT_FALSE(page.f.app->status);
  }
}

TEST(ImageRemoval, ADaemonThatCannotBeReachedShowsInTheStatusLine) {
  const test::DockerHost host(test::closed_docker_host());
  AppFixture f;
  f.app->page = app::Page::Installed;
  f.app->images = test::image_list({{web_id, {"web:latest"}}});
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  f.painter.click("Remove");
  f.frame();
  test::run_all(f.jobs);
  f.frame();
  ASSERT_TRUE(f.app->status);
  EXPECT_TRUE(f.app->status->starts_with("Remove failed: ")) << *f.app->status;
  // Two clicks, each with its own frame: the first asks, the second confirms and queues the job.
  f.painter.click("Remove unused");
  f.frame();
  f.painter.click("Remove unused");
  f.frame();
  test::run_all(f.jobs);
  f.frame();
  // The later failure replaces the earlier one in the status line. No prune result is set, so the
  // page cannot claim that zero images went, and the old list stays.
  EXPECT_TRUE(f.app->status->starts_with("Remove unused failed: ")) << *f.app->status;
  EXPECT_FALSE(f.installed().prune_result);
  EXPECT_EQ(f.app->images.size(), 1U);
  // Each failure went to standard error too.
  EXPECT_EQ(test::lines_of(captured_err.take()).size(), 2U);
}

}  // namespace
}  // namespace zarured::pages
