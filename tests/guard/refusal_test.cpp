// The guard's own answers, its refusal log, and its command line.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "guard/limits.hpp"
#include "guard/options.hpp"
#include "guard/refusal.hpp"
#include "guard/refusal_log.hpp"

namespace zarured::guard {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

// Checks the guard's refusals from the Reason to what is sent and logged, and the parsing of its
// command line. refusal turns a Reason and a port into a Refusal with status and message;
// refusal_response makes the answer bytes from it and refusal_line the log line, while RefusalLog
// keeps lines in a file of bounded size. parse_options gives either options or an error text, and
// dockerd_command_line builds dockerd's arguments from the options.
constexpr Reason every_reason[] = {
    Reason::target_form,        Reason::version,           Reason::malformed,
    Reason::head_too_large,     Reason::slow_head,         Reason::no_host,
    Reason::many_hosts,         Reason::foreign_host,      Reason::origin,
    Reason::fetch_metadata,     Reason::websocket,         Reason::length_and_chunked,
    Reason::transfer_encoding,  Reason::bad_content_length, Reason::many_content_lengths,
    Reason::folded,             Reason::bad_chunk,         Reason::too_many_connections,
    Reason::engine_starting,    Reason::engine_unreachable, Reason::bad_answer,
};
// 21 entries against the last enumerator's value plus 1: a Reason added before bad_answer but not
// listed stops the build. This needs bad_answer to stay last and the values to run from 0 without
// gaps.
static_assert(std::size(every_reason) == static_cast<std::size_t>(Reason::bad_answer) + 1);

TEST(Refusal, IsAClosingJsonAnswerThatTheDockerToolsShow) {
  for (const Reason reason : every_reason) {
    const Refusal refused = refusal(reason, 2375);
    SCOPED_TRACE(refused.message);
    const std::string text = refusal_response(refused);
    http::response_parser<http::string_body> parser;
    // Without eager, Beast's put returns after the header; with it, one call goes through the body
    // too, and is_done can be asked at once.
    parser.eager(true);
    boost::beast::error_code ec;
    const auto used = parser.put(boost::asio::buffer(text), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(parser.is_done());
    EXPECT_EQ(used, text.size());
    const auto& answer = parser.get();
    EXPECT_EQ(answer.result_int(), refused.status);
    EXPECT_TRUE(refused.status == 400 || refused.status == 403 || refused.status == 408 || refused.status == 502 ||
                refused.status == 503);
    EXPECT_EQ(answer[http::field::content_type], "application/json");
    EXPECT_EQ(answer[http::field::connection], "close");
    for (const auto& field : answer) {
      // rfind from position 0 finds the prefix only at the start of the name. Without such a field
      // a browser keeps the answer from a page of another origin.
      EXPECT_EQ(std::string(field.name_string()).rfind("Access-Control-", 0), std::string::npos);
    }
    const auto body = boost::json::parse(answer.body());
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.as_object().size(), 1u);
    EXPECT_EQ(body.at("message").as_string(), refused.message);
    EXPECT_FALSE(refused.message.empty());
  }
}

// Owns a new folder for one test and removes it with all it holds when it goes out of scope. Not
// copyable, because two owners would remove the same folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zarured-guard-XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so pattern must be writable and path_ is taken
    // from it only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(RefusalLog, KeepsOneLinePerRefusalAndStaysWithinItsBound) {
  TempFolder folder;
  const fs::path file = folder.path() / "guard.log";
  constexpr std::uint64_t bound = 4096;
  // With its newline 100 bytes, so at most 40 lines (4000 bytes) fit in 4096 and 1000 writes have
  // to move lines aside.
  const std::string line(99, 'r');
  {
    RefusalLog log(file.string(), bound);
    ASSERT_EQ(log.open_error(), "");
    for (int i = 0; i < 1000; ++i) {
      log.write(line);
      ASSERT_LE(fs::file_size(file), bound);
    }
  }
  // The older lines moved aside once, the newest in the file itself.
  const fs::path older = file.string() + ".1";
  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(fs::file_size(older), bound);
  EXPECT_GT(fs::file_size(file), 0u);
  for (const auto& written : lines_of(file)) {
    EXPECT_EQ(written, line);
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_all, fs::perms::none);

  // A new guard appends, counting what the file already holds.
  const auto size_before = fs::file_size(file);
  RefusalLog again(file.string(), bound);
  again.write("after restart");
  // 13 characters and a newline are 14 bytes. They are added to what is there or, if that would
  // pass the bound, stand alone in a file begun anew.
  EXPECT_EQ(fs::file_size(file), size_before + 14 > bound ? 14 : size_before + 14);
  EXPECT_EQ(lines_of(file).back(), "after restart");
}

TEST(RefusalLog, SaysWhyItCannotOpenAndDropsLines) {
  RefusalLog log("/nonexistent-folder/guard.log", refusal_log_bytes);
  EXPECT_NE(log.open_error().find("/nonexistent-folder/guard.log"), std::string::npos);
  // Passes by returning: a log that did not open must not throw or crash on a write.
  log.write("dropped");
}

