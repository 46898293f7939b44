/*
 * Implements the Docker client's calls as coroutines over a connection pool. A method fills a
 * Request, send_request makes an HTTP message of it and awaits the head of the answer, and then
 * the status is checked before the body is used. Short answers are read whole and decoded
 * afterwards, long lists are decoded piece by piece, and pulls, logs, events and stats become
 * streams that take over the answer. A failed status is thrown as DockerError, except where a
 * method reports it as a value: a conflict on removal, an engine still starting, or a pull that
 * could not begin.
 */
#include "wire/docker_client.hpp"

#include <cstdlib>
#include <functional>
#include <utility>

#include <boost/json.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "wire/docker_codec.hpp"
#include "wire/http_pool.hpp"
#include "wire/percent_encoding.hpp"
#include "wire/streamed_source.hpp"

namespace zarured::wire {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The version a Request is sent under unless it names another. target_of puts it in front, so the
// paths in the methods start after it.
constexpr std::string_view api_prefix = "/v1.40";
// What came with API 1.42 (volume prune's `all` filter, disk usage by `type`): only for a daemon
// that serves it.
constexpr std::string_view api_1_42_prefix = "/v1.42";
// Stats' one-shot came with API 1.41: under an earlier version the daemon waits for its next sample.
constexpr std::string_view api_1_41_prefix = "/v1.41";
constexpr std::string_view default_address = "tcp://localhost:2375";

// The methods fill this by position, so the order of the fields matters to them; a new field
// belongs at the end, with a default.
struct Request {
  http::verb method;
  std::string path;
  std::string query;
  // An empty string is not the same as none: it sends Content-Length: 0, as the POST requests
  // without content do.
  std::optional<std::string> body;  // none: no body and no Content-Length
  // Makes message_of add the anonymous X-Registry-Auth header; only create_image sets it.
  bool registry_auth = false;
  // The request's own time limits; none: the client's head and body limits.
  std::optional<RequestTimes> times = std::nullopt;
  // The API version the request is sent under.
  std::string_view api = api_prefix;
};

// Joins the parts without escaping: "/images/json" and "all=true" give
// "/v1.40/images/json?all=true". Names must be encoded by the caller before they enter the path,
// and the query comes without its question mark.
std::string target_of(std::string_view path, std::string_view query, std::string_view api = api_prefix) {
  std::string target(api);
  target += path;
  if (!query.empty()) {
    target += '?';
    target += query;
  }
  return target;
}

// The request as it goes on the wire.
http::request<http::string_body> message_of(const Request& request, const std::string& host) {
  // 11 is Beast's notation for HTTP/1.1.
  http::request<http::string_body> message{request.method, target_of(request.path, request.query, request.api), 11};
  message.set(http::field::host, host);
  message.set(http::field::content_type, "application/json");
  if (request.registry_auth) {
    message.set("X-Registry-Auth", anonymous_registry_auth());
  }
  if (request.body) {
    message.body() = *request.body;
    message.content_length(request.body->size());
  }
  return message;
}

// Sends the request and reads the head of its answer; an address that gives no valid URL fails here.
asio::awaitable<Answer> send_request(std::shared_ptr<ConnectionPool> pool, const Request& request) {
  // endpoint() is dereferenced below, so it is checked first. A client whose address gave no
  // endpoint can exist; it fails here, at its first request.
  if (!pool->endpoint()) {
    throw DockerError(DockerError::Kind::InvalidAddress,
                      "invalid Docker daemon URL: \"http://" + pool->authority() + std::string(api_prefix) + "\"");
  }
  // A named value, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  auto message = message_of(request, pool->endpoint()->host_header);
  // The message had to be built before this point, because it reads the pool's endpoint and the
  // calls below move pool away. request is held by reference, so the caller must keep it alive
  // until the co_await ends.
  if (request.times) {
    co_return co_await send(std::move(pool), std::move(message), *request.times);
  }
  co_return co_await send(std::move(pool), std::move(message));
}

// Docker answers 304 when a container to be started already runs or one to be stopped is already
// stopped, so those calls count as done. remove_volume does not use this test, as it accepts 2xx
// alone.
bool is_success(unsigned status) { return (status >= 200 && status <= 299) || status == 101 || status == 304; }

// Reads the error answer's body and throws its failure.
asio::awaitable<void> fail_status(Answer& answer) {
  // Callers treat the answer as good once they are past their status check, so this must end in an
  // exception and not return. The limit is set before the read and is the one for error bodies,
  // not the caller's answer limit.
  restrict_body(answer, answer.pool->limits().error_body_limit);
  const std::string body = co_await read_all(answer);
  const unsigned status = answer.status();
  std::string text = "Docker responded with status code " + std::to_string(status);
  // With a message the text reads like "Docker responded with status code 404: no such container";
  // without one it ends after the number.
  if (std::string message = error_message(body, answer.reason()); !message.empty()) {
    text += ": " + message;
  }
  throw DockerError(DockerError::Kind::Status, text, status);
}

// A request whose answer is read whole; throws for a failed status.
asio::awaitable<std::string> request_whole(std::shared_ptr<ConnectionPool> pool, std::uint64_t answer_limit,
                                           Request request) {
  // request is a parameter by value, so it stays in this coroutine's frame while send_request
  // refers to it.
  Answer answer = co_await send_request(std::move(pool), request);
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  // Set after the status check, because error answers have a limit of their own, and before the
  // read it has to bound.
  restrict_body(answer, answer_limit);
  co_return co_await read_all(answer);
}

// A request whose answer is decoded as it arrives; throws for a failed status or an answer that
// does not decode.
template <class T>
asio::awaitable<T> request_decoded(std::shared_ptr<ConnectionPool> pool, std::uint64_t answer_limit,
                                   Request request);

// Unwraps a decoded answer or throws a Decode error. The text names the method and the path
// without version or query, as in "invalid answer to GET /system/df: missing member Images".
template <class T>
T decoded_or_throw(Decoded<T> decoded, const Request& request) {
  if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
    throw DockerError(DockerError::Kind::Decode, "invalid answer to " + std::string(http::to_string(request.method)) +
                                                     " " + request.path + ": " + failure->message);
  }
  return std::move(std::get<T>(decoded));
}

