// The "Run..." form read as a create request: what it sends for what the user typed, what it
// refuses and why, and Windows drive paths as the distribution sees them.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/run_form.hpp"
#include "wire/docker_codec.hpp"

namespace zarured::app {
namespace {

// Checks, mostly through tables, how a filled form becomes either a request or a refusal. The two
// form tables start each row from a new form for web:latest, let the row's function change it,
// pass it to read_run_form and see which alternative of the returned variant came back. An
// accepted form is compared as the JSON text that container_create_body writes from its config, so
// the order of members counts as well as their content. The other tests call distribution_path,
// restart_conflict and prefill_ports directly. No state passes from one row or test to the next.
RunForm form_of(std::string image) { return open_run_form(std::move(image), 1); }

TEST(DistributionPath, DrivePathsGoBelowMntAndEverythingElseIsRefusedWithItsReason) {
  // For C:\Users\me\data the drive letter is lowered, /mnt/ goes before it and backslashes become
  // slashes, which gives /mnt/c/Users/me/data. The colon after the drive letter is accepted, a
  // later one is refused, and a separator has to follow the drive's colon, so C: and C:data count
  // as relative. With a digit in place of the letter, as in 1:/x, the path is refused as not
  // absolute.
  const struct {
    std::string_view windows;
    std::string_view distribution;  // empty: refused
    std::string_view reason;        // the start of the refusal
  } cases[] = {
      {R"(C:\Users\me\data)", "/mnt/c/Users/me/data", ""},
      {"c:/Users/me/data", "/mnt/c/Users/me/data", ""},
      {R"(D:\)", "/mnt/d/", ""},
      {R"(Z:\a b\ünï)", "/mnt/z/a b/ünï", ""},
      {"/home/me", "/home/me", ""},  // the distribution's own
      {R"(C:\Users\me:x)", "", R"(Host path "C:\Users\me:x" holds ":")"},
      {"/home/me:ro", "", R"(Host path "/home/me:ro" holds ":")"},
      {"C:data", "", R"(Host path "C:data" is relative to a drive)"},
      {"C:", "", R"(Host path "C:" is relative to a drive)"},
      {"data", "", R"(Host path "data" is not absolute)"},
      {R"(\Users\me)", "", R"(Host path "\Users\me" is not absolute)"},
      {R"(\\server\share)", "", R"(Host path "\\server\share" is a network path)"},
      {"//server/share", "", R"(Host path "//server/share" is a network path)"},
      {"1:/x", "", R"(Host path "1:/x" is not absolute)"},
  };
  for (const auto& c : cases) {
    const auto read = distribution_path(c.windows);
    // An empty distribution marks a row that must be refused, so a row expecting a path can't
    // leave that member empty.
    if (c.distribution.empty()) {
      // ASSERT leaves the test here when the wrong alternative came back; std::get on the next
      // line would otherwise throw.
      ASSERT_TRUE(std::holds_alternative<Refusal>(read)) << c.windows;
      // Only the start is compared, so the rest of the sentence may change without touching this
      // table.
      EXPECT_TRUE(std::get<Refusal>(read).reason.starts_with(c.reason)) << std::get<Refusal>(read).reason;
    } else {
      // The text after << is built only when the assertion fails, which is when there is a Refusal
      // to read.
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.windows << ": " << std::get<Refusal>(read).reason;
      EXPECT_EQ(std::get<std::string>(read), c.distribution);
    }
  }
}

// The form against the body it sends (the CLI's members: run_form_cli_test.cpp checks them
// against the docker CLI itself).
TEST(RunForm, EachFormGivesTheCreateBodyOfTheSameOptions) {
  // An option left alone adds no member to the body: the untouched form sends nothing but Image.
  // Each row therefore shows both what its options add and that they add nothing else.
  const struct {
    std::string_view what;
    std::function<void(RunForm&)> fill;
    // Decides how host paths are read. With Windows, a drive path is translated while a path such
    // as /srv/www still goes through unchanged, as the last row shows.
    HostPaths paths;
    // The name travels beside the body in the request and is never part of the JSON text.
    std::string name;
    std::string body;
  } cases[] = {
      {"untouched: the body of Run", [](RunForm&) {}, HostPaths::Posix, "", R"({"Image":"web:latest"})"},
      {"rows left empty count for nothing",
       [](RunForm& f) {
         // Spaces and tabs are trimmed before a row is judged empty, so these rows neither reach
         // the body nor cause a refusal.
         f.ports = {{"", ""}, {" ", "\t"}};
         f.env = {"", "  "};
         f.volumes = {{"", ""}};
       },
       HostPaths::Posix, "", R"({"Image":"web:latest"})"},
      {"a name, trimmed", [](RunForm& f) { f.name = " web-1 "; }, HostPaths::Posix, "web-1", R"({"Image":"web:latest"})"},
      {"-p 8080:80 -e A=b -v /h:/c --restart always",
       [](RunForm& f) {
         // One row fills two places in the body: the key 80/tcp appears in ExposedPorts and again
         // in PortBindings, where it holds host port 8080. A container port typed without a
         // protocol becomes tcp.
         f.ports = {{"8080", "80"}};
         f.env = {"A=b"};
         f.volumes = {{"/h", "/c"}};
         f.restart = RestartPolicy::Always;
       },
       HostPaths::Posix, "",
       R"({"Image":"web:latest","Env":["A=b"],"ExposedPorts":{"80/tcp":{}},"HostConfig":{"Binds":["/h:/c"],)"
       R"("PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"}]},)"
       R"("RestartPolicy":{"Name":"always","MaximumRetryCount":0}}})"},
      {"ports: protocols, two host ports for one, one the daemon picks, spaces and leading zeros",
       [](RunForm& f) {
         // Five rows give four keys. "80/tcp" and " 80 " are the same port once trimmed and
         // completed, so 8080 and 8081 share one list in the order typed. The empty host port is
         // sent as an empty HostPort, 05353 loses its zero, and UDP is lowered.
         f.ports = {{"8080", "80/tcp"}, {"8081", " 80 "}, {"", "443"}, {"05353", "53/UDP"}, {"9000", "9000/sctp"}};
       },
       HostPaths::Posix, "",
       R"({"Image":"web:latest","ExposedPorts":{"80/tcp":{},"443/tcp":{},"53/udp":{},"9000/sctp":{}},)"
       R"("HostConfig":{"PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"},{"HostIp":"","HostPort":"8081"}],)"
       R"("443/tcp":[{"HostIp":"","HostPort":""}],"53/udp":[{"HostIp":"","HostPort":"5353"}],)"
       R"("9000/sctp":[{"HostIp":"","HostPort":"9000"}]}}})"},
      {"-P", [](RunForm& f) { f.publish_all = true; }, HostPaths::Posix, "",
       R"({"Image":"web:latest","HostConfig":{"PublishAllPorts":true}})"},
      {"--rm", [](RunForm& f) { f.auto_remove = true; }, HostPaths::Posix, "",
       R"({"Image":"web:latest","HostConfig":{"AutoRemove":true}})"},
      {"--restart on-failure and unless-stopped; no is the daemon's default",
       [](RunForm& f) { f.restart = RestartPolicy::OnFailure; }, HostPaths::Posix, "",
       R"({"Image":"web:latest","HostConfig":{"RestartPolicy":{"Name":"on-failure","MaximumRetryCount":0}}})"},
      {"--restart unless-stopped", [](RunForm& f) { f.restart = RestartPolicy::UnlessStopped; }, HostPaths::Posix, "",
       R"({"Image":"web:latest","HostConfig":{"RestartPolicy":{"Name":"unless-stopped","MaximumRetryCount":0}}})"},
      {"--restart no with --rm",
       [](RunForm& f) {
         // The policy No writes no RestartPolicy member, and it is the one policy shown here that
         // goes together with auto_remove.
         f.restart = RestartPolicy::No;
         f.auto_remove = true;
       },
       HostPaths::Posix, "", R"({"Image":"web:latest","HostConfig":{"AutoRemove":true}})"},
      {"environment lines as typed, an empty value and = in the value",
       [](RunForm& f) { f.env = {"EMPTY=", "URL=http://x/?a=b", " SPACED = yes "}; }, HostPaths::Posix, "",
       R"({"Image":"web:latest","Env":["EMPTY=","URL=http://x/?a=b"," SPACED = yes "]})"},
      {"Windows drive paths as the distribution sees them",
       [](RunForm& f) { f.volumes = {{R"(C:\Users\me\data)", "/data"}, {"/srv/www", "/www"}}; }, HostPaths::Windows,
       "", R"({"Image":"web:latest","HostConfig":{"Binds":["/mnt/c/Users/me/data:/data","/srv/www:/www"]}})"},
  };
  for (const auto& c : cases) {
    // A new form for each row keeps the changes of one fill out of the next.
    RunForm form = form_of("web:latest");
    c.fill(form);
    const auto read = read_run_form(form, c.paths);
    ASSERT_TRUE(std::holds_alternative<RunRequest>(read)) << c.what << ": " << std::get<Refusal>(read).reason;
    const RunRequest& request = std::get<RunRequest>(read);
    EXPECT_EQ(request.name, c.name) << c.what;
    // The texts must match byte for byte, so a change in the order in which the codec writes
    // members fails here too.
    EXPECT_EQ(wire::container_create_body(request.config), c.body) << c.what;
  }
}

TEST(RunForm, BadInputIsRefusedWithItsReasonTheFirstFirst) {
  const struct {
    std::function<void(RunForm&)> fill;
    HostPaths paths;
    // The whole message, with the offending text quoted. A port with a known protocol is quoted
    // without it (65536 for 65536/tcp), one with an unknown protocol in full (80/http). The
    // twenty-digit port exceeds even a 64-bit integer and still has to be reported as out of
    // range, not as something other than a number.
    std::string reason;
  } cases[] = {
      {[](RunForm& f) { f.ports = {{"70000", "80"}}; }, HostPaths::Posix,
       R"(Host port "70000" is out of range (1 to 65535))"},
      {[](RunForm& f) { f.ports = {{"0", "80"}}; }, HostPaths::Posix, R"(Host port "0" is out of range (1 to 65535))"},
      {[](RunForm& f) { f.ports = {{"99999999999999999999", "80"}}; }, HostPaths::Posix,
       R"(Host port "99999999999999999999" is out of range (1 to 65535))"},
      {[](RunForm& f) { f.ports = {{"80a", "80"}}; }, HostPaths::Posix, R"(Host port "80a" is not a port number)"},
      {[](RunForm& f) { f.ports = {{"-1", "80"}}; }, HostPaths::Posix, R"(Host port "-1" is not a port number)"},
      {[](RunForm& f) { f.ports = {{"8080", ""}}; }, HostPaths::Posix, R"(Host port "8080" has no container port)"},
      {[](RunForm& f) { f.ports = {{"8080", "65536/tcp"}}; }, HostPaths::Posix,
       R"(Container port "65536" is out of range (1 to 65535))"},
      {[](RunForm& f) { f.ports = {{"8080", "80-81"}}; }, HostPaths::Posix,
       R"(Container port "80-81" is not a port number)"},
      {[](RunForm& f) { f.ports = {{"8080", "80/http"}}; }, HostPaths::Posix,
       R"(Container port "80/http": the protocol is tcp, udp or sctp)"},
      {[](RunForm& f) { f.env = {"A=b", "NOEQUALS"}; }, HostPaths::Posix,
       R"(Environment line "NOEQUALS" has no "=": write NAME=VALUE)"},
      {[](RunForm& f) { f.env = {"=value"}; }, HostPaths::Posix, R"(Environment line "=value" has no name before "=")"},
      {[](RunForm& f) { f.volumes = {{"/h", "relative"}}; }, HostPaths::Posix,
       R"(Container path "relative" is not absolute)"},
      {[](RunForm& f) { f.volumes = {{"/h", "/c:ro"}}; }, HostPaths::Posix,
       R"(Container path "/c:ro" holds ":", which would change the bind)"},
      {[](RunForm& f) { f.volumes = {{"/h:/x", "/c"}}; }, HostPaths::Posix,
       R"(Host path "/h:/x" holds ":", which would change the bind)"},
      {[](RunForm& f) { f.volumes = {{"data", "/c"}}; }, HostPaths::Posix,
       R"(Host path "data" is not absolute (a name alone would be a volume of that name))"},
      {[](RunForm& f) { f.volumes = {{"", "/c"}}; }, HostPaths::Posix, R"(Container path "/c" has no host path)"},
      {[](RunForm& f) { f.volumes = {{"/h", ""}}; }, HostPaths::Posix, R"(Host path "/h" has no container path)"},
      {[](RunForm& f) { f.volumes = {{R"(C:\Users\me:ro)", "/c"}}; }, HostPaths::Windows,
       R"(Host path "C:\Users\me:ro" holds ":", which would change the bind)"},
      {[](RunForm& f) { f.volumes = {{R"(C:\data)", "relative"}}; }, HostPaths::Windows,
       R"(Container path "relative" is not absolute)"},
      {[](RunForm& f) {
         // Each of these two options is accepted without the other; only the pair is refused.
         f.restart = RestartPolicy::Always;
         f.auto_remove = true;
       },
       HostPaths::Posix,
       R"(Conflicting options: restart policy "always" and "Remove when it exits": a container removed when it )"
       R"(exits cannot be restarted)"},
      // Ports are read before the environment.
      {[](RunForm& f) {
         // Both fields are wrong and env is even assigned first, yet the port's reason is the one
         // returned, and no second reason is added to it.
         f.env = {"BAD"};
         f.ports = {{"x", "80"}};
       },
       HostPaths::Posix, R"(Host port "x" is not a port number)"},
  };
  for (const auto& c : cases) {
    RunForm form = form_of("web:latest");
    c.fill(form);
    const auto read = read_run_form(form, c.paths);
    ASSERT_TRUE(std::holds_alternative<Refusal>(read)) << c.reason;
    EXPECT_EQ(std::get<Refusal>(read).reason, c.reason);
  }
}

TEST(RunForm, TheConflictOfARestartPolicyAndRemoveWhenItExitsIsToldAtOnce) {
  RunForm form = form_of("web:latest");
  form.auto_remove = true;
  // Empty text means no conflict, so a caller can show the result as it is.
  EXPECT_EQ(restart_conflict(form), "");
  for (const RestartPolicy policy : {RestartPolicy::OnFailure, RestartPolicy::Always, RestartPolicy::UnlessStopped}) {
    form.restart = policy;
    // The enumerator's numeric value is the index into restart_policy_names, so the names must
    // stay in the order of the enumerators.
    EXPECT_TRUE(restart_conflict(form).starts_with("Conflicting options: restart policy \"" +
                                                   std::string(restart_policy_names.at(static_cast<std::size_t>(policy))) +
                                                   "\""));
  }
  // The policy is still UnlessStopped from the last pass of the loop; clearing auto_remove alone
  // ends the conflict.
  form.auto_remove = false;
  EXPECT_EQ(restart_conflict(form), "");
}

TEST(RunForm, TheImagesPortsComeFirstOnTheSameHostPortBeforeTheUsersRows) {
  RunForm form = form_of("web:latest");
  form.ports = {{"9000", "9000"}};
  prefill_ports(form, {"80/tcp", "53/udp"});
  // Two image ports and the user's row make three. ASSERT stops here on another size, because the
  // indexing below does not check its range.
  ASSERT_EQ(form.ports.size(), 3U);
  // The host side takes the bare number, while the container side keeps its protocol.
  EXPECT_EQ(form.ports[0].host, "80");
  EXPECT_EQ(form.ports[0].container, "80/tcp");
  EXPECT_EQ(form.ports[1].host, "53");
  EXPECT_EQ(form.ports[1].container, "53/udp");
  EXPECT_EQ(form.ports[2].host, "9000");
}

}  // namespace
}  // namespace zarured::app
