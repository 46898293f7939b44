/*
 * Writes the request bodies and the registry credential text that the Docker client sends, and
 * turns the daemon's JSON answers into records. Overloaded readers check a parsed value member by
 * member and return a Problem text, which each enclosing level prefixes with its member name or
 * element index. Small answers are parsed whole by decode. Lists and disk usage go through
 * AnswerDecoder instead: feed drives a Boost.JSON parser whose events a Splitter cuts into
 * separate values for a Sink, and finish, called after the last feed, gives the collected result
 * or the failure.
 */
#include "wire/docker_codec.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include "wire/saturating.hpp"

namespace zarured::wire {

namespace json = boost::json;

// Standard base64 with padding: three bytes make a 24-bit number, which is written as four 6-bit
// digits. The casts to unsigned char matter, since a char of 0x80 or above could be negative and
// would spread its sign bits over the digits of its neighbours.
std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18U) & 63U];
    out += alphabet[(n >> 12U) & 63U];
    out += alphabet[(n >> 6U) & 63U];
    out += alphabet[n & 63U];
  }
  // One or two bytes are left over; the missing ones count as zero bits and their digits become
  // "=". The single byte "M" (0x4D) gives n = 0x4D0000, digits 19 and 16, so "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U;
    if (rest == 2) {
      n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
    }
    out += alphabet[(n >> 18U) & 63U];
    out += alphabet[(n >> 12U) & 63U];
    out += rest == 2 ? alphabet[(n >> 6U) & 63U] : '=';
    out += '=';
  }
  return out;
}

// The credential object with every member null, serialized and then encoded in base64. The
// reference stays valid until the program ends, and C++ makes the first initialization of the
// static thread-safe.
const std::string& anonymous_registry_auth() {
  // Computed once; the members keep the order in which they are inserted.
  static const std::string value = [] {
    json::object credentials;
    for (const char* member :
         {"username", "password", "auth", "email", "serveraddress", "identitytoken", "registrytoken"}) {
      credentials[member] = nullptr;
    }
    return base64(json::serialize(credentials));
  }();
  return value;
}

// Goes through the full form, so both overloads share one way of writing the body.
std::string container_create_body(std::string_view image) {
  ContainerConfig config;
  config.Image = image;
  return container_create_body(config);
}

namespace {

json::array text_array(const std::vector<std::string>& texts) {
  json::array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    out.emplace_back(text);
  }
  return out;
}

// {"80/tcp":{}}: the docker CLI writes an exposed port as a key with an empty object.
json::object port_set(const std::vector<std::string>& ports) {
  // A port listed twice gives one key, because the second assignment replaces the first.
  json::object out;
  for (const std::string& port : ports) {
    out[port] = json::object();
  }
  return out;
}

// Writes just the members that are set. With nothing set the object comes back empty, and
// container_create_body then leaves HostConfig out altogether.
json::object host_config(const ContainerConfig::Host& host) {
  json::object out;
  if (!host.Binds.empty()) {
    out["Binds"] = text_array(host.Binds);
  }
  if (!host.PortBindings.empty()) {
    json::object bindings;
    for (const auto& [port, on_host] : host.PortBindings) {
      // A port without any binding is still written, with an empty list.
      json::array list;
      for (const ContainerConfig::PortBinding& binding : on_host) {
        list.emplace_back(json::object{{"HostIp", binding.HostIp}, {"HostPort", binding.HostPort}});
      }
      bindings[port] = std::move(list);
    }
    out["PortBindings"] = std::move(bindings);
  }
  if (host.PublishAllPorts) {
    out["PublishAllPorts"] = true;
  }
  // The retry count goes out only together with a policy name; without a name it is dropped.
  if (!host.RestartPolicy.Name.empty()) {
    out["RestartPolicy"] = json::object{{"Name", host.RestartPolicy.Name},
                                        {"MaximumRetryCount", host.RestartPolicy.MaximumRetryCount}};
  }
  if (host.AutoRemove) {
    out["AutoRemove"] = true;
  }
  return out;
}

}  // namespace

std::string container_create_body(const ContainerConfig& config) {
  // The members keep the order in which they are inserted.
  json::object body;
  body["Image"] = config.Image;
  if (!config.Env.empty()) {
    body["Env"] = text_array(config.Env);
  }
  if (!config.ExposedPorts.empty()) {
    body["ExposedPorts"] = port_set(config.ExposedPorts);
  }
  if (json::object host = host_config(config.HostConfig); !host.empty()) {
    body["HostConfig"] = std::move(host);
  }
  return json::serialize(body);
}

