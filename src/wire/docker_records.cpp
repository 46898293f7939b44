#include "wire/docker_records.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace zarured::wire {

// Where an image list keeps its texts and the arrays of views into them: blocks that are never
// moved or freed while the list lives, filled one after another.
class ImageSummaries::Texts {
 public:
  // A copy of `text` that lives as long as the blocks.
  std::string_view copy(std::string_view text) {
    if (text.empty()) {
      return {};
    }
    auto* at = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // A copy of every text of `texts`, and of the array of views onto them.
  std::span<const std::string_view> copy(std::span<const std::string_view> texts) {
    if (texts.empty()) {
      return {};
    }
    auto* views = static_cast<std::string_view*>(allocate(texts.size_bytes(), alignof(std::string_view)));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      new (views + i) std::string_view(copy(texts[i]));
    }
    return {views, texts.size()};
  }

  std::span<const std::pair<std::string_view, std::string_view>> copy(
      std::span<const std::pair<std::string_view, std::string_view>> pairs) {
    using Pair = std::pair<std::string_view, std::string_view>;
    if (pairs.empty()) {
      return {};
    }
    auto* views = static_cast<Pair*>(allocate(pairs.size_bytes(), alignof(Pair)));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      new (views + i) Pair(copy(pairs[i].first), copy(pairs[i].second));
    }
    return {views, pairs.size()};
  }

 private:
  // The first block is small, as most lists are; each next one doubles, up to the largest. A
  // large block takes many images, so its heap block's overhead is nothing per image.
  static constexpr std::size_t first_block = 2 * 1024;
  static constexpr std::size_t largest_block = 64 * 1024;

  void* allocate(std::size_t size, std::size_t alignment) {
    const std::size_t padding = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
    if (next_ == nullptr || padding + size > left_) {
      const std::size_t block = std::max(size + alignment, next_block_);
      next_block_ = std::min(next_block_ * 2, largest_block);
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
      next_ = blocks_.back().get();
      left_ = block;
      return allocate(size, alignment);
    }
    std::byte* at = next_ + padding;
    next_ = at + size;
    left_ -= padding + size;
    return at;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_block_ = first_block;
};

ImageSummaries::ImageSummaries() = default;
ImageSummaries::ImageSummaries(ImageSummaries&&) noexcept = default;
ImageSummaries& ImageSummaries::operator=(ImageSummaries&&) noexcept = default;
ImageSummaries::~ImageSummaries() = default;

ImageSummaries::ImageSummaries(const ImageSummaries& other) {
  images_.reserve(other.size());
  for (const ImageSummary& image : other) {
    push_back(image);
  }
}

ImageSummaries& ImageSummaries::operator=(const ImageSummaries& other) {
  if (this != &other) {
    ImageSummaries copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void ImageSummaries::push_back(const ImageSummary& image) {
  if (!texts_) {
    texts_ = std::make_unique<Texts>();
  }
  ImageSummary kept = image;
  kept.Id = texts_->copy(image.Id);
  kept.ParentId = texts_->copy(image.ParentId);
  kept.RepoTags = texts_->copy(image.RepoTags);
  kept.RepoDigests = texts_->copy(image.RepoDigests);
  kept.Labels = texts_->copy(image.Labels);
  images_.push_back(kept);
}

void ImageSummaries::shrink_to_fit() { images_.shrink_to_fit(); }

}  // namespace zarured::wire
