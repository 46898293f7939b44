/*
 * Checks how a docker configuration folder is prepared: a context file is added, and config.json
 * gets a current context and a plugin folder where the user has not decided otherwise. The fixture
 * gives each test a folder of its own, in which the test places the files a user might have. It
 * then calls `prepare_docker_config` and compares the returned flags with what is on disk, since a
 * flag alone would not show that a file was kept. Where nothing may change, whole files are
 * compared as text.
 */
#include "startup/docker_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <boost/json.hpp>

namespace zarured::startup {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// A docker configuration folder of the test's own, removed after it.
class DockerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so that tests run side by side in separate processes don't
    // share a folder.
    dir_ = fs::temp_directory_path() /
           ("zarured-docker-config-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was cut short never reached TearDown; its files would make a fresh folder look
    // used.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The docker CLI looks for a context in a folder named by a digest of the context's name, not by
  // the name itself.
  fs::path meta() const { return dir_ / "contexts" / "meta" / docker_context_digest / "meta.json"; }
  fs::path config() const { return dir_ / "config.json"; }
  // Only text to be stored in config.json: the folder is never created here. Its backslash also
  // shows that the path is escaped properly in JSON.
  fs::path plugins() const { return fs::path("C:\\Zarured") / "cli-plugins"; }

  // Binary mode keeps line ends as they are, for the byte-for-byte comparisons. A missing file
  // reads as "".
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Parsing throws if the file is missing or broken, which fails the test.
  json::object config_object() const { return json::parse(read(config())).as_object(); }

  fs::path dir_;
};

TEST_F(DockerConfigTest, FreshFolderGetsContextMadeCurrentAndPluginsFolder) {
  const DockerConfigOutcome outcome = prepare_docker_config(dir_, plugins(), false);
  EXPECT_TRUE(outcome.context_written);
  EXPECT_TRUE(outcome.made_current);
  EXPECT_TRUE(outcome.plugins_added);

  // The context as the Windows docker CLI reads it under Wine (tests/windows-cli/wine-checks.sh
  // writes the same file and checks that docker.exe uses it).
  EXPECT_EQ(read(meta()),
            R"({"Name":"zarured","Metadata":{"Description":"Zarured's Docker Engine"},)"
            R"("Endpoints":{"docker":{"Host":"tcp://127.0.0.1:2375","SkipTLSVerify":false}}})");
  const json::object config = config_object();
  EXPECT_EQ(config.at("currentContext"), "zarured");
  // `u8string` yields char8_t, which a JSON string doesn't take, so the UTF-8 bytes are copied
  // over as char.
  const std::u8string folder = plugins().u8string();
  EXPECT_EQ(config.at("cliPluginsExtraDirs"), json::array{std::string(folder.begin(), folder.end())});
}

// The user's own settings stay: another current context, credentials, other plugin folders.
TEST_F(DockerConfigTest, KeepsTheUsersOwnSettings) {
  write(config(), R"({"auths": {"registry.example": {"auth": "dXNlcjpwdw=="}}, "currentContext": "mine",
                      "cliPluginsExtraDirs": ["D:\\plugins"], "psFormat": "table {{.ID}}"})");
  const DockerConfigOutcome outcome = prepare_docker_config(dir_, plugins(), false);
  EXPECT_FALSE(outcome.made_current);
  EXPECT_TRUE(outcome.plugins_added);
  const json::object config = config_object();
  EXPECT_EQ(config.at("currentContext"), "mine");
  EXPECT_EQ(config.at("auths").at("registry.example").at("auth"), "dXNlcjpwdw==");
  EXPECT_EQ(config.at("psFormat"), "table {{.ID}}");
  // The new folder is appended and the user's stays first. This has to be an ASSERT, as the next
  // line indexes the array.
  ASSERT_EQ(config.at("cliPluginsExtraDirs").as_array().size(), 2u);
  EXPECT_EQ(config.at("cliPluginsExtraDirs").as_array()[0], "D:\\plugins");
}

// When the current context is empty or null it names none; DOCKER_HOST set wins over any.
TEST_F(DockerConfigTest, MakesCurrentOnlyWithoutContextAndDockerHost) {
  struct Case {
    const char* name;
    const char* config;
    bool docker_host_set;
    bool made_current;
  };
  // "default" counts as the user's choice and is kept, unlike an empty or null value. With
  // DOCKER_HOST set, even an empty value is left alone.
  const Case cases[] = {
      {"no config.json", nullptr, false, true},
      {"empty currentContext", R"({"currentContext": ""})", false, true},
      {"null currentContext", R"({"currentContext": null})", false, true},
      {"DOCKER_HOST set", nullptr, true, false},
      {"DOCKER_HOST set, empty currentContext", R"({"currentContext": ""})", true, false},
      {"default named", R"({"currentContext": "default"})", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the context file of the previous row too; otherwise `context_written` would be false
    // from the second row on. Rows without a config also start with no folder at all.
    fs::remove_all(dir_);
    if (c.config != nullptr) write(config(), c.config);
    const DockerConfigOutcome outcome = prepare_docker_config(dir_, {}, c.docker_host_set);
    EXPECT_EQ(outcome.made_current, c.made_current);
    EXPECT_TRUE(outcome.context_written);
    if (c.made_current) {
      EXPECT_EQ(config_object().at("currentContext"), "zarured");
    } else if (c.config == nullptr) {
      // With no plugin folder given and no context to make current there is nothing to store, so
      // config.json must not appear.
      EXPECT_FALSE(fs::exists(config()));
    }
  }
}

// A context of that name is the user's: never written over. A second start changes nothing.
TEST_F(DockerConfigTest, NeverWritesOverAndRepeatsNothing) {
  // Same name but another host, so writing over it would show in the comparison below.
  const std::string own = R"({"Name":"zarured","Endpoints":{"docker":{"Host":"tcp://10.0.0.5:2376"}}})";
  write(meta(), own);
  DockerConfigOutcome outcome = prepare_docker_config(dir_, plugins(), false);
  EXPECT_FALSE(outcome.context_written);
  EXPECT_EQ(read(meta()), own);
  const std::string first = read(config());

  // The first call has already stored the current context and the plugin folder, so this one finds
  // both and must not add the folder twice.
  outcome = prepare_docker_config(dir_, plugins(), false);
  EXPECT_FALSE(outcome.context_written);
  EXPECT_FALSE(outcome.made_current);
  EXPECT_FALSE(outcome.plugins_added);
  EXPECT_EQ(read(config()), first);
  EXPECT_EQ(config_object().at("cliPluginsExtraDirs").as_array().size(), 1u);
}

// What it cannot read as a JSON object, or what is too large, stays byte for byte.
TEST_F(DockerConfigTest, LeavesUnreadableConfigAlone) {
  // The last text is valid JSON, so only its size can be the reason to refuse it: the x's alone
  // reach the limit and the key and quotes go past it.
  const std::string cases[] = {
      "{\"currentContext\": ",                            // cut short
      "[\"a list\"]",                                     // not an object
      "{\"psFormat\": \"" + std::string(docker_config_limit, 'x') + "\"}",  // past the limit
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    write(config(), text);
    const DockerConfigOutcome outcome = prepare_docker_config(dir_, plugins(), false);
    EXPECT_FALSE(outcome.made_current);
    EXPECT_FALSE(outcome.plugins_added);
    EXPECT_EQ(read(config()), text);
    EXPECT_FALSE(outcome.notes.empty());
  }
  // A readable object with one value of the wrong type: only that key is left alone, and the
  // context is still made current.
  write(config(), R"({"cliPluginsExtraDirs": "C:\\one"})");
  const DockerConfigOutcome outcome = prepare_docker_config(dir_, plugins(), false);
  EXPECT_TRUE(outcome.made_current);
  EXPECT_FALSE(outcome.plugins_added);
  EXPECT_EQ(config_object().at("cliPluginsExtraDirs"), "C:\\one");
}

}  // namespace
}  // namespace zarured::startup