template <class T>
asio::awaitable<T> request_decoded(std::shared_ptr<ConnectionPool> pool, std::uint64_t answer_limit,
                                   Request request) {
  Answer answer = co_await send_request(std::move(pool), request);
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  restrict_body(answer, answer_limit);
  AnswerDecoder<T> decoder;
  // A body that cannot decode is read no further. A named callable, not a temporary inside the
  // co_await: g++ 12 destroys such temporaries twice.
  const std::function<bool(std::string_view)> feed = [&decoder](std::string_view piece) {
    return decoder.feed(piece);
  };
  // decoder and feed stay in this frame until the read ends, so the reference inside the callable
  // remains valid. If feed stopped the read early, finish() below supplies the reason.
  co_await read_all(answer, feed);
  co_return decoded_or_throw(decoder.finish(), request);
}

// The daemon's words in an error answer's body.
asio::awaitable<std::string> error_words(Answer& answer) {
  // Uses the same limit as fail_status but returns the words, for statuses that a method reports
  // as a value and does not throw.
  restrict_body(answer, answer.pool->limits().error_body_limit);
  const std::string body = co_await read_all(answer);
  co_return error_message(body, answer.reason());
}

}  // namespace

DockerClient::DockerClient(std::shared_ptr<ConnectionPool> pool, std::shared_ptr<const std::string> address,
                           Settings settings)
    : pool_(std::move(pool)), address_(std::move(address)), settings_(settings) {}

DockerClient DockerClient::from_environment() {
  // A variable that is set is used as it stands; the default applies only when it is unset.
  const char* host = std::getenv("DOCKER_HOST");
  return for_address(host != nullptr ? std::string(host) : std::string(default_address));
}

DockerClient DockerClient::for_address(const std::string& address) { return for_address(address, Settings{}); }