namespace {

// Readers: each returns an empty text on success, else what is wrong.
using Problem = std::string;

// Copies the text, unlike the string_view overload below, so `out` may outlive `v`.
Problem read(const json::value& v, std::string& out) {
  if (const auto* s = v.if_string()) {
    out.assign(s->data(), s->size());
    return {};
  }
  return "expected a string";
}

// A view of the text inside `v`: valid as long as `v` is.
Problem read(const json::value& v, std::string_view& out) {
  if (const auto* s = v.if_string()) {
    out = std::string_view(s->data(), s->size());
    return {};
  }
  return "expected a string";
}

// Boost.JSON stores an integer as int64 when it fits and as uint64 when it is larger, so both
// kinds are looked at. 9223372036854775808, one past the int64 maximum, is out of range. A number
// with a fraction or an exponent, such as 1.0, is a double and no integer here.
Problem read(const json::value& v, std::int64_t& out) {
  if (const auto* i = v.if_int64()) {
    out = *i;
    return {};
  }
  if (const auto* u = v.if_uint64()) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(*u);
      return {};
    }
    return "integer out of range";
  }
  return "expected an integer";
}

Problem read(const json::value& v, bool& out) {
  if (const auto* b = v.if_bool()) {
    out = *b;
    return {};
  }
  return "expected true or false";
}

// A null list of texts reads as empty.
template <class Text>
Problem read_texts(const json::value& v, std::vector<Text>& out) {
  // Cleared first because callers reuse the vector from one record to the next; its capacity
  // stays.
  out.clear();
  if (v.is_null()) {
    return {};
  }
  const auto* array = v.if_array();
  if (array == nullptr) {
    return "expected a list";
  }
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    // The element is added before it is read, so after a failure `out` ends with the element that
    // failed. Callers give up the whole record then.
    if (Problem p = read((*array)[i], out.emplace_back()); !p.empty()) {
      return "element " + std::to_string(i) + ": " + p;
    }
  }
  return {};
}

Problem read(const json::value& v, std::vector<std::string>& out) { return read_texts(v, out); }
Problem read(const json::value& v, std::vector<std::string_view>& out) { return read_texts(v, out); }

// A null map reads as empty; views of the texts inside `v`.
Problem read(const json::value& v, std::vector<std::pair<std::string_view, std::string_view>>& out) {
  out.clear();
  if (v.is_null()) {
    return {};
  }
  const auto* object = v.if_object();
  if (object == nullptr) {
    return "expected an object";
  }
  out.reserve(object->size());
  for (const auto& member : *object) {
    std::string_view text;
    if (Problem p = read(member.value(), text); !p.empty()) {
      return "member " + std::string(member.key()) + ": " + p;
    }
    // Key and text both point into `v`, so the pairs must be used or copied before the parsed
    // document goes.
    out.emplace_back(std::string_view(member.key().data(), member.key().size()), text);
  }
  return {};
}

// Declared ahead of the templates below: ordinary name lookup inside a template sees just the
// overloads declared before it, and optional and required must find the readers of nested records
// and lists. A new nested record type needs its line here too.
Problem read(const json::value& v, ProgressDetail& out);
Problem read(const json::value& v, EventActor& out);
Problem read(const json::value& v, Port& out);
template <class T>
Problem read(const json::value& v, std::vector<T>& out);
Problem read(const json::value& v, ImageDeleteResponseItem& out);
Problem read(const json::value& v, std::vector<ImageDeleteResponseItem>& out);
Problem read(const json::value& v, InspectedConfig& out);
Problem read(const json::value& v, ContainerState& out);

// A null optional member reads as absent.
template <class T>
Problem read(const json::value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Read into a separate value first, so that `out` keeps what it had when the read fails.
  T value{};
  if (Problem p = read(v, value); !p.empty()) {
    return p;
  }
  out = std::move(value);
  return {};
}

// The member has to be present, but whether null will do is up to the reader of its type: a null
// list of texts passes as empty, a null string fails. Problems nest from the outside in, as in
// "member Id: expected a string".
template <class T>
Problem required(const json::object& object, std::string_view name, T& out) {
  const auto it = object.find(name);
  if (it == object.end()) {
    return "missing member " + std::string(name);
  }
  if (Problem p = read(it->value(), out); !p.empty()) {
    return "member " + std::string(name) + ": " + p;
  }
  return {};
}

// An absent member and a null one both end as an empty optional; a value of the wrong type is
// still a problem, not an absence.
template <class T>
Problem optional(const json::object& object, std::string_view name, std::optional<T>& out) {
  const auto it = object.find(name);
  if (it == object.end()) {
    out.reset();
    return {};
  }
  if (Problem p = read(it->value(), out); !p.empty()) {
    return "member " + std::string(name) + ": " + p;
  }
  return {};
}

// The first problem of a sequence of member reads.
Problem first_of(std::initializer_list<Problem> problems) {
  // The braces around the arguments make the reads run from left to right, and all of them have
  // run before this loop begins. A problem therefore does not keep the later members from being
  // read; it only decides which text is reported.
  for (const Problem& p : problems) {
    if (!p.empty()) {
      return p;
    }
  }
  return {};
}

Problem read(const json::value& v, ProgressDetail& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "current", out.current), optional(*o, "total", out.total)});
}

