#include "CodecCatalog.h"

#include <cstdio>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace zelvo::wmv {

namespace {

// Rates in the order the list offers them: the CD rate first, so that a 44.1 kHz source
// keeps its rate, then 48 kHz, then the lower rates downwards.
constexpr int kRates[] = {44100, 48000, 32000, 22050, 16000, 11025, 8000};
constexpr int kChannels[] = {2, 1};
constexpr int kNominalKbps[] = {320, 256, 192, 160, 128, 96, 80, 64, 48, 40, 32, 24, 20, 16};

std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s != 0; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}

// The bitrate the encoder settles on for a request, or 0 when it refuses the request.
struct TTrial {
  uint32_t Bitrate = 0;
  uint32_t BlockAlign = 0;
};
TTrial TryEncoder(const AVCodec* codec, int channels, int rate, int bitrate) {
  TTrial t;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) return t;
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->sample_rate = rate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->bit_rate = bitrate;
  // Every frame of frame_size samples becomes one block of block_align bytes: that is the
  // rate the file really has, whatever was asked for.
  if (avcodec_open2(ctx, codec, nullptr) >= 0 && ctx->block_align > 0 && ctx->frame_size > 0) {
    t.BlockAlign = static_cast<uint32_t>(ctx->block_align);
    t.Bitrate = static_cast<uint32_t>(int64_t{ctx->block_align} * 8 * rate / ctx->frame_size);
  }
  avcodec_free_context(&ctx);
  return t;
}

TCodecEntry BuildEntry(AVCodecID id, uint16_t tag, const GUID& subtype) {
  TCodecEntry entry;
  entry.CodecId = id;
  entry.Tag = tag;
  entry.Subtype = subtype;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (codec == nullptr) return entry;
  entry.Name = Ascii(codec->long_name != nullptr ? codec->long_name : codec->name);
  for (int rate : kRates) {
    for (int channels : kChannels) {
      uint32_t last = 0;
      for (int kbps : kNominalKbps) {
        const TTrial t = TryEncoder(codec, channels, rate, kbps * 1000);
        // Requests the encoder rounds to a format already listed add nothing.
        if (t.Bitrate == 0 || t.Bitrate == last) continue;
        // More than four coded bits per sample and channel buys nothing a listener hears.
        if (t.Bitrate > static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * 4) continue;
        last = t.Bitrate;
        TCodecFormat f;
        f.Channels = channels;
        f.SampleRate = rate;
        f.Bitrate = t.Bitrate;
        f.BlockAlign = t.BlockAlign;
        char text[96];
        std::snprintf(text, sizeof text, "%u kbps, %d kHz, %s CBR", (t.Bitrate + 500) / 1000, rate / 1000,
                      channels == 1 ? "mono" : "stereo");
        f.Description = Ascii(text);
        entry.Formats.push_back(std::move(f));
      }
    }
  }
  return entry;
}

}  // namespace

const std::vector<TCodecEntry>& CodecCatalog() {
  static std::once_flag once;
  static std::vector<TCodecEntry> catalog;
  std::call_once(once, [] {
    for (const TCodecEntry& e : {BuildEntry(AV_CODEC_ID_WMAV2, 0x161, WMMEDIASUBTYPE_WMAudioV2),
                                 BuildEntry(AV_CODEC_ID_WMAV1, 0x160, WMMEDIASUBTYPE_WMAudioV1)})
      if (!e.Formats.empty()) catalog.push_back(e);
  });
  return catalog;
}

const TCodecEntry* CodecByTag(uint16_t Tag) {
  for (const TCodecEntry& e : CodecCatalog())
    if (e.Tag == Tag) return &e;
  return nullptr;
}

}  // namespace zelvo::wmv
