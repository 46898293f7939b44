#include "wire/docker_client.hpp"

#include <array>
#include <charconv>
#include <list>
#include <cstdlib>
#include <mutex>
#include <span>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>

#include "wire/docker_codec.hpp"
#include "wire/pull_lines.hpp"

namespace zarured::wire {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

constexpr std::string_view api_prefix = "/v1.40";
constexpr std::string_view default_address = "tcp://localhost:2375";
// Idle connections kept per client; a request beyond them opens its own.
constexpr std::size_t max_idle = 8;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Where requests go, taken from a valid authority.
struct Endpoint {
  std::string host;  // for the resolver: IPv6 without brackets
  std::string port;
  std::string host_header;
};

std::optional<Endpoint> endpoint_of(const std::string& authority) {
  const auto parsed = boost::urls::parse_authority(authority);
  if (!parsed || parsed->host_address().empty()) {
    return std::nullopt;
  }
  Endpoint endpoint{parsed->host_address(), "80", std::string(parsed->encoded_host())};
  if (parsed->has_port() && !parsed->port().empty()) {
    const std::string_view port = parsed->port();
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc{} || end != port.data() + port.size() || number > 65535) {
      return std::nullopt;
    }
    endpoint.port = std::to_string(number);
    endpoint.host_header += ':';
    endpoint.host_header += endpoint.port;
  }
  return endpoint;
}

std::string authority_of(std::string address) {
  for (const std::string_view prefix : {"tcp://", "http://"}) {
    if (const auto at = address.find(prefix); at != std::string::npos) {
      address.erase(at, prefix.size());
    }
  }
  return address;
}

std::string duration_text(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// What the pool shares between copies of one client.
struct ClientState {
  std::string authority;
  std::optional<Endpoint> endpoint;
  std::chrono::steady_clock::duration head_timeout{};

  struct Idle {
    beast::tcp_stream stream;
    const asio::execution_context* context;
  };
  std::mutex mutex;
  std::list<Idle> idle;  // guarded by mutex

  // An idle connection of `context` that the daemon has not closed, if there is one.
  std::optional<beast::tcp_stream> take_idle(const asio::execution_context& context);
  // Keeps a connection whose answer was read completely for a later request.
  void put_idle(beast::tcp_stream stream, const asio::execution_context& context);
};

// Whether the daemon may still take a request on an idle connection: nothing to read
// yet. A closed one reads as end of stream, a reset one fails.
bool still_open(beast::tcp_stream& stream) {
  auto& socket = stream.socket();
  error_code ec;
  socket.non_blocking(true, ec);
  if (ec) {
    return false;
  }
  char byte = 0;
  socket.receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, ec);
  const bool open = ec == asio::error::would_block;
  socket.non_blocking(false, ec);
  return open && !ec;
}

std::optional<beast::tcp_stream> ClientState::take_idle(const asio::execution_context& context) {
  for (;;) {
    std::optional<beast::tcp_stream> candidate;
    {
      const std::lock_guard lock(mutex);
      // The most recently used first: the least likely to have been closed.
      for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
        if (it->context == &context) {
          candidate.emplace(std::move(it->stream));
          idle.erase(std::next(it).base());
          break;
        }
      }
    }
    if (!candidate) {
      return std::nullopt;
    }
    if (still_open(*candidate)) {
      return candidate;
    }
    // Closed by the daemon while idle: dropped here, outside the lock.
  }
}

void ClientState::put_idle(beast::tcp_stream stream, const asio::execution_context& context) {
  std::optional<beast::tcp_stream> surplus;
  const std::lock_guard lock(mutex);
  if (idle.size() < max_idle) {
    idle.push_back(Idle{std::move(stream), &context});
  } else {
    surplus.emplace(std::move(stream));
  }
}

// Connections are opened on the thread pool's executor itself, not on the strand of the
// job that opens them, so that any later job on the same pool may reuse them; Beast runs
// every completion, the time-limit handler included, on the awaiting job's executor.
asio::any_io_executor connection_executor(const asio::any_io_executor& executor) {
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return strand->get_inner_executor();
  }
  if (const auto* strand = executor.target<asio::strand<asio::thread_pool::executor_type>>()) {
    return strand->get_inner_executor();
  }
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
    return strand->get_inner_executor();
  }
  return executor;
}

