#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "wire/decoded.hpp"
#include "wire/docker_records.hpp"

namespace zarured::wire {

// Decodes an answer body fed in pieces as they arrive, into T: ImageSummaries (list images),
// std::vector<ContainerSummary> (list containers), DiskUsage (disk usage), std::vector<Volume>
// (the list-volumes answer's `Volumes`) or VolumeSizes (the disk usage answer's `Volumes`). One element of a
// list at a time is held as a JSON document, never the whole body or a document of it: what
// stays is the records. The rules are those of the decode functions of docker_codec.hpp.
template <class T>
class AnswerDecoder {
 public:
  AnswerDecoder();
  AnswerDecoder(AnswerDecoder&&) noexcept;
  AnswerDecoder& operator=(AnswerDecoder&&) noexcept;
  ~AnswerDecoder();

  // The next bytes of the body. False once the body cannot decode whatever follows (the rest
  // need not be read); finish() then says why.
  bool feed(std::string_view bytes);
  // The body has ended: what it decodes to, or why it does not. Call it once.
  [[nodiscard]] Decoded<T> finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

extern template class AnswerDecoder<ImageSummaries>;
extern template class AnswerDecoder<std::vector<ContainerSummary>>;
extern template class AnswerDecoder<DiskUsage>;
extern template class AnswerDecoder<std::vector<Volume>>;
extern template class AnswerDecoder<VolumeSizes>;

// Each takes a whole answer body, as its AnswerDecoder reads it. An image lacking one of its ten
// members fails the whole list; null lists and maps read as empty; null optional members as
// absent.
[[nodiscard]] Decoded<ImageSummaries> decode_image_list(std::string_view body);
[[nodiscard]] Decoded<std::vector<ContainerSummary>> decode_container_list(std::string_view body);
// `LayersSize`, `Images` and `Containers` must be present (null lists read as empty), every
// image and container an object; a container's `SizeRw` may be absent or null (no bytes).
// `Volumes`, `BuildCache` and `BuilderSize` may be absent or null (none); each volume and build
// cache record an object, whose `UsageData.Size` or `Size` may be absent or null (no bytes).
[[nodiscard]] Decoded<DiskUsage> decode_disk_usage(std::string_view body);
// The list-volumes answer: `Volumes` must be present (null reads as empty), each volume as
// read(Volume) reads it; `Warnings` and any other member are read past.
[[nodiscard]] Decoded<std::vector<Volume>> decode_volume_list(std::string_view body);
// The disk usage answer, whole or of volumes alone: `Volumes` must be present (null reads as
// empty), each volume as read(VolumeUsage) reads it; every other member is read past.
[[nodiscard]] Decoded<VolumeSizes> decode_volume_sizes(std::string_view body);

}  // namespace zarured::wire
