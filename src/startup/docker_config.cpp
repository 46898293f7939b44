/*
 * Gives the docker CLI a context for the engine and adds what is needed to its config.json. The
 * folders and the DOCKER_HOST flag come from the environment and the working directory;
 * prepare_docker_config then deals with the context first and edits config.json as one JSON object
 * in memory, written back once at the end and only after a change. One DockerConfigOutcome passes
 * through the steps and gathers their notes, which end up as progress lines.
 */
#include "startup/docker_config.hpp"

#include <exception>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include <boost/json.hpp>

#include "platform/output.hpp"

#ifdef _WIN32
#include <cstdlib>
#endif

namespace zarured::startup {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// JSON text is UTF-8, while path::string() on Windows would give the system's narrow encoding; the
// char8_t units are copied over byte for byte.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The whole file, or nothing when it is missing, unreadable or larger than `limit`.
std::optional<std::string> read_file(const fs::path& path, std::uintmax_t limit) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  // The size is checked before the buffer is allocated, so a huge file costs no memory.
  if (error || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file that shrank after its size was taken comes up short here and counts as unreadable.
  if (in.gcount() != static_cast<std::streamsize>(text.size())) return std::nullopt;
  return text;
}

// Written beside it first and renamed over it, so that the CLI never reads half a file.
bool write_file(const fs::path& path, std::string_view text) {
  const fs::path temporary = fs::path(path).concat(".zarured-new");
  {
    // The block closes the stream before the rename, since Windows does not rename a file that is
    // still open here. A failed open needs no check of its own: the stream stays failed and flush
    // reports it.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

// The context as the docker CLI writes one (`docker context create NAME --docker host=...`).
std::string context_meta() {
  json::object docker{{"Host", docker_context_host}, {"SkipTLSVerify", false}};
  json::object meta{{"Name", docker_context_name},
                    {"Metadata", json::object{{"Description", "Zarured's Docker Engine"}}},
                    {"Endpoints", json::object{{"docker", std::move(docker)}}}};
  return json::serialize(meta);
}

void write_context(const fs::path& dir, DockerConfigOutcome& outcome) {
  const fs::path folder = dir / "contexts" / "meta" / docker_context_digest;
  std::error_code error;
  // An existing meta.json may hold the user's own settings, so it is kept whatever its content.
  if (fs::exists(folder / "meta.json", error)) {
    outcome.notes.push_back("The docker context \"zarured\" is there already; it was left as it is.");
    return;
  }
  fs::create_directories(folder, error);
  if (error || !write_file(folder / "meta.json", context_meta())) {
    outcome.notes.push_back("Could not write the docker context \"zarured\" in " + utf8(folder) + ".");
    return;
  }
  outcome.context_written = true;
  outcome.notes.push_back("Wrote the docker context \"zarured\" (tcp://127.0.0.1:2375).");
}

// config.json's object: {} when there is none; nothing when it is there but not one.
std::optional<json::object> read_config(const fs::path& path, DockerConfigOutcome& outcome) {
  std::error_code error;
  if (!fs::exists(path, error)) return json::object{};
  const std::optional<std::string> text = read_file(path, docker_config_limit);
  if (!text) {
    outcome.notes.push_back(utf8(path) + " could not be read whole; it was left as it is.");
    return std::nullopt;
  }
  json::value value = json::parse(*text, error);
  // An empty file lands here too: it is no JSON text, unlike a missing file, which starts as {}.
  if (error || !value.is_object()) {
    outcome.notes.push_back(utf8(path) + " is not a JSON object; it was left as it is.");
    return std::nullopt;
  }
  return std::move(value.as_object());
}

// Missing, null and "" count as no context. A value of another type, such as 5, counts as one, so
// it is not overwritten.
bool names_a_context(const json::object& config) {
  const json::value* current = config.if_contains("currentContext");
  return current != nullptr && !(current->is_string() && current->as_string().empty()) && !current->is_null();
}

}  // namespace

DockerConfigOutcome prepare_docker_config(const fs::path& dir, const fs::path& plugins,
                                          bool docker_host_set) noexcept {
  DockerConfigOutcome outcome;
  try {
    write_context(dir, outcome);
    const fs::path config_path = dir / "config.json";
    std::optional<json::object> config = read_config(config_path, outcome);
    if (!config) return outcome;
    bool changed = false;
    if (docker_host_set) {
      outcome.notes.push_back("DOCKER_HOST is set, so the docker CLI uses it; no context was made current.");
    } else if (names_a_context(*config)) {
      outcome.notes.push_back("The docker CLI's current context was left as it is.");
    } else {
      (*config)["currentContext"] = docker_context_name;
      outcome.made_current = changed = true;
      outcome.notes.push_back("Made \"zarured\" the docker CLI's current context.");
    }
    if (!plugins.empty()) {
      const std::string folder = utf8(plugins);
      // operator[] adds a missing member as null, which the next line turns into an empty list, so
      // a missing member and a null one take the same path. The reference stays valid because no
      // member is added to the object after this.
      json::value& dirs = (*config)["cliPluginsExtraDirs"];
      if (dirs.is_null()) dirs = json::array{};
      if (!dirs.is_array()) {
        outcome.notes.push_back("cliPluginsExtraDirs in " + utf8(config_path) + " is not a list; it was left as it is.");
      } else {
        bool present = false;
        for (const json::value& entry : dirs.as_array()) {
          // The comparison is exact: the same folder spelled with other letter case is added as a
          // second entry.
          present = present || (entry.is_string() && entry.as_string() == folder);
        }
        if (!present) {
          dirs.as_array().emplace_back(folder);
          outcome.plugins_added = changed = true;
          outcome.notes.push_back("Added " + folder + " to the docker CLI's plugin folders.");
        }
      }
    }
    // Without a change the file is not touched, so a second run with the same folders leaves it
    // alone. The whole object is serialised again, which keeps the other members but not the
    // file's white space.
    if (changed && !write_file(config_path, json::serialize(*config))) {
      // Both flags were set while only the object in memory had changed, so they are taken back
      // here.
      outcome.made_current = outcome.plugins_added = false;
      outcome.notes.push_back("Could not write " + utf8(config_path) + ".");
    }
  } catch (const std::exception& e) {
    outcome.notes.push_back(std::string("The docker configuration was not prepared: ") + e.what());
  }
  return outcome;
}

void prepare_user_docker_config() noexcept {
#ifdef _WIN32
  try {
    // The wide variables keep characters that the narrow code page cannot hold.
    const wchar_t* config = _wgetenv(L"DOCKER_CONFIG");
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    fs::path dir;
    // A variable that is set but empty counts as unset, here and for DOCKER_HOST below.
    if (config != nullptr && *config != L'\0') {
      dir = config;
    } else if (profile != nullptr && *profile != L'\0') {
      dir = fs::path(profile) / ".docker";
    } else {
      return;
    }
    const wchar_t* host = _wgetenv(L"DOCKER_HOST");
    std::error_code error;
    fs::path plugins = fs::current_path(error) / "cli-plugins";
    // An empty path tells prepare_docker_config to leave the plugin list alone.
    if (error || !fs::is_directory(plugins, error)) plugins.clear();
    // The loop's reference to the `notes` member keeps the whole temporary outcome alive until the
    // loop ends.
    for (const std::string& note : prepare_docker_config(dir, plugins, host != nullptr && *host != L'\0').notes) {
      platform::progress_line(note);
    }
  } catch (const std::exception&) {
    // Only a failed allocation lands here; the engine is reachable without the context.
  }
#endif
}

}  // namespace zarured::startup
