#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "wire/docker_error.hpp"
#include "wire/docker_records.hpp"
#include "wire/container_usage.hpp"
#include "wire/docker_streams.hpp"
#include "wire/log_reader.hpp"

namespace zarured::wire {

class ConnectionPool;

// What a log request asks for.
struct LogOptions {
  // The container has a TTY (ContainerConfig::Tty): its log is one raw stream, not frames.
  bool tty = false;
  // The last this many lines the daemon holds, then what comes.
  std::uint64_t tail = 1000;
  // Go on with what the container writes until it ends; otherwise end after the tail.
  bool follow = true;
  // Each line led by the daemon's RFC 3339 time of it and a space (timestamps=1).
  bool timestamps = false;
};

struct CreateImageOptions {
  std::string fromImage;
  std::string fromSrc;
  std::string repo;
  std::string tag;
  std::string platform;
};

// A handle to the Docker Engine API (version 1.40; the few requests that take 1.42 say so) over
// plain HTTP/1.1.
// Copies are cheap, usable from any thread, and share one pool of kept-alive
// connections; a request never waits for another job's request.
// Every operation throws DockerError on failure, except create_image, which
// reports failures as items of its stream. Every step has a time limit and every
// read a size limit (Settings). A status other than 2xx, 101 and 304
// fails with "Docker responded with status code N: MESSAGE", MESSAGE being the
// `message` member of the daemon's JSON error body, else the body text, else the
// reason phrase.
// Operations run on the awaiting coroutine's executor (a strand of a thread
// pool, or any single-threaded executor); idle connections belong to that
// execution context, so every copy must be gone before the context is destroyed.
class DockerClient {
 public:
  // The daemon address comes from DOCKER_HOST, else "tcp://localhost:2375",
  // read as read_docker_host reads it. Contacts nobody.
  [[nodiscard]] static DockerClient from_environment();
  // The same for an address given directly.
  [[nodiscard]] static DockerClient for_address(const std::string& address);

  // What a client is set up with besides its address: how long the daemon may make
  // a request wait and how much it may send. Past a limit the request fails and its
  // connection is dropped.
  struct Settings {
    // From resolving the name until the response head has arrived: a daemon that is
    // still starting answers within seconds; two minutes leave room for a busy one.
    std::chrono::steady_clock::duration head_timeout = std::chrono::seconds(120);
    // A body read whole (a list, a create answer, an error), from its head to its end.
    std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(120);
    // A pull's stream and a container's stats may rightly last long; neither may go quiet
    // longer than this (the daemon reports a pull's progress every few seconds, even while it
    // extracts, and sends a stats sample every second).
    std::chrono::steady_clock::duration pull_idle_timeout = std::chrono::seconds(120);
    // List and create answers: 64 MiB holds some 100,000 images (about 600 bytes each).
    std::uint64_t answer_limit = 64ULL * 1024 * 1024;
    // The body of an error answer: the daemon's message is one short JSON object.
    std::uint64_t error_body_limit = 1024ULL * 1024;
    // One record of a pull's stream: a few hundred bytes each.
    std::size_t pull_line_limit = 1024 * 1024;
    // One event of the event stream: a few hundred bytes, a few KiB with many labels.
    std::size_t event_line_limit = 1024 * 1024;

