/*
 * Drives the Installed page frame by frame on a recording painter and checks the rows and the run
 * form it draws, together with the requests it sends to a scripted server. A click or typed text
 * is set on the painter, the next frame handles it, run_all then runs the queued jobs against the
 * server, and a further frame shows what came back. The scripted replies are used in order, so
 * each test lists them in the order of the requests it causes. The form tests share a fixture that
 * spends the first reply on the image inspect while it opens the form.
 */
#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include <ctime>

#include <gtest/gtest.h>

#include "app/texts.hpp"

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
using test::list_rows;

test::Image image(std::string id, std::vector<std::string> tags) { return test::Image{std::move(id), std::move(tags)}; }

// Its short form, which an untagged row shows, is 0123456789ab: the "sha256:" is dropped and
// twelve digits are kept.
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
  // Two images equal in ID and tag test that rows are not merged or confused. The last ID has no
  // "sha256:" in front and must still be cut to twelve digits.
  for (const auto& more : {image("sha256:2", {"alpha:1"}), image("sha256:2", {"alpha:1"}), image("0123456789abcdef", {})}) {
    test::add(f.app->images, more);
  }
  // Only the decoded image has a size and a creation time; the others show "0 B" and "-". The
  // second and last rows read alike although their images have different IDs.
  const std::vector<std::vector<std::string>> expected{
      {"zeta:2", "0 B", "-", "Run", "Run...", "Remove"},  {"0123456789ab", "0 B", "-", "Run", "Run...", "Remove"}, {"abcdefabcdef", "0 B", "-", "Run", "Run...", "Remove"},
      {"fedcba987654", "2 B", test::long_ago(), "Run", "Run...", "Remove"}, {"alpha:1", "0 B", "-", "Run", "Run...", "Remove"}, {"alpha:1", "0 B", "-", "Run", "Run...", "Remove"},
      {"0123456789ab", "0 B", "-", "Run", "Run...", "Remove"},
  };
  EXPECT_EQ(list_rows(f.frame()), expected);
  // Nothing of the page's own but its heading outside the rows: three cells a row.
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Label).size(), 3 * expected.size());
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Installed page"});
  // Equal images still get rows of their own.
  auto ids = f.painter.texts(Drawn::Kind::Row);
  // adjacent_find compares neighbours only, so the IDs are sorted first. Reaching the end means
  // that no two rows share an ID.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(InstalledPage, NoImagesShowsOnlyTheHeading) {
  AppFixture f;
  f.app->page = app::Page::Installed;
  f.frame();
  EXPECT_TRUE(list_rows(f.painter).empty());
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Installed page"});
}