// Where one image's lists are read before the image is copied into its list; kept from one
// image to the next so that reading an image takes no heap block of its own.
struct ImageLists {
  std::vector<std::string_view> RepoTags;
  std::vector<std::string_view> RepoDigests;
  std::vector<std::pair<std::string_view, std::string_view>> Labels;
};

// Reads one image and appends it to `out`.
Problem append(const json::value& v, ImageSummaries& out, ImageLists& lists) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  ImageSummary image;
  // Each list reader clears its vector before filling it, so nothing of the previous image stays
  // in `lists`. Any problem returns before push_back, which keeps half-read images out of `out`.
  if (Problem p = first_of({required(*o, "Id", image.Id), required(*o, "ParentId", image.ParentId),
                            required(*o, "RepoTags", lists.RepoTags), required(*o, "RepoDigests", lists.RepoDigests),
                            required(*o, "Created", image.Created), required(*o, "Size", image.Size),
                            required(*o, "SharedSize", image.SharedSize),
                            required(*o, "VirtualSize", image.VirtualSize), required(*o, "Labels", lists.Labels),
                            required(*o, "Containers", image.Containers)});
      !p.empty()) {
    return p;
  }
  // The lists hold views into `v` and are refilled for the next image, so they serve only until
  // push_back has taken the image.
  image.RepoTags = lists.RepoTags;
  image.RepoDigests = lists.RepoDigests;
  image.Labels = lists.Labels;
  out.push_back(image);
  return {};
}

Problem read(const json::value& v, Port& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "IP", out.IP), optional(*o, "PrivatePort", out.PrivatePort),
                   optional(*o, "PublicPort", out.PublicPort), optional(*o, "Type", out.Type)});
}

// Every member may be absent, so an empty object is a valid container; whoever uses the record has
// to deal with the empty optionals.
Problem read(const json::value& v, ContainerSummary& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Id", out.Id), optional(*o, "Names", out.Names), optional(*o, "Image", out.Image),
                   optional(*o, "ImageID", out.ImageID), optional(*o, "Command", out.Command),
                   optional(*o, "Created", out.Created), optional(*o, "State", out.State),
                   optional(*o, "Status", out.Status), optional(*o, "Ports", out.Ports)});
}

// The keys of a map; a null map reads as empty.
Problem read_keys(const json::value& v, std::vector<std::string>& out) {
  out.clear();
  if (v.is_null()) {
    return {};
  }
  const auto* object = v.if_object();
  if (object == nullptr) {
    return "expected an object";
  }
  out.reserve(object->size());
  for (const auto& member : *object) {
    // Only the key counts; the value next to it is not checked, whatever its type.
    out.emplace_back(member.key());
  }
  return {};
}

// Only Id is required. A missing or null Config, and a missing or null ExposedPorts inside it, all
// mean an image that exposes no ports; a value of another wrong type is a problem.
Problem read(const json::value& v, ImageInspect& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  if (Problem p = required(*o, "Id", out.Id); !p.empty()) {
    return p;
  }
  // Emptied before the early return below, so a reused record does not keep the ports of an
  // earlier image.
  out.ExposedPorts.clear();
  const auto config = o->find("Config");
  if (config == o->end() || config->value().is_null()) {
    return {};
  }
  const auto* c = config->value().if_object();
  if (c == nullptr) {
    return "member Config: expected an object";
  }
  if (const auto ports = c->find("ExposedPorts"); ports != c->end()) {
    if (Problem p = read_keys(ports->value(), out.ExposedPorts); !p.empty()) {
      return "member Config.ExposedPorts: " + p;
    }
  }
  return {};
}

Problem read(const json::value& v, ContainerCreateResponse& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "Id", out.Id), required(*o, "Warnings", out.Warnings)});
}

Problem read(const json::value& v, InspectedConfig& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return optional(*o, "Tty", out.Tty);
}

Problem read(const json::value& v, ContainerState& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Status", out.Status), optional(*o, "Running", out.Running),
                   optional(*o, "ExitCode", out.ExitCode), optional(*o, "FinishedAt", out.FinishedAt)});
}

// Nested records carry their own prefix, so a bad exit code reads "member State: member ExitCode:
// expected an integer".
Problem read(const json::value& v, ContainerInspect& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Id", out.Id), optional(*o, "Config", out.Config), optional(*o, "State", out.State)});
}

// A record carries just some of these members, so none is required, and an object with none of
// them decodes to a record with all of them absent. Deciding what such a record means is left to
// the caller.
Problem read(const json::value& v, CreateImageInfo& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "id", out.id), optional(*o, "error", out.error), optional(*o, "status", out.status),
                   optional(*o, "progress", out.progress), optional(*o, "progressDetail", out.progressDetail)});
}

Problem read(const json::value& v, EventActor& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return optional(*o, "ID", out.ID);
}

Problem read(const json::value& v, EventMessage& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Type", out.Type), optional(*o, "Action", out.Action), optional(*o, "Actor", out.Actor)});
}