DockerClient DockerClient::for_address(const std::string& address, Settings settings) {
  // Filled by position, so this order must follow the fields of ExchangeLimits. These limits hold
  // for the whole pool; a Request with its own times replaces the head and body limits for that
  // one exchange.
  const ExchangeLimits limits{settings.head_timeout, settings.body_timeout, settings.pull_idle_timeout,
                              settings.error_body_limit};
  // The pool gets the parsed address, while the text as given is kept for address().
  return DockerClient(std::make_shared<ConnectionPool>(read_docker_host(address), limits),
                      std::make_shared<const std::string>(address), settings);
}

const std::string& DockerClient::authority() const { return pool_->authority(); }

const std::string& DockerClient::address() const { return *address_; }

// Builds the address with the default version. For calls sent under 1.41 or 1.42 the prefix
// therefore differs from the one on the wire.
std::string DockerClient::url(std::string_view path, std::string_view query) const {
  return "http://" + pool_->authority() + target_of(path, query);
}

// all=true includes intermediate images. The request can be moved along, because request_decoded
// itself builds the error text that needs it.
asio::awaitable<ImageSummaries> DockerClient::list_images() const {
  Request request{http::verb::get, "/images/json",
                  form_query({{"all", "true"}, {"filters", "{}"}, {"digests", "false"}}), std::nullopt};
  co_return co_await request_decoded<ImageSummaries>(pool_, settings_.answer_limit, std::move(request));
}

// all=true includes stopped containers, and size=false spares the daemon from measuring their file
// systems.
asio::awaitable<std::vector<ContainerSummary>> DockerClient::list_containers() const {
  Request request{http::verb::get, "/containers/json",
                  form_query({{"all", "true"}, {"size", "false"}, {"filters", "{}"}}), std::nullopt};
  co_return co_await request_decoded<std::vector<ContainerSummary>>(pool_, settings_.answer_limit,
                                                                     std::move(request));
}

// Starts a pull. A DockerError raised before the stream is open, such as a failed status or an
// unusable address, is not thrown: it becomes a PullFailure inside the returned ImagePull, so the
// caller has to look for it there. Exceptions of other types still pass through.
asio::awaitable<ImagePull> DockerClient::create_image(CreateImageOptions options) const {
  const Request request{http::verb::post,
                        "/images/create",
                        form_query({{"fromImage", options.fromImage},
                                    {"fromSrc", options.fromSrc},
                                    {"repo", options.repo},
                                    {"tag", options.tag},
                                    {"platform", options.platform}}),
                        std::string(),
                        true};
  // Declared outside the try, so that the opened stream and the failure leave through the same
  // co_return.
  std::unique_ptr<ImagePull::Source> source;
  try {
    // The stream has no length limit: it lasts as long as the pull, one bounded line at a time.
    Answer answer = co_await send_request(pool_, request);
    if (!is_success(answer.status())) {
      co_await fail_status(answer);
    }
    // The answer is moved into the source, since it has to outlive this coroutine for as long as
    // the pull is read.
    source = std::make_unique<ImagePull::Source>(std::move(answer), PullFramer(settings_.pull_line_limit));
  } catch (const DockerError& e) {
    source = std::make_unique<ImagePull::Source>(PullFramer(PullFailure{e.what()}));
  }
  co_return ImagePull(std::move(source));
}

// Creates the container without starting it; start_container does that.
asio::awaitable<ContainerCreateResponse> DockerClient::create_container(std::string name, std::string image) const {
  Request request{http::verb::post, "/containers/create", form_query({{"name", name}}),
                  container_create_body(image)};
  // request is passed as a copy, not moved, because decoded_or_throw still needs its method and
  // path.
  const std::string body = co_await request_whole(pool_, settings_.answer_limit, request);
  co_return decoded_or_throw(decode_container_create(body), request);
}

// Starting a container that already runs succeeds, as is_success accepts 304. The body of a good
// answer is read within its limit and dropped.
asio::awaitable<void> DockerClient::start_container(std::string name) const {
  Request request{http::verb::post, "/containers/" + path_segment(name) + "/start", std::string(), std::string()};
  co_await request_whole(pool_, settings_.action_answer_limit, request);
}


