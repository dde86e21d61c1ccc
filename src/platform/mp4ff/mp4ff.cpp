// The C entry points of libmp4ff.so over TMp4File. Exceptions never leave them.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Mp4File.h"
#include "mp4ff.h"

// The opaque handle behind mp4ff_t; deleting it destroys the TMp4File through the unique_ptr.
struct mp4ff {
  std::unique_ptr<zelvo::mp4::TMp4File> File;
};

namespace {

using zelvo::mp4::TMetadata;
using zelvo::mp4::TMp4File;

// Tolerates a null handle, so every getter below falls back to its zero result instead of
// dereferencing.
const TMp4File* FileOf(const mp4ff_t* f) { return f != nullptr ? f->File.get() : nullptr; }

// A malloc'd copy the caller gives back with mp4ff_free_decoder_config.
char* CopyText(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Item is a pointer to one string member of TMetadata, so every mp4ff_meta_get_* shares this path:
// 1 with a malloc'd copy, else 0 with *value null (handle missing, empty text, failed allocation
// or an exception from Metadata).
int32_t MetaItem(const mp4ff_t* f, std::string TMetadata::*item, char** value) {
  if (value == nullptr) return 0;
  *value = nullptr;
  const TMp4File* file = FileOf(f);
  if (file == nullptr) return 0;
  try {
    const std::string& text = file->Metadata().*item;
    // An empty tag counts as absent, so callers never receive a zero-length string.
    if (text.empty()) return 0;
    *value = CopyText(text);
    return *value != nullptr ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// A track's configuration (Get: the file's look-up of one kind) as a new malloc'd buffer:
// 0, or -1 with nothing when the track has none of that kind.
int32_t CopyConfig(const mp4ff_t* f, int32_t track,
                   bool (TMp4File::*Get)(int32_t, const uint8_t*&, uint32_t&) const, unsigned char** ppBuf,
                   unsigned int* pBufSize) {
  // With a null out pointer nothing is written; otherwise both outputs are cleared first, so every
  // -1 leaves them null and 0.
  if (ppBuf == nullptr || pBufSize == nullptr) return -1;
  *ppBuf = nullptr;
  *pBufSize = 0;
  const TMp4File* file = FileOf(f);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // Get points data and size into the file's own storage and reports false when the track lacks
  // that configuration.
  if (file == nullptr || !(file->*Get)(track, data, size)) return -1;
  // The bytes are copied so that the caller owns a buffer it releases with
  // mp4ff_free_decoder_config.
  auto* copy = static_cast<unsigned char*>(std::malloc(size));
  if (copy == nullptr) return -1;
  std::memcpy(copy, data, size);
  *ppBuf = copy;
  *pBufSize = size;
  return 0;
}

}  // namespace

extern "C" {

// Any exception from Open or from allocating the handle ends as a null result, as does an empty
// file from Open.
mp4ff_t* mp4ff_open_read(mp4ff_callback_t* f) {
  if (f == nullptr) return nullptr;
  try {
    auto file = TMp4File::Open(*f);
    if (!file) return nullptr;
    // A bad_alloc here is caught below; file is still owned by the local unique_ptr and is
    // released then.
    auto* handle = new mp4ff;  // owned by the caller until mp4ff_close
    handle->File = std::move(file);
    return handle;
  } catch (...) {
    return nullptr;
  }
}

// Deleting null does nothing, so closing a failed open is harmless.
void mp4ff_close(mp4ff_t* f) { delete f; }

int32_t mp4ff_total_tracks(const mp4ff_t* f) {
  const TMp4File* file = FileOf(f);
  return file != nullptr ? file->TrackCount() : 0;
}

int32_t mp4ff_get_decoder_config(const mp4ff_t* f, int32_t track, unsigned char** ppBuf,
                                 unsigned int* pBufSize) {
  return CopyConfig(f, track, &TMp4File::DecoderConfig, ppBuf, pBufSize);
}

int32_t mp4ff_get_alac_config(const mp4ff_t* f, int32_t track, unsigned char** ppBuf, unsigned int* pBufSize) {
  return CopyConfig(f, track, &TMp4File::AlacConfig, ppBuf, pBufSize);
}

// Also releases the metadata strings, which CopyText allocates with malloc too.
void mp4ff_free_decoder_config(unsigned char* buf) { std::free(buf); }

uint32_t mp4ff_get_sample_rate(const mp4ff_t* f, int32_t track) {
  const TMp4File* file = FileOf(f);
  return file != nullptr ? file->SampleRate(track) : 0;
}

uint32_t mp4ff_get_channel_count(const mp4ff_t* f, int32_t track) {
  const TMp4File* file = FileOf(f);
  return file != nullptr ? file->ChannelCount(track) : 0;
}

int32_t mp4ff_num_samples(const mp4ff_t* f, int32_t track) {
  const TMp4File* file = FileOf(f);
  return file != nullptr ? file->SampleCount(track) : 0;
}

uint32_t mp4ff_get_avg_bitrate(const mp4ff_t* f, int32_t track) {
  const TMp4File* file = FileOf(f);
  return file != nullptr ? file->AverageBitrate(track) : 0;
}

int32_t mp4ff_read_sample(mp4ff_t* f, int32_t track, int32_t sample, unsigned char** audio_buffer,
                          unsigned int* bytes) {
  if (audio_buffer == nullptr || bytes == nullptr) return 0;
  *audio_buffer = nullptr;
  *bytes = 0;
  // Takes the handle non-const because ReadSample is called on the file; a null handle or empty
  // file gives 0.
  if (f == nullptr || !f->File) return 0;
  try {
    uint32_t size = 0;
    unsigned char* data = f->File->ReadSample(track, sample, size);
    if (data == nullptr) return 0;
    *audio_buffer = data;
    *bytes = size;
    // The byte count doubles as the result, so a successful read of zero bytes cannot be told
    // apart from failure.
    return static_cast<int32_t>(size);
  } catch (...) {
    return 0;
  }
}

// Each metadata getter only picks which TMetadata member MetaItem copies.
int32_t mp4ff_meta_get_title(const mp4ff_t* f, char** value) { return MetaItem(f, &TMetadata::Title, value); }
int32_t mp4ff_meta_get_artist(const mp4ff_t* f, char** value) { return MetaItem(f, &TMetadata::Artist, value); }
int32_t mp4ff_meta_get_album(const mp4ff_t* f, char** value) { return MetaItem(f, &TMetadata::Album, value); }
int32_t mp4ff_meta_get_date(const mp4ff_t* f, char** value) { return MetaItem(f, &TMetadata::Date, value); }
int32_t mp4ff_meta_get_genre(const mp4ff_t* f, char** value) { return MetaItem(f, &TMetadata::Genre, value); }
int32_t mp4ff_meta_get_track(const mp4ff_t* f, char** value) { return MetaItem(f, &TMetadata::Track, value); }

}  // extern "C"