// The general list reader. Null is refused here, unlike in the lists of texts; where a null list
// is to read as empty, a non-template overload for that element type takes precedence over this
// template.
template <class T>
Problem read(const json::value& v, std::vector<T>& out) {
  out.clear();
  const auto* array = v.if_array();
  if (array == nullptr) {
    return "expected a list";
  }
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    if (Problem p = read((*array)[i], out.emplace_back()); !p.empty()) {
      return "element " + std::to_string(i) + ": " + p;
    }
  }
  return {};
}

Problem read(const json::value& v, ImageDeleteResponseItem& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Untagged", out.Untagged), optional(*o, "Deleted", out.Deleted)});
}

// A null list of removal items reads as empty: the daemon's answer when nothing was removed.
Problem read(const json::value& v, std::vector<ImageDeleteResponseItem>& out) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  // The explicit template argument selects the general list reader; a plain read(v, out) would
  // choose this overload again and recurse without end.
  return read<ImageDeleteResponseItem>(v, out);
}

Problem read(const json::value& v, ImagePruneResponse& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "ImagesDeleted", out.ImagesDeleted),
                   required(*o, "SpaceReclaimed", out.SpaceReclaimed)});
}

// Version and ApiVersion are needed for the answer to count as one; the other members may be
// absent.
Problem read(const json::value& v, SystemVersion& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "Version", out.Version), required(*o, "ApiVersion", out.ApiVersion),
                   optional(*o, "MinAPIVersion", out.MinAPIVersion), optional(*o, "Os", out.Os),
                   optional(*o, "Arch", out.Arch), optional(*o, "KernelVersion", out.KernelVersion)});
}

// Parses the whole text, which must be one JSON value with nothing but white space after it, then
// reads it into a T. The parsed document is gone when this returns, so T has to own its texts and
// may not hold views into it. A `storage` given by the caller must outlive the call.
template <class T>
Decoded<T> decode(std::string_view text, json::storage_ptr storage = {}) {
  boost::system::error_code ec;
  const json::value value = json::parse(text, ec, std::move(storage));
  if (ec) {
    return DecodeFailure{"invalid JSON: " + ec.message()};
  }
  T out{};
  if (Problem p = read(value, out); !p.empty()) {
    return DecodeFailure{std::move(p)};
  }
  return out;
}

// Reading an answer as it arrives. The parser's events go to a Splitter, which asks a Sink how
// each value is taken where it begins: whole (built as one small JSON document, in a
// short-lived arena, and handed to the sink), by its members (an array or object whose
// elements are taken one by one; a scalar there is taken whole), or not at all.

// Where a value begins: one step per enclosing array or object taken by its members.
struct Step {
  // Points into the Splitter's own key buffer, so it is valid only during the call that receives
  // the path; a sink that wants to keep the name must copy it. Empty for an element of an array.
  std::string_view key;   // in an object: the member's name
  std::size_t index = 0;  // how many values came before it in its array or object
};
using Path = std::span<const Step>;

enum class Take { Whole, Members, Skip };

// What a Splitter asks and tells. take is asked once for each value at the members' level, before
// its content is known; value follows for those taken whole, with the same path. Nothing inside a
// whole or skipped value is asked about. Path and value are valid only during the call, since the
// value's arena is released right after it.
class Sink {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink() = default;
  // How to take the value of kind `kind` that begins at `path`.
  [[nodiscard]] virtual Take take(Path path, json::kind kind) = 0;
  // A value taken whole; a problem stops the reading.
  [[nodiscard]] virtual Problem value(Path path, const json::value& value) = 0;
};

// The handler of Boost.JSON's basic_parser that splits an answer for a Sink.
class Splitter {
 public:
  using error_code = boost::system::error_code;

  // basic_parser requires these limits of its handler and fails with an error when the input goes
  // past one.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  explicit Splitter(Sink& sink) : sink_(sink) {}

  // Why the sink stopped the reading; empty when it did not.
  [[nodiscard]] const Problem& problem() const noexcept { return problem_; }

  bool on_document_begin(error_code& /*ec*/) { return true; }
  bool on_document_end(error_code& /*ec*/) { return true; }
  bool on_array_begin(error_code& /*ec*/) { return begin_container(json::kind::array); }
  bool on_array_end(std::size_t n, error_code& ec) { return end_container(json::kind::array, n, ec); }
  bool on_object_begin(error_code& /*ec*/) { return begin_container(json::kind::object); }
  bool on_object_end(std::size_t n, error_code& ec) { return end_container(json::kind::object, n, ec); }