// Containers and their images.

asio::awaitable<ImageInspect> DockerClient::inspect_image(std::string name) const {
  // Image names can contain slashes, which would split the path, so the name goes through
  // path_segment first.
  Request request{http::verb::get, "/images/" + path_segment(name) + "/json", std::string(), std::nullopt};
  const std::string body = co_await request_whole(pool_, settings_.inspect_answer_limit, request);
  co_return decoded_or_throw(decode_image_inspect(body), request);
}

// Sends the same request as the overload taking an image, with a body built from a full
// configuration.
asio::awaitable<ContainerCreateResponse> DockerClient::create_container(std::string name,
                                                                        ContainerConfig config) const {
  Request request{http::verb::post, "/containers/create", form_query({{"name", name}}),
                  container_create_body(config)};
  const std::string body = co_await request_whole(pool_, settings_.answer_limit, request);
  co_return decoded_or_throw(decode_container_create(body), request);
}

// Docker reads t as seconds and kills the container when they are over, so stop_grace has to count
// seconds. The daemon answers after the container has stopped, and this request has no times of
// its own, so the client's head limit must leave room for the grace period.
asio::awaitable<void> DockerClient::stop_container(std::string id) const {
  const std::string grace = std::to_string(settings_.stop_grace.count());
  Request request{http::verb::post, "/containers/" + path_segment(id) + "/stop", form_query({{"t", grace}}),
                  std::string()};
  co_await request_whole(pool_, settings_.action_answer_limit, request);
}

// Here t bounds the stopping half of the restart, as in stop_container, so the same rule for the
// head limit applies.
asio::awaitable<void> DockerClient::restart_container(std::string id) const {
  const std::string grace = std::to_string(settings_.stop_grace.count());
  Request request{http::verb::post, "/containers/" + path_segment(id) + "/restart", form_query({{"t", grace}}),
                  std::string()};
  co_await request_whole(pool_, settings_.action_answer_limit, request);
}

// Without force the daemon refuses to remove a running container, and that status is thrown; with
// force=1 it kills the container first. The v parameter is not sent, so anonymous volumes of the
// container stay behind.
asio::awaitable<void> DockerClient::remove_container(std::string id, bool force) const {
  Request request{http::verb::delete_, "/containers/" + path_segment(id),
                  force ? form_query({{"force", "1"}}) : std::string(), std::nullopt};
  co_await request_whole(pool_, settings_.action_answer_limit, request);
}

asio::awaitable<ContainerInspect> DockerClient::inspect_container(std::string id) const {
  Request request{http::verb::get, "/containers/" + path_segment(id) + "/json", std::string(), std::nullopt};
  // Bounded by inspect_limit, a setting separate from the inspect_answer_limit that image
  // inspection uses.
  const std::string body = co_await request_whole(pool_, settings_.inspect_limit, request);
  co_return decoded_or_throw(decode_container_inspect(body), request);
}

asio::awaitable<LogStream> DockerClient::container_logs(std::string id, LogOptions options) const {
  // tail says how many past lines are sent. With follow=0 the answer ends after them, with
  // follow=1 it stays open for new output.
  const std::string tail = std::to_string(options.tail);
  const Request request{
      http::verb::get, "/containers/" + path_segment(id) + "/logs",
      options.timestamps
          ? form_query({{"stdout", "1"}, {"stderr", "1"}, {"follow", options.follow ? "1" : "0"}, {"tail", tail},
                        {"timestamps", "1"}})
          : form_query({{"stdout", "1"}, {"stderr", "1"}, {"follow", options.follow ? "1" : "0"}, {"tail", tail}}),
      std::nullopt};
  // No restrict_body follows on success, since a followed log has no length known beforehand; the
  // framer is given log_line_limit instead.
  Answer answer = co_await send_request(pool_, request);
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  // Docker puts a header before each chunk of output from a container without a TTY and sends the
  // raw bytes of one with a TTY. options.tty must therefore match how the container was created,
  // or the framer misreads the stream.
  co_return LogStream(
      std::make_unique<LogStream::Source>(std::move(answer), LogFramer(options.tty, settings_.log_line_limit)));
}