struct Request {
  http::verb method;
  std::string path;
  std::string query;
  std::optional<std::string> body;  // none: no body and no Content-Length
  bool registry_auth = false;
};

std::string target_of(std::string_view path, std::string_view query) {
  std::string target(api_prefix);
  target += path;
  if (!query.empty()) {
    target += '?';
    target += query;
  }
  return target;
}

// The head of an answer has arrived; its body is read piece by piece.
struct Answer {
  std::shared_ptr<ClientState> state;
  const asio::execution_context* context = nullptr;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  std::unique_ptr<http::response_parser<http::buffer_body>> parser;

  [[nodiscard]] unsigned status() const { return parser->get().result_int(); }
  [[nodiscard]] std::string reason() const { return std::string(parser->get().reason()); }
};

[[noreturn]] void fail_io(const ClientState& state, const error_code& ec, std::string_view step) {
  if (ec == beast::error::timeout) {
    throw DockerError(DockerError::Kind::Timeout, "no answer from the Docker daemon at " + state.authority +
                                                      " within " + duration_text(state.head_timeout));
  }
  throw DockerError(DockerError::Kind::Transport,
                    "error " + std::string(step) + " the Docker daemon at " + state.authority + ": " + ec.message());
}

// The daemon closed a kept-alive connection while it was idle.
bool closed_by_peer(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::error::connection_aborted;
}

bool is_success(unsigned status) { return (status >= 200 && status <= 299) || status == 101 || status == 304; }

asio::awaitable<beast::tcp_stream> connect(const ClientState& state, const asio::any_io_executor& executor,
                                           std::chrono::steady_clock::time_point deadline) {
  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(state.endpoint->host, state.endpoint->port, use_tuple);
  if (resolve_error) {
    fail_io(state, resolve_error, "resolving");
  }
  beast::tcp_stream stream(connection_executor(executor));
  stream.expires_at(deadline);
  auto [connect_error, endpoint] = co_await stream.async_connect(endpoints, use_tuple);
  if (connect_error) {
    fail_io(state, connect_error, "connecting to");
  }
  error_code ignored;
  stream.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return std::move(stream);
}

// Sends the request on an idle connection or a new one and reads the head of the answer.
asio::awaitable<Answer> send(std::shared_ptr<ClientState> state, const Request& request) {
  if (!state->endpoint) {
    throw DockerError(DockerError::Kind::InvalidAddress,
                      "invalid Docker daemon URL: \"http://" + state->authority + std::string(api_prefix) + "\"");
  }
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const auto& context = asio::query(executor, asio::execution::context);
  const auto deadline = std::chrono::steady_clock::now() + state->head_timeout;

  http::request<http::string_body> message{request.method, target_of(request.path, request.query), 11};
  message.set(http::field::host, state->endpoint->host_header);
  message.set(http::field::content_type, "application/json");
  if (request.registry_auth) {
    message.set("X-Registry-Auth", anonymous_registry_auth());
  }
  if (request.body) {
    message.body() = *request.body;
    message.content_length(request.body->size());
  }

  for (bool first = true;; first = false) {
    std::optional<beast::tcp_stream> stream;
    if (first) {
      if (auto idle = state->take_idle(context)) {
        stream.emplace(std::move(*idle));
      }
    }
    const bool reused = stream.has_value();
    if (!stream) {
      stream.emplace(co_await connect(*state, executor, deadline));
    }

    // The time limit runs from sending until the head has arrived.
    stream->expires_at(deadline);
    auto [write_error, written] = co_await http::async_write(*stream, message, use_tuple);
    // A kept-alive connection that the daemon closed while it was idle gets the request
    // once more on a new connection: the daemon never saw it. This is connection
    // hygiene, not a retry of a request that failed.
    if (write_error && reused && closed_by_peer(write_error)) {
      continue;
    }
    if (write_error) {
      fail_io(*state, write_error, "sending a request to");
    }

    Answer answer{state, &context, std::nullopt, {}, std::make_unique<http::response_parser<http::buffer_body>>()};
    answer.parser->body_limit(boost::none);
    auto [read_error, read] = co_await http::async_read_header(*stream, answer.buffer, *answer.parser, use_tuple);
    if (read_error && reused && closed_by_peer(read_error) && !answer.parser->got_some() &&
        answer.buffer.size() == 0) {
      continue;
    }
    if (read_error) {
      fail_io(*state, read_error, "reading the answer of");
    }
    // The body, a pull's stream included, may take as long as it takes.
    stream->expires_never();
    answer.stream.emplace(std::move(*stream));
    co_return answer;
  }
}