TEST(InstalledPage, RunStartsOneRunJobWithTheRowText) {
  // Each run takes two replies, 201 for the create and 204 for the start, so three clicks need
  // six.
  test::ScriptedServer server({reply(201, R"({"Id":"c1","Warnings":[]})"), reply(204),
                               reply(201, R"({"Id":"c2","Warnings":[]})"), reply(204),
                               reply(201, R"({"Id":"c3","Warnings":[]})"), reply(204)});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->page = app::Page::Installed;
  f.app->images = test::image_list({image("sha256:1", {"nextcloud:latest", "nextcloud:27"}), image(sample_id, {"<none>:<none>"})});
  // Each pair is the position of the "Run" button, counted from 0, and the text its row shows. The
  // second row is clicked twice to see that each click makes a container of its own.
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
  // A run that succeeds changes nothing on the page, so it asks for no repaint; one that fails
  // does, as the last test shows.
  EXPECT_EQ(f.ui->repaints, 0);
  ASSERT_EQ(out.size(), clicks.size());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2 * clicks.size());
  // Click i made requests 2i and 2i+1: for i = 1 these are requests[2], the create, and
  // requests[3], the start.
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    ASSERT_TRUE(out[i].starts_with(run_prefix)) << out[i];
    // The name is made up at run time, so it is read from the printed line and then looked for in
    // both requests. That ties the output to the container really asked for.
    const std::string name = out[i].substr(run_prefix.size());
    EXPECT_TRUE(requests[2 * i].starts_with("POST /v1.40/containers/create?name=" + name + " "));
    // The image goes out under the text of its row, so an untagged one is run by its twelve-digit
    // ID. The blank line in front anchors the comparison to the whole body, which holds no other
    // option.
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
  // Brings rows 500 to 502 into view, far enough from the start that a mix-up of a row's place in
  // view and its place in the list would show.
  f.painter.view_rows(500, 3);
  f.frame();
  ASSERT_EQ(f.painter.texts(Drawn::Kind::List), std::vector<std::string>{"images"});
  // The list still reports all 1000 rows, though only the three in view are drawn.
  EXPECT_EQ(f.painter.drawn.back().count, 1000U);
  EXPECT_EQ(list_rows(f.painter), (std::vector<std::vector<std::string>>{
                                 {"image-500:latest", "0 B", "-", "Run", "Run...", "Remove"},
                                 {"image-501:latest", "0 B", "-", "Run", "Run...", "Remove"},
                                 {"image-502:latest", "0 B", "-", "Run", "Run...", "Remove"}}));
  EXPECT_EQ(f.painter.drawn_rows, (std::vector<std::size_t>{500, 501, 502}));

  // The second "Run" in view belongs to image 501.
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  // Occurrences count the buttons drawn, not the images: 0 would be image 500, and 1 is image 501.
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
  // The first reply serves the first click on "Installed", the second fails the refresh that the
  // later click asks for.
  test::ScriptedServer server({reply(200, body), reply(500, R"({"message":"daemon is busy"})")});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.painter.click("Installed");
  // The jobs have not run yet, so this frame shows the page before any answer: the heading and no
  // rows.
  EXPECT_TRUE(list_rows(f.frame()).empty());
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Installed page"});
  test::run_all(f.jobs);
  // The list arrives in a job, outside a frame, so the page has to ask for a repaint to have it
  // shown.
  EXPECT_EQ(f.ui->repaints, 1);
  EXPECT_EQ(list_rows(f.frame()), (std::vector<std::vector<std::string>>{{"zarured-sample:latest", "2 B", test::long_ago(), "Run", "Run...", "Remove"}}));
  // A failed refresh keeps the list and asks for no repaint.
  f.painter.click("Installed");
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(f.ui->repaints, 1);
  EXPECT_EQ(list_rows(f.frame()), (std::vector<std::vector<std::string>>{{"zarured-sample:latest", "2 B", test::long_ago(), "Run", "Run...", "Remove"}}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  // The filters decode to {}, an empty object: the list is asked for without restriction.
  EXPECT_TRUE(requests[0].starts_with("GET /v1.40/images/json?all=true&filters=%7B%7D&digests=false "));
}

// What the central panel draws from the first item after `id`'s section begins to its end, as
// "KIND:text" items (a field with its id and text, a check box ticked or not, a choice).
std::vector<std::string> section(const test::RecordingPainter& painter, const std::string& id) {
  // Stays empty when no section has the ID, which is how the tests see that the form is closed.
  // Reading stops at the first section end, so a section nested inside would cut the result short.
  std::vector<std::string> out;
  bool inside = false;
  for (const Drawn& d : painter.drawn) {
    if (d.kind == Drawn::Kind::Section && d.text == id) {
      inside = true;
    } else if (inside && d.kind == Drawn::Kind::SectionEnd) {
      break;
    } else if (inside) {
      // For text fields and choices the recorder keeps the ID in url and the content in text.
      // Kinds without a case here are dropped, so an expected list cannot notice them.
      switch (d.kind) {
        case Drawn::Kind::Label: out.push_back(d.text); break;
        case Drawn::Kind::Button: out.push_back("[" + d.text + "]"); break;
        case Drawn::Kind::TextField: out.push_back(d.url + "=" + d.text); break;
        case Drawn::Kind::Checkbox: out.push_back((d.on ? "[x] " : "[ ] ") + d.text); break;
        case Drawn::Kind::Choice: out.push_back(d.url + ":" + d.text); break;
        case Drawn::Kind::Note: out.push_back("! " + d.text); break;
        default: break;
      }
    }
  }
  return out;
}

// The port numbers are not in ascending order and the protocols differ, so the tests can see that
// the form keeps the order of the answer and the protocol of each port.
const std::string web_inspect = R"({"Id":"sha256:1","Config":{"ExposedPorts":{"80/tcp":{},"53/udp":{}}}})";

// The Installed page with one image, its "Run..." clicked and the image's ports arrived.
struct FormFixture {
  // The constructor already runs the inspect job, so the first reply must be the answer to it; the
  // replies for create and start follow. The server is declared before the host, which needs its
  // address.
  explicit FormFixture(std::vector<test::ScriptedReply> replies) : server(std::move(replies)), host(server.address()) {
    f.app->page = app::Page::Installed;
    f.app->images = test::image_list({image("sha256:1", {"nextcloud:latest"}), image("sha256:2", {"web:latest"})});
    // Position 1 is the second image, web:latest. The first image is there so that a form opened
    // for the wrong row is noticed.
    f.painter.click("Run...", 1);
    f.frame();
    test::run_all(f.jobs);
    f.frame();
  }
  // Clicks `caption` in the next frame, then draws one more.
  void click(const std::string& caption, int occurrence = 0) {
    // No jobs are run here, so a test can look at the window while a request is still waiting.
    // Whoever expects a request, or wants to show that there is none, must call run_all first.
    f.painter.click(caption, occurrence);
    f.frame();
    f.frame();
  }
  test::ScriptedServer server;
  test::DockerHost host;
  AppFixture f;
};

TEST(InstalledPage, RunDotsOpensTheFormBelowAFewRowsWithTheImagesPortsProposedOnTheSameHostPorts) {
  FormFixture form({reply(200, web_inspect)});
  ASSERT_EQ(form.server.requests().size(), 1U);
  EXPECT_TRUE(form.server.requests()[0].starts_with("GET /v1.40/images/web%3Alatest/json ")) << form.server.requests()[0];
  // The list keeps a few rows in view; the form has the rest.
  const auto list = std::find_if(form.f.painter.drawn.begin(), form.f.painter.drawn.end(),
                                 [](const Drawn& d) { return d.kind == Drawn::Kind::List; });
  ASSERT_NE(list, form.f.painter.drawn.end());
  // The form shares the page with the list, so the list is held to four rows here.
  EXPECT_EQ(list->rows_in_view, 4U);
  EXPECT_EQ(section(form.f.painter, "run_form"),
            (std::vector<std::string>{"Name", "name=", "(empty: a fresh name)",
                                      "Ports: host port, container port/protocol",
                                      "port_host=80", "->", "port_container=80/tcp", "[Remove]",
                                      "port_host=53", "->", "port_container=53/udp", "[Remove]",
                                      "[Add port]", "[ ] Publish all exposed ports",
                                      "Environment: NAME=VALUE", "[Add variable]",
                                      "Volumes: host path, container path", "[Add volume]",
                                      "Restart policy", "restart:no", "[ ] Remove when it exits"}));
  // Its actions above the region that scrolls, so that they stay in view wherever it is scrolled to.
  const auto rows = test::rows(form.f.painter);
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      std::vector<std::string>{"Run a container of web:latest", "Create and start", "Cancel"}),
            rows.end());
  // Cancel closes it; nothing more is sent.
  form.click("Cancel");
  // Cancel drops the whole form state, not just its drawing, so nothing typed is left behind.
  EXPECT_FALSE(form.f.installed().run_form);
  EXPECT_TRUE(section(form.f.painter, "run_form").empty());
  test::run_all(form.f.jobs);
  EXPECT_EQ(form.server.requests().size(), 1U);
}

