#include "Mp4File.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace zelvo::mp4 {

namespace {
// The MP4 demuxer only: the callbacks' bytes are never tried as another format.
constexpr const char* kFormats = "mov,mp4";
// An AAC frame of 48 channels is under 40 KiB; a sample table entry far beyond that is
// damage, not audio, and is not allocated.
constexpr int64_t kLargestSample = 1 << 20;
}  // namespace

std::unique_ptr<TMp4File> TMp4File::Open(const mp4ff_callback_t& Callbacks) {
  std::unique_ptr<TMp4File> file(new TMp4File());
  file->FIO = std::make_unique<TCallbackIO>(Callbacks);
  if (file->FIO->Context() == nullptr) return nullptr;
  file->FFormat = avformat_alloc_context();
  if (file->FFormat == nullptr) return nullptr;
  file->FFormat->pb = file->FIO->Context();
  file->FFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  // The sample table as stored: every AAC frame is a sample, priming ones included.
  av_dict_set(&options, "ignore_editlist", "1", 0);
  // References to other files are never followed.
  av_dict_set(&options, "enable_drefs", "0", 0);
  const int rc = avformat_open_input(&file->FFormat, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    file->FFormat = nullptr;  // freed by avformat_open_input
    return nullptr;
  }
  return file;
}

TMp4File::~TMp4File() {
  if (FFormat != nullptr) avformat_close_input(&FFormat);
}

AVStream* TMp4File::Track(int32_t Index) const {
  if (FFormat == nullptr || Index < 0 || static_cast<unsigned>(Index) >= FFormat->nb_streams) return nullptr;
  return FFormat->streams[Index];
}

int32_t TMp4File::TrackCount() const { return FFormat != nullptr ? static_cast<int32_t>(FFormat->nb_streams) : 0; }

bool TMp4File::DecoderConfig(int32_t Index, const uint8_t*& Data, uint32_t& Size) const {
  const AVStream* st = Track(Index);
  if (st == nullptr || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
      st->codecpar->codec_id != AV_CODEC_ID_AAC || st->codecpar->extradata == nullptr ||
      st->codecpar->extradata_size <= 0)
    return false;
  Data = st->codecpar->extradata;
  Size = static_cast<uint32_t>(st->codecpar->extradata_size);
  return true;
}

uint32_t TMp4File::SampleRate(int32_t Index) const {
  const AVStream* st = Track(Index);
  return st != nullptr && st->codecpar->sample_rate > 0 ? static_cast<uint32_t>(st->codecpar->sample_rate) : 0;
}

uint32_t TMp4File::ChannelCount(int32_t Index) const {
  const AVStream* st = Track(Index);
  if (st == nullptr || st->codecpar->ch_layout.nb_channels <= 0) return 0;
  return static_cast<uint32_t>(st->codecpar->ch_layout.nb_channels);
}

int32_t TMp4File::SampleCount(int32_t Index) const {
  AVStream* st = Track(Index);
  return st != nullptr ? avformat_index_get_entries_count(st) : 0;
}

uint32_t TMp4File::AverageBitrate(int32_t Index) const {
  AVStream* st = Track(Index);
  if (st == nullptr) return 0;
  if (st->codecpar->bit_rate > 0 && st->codecpar->bit_rate <= UINT32_MAX)
    return static_cast<uint32_t>(st->codecpar->bit_rate);
  // No figure in the header: the samples' bytes over the track's duration.
  const int count = avformat_index_get_entries_count(st);
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += avformat_index_get_entry(st, i)->size;
  if (st->duration <= 0 || st->time_base.num <= 0 || st->time_base.den <= 0) return 0;
  const double seconds = static_cast<double>(st->duration) * st->time_base.num / st->time_base.den;
  const double bps = seconds > 0 ? bytes * 8.0 / seconds : 0.0;
  return bps > 0 && bps < UINT32_MAX ? static_cast<uint32_t>(bps) : 0;
}

unsigned char* TMp4File::ReadSample(int32_t Index, int32_t Sample, uint32_t& Bytes) {
  Bytes = 0;
  AVStream* st = Track(Index);
  if (st == nullptr || Sample < 0 || Sample >= avformat_index_get_entries_count(st)) return nullptr;
  const AVIndexEntry* entry = avformat_index_get_entry(st, Sample);
  if (entry == nullptr || entry->pos < 0 || entry->size <= 0 || entry->size > kLargestSample) return nullptr;
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(entry->size)));
  if (buffer == nullptr) return nullptr;
  if (!FIO->ReadAt(entry->pos, buffer, static_cast<uint32_t>(entry->size))) {
    std::free(buffer);
    return nullptr;
  }
  Bytes = static_cast<uint32_t>(entry->size);
  return buffer;
}

std::string TMp4File::Metadata(const char* Key) const {
  if (FFormat == nullptr) return {};
  const AVDictionaryEntry* e = av_dict_get(FFormat->metadata, Key, nullptr, 0);
  return e != nullptr && e->value != nullptr ? std::string(e->value) : std::string();
}

}  // namespace zelvo::mp4