    // Containers and their images (the Run... form, the Instances pane):
    // Sent as `t` with stop and restart: how long the daemon lets a container end before it
    // kills it (the daemon's own default and the docker CLI's). The head time limit covers
    // that wait and the kill that follows.
    std::chrono::seconds stop_grace{10};
    // An image's inspect answer: a few KiB, a few tens with many layers, labels or history.
    std::uint64_t inspect_answer_limit = 4ULL * 1024 * 1024;
    // Start, stop, restart and remove answer with no body when they succeed.
    std::uint64_t action_answer_limit = 64ULL * 1024;
    // The images' requests besides the lists and the pull, and what tells whether the engine
    // runs. Each time limit runs from resolving the name until the response head has
    // arrived; the body then has body_timeout, unless said otherwise.
    // Removing an image: the daemon deletes its layers before it answers.
    std::chrono::steady_clock::duration remove_timeout = std::chrono::seconds(120);
    // Pruning: the daemon removes every unused image before it answers; hundreds of images on
    // a slow disk take minutes.
    std::chrono::steady_clock::duration prune_timeout = std::chrono::minutes(10);
    // Removing a volume: the daemon deletes the volume's files before it answers.
    std::chrono::steady_clock::duration volume_remove_timeout = std::chrono::seconds(120);
    // Disk usage: the daemon measures every container's writable layer (and every volume's
    // files) before it answers.
    std::chrono::steady_clock::duration disk_usage_timeout = std::chrono::seconds(120);
    // The version, head and body each: the daemon answers in tens of milliseconds.
    std::chrono::steady_clock::duration version_timeout = std::chrono::seconds(10);
    // A ping, head and body each: the engine answers in milliseconds, so one that takes
    // seconds is as good as gone for whoever asks whether it runs.
    std::chrono::steady_clock::duration ping_timeout = std::chrono::seconds(5);
    // A removal's answer: an item of about 100 bytes per untagged reference and deleted layer.
    std::uint64_t removal_limit = 4ULL * 1024 * 1024;
    // A prune's answer: the same items for every image removed; 64 MiB holds some 100,000
    // images of a few layers each (a volume's name or a build cache record's ID is shorter).
    std::uint64_t prune_limit = 64ULL * 1024 * 1024;
    // Disk usage: every image, container and volume, images as in the image list: 128 MiB
    // holds some 100,000 of each.
    std::uint64_t disk_usage_limit = 128ULL * 1024 * 1024;
    // The version answer is one object of about a kilobyte.
    std::uint64_t version_limit = 64ULL * 1024;
    // The ping's answer is "OK".
    std::uint64_t ping_limit = 1024;
    // A container's inspect answer: a few KiB, some hundred KiB with a large environment,
    // many labels or mounts.
    std::uint64_t inspect_limit = 4ULL * 1024 * 1024;
    // The text one log line keeps; longer ones are cut (LogReader).
    std::size_t log_line_limit = LogReader::default_line_limit;
    // One sample of a container's stats stream: a few KiB, tens with many networks or block
    // devices.
    std::size_t stats_line_limit = 1024 * 1024;
    // A one-shot stats answer, head and body: the daemon answers within about a second (it
    // reads the cgroup once); a window that samples every second or two has no use for a later one.
    std::chrono::steady_clock::duration usage_timeout = std::chrono::seconds(10);
    // A one-shot stats answer is one sample: a few KiB, tens with many networks or block devices.
    std::uint64_t usage_limit = 1024ULL * 1024;
    // A container's processes: about 100 bytes a process; 4 MiB holds some 40,000.
    std::uint64_t top_limit = 4ULL * 1024 * 1024;
  };
  // An address given directly, with settings other than the defaults (tests).
  [[nodiscard]] static DockerClient for_address(const std::string& address, Settings settings);

  // "host:port" as taken from the address.
  [[nodiscard]] const std::string& authority() const;
  // The address as given: DOCKER_HOST's value, or "tcp://localhost:2375".
  [[nodiscard]] const std::string& address() const;
  // "http://" + authority + "/v1.40" + path, then "?" + query when there is one.
  // An address that gives no valid URL still gives this text; requests then fail
  // with Kind::InvalidAddress before anything is sent.
  [[nodiscard]] std::string url(std::string_view path, std::string_view query = {}) const;

  // GET /images/json?all=true&filters=%7B%7D&digests=false. The answer is decoded as it
  // arrives (AnswerDecoder): it is never held whole.
  [[nodiscard]] boost::asio::awaitable<ImageSummaries> list_images() const;
  // GET /containers/json?all=true&size=false&filters=%7B%7D, decoded as it arrives.
  [[nodiscard]] boost::asio::awaitable<std::vector<ContainerSummary>> list_containers() const;
  // POST /images/create?fromImage=..&fromSrc=..&repo=..&tag=..&platform=..; for a reference the
  // user typed, fromImage and tag as read_image_reference gives them.
  [[nodiscard]] boost::asio::awaitable<ImagePull> create_image(CreateImageOptions options) const;