namespace {

// The filters query of a label filter: {"label":["LABEL"]}.
std::string label_filter(std::string label) {
  // Built and serialized as JSON, not pasted together, so quotes and backslashes in the label are
  // escaped.
  boost::json::array labels;
  labels.emplace_back(std::move(label));
  return form_query({{"filters", boost::json::serialize(boost::json::object{{"label", std::move(labels)}})}});
}

}  // namespace

// The daemon does the filtering; the decoded list is returned without a further check of the
// labels.
asio::awaitable<std::vector<NetworkSummary>> DockerClient::list_networks(std::string label) const {
  const Request request{http::verb::get, "/networks", label_filter(std::move(label)), std::nullopt};
  const std::string body = co_await request_whole(pool_, settings_.answer_limit, request);
  co_return decoded_or_throw(decode_network_list(body), request);
}

// A refusal, for instance because containers are still attached, is thrown like other failed
// statuses; unlike images and volumes, networks have no conflict value.
asio::awaitable<void> DockerClient::remove_network(std::string id) const {
  const Request request{http::verb::delete_, "/networks/" + path_segment(id), std::string(), std::nullopt};
  co_await request_whole(pool_, settings_.action_answer_limit, request);
}

asio::awaitable<EventStream> DockerClient::events(std::vector<std::string> types) const {
  // The types go into one filter: "container" and "image" give {"type":["container","image"]}. An
  // empty vector still sends the filter, with an empty list.
  boost::json::array wanted;
  for (std::string& type : types) {
    wanted.emplace_back(std::move(type));
  }
  const Request request{http::verb::get, "/events",
                        form_query({{"filters", boost::json::serialize(boost::json::object{{"type", std::move(wanted)}})}}),
                        std::nullopt};
  Answer answer = co_await send_request(pool_, request);
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  // Events continue until the stream is closed, so what is limited is the single line, through
  // event_line_limit, and not the body.
  co_return EventStream(
      std::make_unique<EventStream::Source>(std::move(answer), EventFramer(settings_.event_line_limit, "event", decode_event)));
}

// stream=1 makes the daemon keep sending samples, while container_usage asks for a single one. As
// with events, the framer gets a line limit and the body none.
asio::awaitable<StatsStream> DockerClient::container_stats(std::string id) const {
  const Request request{http::verb::get, "/containers/" + path_segment(id) + "/stats", form_query({{"stream", "1"}}),
                        std::nullopt};
  Answer answer = co_await send_request(pool_, request);
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  co_return StatsStream(std::make_unique<StatsStream::Source>(
      std::move(answer), StatsFramer(settings_.stats_line_limit, "stats sample", decode_container_stats)));
}

// Gives the decoded removal or, on 409, an ImageConflict; other failed statuses are thrown. The
// wait for the head is bounded by remove_timeout, the body by the usual body_timeout.
asio::awaitable<ImageRemoval> DockerClient::remove_image(std::string name, bool force) const {
  const Request request{http::verb::delete_,
                        "/images/" + path_segment(name),
                        force ? form_query({{"force", "1"}}) : std::string(),
                        std::nullopt,
                        false,
                        RequestTimes{settings_.remove_timeout, settings_.body_timeout}};
  Answer answer = co_await send_request(pool_, request);
  // Something uses the image: the daemon's words say what, and whether force=1 would do.
  if (answer.status() == 409) {
    std::string words = co_await error_words(answer);
    // Has to be worked out before words is moved into the result: braces are evaluated from left
    // to right, so a call inside them would see the string after the move.
    const bool can_force = removal_can_be_forced(words);
    co_return ImageConflict{std::move(words), can_force};
  }
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  // The limit for a good answer applies from here on; the conflict and error branches above have
  // already left with error_body_limit.
  restrict_body(answer, settings_.removal_limit);
  const std::string body = co_await read_all(answer);
  co_return decoded_or_throw(decode_image_delete(body), request);
}