TEST(InstalledPage, TheFormsFieldsAreTypedIntoAndCreateAndStartSendsTheirRequestThenCloses) {
  // The replies answer the inspect, the create and the start, in that order.
  FormFixture form({reply(200, web_inspect), reply(201, R"({"Id":"c1","Warnings":[]})"), reply(204)});
  form.click("Remove", 3);  // the 53/udp row, after the two images' own
  // One port row is left after the removal, 80/tcp at position 0, so the added row is at position
  // 1 in the typing below.
  form.click("Add port");
  form.click("Add variable");
  form.click("Add variable");
  form.click("Add volume");
  auto& p = form.f.painter;
  p.type("name", "web-1");
  p.type("port_host", "8080", 0);
  p.type("port_host", "8443", 1);
  // Typed without a protocol, the port is sent as "443/tcp". The first row's container port is
  // left as proposed, and only its host port changes to 8080.
  p.type("port_container", "443", 1);
  p.type("env", "A=b", 0);
  p.type("env", "C=d e", 1);
  p.type("volume_host", "/srv/www");
  p.type("volume_container", "/www");
  p.choose("restart", "unless-stopped");
  p.click("Publish all exposed ports");
  // This frame takes in all the typed text, the choice and the tick, so the form is complete
  // before the next click sends it.
  form.f.frame();
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  form.click("Create and start");
  // The form closes as soon as its input is accepted, before the create request has been sent.
  EXPECT_FALSE(form.f.installed().run_form);
  test::run_all(form.f.jobs);
  EXPECT_EQ(captured_out.take(), "Run container: web-1\n");
  const auto requests = form.server.requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_TRUE(requests[1].starts_with("POST /v1.40/containers/create?name=web-1 ")) << requests[1];
  // The removed 53/udp is in neither port object. Publishing all exposed ports is sent beside the
  // two explicit bindings and does not replace them.
  EXPECT_TRUE(requests[1].ends_with(
      R"({"Image":"web:latest","Env":["A=b","C=d e"],"ExposedPorts":{"80/tcp":{},"443/tcp":{}},)"
      R"("HostConfig":{"Binds":["/srv/www:/www"],"PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"}],)"
      R"("443/tcp":[{"HostIp":"","HostPort":"8443"}]},"PublishAllPorts":true,)"
      R"("RestartPolicy":{"Name":"unless-stopped","MaximumRetryCount":0}}})"))
      << requests[1];
  EXPECT_TRUE(requests[2].starts_with("POST /v1.40/containers/web-1/start ")) << requests[2];
}