  // A key may be cut where one piece of input ends and the next begins, so its parts are
  // collected: on the value stack inside a value taken whole, in the innermost frame at the
  // members' level, nowhere inside a skipped value. "Ima" and then "ges" make "Images".
  bool on_key_part(json::string_view s, std::size_t /*n*/, error_code& /*ec*/) {
    if (whole_depth_ > 0) {
      stack_.push_chars(s);
    } else if (skip_depth_ == 0) {
      // frames_ is not empty here: a key outside whole and skipped values can only belong to an
      // object taken by its members.
      frames_.back().key.append(s.data(), s.size());
    }
    return true;
  }
  bool on_key(json::string_view s, std::size_t /*n*/, error_code& /*ec*/) {
    if (whole_depth_ > 0) {
      stack_.push_key(s);
    } else if (skip_depth_ == 0) {
      frames_.back().key.append(s.data(), s.size());
    }
    return true;
  }

  bool on_string_part(json::string_view s, std::size_t /*n*/, error_code& /*ec*/) {
    if (whole_depth_ > 0) {
      stack_.push_chars(s);
      return true;
    }
    if (skip_depth_ > 0) {
      return true;
    }
    // The sink is asked at the first part only; string_take_ remembers its answer for the parts
    // that follow and for on_string, which ends the string.
    if (!string_open_) {
      string_open_ = true;
      string_take_ = decide(json::kind::string);
      if (string_take_ != Take::Skip) {
        begin_whole();
      }
    }
    if (string_take_ != Take::Skip) {
      stack_.push_chars(s);
    }
    return true;
  }
  bool on_string(json::string_view s, std::size_t /*n*/, error_code& ec) {
    if (whole_depth_ > 0) {
      stack_.push_string(s);
      return true;
    }
    if (skip_depth_ > 0) {
      return true;
    }
    // Still closed here means that the string came in one piece, so on_string_part has not asked
    // the sink yet.
    if (!string_open_) {
      string_take_ = decide(json::kind::string);
      if (string_take_ != Take::Skip) {
        begin_whole();
      }
    }
    // Closed again before either way out, or the next string would go by this one's decision
    // without asking the sink.
    string_open_ = false;
    if (string_take_ == Take::Skip) {
      value_done();
      return true;
    }
    stack_.push_string(s);
    return end_whole(ec);
  }

  // The parts can be ignored because the finished number arrives through on_int64, on_uint64 or
  // on_double.
  bool on_number_part(json::string_view /*s*/, error_code& /*ec*/) { return true; }
  bool on_int64(std::int64_t i, json::string_view /*s*/, error_code& ec) {
    return scalar(json::kind::int64, ec, [&] { stack_.push_int64(i); });
  }
  bool on_uint64(std::uint64_t u, json::string_view /*s*/, error_code& ec) {
    return scalar(json::kind::uint64, ec, [&] { stack_.push_uint64(u); });
  }
  bool on_double(double d, json::string_view /*s*/, error_code& ec) {
    return scalar(json::kind::double_, ec, [&] { stack_.push_double(d); });
  }
  bool on_bool(bool b, error_code& ec) {
    return scalar(json::kind::bool_, ec, [&] { stack_.push_bool(b); });
  }
  bool on_null(error_code& ec) {
    return scalar(json::kind::null, ec, [&] { stack_.push_null(); });
  }
  bool on_comment_part(json::string_view /*s*/, error_code& /*ec*/) { return true; }
  bool on_comment(json::string_view /*s*/, error_code& /*ec*/) { return true; }

 private:
  // An array or object taken by its members.
  struct Frame {
    bool object = false;
    // Filled by on_key_part and on_key, emptied by value_done: it holds a member's name from the
    // key until that member's value is complete.
    std::string key;
    std::size_t index = 0;
  };

  // Where the value that begins now begins.
  Path path() {
    // Rebuilt in the same vector each time, so a returned path is valid only until the next call.
    // Empty means the answer's outermost value.
    steps_.clear();
    for (const Frame& frame : frames_) {
      steps_.push_back(Step{frame.object ? std::string_view(frame.key) : std::string_view(), frame.index});
    }
    return steps_;
  }

  Take decide(json::kind kind) { return sink_.take(path(), kind); }

  // At most one of the two depth counters is above zero. Inside a whole or skipped value the sink
  // is not asked; the counter just follows the nesting. For a list element {"Ports":[{}]}
  // whole_depth_ goes 1, 2, 3 and back to 0, where the element is complete.
  bool begin_container(json::kind kind) {
    if (whole_depth_ > 0) {
      ++whole_depth_;
      return true;
    }
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (decide(kind)) {
      case Take::Whole:
        begin_whole();
        whole_depth_ = 1;
        break;
      case Take::Members:
        frames_.push_back(Frame{kind == json::kind::object, {}, 0});
        break;
      case Take::Skip:
        skip_depth_ = 1;
        break;
    }
    return true;
  }