// dangling=false widens the prune from untagged images to those that no container uses, so tagged
// images can go as well. The deleting happens before the daemon answers, hence prune_timeout for
// the head.
asio::awaitable<ImagePruneResponse> DockerClient::prune_images() const {
  Request request{http::verb::post,
                  "/images/prune",
                  form_query({{"filters", R"({"dangling":["false"]})"}}),
                  std::string(),
                  false,
                  RequestTimes{settings_.prune_timeout, settings_.body_timeout}};
  const std::string body = co_await request_whole(pool_, settings_.prune_limit, request);
  co_return decoded_or_throw(decode_image_prune(body), request);
}

// The daemon measures before it answers, so the head may take up to disk_usage_timeout while the
// body keeps its usual limit. The answer can be large and is decoded as it arrives.
asio::awaitable<DiskUsage> DockerClient::disk_usage() const {
  Request request{http::verb::get,
                  "/system/df",
                  std::string(),
                  std::nullopt,
                  false,
                  RequestTimes{settings_.disk_usage_timeout, settings_.body_timeout}};
  co_return co_await request_decoded<DiskUsage>(pool_, settings_.disk_usage_limit, std::move(request));
}

// version_timeout replaces both the head and the body limit of the client.
asio::awaitable<SystemVersion> DockerClient::version() const {
  Request request{http::verb::get,
                  "/version",
                  std::string(),
                  std::nullopt,
                  false,
                  RequestTimes{settings_.version_timeout, settings_.version_timeout}};
  const std::string body = co_await request_whole(pool_, settings_.version_limit, request);
  co_return decoded_or_throw(decode_system_version(body), request);
}

// Tells three cases apart: EngineUp with the daemon's API version, EngineStarting on 503 with the
// words of the answer, and an exception for other failed statuses. An unreachable daemon is no
// value either; whatever send throws passes through.
asio::awaitable<PingAnswer> DockerClient::ping() const {
  const Request request{http::verb::get,
                        "/_ping",
                        std::string(),
                        std::nullopt,
                        false,
                        RequestTimes{settings_.ping_timeout, settings_.ping_timeout}};
  Answer answer = co_await send_request(pool_, request);
  // The guard's answer while the engine starts.
  if (answer.status() == 503) {
    // A named value, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    std::string words = co_await error_words(answer);
    co_return EngineStarting{std::move(words)};
  }
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  // Copied into a string of its own, so that it does not depend on the answer any more. Beast
  // gives an empty value for a missing header, so a caller must expect an empty version.
  std::string api_version(answer.parser->get()["Api-Version"]);
  // Read to its end, so that the connection serves the next request.
  restrict_body(answer, settings_.ping_limit);
  (void)co_await read_all(answer);
  co_return EngineUp{std::move(api_version)};
}

// Volumes and the build cache.

asio::awaitable<std::vector<Volume>> DockerClient::list_volumes() const {
  Request request{http::verb::get, "/volumes", std::string(), std::nullopt};
  co_return co_await request_decoded<std::vector<Volume>>(pool_, settings_.answer_limit, std::move(request));
}

// Like the overload without a label, but the daemon returns just the volumes that carry it.
asio::awaitable<std::vector<Volume>> DockerClient::list_volumes(std::string label) const {
  Request request{http::verb::get, "/volumes", label_filter(std::move(label)), std::nullopt};
  co_return co_await request_decoded<std::vector<Volume>>(pool_, settings_.answer_limit, std::move(request));
}