  // The images besides their list and pull, and the engine itself.

  // DELETE /images/NAME, NAME (a reference or an image ID) escaped as one path segment, with
  // ?force=1 when `force`. The daemon's refusal because something uses the image (409) is an
  // answer, ImageConflict, not a failure. Time limit: remove_timeout.
  [[nodiscard]] boost::asio::awaitable<ImageRemoval> remove_image(std::string name, bool force = false) const;
  // POST /images/prune?filters={"dangling":["false"]}: removes every image that no container
  // uses, tagged or not. Time limit: prune_timeout.
  [[nodiscard]] boost::asio::awaitable<ImagePruneResponse> prune_images() const;
  // GET /system/df: the images', containers', volumes' and build cache's disk use, decoded as it
  // arrives.
  // Time limit: disk_usage_timeout.
  [[nodiscard]] boost::asio::awaitable<DiskUsage> disk_usage() const;
  // GET /version. Time limit: version_timeout.
  [[nodiscard]] boost::asio::awaitable<SystemVersion> version() const;
  // GET /_ping. The guard in front of the engine answers 503 while the engine starts:
  // EngineStarting with its words. Time limit: ping_timeout. An engine that cannot be reached
  // throws as every request does; DockerError::cause() then says why in a few words.
  [[nodiscard]] boost::asio::awaitable<PingAnswer> ping() const;

  // Volumes and the build cache. Every request goes under /v1.40 but the two that take API
  // 1.42, which only a daemon that serves 1.42 or later answers (the version answer's
  // ApiVersion; an older one refuses them with status 400).

  // GET /volumes: every volume, in the daemon's order, decoded as it arrives; the answer's
  // Warnings are read past. Size limit: answer_limit.
  [[nodiscard]] boost::asio::awaitable<std::vector<Volume>> list_volumes() const;
  // DELETE /volumes/NAME, NAME escaped as one path segment. The daemon's refusal because a
  // container uses the volume (409) is an answer, VolumeConflict, not a failure; any status but
  // 2xx and 409 fails. Time limit: volume_remove_timeout.
  [[nodiscard]] boost::asio::awaitable<VolumeRemoval> remove_volume(std::string name) const;
  // GET /volumes?filters={"label":["LABEL"]}: the volumes with that label ("key=value" or
  // "key"), otherwise as list_volumes.
  [[nodiscard]] boost::asio::awaitable<std::vector<Volume>> list_volumes(std::string label) const;
  // POST /volumes/prune: removes the volumes no container uses. Under API 1.41 and before the
  // daemon removes named ones too; from 1.42 on only anonymous ones, unless `all`
  // (POST /v1.42/volumes/prune?filters={"all":["true"]}). Time limit: prune_timeout.
  [[nodiscard]] boost::asio::awaitable<VolumePruneResponse> prune_volumes(bool all) const;
  // What the disk usage answer says of volumes, decoded as it arrives: GET /v1.42/system/df?type=volume
  // when `typed` (the daemon then measures volumes alone), else GET /system/df whole, of which
  // only Volumes are read. Time limit: disk_usage_timeout.
  [[nodiscard]] boost::asio::awaitable<VolumeSizes> volume_sizes(bool typed) const;
  // POST /build/prune: removes the build cache records no build uses. Time limit: prune_timeout.
  [[nodiscard]] boost::asio::awaitable<BuildCachePruneResponse> prune_build_cache() const;

  // POST /containers/create?name=NAME with {"Image": image}
  [[nodiscard]] boost::asio::awaitable<ContainerCreateResponse> create_container(std::string name,
                                                                                 std::string image) const;
  // POST /containers/NAME/start; NAME is escaped as one path segment.
  [[nodiscard]] boost::asio::awaitable<void> start_container(std::string name) const;