// Hands the connection back to the pool when the answer was read completely and the
// daemon keeps the connection open.
void release(Answer& answer) {
  if (!answer.stream) {
    return;
  }
  // A body that ends with the connection, a 101 (the connection speaks something else
  // now) and stray bytes after the answer all rule the connection out.
  const auto& parser = *answer.parser;
  if (parser.is_done() && parser.keep_alive() && !parser.need_eof() && answer.status() != 101 &&
      answer.buffer.size() == 0) {
    answer.state->put_idle(std::move(*answer.stream), *answer.context);
  }
  answer.stream.reset();
}

// The next piece of the body in `chunk`; an empty view once the body has ended.
asio::awaitable<std::string_view> read_piece(Answer& answer, std::span<char> chunk) {
  while (answer.stream && !answer.parser->is_done()) {
    auto& body = answer.parser->get().body();
    body.data = chunk.data();
    body.size = chunk.size();
    auto [ec, n] = co_await http::async_read_some(*answer.stream, answer.buffer, *answer.parser, use_tuple);
    // With a buffer body, a full buffer is not an error.
    if (ec && ec != http::error::need_buffer) {
      answer.stream.reset();
      fail_io(*answer.state, ec, "reading the answer of");
    }
    if (const std::size_t got = chunk.size() - body.size; got > 0) {
      co_return std::string_view(chunk.data(), got);
    }
  }
  release(answer);
  co_return std::string_view{};
}

asio::awaitable<std::string> read_all(Answer& answer) {
  std::array<char, 16384> chunk{};
  std::string body;
  for (;;) {
    const std::string_view piece = co_await read_piece(answer, chunk);
    if (piece.empty()) {
      co_return body;
    }
    body += piece;
  }
}

// Reads the error answer's body and throws its failure.
asio::awaitable<void> fail_status(Answer& answer) {
  const std::string body = co_await read_all(answer);
  const unsigned status = answer.status();
  std::string text = "Docker responded with status code " + std::to_string(status);
  if (std::string message = error_message(body, answer.reason()); !message.empty()) {
    text += ": " + message;
  }
  throw DockerError(DockerError::Kind::Status, text, status);
}

// A request whose answer is read whole; throws for a failed status.
asio::awaitable<std::string> request_whole(std::shared_ptr<ClientState> state, Request request) {
  Answer answer = co_await send(std::move(state), request);
  if (!is_success(answer.status())) {
    co_await fail_status(answer);
  }
  co_return co_await read_all(answer);
}

template <class T>
T decoded_or_throw(Decoded<T> decoded, const Request& request) {
  if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
    throw DockerError(DockerError::Kind::Decode, "invalid answer to " + std::string(http::to_string(request.method)) +
                                                     " " + request.path + ": " + failure->message);
  }
  return std::move(std::get<T>(decoded));
}

// A container name as one path segment: unreserved characters stay, others are escaped.
std::string path_segment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4U];
      out += hex[byte & 0x0FU];
    }
  }
  return out;
}

}  // namespace

struct DockerClient::Shared : ClientState {};

// A pull's stream: either the one failure of a request that failed, or the answer's
// body turned into items as it arrives.
class ImagePull::Source {
 public:
  explicit Source(PullFailure failure) : failure_(std::move(failure)) {}
  explicit Source(Answer answer) : answer_(std::move(answer)) {}