// A volume in use gives a VolumeConflict. Unlike ImageConflict it carries no hint about forcing,
// and no force parameter is sent.
asio::awaitable<VolumeRemoval> DockerClient::remove_volume(std::string name) const {
  const Request request{http::verb::delete_,
                        "/volumes/" + path_segment(name),
                        std::string(),
                        std::nullopt,
                        false,
                        RequestTimes{settings_.volume_remove_timeout, settings_.body_timeout}};
  Answer answer = co_await send_request(pool_, request);
  // A container uses the volume: the daemon's words say which.
  if (answer.status() == 409) {
    std::string words = co_await error_words(answer);
    co_return VolumeConflict{std::move(words)};
  }
  // 304 or 101 mean nothing here: only a 2xx removed the volume.
  if (answer.status() < 200 || answer.status() > 299) {
    co_await fail_status(answer);
  }
  // Read to its end (the daemon sends none), so that the connection serves the next request.
  restrict_body(answer, settings_.action_answer_limit);
  (void)co_await read_all(answer);
  co_return VolumeRemoved{};
}

// all decides the filter and the version together, and the two must change together: the filter is
// known from API 1.42 on. Pass true only for a daemon that serves that version.
asio::awaitable<VolumePruneResponse> DockerClient::prune_volumes(bool all) const {
  Request request{http::verb::post,
                  "/volumes/prune",
                  all ? form_query({{"filters", R"({"all":["true"]})"}}) : std::string(),
                  std::string(),
                  false,
                  RequestTimes{settings_.prune_timeout, settings_.body_timeout},
                  all ? api_1_42_prefix : api_prefix};
  const std::string body = co_await request_whole(pool_, settings_.prune_limit, request);
  co_return decoded_or_throw(decode_volume_prune(body), request);
}

// With typed the daemon is asked for volumes alone, which needs API 1.42. Otherwise the whole disk
// usage answer comes and the decoder skips the members other than Volumes. Both forms give the
// same result type and share the disk usage limits, since the untyped one costs the daemon as much
// as disk_usage().
asio::awaitable<VolumeSizes> DockerClient::volume_sizes(bool typed) const {
  Request request{http::verb::get,
                  "/system/df",
                  typed ? form_query({{"type", "volume"}}) : std::string(),
                  std::nullopt,
                  false,
                  RequestTimes{settings_.disk_usage_timeout, settings_.body_timeout},
                  typed ? api_1_42_prefix : api_prefix};
  co_return co_await request_decoded<VolumeSizes>(pool_, settings_.disk_usage_limit, std::move(request));
}

// Sends no query, so what is pruned is the daemon's default choice. The time and size limits are
// those of the other prunes.
asio::awaitable<BuildCachePruneResponse> DockerClient::prune_build_cache() const {
  Request request{http::verb::post,
                  "/build/prune",
                  std::string(),
                  std::string(),
                  false,
                  RequestTimes{settings_.prune_timeout, settings_.body_timeout}};
  const std::string body = co_await request_whole(pool_, settings_.prune_limit, request);
  co_return decoded_or_throw(decode_build_cache_prune(body), request);
}

// Takes one sample and ends, so the answer can be read whole under usage_limit. The sample before
// it is missing in a one-shot answer, so a CPU rate has to be computed from two calls.
asio::awaitable<UsageSample> DockerClient::container_usage(std::string id) const {
  const Request request{http::verb::get,
                        "/containers/" + path_segment(id) + "/stats",
                        form_query({{"stream", "false"}, {"one-shot", "true"}}),
                        std::nullopt,
                        false,
                        RequestTimes{settings_.usage_timeout, settings_.usage_timeout},
                        api_1_41_prefix};
  const std::string body = co_await request_whole(pool_, settings_.usage_limit, request);
  co_return decoded_or_throw(decode_usage_sample(body), request);
}

// No ps_args are sent, so the daemon picks the columns; a caller should find them through titles
// and not by fixed positions. Shares usage_timeout with container_usage but has its own size
// limit, as the answer grows with the number of processes.
asio::awaitable<ContainerTop> DockerClient::container_top(std::string id) const {
  const Request request{http::verb::get,
                        "/containers/" + path_segment(id) + "/top",
                        std::string(),
                        std::nullopt,
                        false,
                        RequestTimes{settings_.usage_timeout, settings_.usage_timeout}};
  const std::string body = co_await request_whole(pool_, settings_.top_limit, request);
  co_return decoded_or_throw(decode_container_top(body), request);
}

}  // namespace zarured::wire