  // For a value taken whole, the value stack folds its top `n` entries into one array or object,
  // which is why nothing had to be pushed at its beginning.
  bool end_container(json::kind kind, std::size_t n, error_code& ec) {
    if (whole_depth_ > 0) {
      if (kind == json::kind::array) {
        stack_.push_array(n);
      } else {
        stack_.push_object(n);
      }
      // end_whole runs only when the outermost container closes; its false stops the parser.
      return --whole_depth_ > 0 || end_whole(ec);
    }
    if (skip_depth_ > 0) {
      if (--skip_depth_ == 0) {
        value_done();
      }
      return true;
    }
    // The frame goes first, so that value_done counts the finished container in the frame around
    // it and not in itself.
    frames_.pop_back();
    value_done();
    return true;
  }

  // Common to all values that arrive in one piece. `push` puts the value on the stack, so it may
  // run only inside a whole value or after begin_whole has given the stack its arena.
  // Take::Members is treated like Whole, since a scalar has no members.
  template <class Push>
  bool scalar(json::kind kind, error_code& ec, Push push) {
    if (whole_depth_ > 0) {
      push();
      return true;
    }
    if (skip_depth_ > 0) {
      return true;
    }
    if (decide(kind) == Take::Skip) {
      value_done();
      return true;
    }
    begin_whole();
    push();
    return end_whole(ec);
  }

  // The arena starts in scratch_ again for every value and must exist before the stack gets a
  // pointer to it, because that storage_ptr does not own it.
  void begin_whole() {
    arena_.emplace(scratch_.data(), scratch_.size());
    stack_.reset(json::storage_ptr(&*arena_));
  }

  // The value taken whole is complete: to the sink, then its arena goes.
  bool end_whole(error_code& ec) {
    {
      // The inner block ends the value before arena_.reset() releases the memory it lives in. The
      // frames have not changed since the value began, so path() gives the sink the path that take
      // saw.
      const json::value value = stack_.release();
      problem_ = sink_.value(path(), value);
    }
    arena_.reset();
    // Only after the sink has been called: this moves the index on and clears the key that the
    // path was made of.
    value_done();
    if (!problem_.empty()) {
      // The code only makes the parser stop; the text that is reported comes from problem_.
      ec = boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
      return false;
    }
    return true;
  }

  // Every value at the members' level ends here exactly once, taken or skipped, so the index
  // counts skipped values too. The outermost value has no frame and nothing to count.
  void value_done() {
    if (!frames_.empty()) {
      ++frames_.back().index;
      frames_.back().key.clear();
    }
  }

  Sink& sink_;
  std::vector<Frame> frames_;
  std::vector<Step> steps_;
  // Inside a value taken whole (its nesting), or one read past.
  std::size_t whole_depth_ = 0;
  std::size_t skip_depth_ = 0;
  // A string taken or read past at the members' level whose parts are still coming.
  bool string_open_ = false;
  Take string_take_ = Take::Whole;
  json::value_stack stack_;
  // A list's element is a few hundred bytes: its document fits here; a larger one takes the heap.
  std::array<unsigned char, 4096> scratch_{};
  std::optional<json::monotonic_resource> arena_;
  Problem problem_;
};

// A list answer: each element taken whole as it completes.
template <class List>
class ListSink : public Sink {
 public:
  Take take(Path path, json::kind kind) override {
    // Anything but an array is taken whole, to be refused.
    return path.empty() && kind == json::kind::array ? Take::Members : Take::Whole;
  }
  // An empty path means that the outermost value was not an array. Otherwise the path has one
  // step, whose index names the element in the message: "element 3: member Id: expected a string".
  Problem value(Path path, const json::value& value) override {
    if (path.empty()) {
      return "expected a list";
    }
    if (Problem p = add(value); !p.empty()) {
      return "element " + std::to_string(path.front().index) + ": " + p;
    }
    return {};
  }
  // Moves the list out, so it gives the records once. Growing by push_back may leave spare
  // capacity, which is returned first.
  List result() {
    list_.shrink_to_fit();
    return std::move(list_);
  }

 private:
  // Images go through append, which reuses lists_ from one to the next; other records are read on
  // their own and added only when complete.
  Problem add(const json::value& value) {
    if constexpr (std::is_same_v<List, ImageSummaries>) {
      return append(value, list_, lists_);
    } else {
      typename List::value_type record{};
      if (Problem p = read(value, record); !p.empty()) {
        return p;
      }
      list_.push_back(std::move(record));
      return {};
    }
  }

  List list_;
  ImageLists lists_;
};

// The disk usage answer: its top-level object by members, the images and containers one by one.
class DiskUsageSink : public Sink {
 public:
  // Path length decides: none is the answer itself, one step a top-level member, two steps an
  // element of Images or Containers. Members other than the three used are skipped, so no document
  // is built for them however large they are.
  Take take(Path path, json::kind kind) override {
    if (path.empty()) {
      return kind == json::kind::object ? Take::Members : Take::Whole;
    }
    if (path.size() == 1) {
      const std::string_view name = path.front().key;
      if (name == "Images" || name == "Containers") {
        // A member that comes twice counts as its last, as everywhere else.
        (name == "Images" ? images_ : containers_) = Seen{};
        return kind == json::kind::array ? Take::Members : Take::Whole;
      }
      return name == "LayersSize" ? Take::Whole : Take::Skip;
    }
    return Take::Whole;
  }

