/*
 * Turns calls from the window into background work and brings the results back as messages. Most
 * Commands methods build callbacks that wrap a result in a Message, then start a job on the shared
 * executor; the callbacks post to tx_ and ask for a repaint. Logs, project actions and the engine
 * watch also return a handle that the caller must keep, because dropping it stops the stream or
 * watch, or discards the project's outcome. Engine start, stop and memory queries run on threads
 * of their own. Log lines cross threads through LogMailbox, and dropped blocks go back through
 * LogReturns.
 */
#include "app/commands.hpp"

#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "jobs/engine_control.hpp"
#include "jobs/engine_watch.hpp"
#include "jobs/metadata_job.hpp"
#include "jobs/usage_sampler.hpp"

namespace zarured::app {

namespace {

// What the engine watch hands its results to: posts them and asks for a repaint. Once the window
// has closed, they are dropped without a word: the watch is stopping.
template <class Payload, class Wrap>
jobs::ResultCallback<Payload> watch_result(MessageSender tx, ui::ContextRef ui, Wrap wrap) {
  return [tx = std::move(tx), ui = std::move(ui), wrap = std::move(wrap)](Payload payload) {
    if (tx.send(Message{wrap(std::move(payload))}).queued()) {
      ui->request_repaint();
    }
  };
}

// Posts each message in turn, then asks once for a repaint; throws as result_callback does when
// the window has gone.
void post_all(const MessageSender& tx, const ui::ContextRef& ui, std::vector<Message> messages) {
  // The first message that cannot be queued ends the loop by throwing, so later ones are not
  // posted and no repaint is asked for. The order of the vector is the order of posting.
  for (Message& message : messages) {
    if (!tx.send(std::move(message)).queued()) {
      throw jobs::JobFailure("Failed to send: the window has closed");
    }
  }
  ui->request_repaint();
}

}  // namespace

Message list_message(jobs::ListContents contents) {
  // One overload for each kind of list; std::visit must find a match for each alternative, so a
  // new kind that none of them takes fails to compile. The rvalue parameters let the lists move
  // into the message instead of being copied.
  struct Wrap {
    Message operator()(wire::ImageSummaries&& images) const { return ImageList{std::move(images)}; }
    Message operator()(std::vector<wire::ContainerSummary>&& containers) const {
      return ContainerList{std::move(containers)};
    }
    Message operator()(std::vector<wire::Volume>&& volumes) const { return VolumeList{std::move(volumes)}; }
  };
  return std::visit(Wrap{}, std::move(contents));
}

// The lambdas built in the methods below capture copies of tx_ and ui_ rather than `this`, so they
// do not depend on this object still being there when a job ends.
Commands::Commands(wire::DockerClient docker, MessageSender tx, jobs::Executor executor, ui::ContextRef ui)
    : docker_(std::move(docker)), tx_(std::move(tx)), executor_(std::move(executor)), ui_(std::move(ui)) {}

// Only pull passes a number; the other actions leave it at the default 0.
jobs::FailureCallback Commands::failed(Action action, std::uint64_t pull) const {
  return failure_callback(tx_, ui_, action, pull);
}

// The qualification is needed: inside the class, the plain name finds this member, which takes no
// arguments, and hides the free function.
jobs::Keepalive Commands::keep_alive() const { return app::keep_alive(tx_, ui_); }

void Commands::fetch_list(jobs::DaemonList list) const {
  // No failure callback is handed over, unlike for the actions the user starts, such as run or
  // stop.
  jobs::start(executor_, jobs::get_list(docker_, list, result_callback<jobs::ListContents>(tx_, ui_, list_message)));
}

// Only keep_alive() and failed() go with the job; there is no callback for a result. start, stop,
// restart and remove_container follow the same pattern.
void Commands::run(std::string image) const {
  jobs::start(executor_, jobs::run_container(docker_, std::move(image), keep_alive()), failed(Action::Run));
}

void Commands::run(std::string name, wire::ContainerConfig config) const {
  jobs::start(executor_, jobs::run_container(docker_, std::move(name), std::move(config), keep_alive()),
              failed(Action::Run));
}

void Commands::exposed_ports(std::string image, std::uint64_t form) const {
  // The form number travels back with the ports. If form 3 was closed and form 4 opened in the
  // meantime, the late answer still says 3 and can be told apart.
  auto on_ports = result_callback<std::vector<std::string>>(
      tx_, ui_, [form](std::vector<std::string> ports) { return ExposedPorts{form, std::move(ports)}; });
  jobs::start(executor_, jobs::get_exposed_ports(docker_, std::move(image), std::move(on_ports)),
              failed(Action::Inspect));
}

void Commands::start(std::string id) const {
  jobs::start(executor_, jobs::start_container(docker_, std::move(id), keep_alive()), failed(Action::Start));
}

void Commands::stop(std::string id) const {
  jobs::start(executor_, jobs::stop_container(docker_, std::move(id), keep_alive()), failed(Action::Stop));
}

void Commands::restart(std::string id) const {
  jobs::start(executor_, jobs::restart_container(docker_, std::move(id), keep_alive()), failed(Action::Restart));
}

void Commands::remove_container(std::string id, bool force) const {
  jobs::start(executor_, jobs::remove_container(docker_, std::move(id), force, keep_alive()),
              failed(Action::Remove));
}

void Commands::remove_image(std::string image, std::string name, bool force) const {
  // The two callbacks cover the two expected outcomes, a new image list or a refusal; other
  // failures go to failed(). The refusal callback copies `name` because the string itself is moved
  // into the job further down.
  auto on_removed = result_callback<wire::ImageSummaries>(
      tx_, ui_, [](wire::ImageSummaries images) { return ImageList{std::move(images)}; });
  // The containers first: the refusal is read against the list as it is now.
  auto on_refused = [tx = tx_, ui = ui_, image = std::move(image), name](jobs::RemovalRefused refused) {
    std::vector<Message> messages;
    // Captures are const in this lambda, so `image` and `name` are copied below, while the parts
    // of `refused` are moved out.
    messages.emplace_back(ContainerList{std::move(refused.containers)});
    messages.emplace_back(ImageRemovalRefused{image, name, std::move(refused.conflict)});
    post_all(tx, ui, std::move(messages));
  };
  jobs::start(executor_,
              jobs::remove_image(docker_, std::move(name), force, std::move(on_removed), std::move(on_refused)),
              failed(Action::Remove));
}

void Commands::prune_images() const {
  // The list is queued before the totals, so by the time ImagesPruned is read the images that went
  // are already gone from the list. post_all keeps that order and asks for one repaint.
  auto on_pruned = [tx = tx_, ui = ui_](jobs::PruneOutcome outcome) {
    std::vector<Message> messages;
    messages.emplace_back(ImageList{std::move(outcome.images)});
    messages.emplace_back(ImagesPruned{outcome.removed, outcome.freed});
    post_all(tx, ui, std::move(messages));
  };
  jobs::start(executor_, jobs::prune_images(docker_, std::move(on_pruned)), failed(Action::Prune));
}

void Commands::pull(wire::ImageReference reference, std::uint64_t number) const {
  // Each progress message carries the pull's number, so that progress of an earlier pull is not
  // taken for that of the current one. The same number goes to failed() for the same reason.
  auto on_progress = result_callback<jobs::Progress>(tx_, ui_, [number](jobs::Progress sums) {
    return PullProgress{number, DownloadProgress{sums.current, sums.total}};
  });
  // A pull that fails shows in the status line; while it owns the bar, the bar and its line go too.
  jobs::start(executor_, jobs::pull_image(docker_, std::move(reference), std::move(on_progress)),
              failed(Action::Pull, number));
}

void Commands::remove_volume(std::string name) const {
  auto on_removed = result_callback<std::vector<wire::Volume>>(
      tx_, ui_, [](std::vector<wire::Volume> volumes) { return VolumeList{std::move(volumes)}; });
  // Must be built before the job is started: it copies `name`, which is moved into the job below.
  // Afterwards the string would be in a moved-from state.
  auto on_refused = result_callback<std::string>(
      tx_, ui_, [name](std::string words) { return VolumeRemovalRefused{name, std::move(words)}; });
  jobs::start(executor_, jobs::remove_volume(docker_, std::move(name), std::move(on_removed), std::move(on_refused)),
              failed(Action::Remove));
}

void Commands::prune_volumes(bool all) const {
  // Same order as in prune_images: first the list, then what was removed and freed.
  auto on_pruned = [tx = tx_, ui = ui_](jobs::VolumePruneOutcome outcome) {
    std::vector<Message> messages;
    messages.emplace_back(VolumeList{std::move(outcome.volumes)});
    messages.emplace_back(VolumesPruned{outcome.removed, outcome.freed});
    post_all(tx, ui, std::move(messages));
  };
  jobs::start(executor_, jobs::prune_volumes(docker_, all, std::move(on_pruned)), failed(Action::Prune));
}

void Commands::fetch_volume_sizes(bool typed) const {
  // A failed request arrives as an empty optional instead of a JobFailed, so the window gets an
  // answer either way and no failure callback is passed.
  auto on_sizes = result_callback<std::optional<wire::VolumeSizes>>(
      tx_, ui_, [](std::optional<wire::VolumeSizes> sizes) { return VolumeSizesFound{std::move(sizes)}; });
  jobs::start(executor_, jobs::get_volume_sizes(docker_, typed, std::move(on_sizes)));
}

void Commands::sample_usage(std::vector<std::string> ids) const {
  // Samples that come after the window closed are of use to nobody: they go without a word.
  jobs::ResultCallback<jobs::UsageSamples> on_samples = [tx = tx_, ui = ui_](jobs::UsageSamples samples) {
    if (tx.send(Message{UsageSampled{std::move(samples)}}).queued()) {
      ui->request_repaint();
    }
  };
  jobs::start(executor_, jobs::sample_usage(docker_, std::move(ids), std::move(on_samples)));
}

void Commands::fetch_processes(std::string id) const {
  // The callback keeps its own copy of `id`, since the original is moved into the job. It labels
  // the answer, so that processes of a container looked at earlier are not shown for another one.
  auto on_top = result_callback<std::optional<wire::ContainerTop>>(
      tx_, ui_, [id](std::optional<wire::ContainerTop> top) { return ProcessesFound{id, std::move(top)}; });
  jobs::start(executor_, jobs::get_processes(docker_, std::move(id), std::move(on_top)));
}

void Commands::prune_build_cache() const {
  // Two separate callbacks rather than one post_all: each posts and repaints by itself, so the
  // freed amount can be shown before the disk usage is known.
  auto on_freed = result_callback<std::int64_t>(tx_, ui_, [](std::int64_t freed) { return BuildCachePruned{freed}; });
  auto on_usage =
      result_callback<wire::DiskUsage>(tx_, ui_, [](wire::DiskUsage usage) { return DiskUsageFound{usage}; });
  jobs::start(executor_, jobs::prune_build_cache(docker_, std::move(on_freed), std::move(on_usage)),
              failed(Action::CleanBuildCache));
}

void Commands::fetch_metadata(std::string url) const {
  auto on_result = result_callback<wire::Oauth2Metadata>(
      tx_, ui_, [](wire::Oauth2Metadata meta) { return OauthMeta{std::move(meta)}; });
  jobs::start(executor_, jobs::download_reduviz_oauth_metadata(std::move(url), std::move(on_result)),
              failed(Action::MetadataFetch));
}

// Small batches are merged into the last waiting block, large ones become blocks of their own.
// With merge_lines at 4096, a batch of 100 lines is appended under the lock, while one of 10000 is
// cut up beforehand and only its finished blocks are moved in. Either way the lines stay in the
// order they came.
bool LogMailbox::put(jobs::LogBatch&& batch) {
  std::span<const wire::LogLine> rest(batch.lines);
  // A large batch is blocks of its own, made before the lock is taken.
  std::vector<LogBlock> own;
  if (rest.size() >= merge_lines) {
    while (!rest.empty()) {
      // Cuts off as many lines as one block takes. When this loop ends `rest` is empty, so the
      // merging loop under the lock has nothing left to do.
      const std::size_t n = block_length(rest);
      own.emplace_back(rest.first(n));
      rest = rest.subspan(n);
    }
  }
  const std::lock_guard lock(mutex_);
  // Tested under the same lock that close() takes, so nothing is added after the pane has gone.
  // `own` was declared before the lock, so on this return its blocks are freed after the mutex is
  // released.
  if (closed_) {
    return false;
  }
  // The share of bytes in flight is joined under the same lock as its lines, so one take() hands
  // over both together.
  waiting_.in_flight.absorb(std::move(batch.in_flight));
  for (LogBlock& block : own) {
    waiting_.blocks.push_back(std::move(block));
  }
  while (!rest.empty()) {
    // The size is tested before appending, so merge_lines is a threshold and not a hard limit: a
    // last block of 4000 lines may take a batch of 300 whole and reach 4300. The next batch then
    // starts a new block.
    if (waiting_.blocks.empty() || waiting_.blocks.back().size() >= merge_lines) {
      waiting_.blocks.emplace_back();
    }
    const std::size_t n = waiting_.blocks.back().append(rest);
    // The last block took nothing although it is below the threshold, so the same lines are tried
    // again on a new one. The loop moves on as long as an empty block takes at least one line.
    if (n == 0) {
      waiting_.blocks.emplace_back();
      continue;
    }
    rest = rest.subspan(n);
  }
  return true;
}

bool LogMailbox::put(jobs::LogEnd end) {
  const std::lock_guard lock(mutex_);
  if (closed_) {
    return false;
  }
  // The end is kept apart from the blocks, not queued behind them. One take() may return both, and
  // the lines in it came before the end.
  waiting_.end = std::move(end);
  return true;
}

LogMailbox::Taken LogMailbox::take() {
  const std::lock_guard lock(mutex_);
  // Swapping in an empty Taken keeps the time under the lock short, however many lines wait.
  // closed_ is not part of Taken and is left as it is.
  return std::exchange(waiting_, Taken{});
}

void LogMailbox::close() {
  // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
  // released first and the waiting blocks are freed after that. A worker inside put() does not
  // wait for the freeing.
  Taken gone;
  const std::lock_guard lock(mutex_);
  closed_ = true;
  std::swap(gone, waiting_);
}

LogFollow Commands::follow_log(std::string id, std::uint64_t tail) const {
  jobs::LogRequest request;
  request.tail = tail;
  return follow_log(std::move(id), std::move(request));
}

LogFollow Commands::follow_log(std::string id, jobs::LogRequest request) const {
  // Both objects are shared between the job's callback and the returned LogFollow, so either side
  // may go first. Blocks travel to the window through the mailbox, and those the pane drops travel
  // back through `returns`.
  auto mailbox = std::make_shared<LogMailbox>();
  auto returns = std::make_shared<LogReturns>();
  jobs::StopSource stop;
  // After the pane has gone nothing is kept: the stream was stopped on purpose, and its job ends
  // with the stop that comes with it, silently. This runs on the job's worker: the lines are made
  // ready to draw here, and the batch they came in is freed here too, not by the window.
  auto handed = [mailbox, returns, ui = ui_](jobs::LogUpdate update) {
    // What the pane dropped since the last batch is freed here, where it was made.
    (void)returns->take();
    // Each kind of update goes to its own put(). Both return false once LogFollow's destructor has
    // closed the mailbox, and then no repaint is asked for.
    const bool kept = std::holds_alternative<jobs::LogEnd>(update)
                          ? mailbox->put(std::get<jobs::LogEnd>(std::move(update)))
                          : mailbox->put(std::get<jobs::LogBatch>(std::move(update)));
    if (kept) {
      ui->request_repaint();
    }
  };
  jobs::start(executor_, jobs::follow_logs(docker_, std::move(id), std::move(request), stop, std::move(handed)));
  // `stop` is moved only now, after the job was given its copy. LogFollow's destructor uses it to
  // end the stream, so a caller that drops the result stops the log at once.
  return LogFollow(std::move(stop), std::move(mailbox), std::move(returns));
}

namespace {

// Posts `message` from a thread of the engine's commands; after the window has closed it is
// dropped: the command ran for a window that is gone.
void post_quietly(const MessageSender& tx, const ui::ContextRef& ui, Message message) {
  if (tx.send(std::move(message)).queued()) {
    ui->request_repaint();
  }
}

EngineLaunched launched() {
  // A failed launch becomes an EngineLaunched with the error's text, a successful one an empty
  // EngineLaunched. Callers can therefore post the result in both cases.
  try {
    // The engine runs on its own, also after the window has gone.
    jobs::launch_engine().release();
    return {};
  } catch (const std::exception& e) {
    return EngineLaunched{e.what()};
  }
}

// Where a project's action hands its outcome: to its page, with a repaint. Once the page has
// dropped the task, the outcome goes nowhere: the lists show what the action did.
jobs::ResultCallback<jobs::ProjectOutcome> outcome_to(Sender<jobs::ProjectOutcome> tx, ui::ContextRef ui) {
  // The callback owns the sending end. When the page has dropped its ProjectTask the receiver is
  // gone, send() hands the outcome back, and it is destroyed here without a repaint.
  return [tx = std::move(tx), ui = std::move(ui)](jobs::ProjectOutcome outcome) {
    if (tx.send(std::move(outcome)).queued()) {
      ui->request_repaint();
    }
  };
}

}  // namespace

void Commands::stop_engine(bool then_start) const {
  // Called on the caller's thread before the new one exists, so the request is on record before
  // any of the stopping begins.
  jobs::engine_stop_asked();
  jobs::run_on_own_thread([tx = tx_, ui = ui_, then_start] {
    jobs::StopOutcome outcome = jobs::stop_engine();
    // Read before `outcome` is moved into the message, since its failure text cannot be relied on
    // afterwards.
    const bool stopped = outcome.failure.empty();
    post_quietly(tx, ui, EngineStopEnded{std::move(outcome)});
    // The launch follows only a stop that succeeded. If `then_start` is set and the stop failed,
    // EngineStopEnded is the only message.
    if (then_start && stopped) {
      post_quietly(tx, ui, launched());
    }
  });
}

void Commands::start_engine() const {
  // The launch runs away from the window's thread, which is free again as soon as the thread is
  // started.
  jobs::run_on_own_thread([tx = tx_, ui = ui_] { post_quietly(tx, ui, launched()); });
}

void Commands::fetch_engine_memory() const {
  // The ticket is taken in the capture list, so on the caller's thread at the moment of asking.
  // Taken inside the body, it could already reflect an engine command given after this call.
  jobs::run_on_own_thread([tx = tx_, ui = ui_, ticket = jobs::engine_command_ticket()] {
    post_quietly(tx, ui, EngineMemoryFound{jobs::engine_memory(ticket)});
  });
}

ProjectTask Commands::project_step(std::vector<std::vector<jobs::ProjectMember>> waves, jobs::ProjectStep step) const {
  // Each action gets a channel of its own instead of using tx_, so an outcome can only reach the
  // task returned here. The sending end goes into the job's callback, the receiving end to the
  // page.
  auto channel = make_channel<jobs::ProjectOutcome>();
  jobs::start(executor_, jobs::run_project_step(docker_, std::move(waves), step, outcome_to(std::move(channel.tx), ui_)));
  return ProjectTask(std::move(channel.rx));
}

ProjectTask Commands::remove_project(std::string project, std::vector<std::vector<jobs::ProjectMember>> waves,
                                     bool volumes) const {
  auto channel = make_channel<jobs::ProjectOutcome>();
  // The outcome takes the same path as in project_step. No failed() callback is given, so the page
  // learns the result from its ProjectTask.
  jobs::start(executor_, jobs::remove_project(docker_, std::move(project), std::move(waves), volumes,
                                              outcome_to(std::move(channel.tx), ui_)));
  return ProjectTask(std::move(channel.rx));
}

EngineWatch Commands::watch_engine(bool starting) const {
  jobs::StopSource stop;
  // Shared by both sides: EngineWatch::want() writes the lists the window shows, and the refresh
  // reads them through `to.wanted`. A change of page therefore needs no new watch.
  auto wanted = std::make_shared<jobs::WantedLists>();
  jobs::ListRefresh to{
      .wanted = wanted,
      .list = watch_result<jobs::ListContents>(tx_, ui_, list_message),
      .disk_usage = watch_result<wire::DiskUsage>(tx_, ui_, [](wire::DiskUsage usage) { return DiskUsageFound{usage}; }),
  };
  auto report = watch_result<jobs::EngineState>(
      tx_, ui_, [](jobs::EngineState state) { return EngineStatus{std::move(state)}; });
  // Holds its own client and the list callbacks, so the watch can refresh lists without this
  // Commands object. Changes go in, and the result of refresh_lists goes back to the watch.
  auto refresh = [docker = docker_, to = std::move(to)](jobs::Changes changes) {
    return jobs::refresh_lists(docker, to, changes);
  };
  // `starting` only selects the retry bound; the rest of the watch is the same. The callbacks from
  // watch_result drop their results quietly once the window has closed.
  jobs::start(executor_, jobs::watch_engine(docker_, stop, std::move(report), std::move(refresh),
                                            jobs::steady_refresh_clock(),
                                            starting ? jobs::starting_retry_bound : jobs::retry_bound));
  // The job already has its copy of `stop`, so the original can move into the handle. The watch
  // runs only while the caller keeps that handle, because its destructor calls stop().
  return EngineWatch(std::move(stop), std::move(wanted));
}

}  // namespace zarured::app
