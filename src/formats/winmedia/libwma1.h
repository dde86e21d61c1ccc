#pragma once
// The reading side of the procedural layer over the Windows Media runtime: a synchronous
// reader over any pipeline stream that picks a PCM output format, reads attributes, hands
// out PCM without copying, seeks and closes. Plain routines on a record that the owning
// component keeps; no locks (one thread uses a record at a time).
#include <cstdint>
#include <string>

#include "AudioStream.h"
#include "WMVCoreLibrary.h"
#include "wmfintf.h"

namespace zelvo {

struct wma_sync_reader {
  TComPtr<TAudioStream> AudioStream;  // stream adapter handed to the runtime
  TComPtr<IWMSyncReader> reader;      // empty when not open
  TComPtr<INSSBuffer> buffer;         // the sample being handed out
  TComPtr<IWMHeaderInfo> HeaderInfo;
  uint32_t offset = 0;                // bytes of buffer already handed out
  TComPtr<IStream> AuStream;          // AudioStream as IStream
  uint16_t stream = 0;                // stream number of the chosen audio output
  uint32_t output = 0;                // number of the chosen audio output
  bool has_audio = false;
  bool _protected = false;
  int32_t channels = 0;
  int32_t SampleRate = 0;
  int32_t BitsPerSample = 0;
  int64_t duration = 0;               // "Duration", 100-ns units
  bool data_lost = false;             // the runtime ended the stream early: cut or damaged
};

// Channel requests: the source's default layout, the most channels available, 5.1, 7.1.
inline constexpr int8_t kChannelRequestDefault = 0;
inline constexpr int8_t kChannelRequestMax = -1;
inline constexpr int8_t kChannelRequest5dot1 = 6;
inline constexpr int8_t kChannelRequest7dot1 = 8;

struct wma_format {
  uint16_t channels = 0;
  uint16_t bits_per_sample = 0;
  uint32_t sample_rate = 0;
};

void wma_reader_open(wma_sync_reader& r, TStream* stream, bool discrete, int8_t channel_request);
// Duration in centiseconds, rounded to nearest.
uint32_t wma_reader_duration(const wma_sync_reader& r);
wma_format wma_reader_audio_format(const wma_sync_reader& r);
uint32_t wma_reader_format_count(wma_sync_reader& r, bool discrete);
wma_format wma_reader_format_spec(wma_sync_reader& r, bool discrete, uint32_t index);
void wma_reader_select_format(wma_sync_reader& r, bool discrete, uint32_t index);
uint32_t wma_reader_bitrate(wma_sync_reader& r);
int32_t wma_reader_is_vbr(wma_sync_reader& r);
std::u16string wma_reader_string_attribute(wma_sync_reader& r, const char16_t* name);
// In: at most Bytes bytes. Out: a pointer into the runtime's sample (valid until the next
// call) and the count; both 0 at the end or on an error.
void wma_reader_read(wma_sync_reader& r, uint8_t*& Data, uint32_t& Bytes);
// Time in centiseconds.
void wma_reader_seek(wma_sync_reader& r, uint32_t time);
void wma_reader_close(wma_sync_reader& r);

// One getter per text attribute.
inline std::u16string wma_reader_author(wma_sync_reader& r) { return wma_reader_string_attribute(r, u"Author"); }
inline std::u16string wma_reader_title(wma_sync_reader& r) { return wma_reader_string_attribute(r, u"Title"); }
inline std::u16string wma_reader_album(wma_sync_reader& r) { return wma_reader_string_attribute(r, u"WM/AlbumTitle"); }
inline std::u16string wma_reader_genre(wma_sync_reader& r) { return wma_reader_string_attribute(r, u"WM/Genre"); }
inline std::u16string wma_reader_track(wma_sync_reader& r) { return wma_reader_string_attribute(r, u"WM/Track"); }
inline std::u16string wma_reader_year(wma_sync_reader& r) { return wma_reader_string_attribute(r, u"WM/Year"); }
inline std::u16string wma_reader_copyright(wma_sync_reader& r) { return wma_reader_string_attribute(r, u"Copyright"); }

}  // namespace zelvo