// The whole form against the body it sends, as the page sends it; POSIX and Windows host paths.
TEST(InstalledPage, CreateAndStartSendsTheBodyOfTheFormsOptions) {
  // Each case changes the open form directly instead of typing, and names the exact body expected.
  // Options left at their defaults do not appear in it, so without ports both ExposedPorts and
  // HostConfig are gone.
  const struct {
    std::string_view what;
    std::function<void(app::RunForm&)> fill;
    app::HostPaths paths;
    std::string body;
  } cases[] = {
      {"the image's ports", [](app::RunForm&) {}, app::HostPaths::Posix,
       R"({"Image":"web:latest","ExposedPorts":{"80/tcp":{},"53/udp":{}},"HostConfig":{"PortBindings":)"
       R"({"80/tcp":[{"HostIp":"","HostPort":"80"}],"53/udp":[{"HostIp":"","HostPort":"53"}]}}})"},
      {"no ports: the body of Run", [](app::RunForm& f) { f.ports.clear(); }, app::HostPaths::Posix,
       R"({"Image":"web:latest"})"},
      {"a drive path on Windows",
       [](app::RunForm& f) {
         f.ports.clear();
         // The drive path becomes a path under /mnt with the drive letter in lower case, so
         // C:\Users\me\data is bound as /mnt/c/Users/me/data. Its own colon would otherwise clash
         // with the one that separates host and container path.
         f.volumes = {{R"(C:\Users\me\data)", "/data"}};
         f.auto_remove = true;
       },
       app::HostPaths::Windows,
       R"({"Image":"web:latest","HostConfig":{"Binds":["/mnt/c/Users/me/data:/data"],"AutoRemove":true}})"},
      {"a POSIX path on Linux",
       [](app::RunForm& f) {
         f.ports = {{"8080", "80"}};
         f.env = {"A=b"};
         f.volumes = {{"/h", "/c"}};
         f.restart = app::RestartPolicy::Always;
       },
       app::HostPaths::Posix,
       R"({"Image":"web:latest","Env":["A=b"],"ExposedPorts":{"80/tcp":{}},"HostConfig":{"Binds":["/h:/c"],)"
       R"("PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"}]},)"
       R"("RestartPolicy":{"Name":"always","MaximumRetryCount":0}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture form({reply(200, web_inspect), reply(201, R"({"Id":"c1","Warnings":[]})"), reply(204)});
    // The kind of host paths is set by the test and not taken from the machine, so the Windows
    // case runs on any platform. It must be set before the click that builds the request.
    form.f.installed().host_paths = c.paths;
    c.fill(*form.f.installed().run_form);
    zarured::test::Capture captured_out(zarured::test::Stream::Out);
    form.click("Create and start");
    test::run_all(form.f.jobs);
    const auto requests = form.server.requests();
    ASSERT_EQ(requests.size(), 3U);
    // Comparing from the blank line after the headers makes this a check of the entire body, so an
    // extra option in front would fail it too.
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n" + c.body)) << requests[1];
  }
}

TEST(InstalledPage, TheFormRefusesBadInputWithItsReasonAndSendsNothing) {
  const struct {
    // Each fill spoils one field of an otherwise valid form: ports[0] is the proposed 80/tcp. In
    // the last case the bind would read "/h:/c:ro", where Docker takes "ro" as a mode and not as
    // part of the path.
    std::function<void(app::RunForm&)> fill;
    std::string reason;
  } cases[] = {
      {[](app::RunForm& f) { f.ports[0].host = "70000"; }, R"(Host port "70000" is out of range (1 to 65535))"},
      {[](app::RunForm& f) { f.env = {"NOEQUALS"}; }, R"(Environment line "NOEQUALS" has no "=": write NAME=VALUE)"},
      {[](app::RunForm& f) { f.volumes = {{"/h", "c"}}; }, R"(Container path "c" is not absolute)"},
      {[](app::RunForm& f) { f.volumes = {{"/h", "/c:ro"}}; },
       R"(Container path "/c:ro" holds ":", which would change the bind)"},
  };
  for (const auto& c : cases) {
    FormFixture form({reply(200, web_inspect)});
    c.fill(*form.f.installed().run_form);
    form.click("Create and start");
    // A refused form stays open with its input, so that the user can correct it; the reason is
    // drawn inside its section.
    ASSERT_TRUE(form.f.installed().run_form);
    const auto drawn = section(form.f.painter, "run_form");
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "! " + c.reason), drawn.end()) << c.reason;
    test::run_all(form.f.jobs);
    // The one request is the inspect from opening the form.
    EXPECT_EQ(form.server.requests().size(), 1U) << c.reason;
  }
  // A restart policy with "Remove when it exits" is told at once, and refused.
  FormFixture form({reply(200, web_inspect)});
  form.f.painter.choose("restart", "always");
  form.f.frame();
  // The check box being the last item shows that a restart policy alone brings no note; the note
  // comes only with the conflicting tick.
  EXPECT_TRUE(section(form.f.painter, "run_form").back() == "[ ] Remove when it exits");
  form.click("Remove when it exits");
  const auto drawn = section(form.f.painter, "run_form");
  const auto note = std::find_if(drawn.begin(), drawn.end(), [](const std::string& d) { return d.starts_with("! "); });
  ASSERT_NE(note, drawn.end());
  EXPECT_TRUE(note->starts_with(R"(! Conflicting options: restart policy "always" and "Remove when it exits")")) << *note;
  // The refusal holds at the button as well: the form stays open and no create request follows.
  form.click("Create and start");
  EXPECT_TRUE(form.f.installed().run_form);
  test::run_all(form.f.jobs);
  EXPECT_EQ(form.server.requests().size(), 1U);
}