  asio::awaitable<std::optional<PullItem>> next() {
    if (failure_) {
      PullItem item{std::move(*failure_)};
      failure_.reset();
      co_return item;
    }
    for (;;) {
      if (auto item = lines_.take()) {
        if (std::holds_alternative<PullFailure>(*item)) {
          // Nothing more is read: the connection goes with the rest of the body.
          answer_.reset();
        }
        co_return item;
      }
      if (!answer_ || lines_.failed()) {
        answer_.reset();
        co_return std::nullopt;
      }
      std::string_view piece;
      try {
        piece = co_await read_piece(*answer_, chunk_);
      } catch (const DockerError& e) {
        answer_.reset();
        co_return PullItem{PullFailure{e.what()}};
      }
      if (piece.empty()) {
        answer_.reset();
        lines_.finish();
      } else {
        lines_.feed(piece);
      }
    }
  }

 private:
  std::optional<PullFailure> failure_;
  std::optional<Answer> answer_;
  PullLines lines_;
  std::array<char, 16384> chunk_{};
};

ImagePull::ImagePull() noexcept = default;
ImagePull::ImagePull(std::unique_ptr<Source> source) : source_(std::move(source)) {}
ImagePull::ImagePull(ImagePull&&) noexcept = default;
ImagePull& ImagePull::operator=(ImagePull&&) noexcept = default;
ImagePull::~ImagePull() = default;

asio::awaitable<std::optional<PullItem>> ImagePull::next() {
  if (!source_) {
    co_return std::nullopt;
  }
  co_return co_await source_->next();
}

DockerClient::DockerClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

DockerClient DockerClient::from_environment() {
  const char* host = std::getenv("DOCKER_HOST");
  return for_address(host != nullptr ? std::string(host) : std::string(default_address));
}

DockerClient DockerClient::for_address(const std::string& address) { return for_address(address, Settings{}); }

DockerClient DockerClient::for_address(const std::string& address, Settings settings) {
  auto shared = std::make_shared<Shared>();
  shared->authority = authority_of(address);
  shared->endpoint = endpoint_of(shared->authority);
  shared->head_timeout = settings.head_timeout;
  return DockerClient(std::move(shared));
}

const std::string& DockerClient::authority() const { return shared_->authority; }

std::string DockerClient::url(std::string_view path, std::string_view query) const {
  return "http://" + shared_->authority + target_of(path, query);
}

asio::awaitable<std::vector<ImageSummary>> DockerClient::list_images() const {
  Request request{http::verb::get, "/images/json",
                  form_query({{"all", "true"}, {"filters", "{}"}, {"digests", "false"}}), std::nullopt};
  const std::string body = co_await request_whole(shared_, request);
  co_return decoded_or_throw(decode_image_list(body), request);
}

asio::awaitable<std::vector<ContainerSummary>> DockerClient::list_containers() const {
  Request request{http::verb::get, "/containers/json",
                  form_query({{"all", "true"}, {"size", "false"}, {"filters", "{}"}}), std::nullopt};
  const std::string body = co_await request_whole(shared_, request);
  co_return decoded_or_throw(decode_container_list(body), request);
}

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
  std::unique_ptr<ImagePull::Source> source;
  try {
    Answer answer = co_await send(shared_, request);
    if (!is_success(answer.status())) {
      co_await fail_status(answer);
    }
    source = std::make_unique<ImagePull::Source>(std::move(answer));
  } catch (const DockerError& e) {
    source = std::make_unique<ImagePull::Source>(PullFailure{e.what()});
  }
  co_return ImagePull(std::move(source));
}

asio::awaitable<ContainerCreateResponse> DockerClient::create_container(std::string name, std::string image) const {
  Request request{http::verb::post, "/containers/create", form_query({{"name", name}}),
                  container_create_body(image)};
  const std::string body = co_await request_whole(shared_, request);
  co_return decoded_or_throw(decode_container_create(body), request);
}

asio::awaitable<void> DockerClient::start_container(std::string name) const {
  Request request{http::verb::post, "/containers/" + path_segment(name) + "/start", std::string(), std::string()};
  co_await request_whole(shared_, request);
}

}  // namespace zarured::wire
