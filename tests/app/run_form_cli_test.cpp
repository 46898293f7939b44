// The "Run..." form against the docker CLI itself: for the same options, every member the form's
// create request writes has the value `docker create` sends, and every option the CLI sends
// away from the daemon's default, the form sends too. The CLI talks to a scripted daemon that
// records its create request.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "app/run_form.hpp"
#include "support/scripted_server.hpp"
#include "wire/docker_codec.hpp"

namespace zarured::app {
namespace {

namespace json = boost::json;
using test::reply;

const std::string docker_cli = "/usr/bin/docker";
// The CLI asks, creates and ends at once; room for a busy machine.
constexpr int cli_time_limit_s = 30;

struct CliRun {
  int status = -1;
  std::vector<std::string> requests;
};

// Runs `docker create ARGS web:latest` against a scripted daemon that speaks API 1.40.
CliRun docker_create(const std::string& args) {
  const std::vector<std::string> api{"Api-Version: 1.40", "Content-Type: text/plain"};
  test::ScriptedServer daemon({}, {{"HEAD /_ping", reply(200, "", api)},
                                   {"GET /_ping", reply(200, "OK", api)},
                                   {"POST /v1.40/containers/create", reply(201, R"({"Id":"f00d","Warnings":[]})")}});
  const std::filesystem::path config = std::filesystem::temp_directory_path() / "zarured-cli-config";
  std::filesystem::create_directories(config);
  // Its own configuration folder: nothing of the machine's docker set-up is read or written.
  const std::string command = "DOCKER_CONFIG=" + config.string() + " timeout " + std::to_string(cli_time_limit_s) +
                              " " + docker_cli + " -H " + daemon.address() + " create " + args +
                              " web:latest >/dev/null 2>&1";
  CliRun run;
  run.status = std::system(command.c_str());
  for (const std::string& request : daemon.requests()) {
    if (request.starts_with("POST /v1.40/containers/create")) {
      run.requests.push_back(request);
    }
  }
  return run;
}

json::value body_of(const std::string& request) { return json::parse(request.substr(request.find("\r\n\r\n") + 4)); }

// The CLI's value of a member, or null.
json::value member(const json::object& object, std::string_view name) {
  const auto* found = object.if_contains(name);
  return found != nullptr ? *found : json::value();
}

// Whether the CLI's value is the daemon's default: what the form leaves out.
bool is_default(std::string_view name, const json::value& value) {
  if (value.is_null() || (value.is_array() && value.get_array().empty()) ||
      (value.is_object() && value.get_object().empty()) || (value.is_bool() && !value.get_bool())) {
    return true;
  }
  return name == "RestartPolicy" && (value.at("Name") == "" || value.at("Name") == "no") &&
         value.at("MaximumRetryCount") == 0;
}

// The texts of a JSON list, sorted; nothing for what is not a list of texts.
std::vector<std::string> sorted_texts(const json::value& list) {
  std::vector<std::string> out;
  if (const auto* array = list.if_array()) {
    for (const json::value& item : *array) {
      if (const auto* text = item.if_string()) {
        out.emplace_back(*text);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RunFormCli, TheFormSendsWhatTheDockerCliSendsForTheSameOptions) {
  ASSERT_TRUE(std::filesystem::exists(docker_cli)) << "the docker CLI (Debian's docker.io) is needed";
  const struct {
    std::string cli;
    std::function<void(RunForm&)> fill;
  } cases[] = {
      {"", [](RunForm&) {}},
      {"-p 8080:80 -e A=b -v /h:/c --restart always",
       [](RunForm& f) {
         f.ports = {{"8080", "80"}};
         f.env = {"A=b"};
         f.volumes = {{"/h", "/c"}};
         f.restart = RestartPolicy::Always;
       }},
      {"-p 80", [](RunForm& f) { f.ports = {{"", "80"}}; }},
      {"-p 8080:80 -p 8081:80 -p 5353:53/udp -p 9000:9000/sctp",
       [](RunForm& f) { f.ports = {{"8080", "80/tcp"}, {"8081", "80"}, {"5353", "53/udp"}, {"9000", "9000/sctp"}}; }},
      {"-P", [](RunForm& f) { f.publish_all = true; }},
      {"-P -p 8443:443", [](RunForm& f) {
         f.publish_all = true;
         f.ports = {{"8443", "443"}};
       }},
      {"--rm", [](RunForm& f) { f.auto_remove = true; }},
      {"--rm --restart no", [](RunForm& f) { f.auto_remove = true; }},
      {"--restart on-failure", [](RunForm& f) { f.restart = RestartPolicy::OnFailure; }},
      {"--restart unless-stopped", [](RunForm& f) { f.restart = RestartPolicy::UnlessStopped; }},
      {"-e EMPTY= -e X=a=b", [](RunForm& f) { f.env = {"EMPTY=", "X=a=b"}; }},
      {"-v /srv/www:/www -v /h:/c", [](RunForm& f) { f.volumes = {{"/srv/www", "/www"}, {"/h", "/c"}}; }},
      {"--name web-1", [](RunForm& f) { f.name = "web-1"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("docker create " + c.cli);
    const CliRun cli = docker_create(c.cli);
    ASSERT_EQ(cli.status, 0);
    ASSERT_EQ(cli.requests.size(), 1U);
    const json::object theirs = body_of(cli.requests[0]).as_object();

    RunForm form = open_run_form("web:latest", 1);
    c.fill(form);
    const auto read = read_run_form(form, HostPaths::Posix);
    ASSERT_TRUE(std::holds_alternative<RunRequest>(read)) << std::get<Refusal>(read).reason;
    const RunRequest& request = std::get<RunRequest>(read);
    const json::object ours = json::parse(wire::container_create_body(request.config)).as_object();

    // The name, where the CLI puts it.
    const std::string line = cli.requests[0].substr(0, cli.requests[0].find("\r\n"));
    EXPECT_EQ(line.find("?name=") != std::string::npos, !request.name.empty()) << line;
    if (!request.name.empty()) {
      EXPECT_NE(line.find("?name=" + request.name + " "), std::string::npos) << line;
    }
    for (const std::string_view name : {"Image", "Env", "ExposedPorts"}) {
      if (name == "Env" && ours.contains(name)) {
        // Gathered in a set by the CLI too: its order varies from run to run.
        EXPECT_EQ(sorted_texts(ours.at(name)), sorted_texts(member(theirs, name))) << name;
      } else if (ours.contains(name)) {
        EXPECT_EQ(ours.at(name), member(theirs, name)) << name;
      } else {
        EXPECT_TRUE(is_default(name, member(theirs, name))) << name << ": " << member(theirs, name);
      }
    }
    const json::object their_host = member(theirs, "HostConfig").as_object();
    const json::object our_host = ours.contains("HostConfig") ? ours.at("HostConfig").as_object() : json::object();
    for (const auto& [name, value] : our_host) {
      if (name == "Binds") {
        // The CLI gathers its -v options in a set: their order varies from run to run, and the
        // daemon binds each whatever the order (as with -e above).
        EXPECT_EQ(sorted_texts(value), sorted_texts(member(their_host, name))) << name;
      } else {
        EXPECT_EQ(value, member(their_host, name)) << name;
      }
    }
    for (const std::string_view name : {"PortBindings", "PublishAllPorts", "Binds", "RestartPolicy", "AutoRemove"}) {
      if (!our_host.contains(name)) {
        EXPECT_TRUE(is_default(name, member(their_host, name))) << name << ": " << member(their_host, name);
      }
    }
  }
}

TEST(RunFormCli, WhatTheCliRefusesBeforeAnyRequestTheFormRefusesToo) {
  ASSERT_TRUE(std::filesystem::exists(docker_cli)) << "the docker CLI (Debian's docker.io) is needed";
  const struct {
    std::string cli;
    std::function<void(RunForm&)> fill;
  } cases[] = {
      {"--rm --restart always", [](RunForm& f) {
         f.auto_remove = true;
         f.restart = RestartPolicy::Always;
       }},
      {"--rm --restart on-failure", [](RunForm& f) {
         f.auto_remove = true;
         f.restart = RestartPolicy::OnFailure;
       }},
      {"-p 70000:80", [](RunForm& f) { f.ports = {{"70000", "80"}}; }},
      {"-p 8080:80/http", [](RunForm& f) { f.ports = {{"8080", "80/http"}}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("docker create " + c.cli);
    const CliRun cli = docker_create(c.cli);
    EXPECT_NE(cli.status, 0);
    EXPECT_TRUE(cli.requests.empty());
    RunForm form = open_run_form("web:latest", 1);
    c.fill(form);
    EXPECT_TRUE(std::holds_alternative<Refusal>(read_run_form(form, HostPaths::Posix)));
  }
}

}  // namespace
}  // namespace zarured::app