  Problem value(Path path, const json::value& value) override {
    if (path.empty()) {
      return "expected an object";
    }
    const std::string_view name = path.front().key;
    if (path.size() == 1) {
      if (name == "LayersSize") {
        layers_seen_ = true;
        if (Problem p = read(value, usage_.LayersSize); !p.empty()) {
          return "member LayersSize: " + p;
        }
        return {};
      }
      // Images or Containers not a list: null reads as empty.
      return value.is_null() ? Problem() : "member " + std::string(name) + ": expected a list";
    }
    const auto* object = value.if_object();
    if (object == nullptr) {
      return "member " + std::string(name) + ": element " + std::to_string(path[1].index) + ": expected an object";
    }
    // Images are only counted; past being an object, their content is not checked.
    if (name == "Images") {
      ++images_.count;
      return {};
    }
    // SizeRw may be absent or null: the container is counted all the same and adds 0 bytes.
    std::optional<std::int64_t> size_rw;
    if (Problem p = optional(*object, "SizeRw", size_rw); !p.empty()) {
      return "member Containers: element " + std::to_string(path[1].index) + ": " + p;
    }
    ++containers_.count;
    containers_.bytes = saturating_add(containers_.bytes, size_rw.value_or(0));
    return {};
  }

  // Call it after the parser has accepted the whole answer. The flags tell a member that never
  // came from one that came empty: "Images":[] gives 0 images, no Images at all is a failure.
  Decoded<DiskUsage> result() {
    if (!layers_seen_) {
      return DecodeFailure{"missing member LayersSize"};
    }
    if (!images_.seen) {
      return DecodeFailure{"missing member Images"};
    }
    if (!containers_.seen) {
      return DecodeFailure{"missing member Containers"};
    }
    usage_.images = images_.count;
    usage_.containers = containers_.count;
    usage_.containers_size_rw = containers_.bytes;
    return usage_;
  }

 private:
  struct Seen {
    // True by default, so that assigning Seen{} in take both marks the member as present and
    // zeroes its totals; the fields below start from Seen{false}.
    bool seen = true;
    std::size_t count = 0;
    std::int64_t bytes = 0;
  };
  DiskUsage usage_;
  bool layers_seen_ = false;
  Seen images_{false};
  Seen containers_{false};
};

// Chooses the sink for an answer type. There is no general definition, so an AnswerDecoder of a
// type without a specialization does not compile.
template <class T>
struct SinkOf;
template <>
struct SinkOf<ImageSummaries> {
  using type = ListSink<ImageSummaries>;
};
template <>
struct SinkOf<std::vector<ContainerSummary>> {
  using type = ListSink<std::vector<ContainerSummary>>;
};
template <>
struct SinkOf<DiskUsage> {
  using type = DiskUsageSink;
};

template <class T>
Decoded<T> decode_whole(std::string_view body) {
  AnswerDecoder<T> decoder;
  // The result of feed may be ignored: a failure is kept and finish returns it. Using the
  // streaming decoder here makes a body held whole decode, and fail, just as one that arrives in
  // pieces.
  decoder.feed(body);
  return decoder.finish();
}

}  // namespace

template <class T>
class AnswerDecoder<T>::Impl {
 public:
  // The parser's options are those of json::parse.
  Impl() : parser_(json::parse_options{}, sink_) {}

  // Returns false as soon as the answer has failed, and for every later call, so the caller can
  // stop reading. Pieces may be cut anywhere, even inside a key or a string.
  bool feed(std::string_view bytes) {
    if (failure_) {
      return false;
    }
    if (bytes.empty()) {
      return true;
    }
    boost::system::error_code ec;
    // True tells the parser that more may follow, so an unfinished value is not an error yet.
    const std::size_t used = parser_.write_some(true, bytes.data(), bytes.size(), ec);
    // Bytes after the complete answer, white space aside.
    if (!ec && used < bytes.size()) {
      ec = json::error::extra_data;
      parser_.fail(ec);
    }
    if (ec) {
      fail(ec);
      return false;
    }
    return true;
  }

  Decoded<T> finish() {
    if (!failure_) {
      boost::system::error_code ec;
      // No bytes and no more to come: an answer that was empty or cut short, such as "[{", becomes
      // an error here, where feed had accepted it.
      parser_.write_some(false, nullptr, 0, ec);
      if (ec) {
        fail(ec);
      }
    }
    if (failure_) {
      return DecodeFailure{*failure_};
    }
    return sink_.result();
  }

 private:
  // The sink's own words win, since the parser's code would then only say that the operation was
  // canceled.
  void fail(const boost::system::error_code& ec) {
    const Problem& problem = parser_.handler().problem();
    failure_ = problem.empty() ? "invalid JSON: " + ec.message() : problem;
  }