  // Containers and their images (the Run... form, the Instances pane). Names and IDs are
  // escaped as one path segment each.
  // GET /images/NAME/json: the ports the image exposes.
  [[nodiscard]] boost::asio::awaitable<ImageInspect> inspect_image(std::string name) const;
  // POST /containers/create?name=NAME with the body of container_create_body(config).
  [[nodiscard]] boost::asio::awaitable<ContainerCreateResponse> create_container(std::string name,
                                                                                 ContainerConfig config) const;
  // POST /containers/ID/stop?t=GRACE (Settings::stop_grace). The daemon answers once the
  // container has ended: after up to GRACE and the kill that follows; the head time limit
  // covers that wait. A container that is not running answers 304, a success.
  [[nodiscard]] boost::asio::awaitable<void> stop_container(std::string id) const;
  // POST /containers/ID/restart?t=GRACE: stops the container as stop_container does (when it
  // runs), then starts it.
  [[nodiscard]] boost::asio::awaitable<void> restart_container(std::string id) const;
  // DELETE /containers/ID, with ?force=1 when `force`: the daemon then kills a running container
  // first. Without it the daemon refuses to remove a running container (409).
  [[nodiscard]] boost::asio::awaitable<void> remove_container(std::string id, bool force) const;
  // GET /containers/ID/json: what the program reads of a container's record. ID is escaped
  // as one path segment.
  [[nodiscard]] boost::asio::awaitable<ContainerInspect> inspect_container(std::string id) const;
  // GET /containers/ID/logs?stdout=1&stderr=1&follow=1&tail=N (follow=0 without follow). ID
  // is escaped as one path segment. Connecting and the head have the head time limit; the
  // stream none (LogStream).
  [[nodiscard]] boost::asio::awaitable<LogStream> container_logs(std::string id, LogOptions options) const;
  // Networks (a compose project's).
  // GET /networks?filters={"label":["LABEL"]}: the networks with that label ("key=value" or
  // "key"), in the daemon's order, the answer read whole (answer_limit).
  [[nodiscard]] boost::asio::awaitable<std::vector<NetworkSummary>> list_networks(std::string label) const;
  // DELETE /networks/ID, ID escaped as one path segment. The daemon refuses one that a
  // container still uses (403, "has active endpoints"): a failure, with its words.
  [[nodiscard]] boost::asio::awaitable<void> remove_network(std::string id) const;
  // GET /events?filters={"type":[TYPES...]}: the stream of the events of those types from now on
  // (the window's lists name theirs: jobs/daemon_lists.hpp). Connecting and the head have the head
  // time limit; the stream none.
  [[nodiscard]] boost::asio::awaitable<EventStream> events(std::vector<std::string> types) const;
  // The image and container events.
  [[nodiscard]] boost::asio::awaitable<EventStream> events() const {
    return events(std::vector<std::string>{"image", "container"});
  }
  // GET /containers/ID/stats?stream=1: the container's samples, about one a second, until it is
  // closed. ID is escaped as one path segment. Connecting and the head have the head time limit;
  // the stream may go quiet for pull_idle_timeout at most (a sample comes every second).
  [[nodiscard]] boost::asio::awaitable<StatsStream> container_stats(std::string id) const;
  // GET /v1.41/containers/ID/stats?stream=false&one-shot=true: one sample, without the one
  // before it (the caller keeps that), answered at once rather than after the daemon's next
  // sample. API 1.41 and later. Time limit: usage_timeout, head and body each.
  [[nodiscard]] boost::asio::awaitable<UsageSample> container_usage(std::string id) const;
  // GET /containers/ID/top: the container's processes. Time limit: usage_timeout.
  [[nodiscard]] boost::asio::awaitable<ContainerTop> container_top(std::string id) const;

 private:
  DockerClient(std::shared_ptr<ConnectionPool> pool, std::shared_ptr<const std::string> address, Settings settings);
  std::shared_ptr<ConnectionPool> pool_;
  std::shared_ptr<const std::string> address_;
  Settings settings_;
};

}  // namespace zarured::wire