// Run and "Create and start" that fail show the daemon's words in the status line.
TEST(InstalledPage, ARunThatFailsShowsTheDaemonsWordsInTheStatusLine) {
  // The first reply refuses the create, so no start is sent and the second reply is left for the
  // inspect of "Run...".
  test::ScriptedServer server({reply(404, R"({"message":"No such image: ghost:latest"})"),
                               reply(404, R"({"message":"No such image: ghost:latest"})")});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->page = app::Page::Installed;
  f.app->images = test::image_list({image("sha256:1", {"ghost:latest"})});
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  f.painter.click("Run");
  f.frame();
  test::run_all(f.jobs);
  // Still where it was written before: standard error.
  EXPECT_EQ(captured_err.take(), "Docker responded with status code 404: No such image: ghost:latest\n");
  // The failure has a new status line to show, so it asks for the repaint that a successful run
  // does without.
  EXPECT_EQ(f.ui->repaints, 1);
  EXPECT_EQ(f.frame().texts(Drawn::Kind::StatusLine),
            std::vector<std::string>{"Run failed: Docker responded with status code 404: No such image: ghost:latest"});
  // The form's image inspect fails the same way.
  f.painter.click("Run...");
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(f.frame().texts(Drawn::Kind::StatusLine),
            std::vector<std::string>{
                "Inspect failed: Docker responded with status code 404: No such image: ghost:latest"});
  // The failed inspect only costs the proposed ports: the form itself stays open.
  EXPECT_TRUE(f.installed().run_form);
}

}  // namespace
}  // namespace zarured::pages
