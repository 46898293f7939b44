#pragma once

#include <cstdint>
#include <ctime>

// Image lists for tests: images made of an ID and tags, every other member zero.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/texts.hpp"
#include "wire/docker_records.hpp"

namespace zarured::test {

// An image's ID and tags, owned.
struct Image {
  std::string Id;
  std::vector<std::string> RepoTags;
};

// Appends `image` to `list`, which copies its texts.
inline void add(wire::ImageSummaries& list, const Image& image) {
  const std::vector<std::string_view> tags(image.RepoTags.begin(), image.RepoTags.end());
  wire::ImageSummary summary;
  summary.Id = image.Id;
  summary.RepoTags = tags;
  list.push_back(summary);
}

// The texts a list of an image holds (its RepoTags, RepoDigests), as owned texts.
inline std::vector<std::string> texts(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

// How a row says the age of an image created a second after 1970, told now.
inline std::string long_ago() { return app::age_text(1, static_cast<std::int64_t>(std::time(nullptr))); }

inline wire::ImageSummaries image_list(const std::vector<Image>& images) {
  wire::ImageSummaries list;
  for (const Image& image : images) {
    add(list, image);
  }
  return list;
}

}  // namespace zarured::test
