// One pull of nextcloud:latest through the program's pull job (jobs::do_req with the window's result
// callback: a DownloadProgress message and a repaint request for every record) from the daemon named by
// DOCKER_HOST. scripts/bench.sh times this process against `docker pull` of the same image.
//
//   prints: seconds (request to end of stream, in this process), records posted
//   exit status 1 when nothing was posted (the pull failed; its diagnostic is on standard error)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"

namespace {

class CountingContext final : public zarured::ui::Context {
 public:
  void request_repaint() override { ++repaints; }
  void request_repaint_after(std::chrono::steady_clock::duration /*delay*/) override {}
  int repaints = 0;
};

}  // namespace

int main() {
  using namespace zarured;
  if (std::getenv("DOCKER_HOST") == nullptr) {
    std::fprintf(stderr, "DOCKER_HOST names no daemon\n");
    return 2;
  }
  boost::asio::io_context jobs;
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<CountingContext>();
  const auto start = std::chrono::steady_clock::now();
  jobs::start(jobs.get_executor(),
              jobs::do_req(wire::DockerClient::from_environment(),
                           app::result_callback<jobs::Progress>(channel.tx, ui, [](jobs::Progress sums) {
                             return app::DownloadProgress{sums.current, sums.total};
                           })));
  jobs.run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const auto posted = channel.rx.drain().size();
  std::printf("%.4f %zu\n", took.count(), posted);
  return posted > 0 && ui->repaints == static_cast<int>(posted) ? 0 : 1;
}