  // Declared before parser_, whose Splitter keeps a reference to it: members are built in this
  // order and destroyed in reverse, so the sink outlives its user.
  typename SinkOf<T>::type sink_;
  json::basic_parser<Splitter> parser_;
  // Once set it stays: feed refuses further bytes and finish returns this text.
  std::optional<std::string> failure_;
};

// Impl lives on the heap and stays in place when a decoder is moved, which keeps the Splitter's
// reference to the sink and the arena's pointer into scratch_ valid. A decoder that was moved from
// has no Impl, so feed and finish must not be called on it.
template <class T>
AnswerDecoder<T>::AnswerDecoder() : impl_(std::make_unique<Impl>()) {}
template <class T>
AnswerDecoder<T>::AnswerDecoder(AnswerDecoder&&) noexcept = default;
template <class T>
AnswerDecoder<T>& AnswerDecoder<T>::operator=(AnswerDecoder&&) noexcept = default;
template <class T>
AnswerDecoder<T>::~AnswerDecoder() = default;

template <class T>
bool AnswerDecoder<T>::feed(std::string_view bytes) {
  return impl_->feed(bytes);
}

template <class T>
Decoded<T> AnswerDecoder<T>::finish() {
  return impl_->finish();
}

// The template's members are defined in this file, so they are instantiated here for other files
// to link to. A further answer type needs a SinkOf specialization and a line here.
template class AnswerDecoder<ImageSummaries>;
template class AnswerDecoder<std::vector<ContainerSummary>>;
template class AnswerDecoder<DiskUsage>;

Decoded<ImageSummaries> decode_image_list(std::string_view body) { return decode_whole<ImageSummaries>(body); }

Decoded<std::vector<ContainerSummary>> decode_container_list(std::string_view body) {
  return decode_whole<std::vector<ContainerSummary>>(body);
}

Decoded<DiskUsage> decode_disk_usage(std::string_view body) { return decode_whole<DiskUsage>(body); }

Decoded<ContainerCreateResponse> decode_container_create(std::string_view body) {
  return decode<ContainerCreateResponse>(body);
}

Decoded<ImageInspect> decode_image_inspect(std::string_view body) { return decode<ImageInspect>(body); }
Decoded<ContainerInspect> decode_container_inspect(std::string_view body) {
  return decode<ContainerInspect>(body);
}

Decoded<CreateImageInfo> decode_create_image_info(std::string_view line) {
  // Pull records are small: parse them in a stack buffer, the heap only for larger ones.
  std::array<unsigned char, 4096> scratch;
  // decode gets a pointer that does not own this resource. That holds because the parsed document
  // is gone when decode returns, before the resource and then the buffer end.
  json::monotonic_resource resource(scratch.data(), scratch.size());
  return decode<CreateImageInfo>(line, &resource);
}

Decoded<EventMessage> decode_event(std::string_view line) {
  // Events are small too; one with many labels may take the heap.
  std::array<unsigned char, 4096> scratch;
  json::monotonic_resource resource(scratch.data(), scratch.size());
  return decode<EventMessage>(line, &resource);
}

// A body of null gives an empty list, through the reader for removal items.
Decoded<std::vector<ImageDeleteResponseItem>> decode_image_delete(std::string_view body) {
  return decode<std::vector<ImageDeleteResponseItem>>(body);
}

Decoded<ImagePruneResponse> decode_image_prune(std::string_view body) { return decode<ImagePruneResponse>(body); }

Decoded<SystemVersion> decode_system_version(std::string_view body) { return decode<SystemVersion>(body); }

// Looks for fixed phrases, case-sensitively. "cannot be forced" outweighs the others, and a
// message with none of the phrases gives false, so force is offered only where the daemon's words
// name it.
bool removal_can_be_forced(std::string_view message) {
  return message.find("cannot be forced") == std::string_view::npos &&
         (message.find("must force") != std::string_view::npos ||
          message.find("must be forced") != std::string_view::npos);
}

// Tries the sources in turn. {"message":"No such image"} gives "No such image"; a body that is not
// JSON, or has no text under message, is returned itself without the white space around it; a
// blank or empty body gives `reason`.
std::string error_message(std::string_view body, std::string_view reason) {
  boost::system::error_code ec;
  const json::value value = json::parse(body, ec);
  if (!ec) {
    if (const auto* object = value.if_object()) {
      if (const auto* message = object->if_contains("message"); message != nullptr && message->is_string()) {
        return std::string(message->get_string());
      }
    }
  }
  constexpr std::string_view space = " \t\r\n";
  const auto begin = body.find_first_not_of(space);
  if (begin != std::string_view::npos) {
    // For "  oops\n" begin is 2 and the last other character is at 5, so 5 - 2 + 1 = 4 characters
    // are kept. The second search cannot fail, since the first one found a character.
    return std::string(body.substr(begin, body.find_last_not_of(space) - begin + 1));
  }
  return std::string(reason);
}

}  // namespace zarured::wire
