// What a long image list costs the program's heap. The real path runs in this process: a click on
// "Installed" in the real frame (headless Dear ImGui, as bench/frame_bench.cpp), the image list job
// against the daemon named by DOCKER_HOST (bench/scripted_daemon.py), the message applied by the next
// frame, then 300 frames scrolling through the list. Every allocation of the program's code (operator
// new, and Dear ImGui's allocator) is counted as the malloc chunk it takes.
//
//   usage: list_memory_bench IMAGES     prints: images, idle bytes, peak added, settled added

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <boost/asio/io_context.hpp>

#include "headless_frame.hpp"

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

// A chunk costs its usable size and the size word in front of it.
std::int64_t chunk_size(void* p) { return static_cast<std::int64_t>(malloc_usable_size(p) + sizeof(std::size_t)); }

void* counted(void* p) {
  if (p != nullptr) {
    const std::int64_t now = live_bytes += chunk_size(p);
    std::int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void release(void* p) noexcept {
  if (p != nullptr) {
    live_bytes -= chunk_size(p);
    std::free(p);
  }
}

void* allocate(std::size_t size, std::size_t alignment) {
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size == 0 ? 1 : size);
  } else if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) {
    p = nullptr;
  }
  return counted(p);
}

void* imgui_alloc(std::size_t size, void* /*user*/) { return allocate(size, alignof(std::max_align_t)); }
void imgui_free(void* p, void* /*user*/) { release(p); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size, alignof(std::max_align_t))) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate(size, static_cast<std::size_t>(alignment))) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, alignof(std::max_align_t));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

int main(int argc, char** argv) {
  using namespace zarured;
  if (argc != 2 || std::getenv("DOCKER_HOST") == nullptr) {
    std::fprintf(stderr, "usage: DOCKER_HOST=tcp://127.0.0.1:PORT %s IMAGES\n", argv[0]);
    return 2;
  }
  const auto expected = std::strtoull(argv[1], nullptr, 10);
  ImGui::SetAllocatorFunctions(imgui_alloc, imgui_free);
  {
    bench::HeadlessFrame imgui;
    boost::asio::io_context jobs;
    auto app = app::create_app(jobs.get_executor());
    auto ui = std::make_shared<bench::CountingContext>();

    // The Installed page with no list yet, as the window idles on it.
    app->page = app::Page::Installed;
    for (int i = 0; i < 60; ++i) {
      bench::HeadlessFrame::pointer(400.0F, static_cast<float>(40 + i * 7));
      imgui.frame(*app, ui);
    }
    const std::int64_t idle = live_bytes.load();
    peak_bytes = idle;

    // A click on "Installed" (the second navigation button, centred at 30, 45) starts the list job.
    bench::HeadlessFrame::pointer(30.0F, 45.0F, true);
    imgui.frame(*app, ui);
    bench::HeadlessFrame::pointer(30.0F, 45.0F, false);
    imgui.frame(*app, ui);
    jobs.run();
    if (app->images.empty() && ui->repaints == 0) {
      std::fprintf(stderr, "the image list job posted nothing: is a daemon at DOCKER_HOST?\n");
      return 1;
    }
    // 300 frames: the list arrives in the first, then the pointer moves and Page Down goes through it.
    bench::HeadlessFrame::pointer(600.0F, 300.0F, true);
    imgui.frame(*app, ui);
    bench::HeadlessFrame::pointer(600.0F, 300.0F, false);
    for (int i = 0; i < 299; ++i) {
      bench::HeadlessFrame::key(ImGuiKey_PageDown, i % 2 == 0);
      bench::HeadlessFrame::pointer(220.0F + static_cast<float>(i % 40) * 10.0F, static_cast<float>(40 + i * 7 % 430));
      imgui.frame(*app, ui);
    }
    if (app->images.size() != expected) {
      std::fprintf(stderr, "%zu images listed, expected %llu\n", app->images.size(),
                   static_cast<unsigned long long>(expected));
      return 1;
    }
    const std::int64_t settled = live_bytes.load();
    std::printf("images %zu idle_bytes %lld peak_added %lld settled_added %lld\n", app->images.size(),
                static_cast<long long>(idle), static_cast<long long>(peak_bytes.load() - idle),
                static_cast<long long>(settled - idle));
    // Idle connections belong to `jobs`: let them go before it.
    jobs.restart();
    jobs.run();
  }
  return 0;
}