TEST(RefusalLine, ShowsTheRequestWithoutLettingItForgeLines) {
  // A fixed time passed in makes the whole line predictable; sys_days counts in UTC, which the Z
  // in the line states.
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + std::chrono::hours{13} +
                    std::chrono::minutes{2} + std::chrono::seconds{3};
  const Refusal refused = refusal(Reason::origin, 2375);
  EXPECT_EQ(refusal_line(when, "127.0.0.1:40000", refused, "POST", "/v1.40/containers/x/stop"),
            "2026-05-01T13:02:03Z 127.0.0.1:40000 403 \"POST /v1.40/containers/x/stop\" " + refused.message);
  // Nothing was read of the request.
  EXPECT_EQ(refusal_line(when, "127.0.0.1:40000", refused, "", ""),
            "2026-05-01T13:02:03Z 127.0.0.1:40000 403 - " + refused.message);

  // Holds CR, LF, a quote, a backslash and a byte above ASCII. Escaping the backslash too keeps a
  // target that spells out \x0a from looking like an escaped LF.
  const std::string hostile = refusal_line(when, "c", refused, "GET", "/a\r\n2026 fake line \"q\\\xff");
  EXPECT_EQ(hostile.find('\n'), std::string::npos);
  EXPECT_EQ(hostile.find('\r'), std::string::npos);
  EXPECT_NE(hostile.find("\"GET /a\\x0d\\x0a2026 fake line \\x22q\\x5c\\xff\""), std::string::npos) << hostile;

  // The 10,001 characters are cut, with dots before the closing quote; the bound of 600 covers
  // time, peer and message too.
  const std::string cut = refusal_line(when, "c", refused, "GET", "/" + std::string(10'000, 'a'));
  EXPECT_LT(cut.size(), 600u);
  EXPECT_NE(cut.find("aaa...\""), std::string::npos);
}

TEST(Options, DefaultsAreWhatTheDistributionRuns) {
  const auto parsed = parse_options({});
  ASSERT_TRUE(parsed.options);
  const Options& options = *parsed.options;
  EXPECT_EQ(options.port, 2375);
  EXPECT_EQ(options.socket, "/var/run/docker.sock");
  EXPECT_EQ(options.log, "/var/log/zarured-guard.log");
  EXPECT_EQ(options.dockerd, "dockerd");
  EXPECT_EQ(options.limits.start_wait, engine_start_wait);
  EXPECT_EQ(options.limits.head_time, client_head_time);
  EXPECT_EQ(options.limits.idle_time, idle_keep_alive_time);
  EXPECT_EQ(options.limits.max_connections, max_open_connections);
  EXPECT_EQ(dockerd_command_line(options), (std::vector<std::string>{"-H", "unix:///var/run/docker.sock"}));
}

TEST(Options, ReadsEveryOptionAndDockerdsOwnArguments) {
  // Covers a value as the next argument and after an equals sign. Past the bare -- nothing is the
  // guard's: the second --port reaches dockerd and options.port stays 23781.
  const auto parsed = parse_options({"--port", "23781", "--socket=/tmp/g/docker.sock", "--log", "/tmp/g/log",
                                     "--dockerd", "/usr/sbin/dockerd", "--start-wait", "3", "--head-time=2",
                                     "--idle-time", "5", "--max-connections", "4", "--", "--data-root", "/tmp/g/d",
                                     "--port", "-H", "tcp://127.0.0.1:23782"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const Options& options = *parsed.options;
  EXPECT_EQ(options.port, 23781);
  EXPECT_EQ(options.log, "/tmp/g/log");
  EXPECT_EQ(options.dockerd, "/usr/sbin/dockerd");
  EXPECT_EQ(options.limits.start_wait, std::chrono::seconds(3));
  EXPECT_EQ(options.limits.head_time, std::chrono::seconds(2));
  EXPECT_EQ(options.limits.idle_time, std::chrono::seconds(5));
  EXPECT_EQ(options.limits.max_connections, 4u);
  EXPECT_EQ(dockerd_command_line(options),
            (std::vector<std::string>{"-H", "unix:///tmp/g/docker.sock", "--data-root", "/tmp/g/d", "--port", "-H",
                                      "tcp://127.0.0.1:23782"}));
}

TEST(Options, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  // 0 and 65536 lie just outside the ports 1 to 65535, and 23781x shows that the whole argument
  // must be a number. The 201-character socket path is absolute but longer than a Unix socket
  // address can hold.
  const std::vector<Case> cases = {
      {{"--port", "0"}, "--port: not a port"},
      {{"--port", "65536"}, "--port: not a port"},
      {{"--port", "23781x"}, "--port: not a port"},
      {{"--port"}, "--port needs a value"},
      {{"--socket", "docker.sock"}, "--socket: not an absolute path"},
      {{"--socket", "/" + std::string(200, 's')}, "--socket: not an absolute path"},
      {{"--log", ""}, "--log: empty"},
      {{"--start-wait", "0"}, "--start-wait: not a whole number"},
      {{"--head-time", "1.5"}, "--head-time: not a whole number"},
      {{"--max-connections", "-1"}, "--max-connections: not a number"},
      {{"--listen", "0.0.0.0:2375"}, "unknown argument: --listen"},
      {{"dockerd"}, "unknown argument: dockerd"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_options(c.arguments);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error.rfind(c.says, 0), 0u) << parsed.error;
  }
  // No options and an empty error set a call for help apart from a mistake, which has a text.
  const auto help = parse_options({"--help"});
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.error, "");
}

}  // namespace
}  // namespace zarured::guard
