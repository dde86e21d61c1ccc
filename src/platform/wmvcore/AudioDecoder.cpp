#include "AudioDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace zelvo::wmv {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100-ns units
// Corrupt data can make a decoder refuse packet after packet; past this many refusals in a
// row the stream counts as ended.
constexpr int kMaxErrorsInARow = 1000;
// Sanity bounds for what a damaged stream may claim.
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;

AVSampleFormat ContainerFormat(int bits) {
  switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32;  // 24 bits are packed from 32 after conversion
  }
}

int PrecisionOf(const AVCodecContext* c) {
  switch (c->sample_fmt) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
      return 8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return 16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
      return c->bits_per_raw_sample > 16 && c->bits_per_raw_sample <= 24 ? 24 : 32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
      return 24;
    default:
      return 16;
  }
}

// The length in bytes of the MPEG-1/2/2.5 Layer III frame whose header starts Data, or 0
// when it is not one.
int MpegLayer3FrameBytes(const uint8_t* Data, int Size) {
  static constexpr int kKbps1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kKbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static constexpr int kRates[4] = {44100, 48000, 32000, 0};
  if (Size < 4 || Data[0] != 0xFF || (Data[1] & 0xE0) != 0xE0) return 0;
  const int version = (Data[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (Data[1] >> 1) & 3;    // 1: Layer III
  const int bitrateIndex = Data[2] >> 4;
  const int rateIndex = (Data[2] >> 2) & 3;
  const int padding = (Data[2] >> 1) & 1;
  if (version == 1 || layer != 1) return 0;
  const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int kbps = version == 3 ? kKbps1[bitrateIndex] : kKbps2[bitrateIndex];
  if (rate == 0 || kbps == 0) return 0;
  return (version == 3 ? 144000 : 72000) * kbps / rate + padding;
}

}  // namespace

TAudioDecoder::TAudioDecoder(AVFormatContext* Format, int StreamIndex)
    : FFormat(Format), FStreamIndex(StreamIndex) {}

TAudioDecoder::~TAudioDecoder() {
  DropConverter();
  av_packet_free(&FPacket);
  av_frame_free(&FFrame);
  avcodec_free_context(&FCodec);
}

bool TAudioDecoder::Open() {
  const AVStream* st = FFormat->streams[FStreamIndex];
  // A damaged header can claim anything; such a stream is not worth a decoder.
  const int claimed = st->codecpar->ch_layout.nb_channels;
  if (claimed < 0 || claimed > kMaxChannels || st->codecpar->sample_rate < 0 ||
      st->codecpar->sample_rate > kMaxRate)
    return false;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) return false;
  FCodec = avcodec_alloc_context3(codec);
  FFrame = av_frame_alloc();
  FPacket = av_packet_alloc();
  if (FCodec == nullptr || FFrame == nullptr || FPacket == nullptr) return false;
  if (avcodec_parameters_to_context(FCodec, st->codecpar) < 0) return false;
  FCodec->pkt_timebase = st->time_base;
  if (avcodec_open2(FCodec, codec, nullptr) < 0) return false;
  FNativeChannels = FCodec->ch_layout.nb_channels;
  FNativeRate = FCodec->sample_rate;
  FNativeBits = PrecisionOf(FCodec);
  if (FNativeChannels <= 0 || FNativeChannels > kMaxChannels || FNativeRate <= 0 ||
      FNativeRate > kMaxRate)
    return false;
  FOutput = {std::min(FNativeChannels, 2), FNativeRate, 16};
  return true;
}

void TAudioDecoder::SetOutput(const TPcmFormat& Format) {
  if (Format == FOutput) return;
  // Keep the timeline: the samples handed out so far are re-counted at the new rate.
  if (FOutput.SampleRate > 0)
    FNextSample = av_rescale(FNextSample, Format.SampleRate, FOutput.SampleRate);
  if (FDiscardUntil >= 0 && FOutput.SampleRate > 0)
    FDiscardUntil = av_rescale(FDiscardUntil, Format.SampleRate, FOutput.SampleRate);
  if (FOrigin && FOutput.SampleRate > 0)
    FOrigin = av_rescale(*FOrigin, Format.SampleRate, FOutput.SampleRate);
  FOutput = Format;
  DropConverter();
}

void TAudioDecoder::DropConverter() {
  swr_free(&FSwr);
  FSwrChannels = FSwrRate = 0;
  FSwrFormat = -1;
  FSwrMask = 0;
}

bool TAudioDecoder::EnsureConverter(AVFrame* Frame) {
  const int channels = Frame->ch_layout.nb_channels;
  const uint64_t mask =
      Frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? Frame->ch_layout.u.mask : 0;
  if (FSwr != nullptr && channels == FSwrChannels && Frame->sample_rate == FSwrRate &&
      Frame->format == FSwrFormat && mask == FSwrMask)
    return true;
  DropConverter();
  if (channels <= 0 || channels > kMaxChannels || Frame->sample_rate <= 0 ||
      Frame->sample_rate > kMaxRate)
    return false;
  AVChannelLayout in{};
  if (Frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, channels);
  else if (av_channel_layout_copy(&in, &Frame->ch_layout) < 0)
    return false;
  AVChannelLayout out{};
  av_channel_layout_default(&out, FOutput.Channels);
  const int rc = swr_alloc_set_opts2(&FSwr, &out, ContainerFormat(FOutput.Bits), FOutput.SampleRate,
                                     &in, static_cast<AVSampleFormat>(Frame->format),
                                     Frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (rc < 0 || swr_init(FSwr) < 0) {
    swr_free(&FSwr);
    return false;
  }
  FSwrChannels = channels;
  FSwrRate = Frame->sample_rate;
  FSwrFormat = Frame->format;
  FSwrMask = mask;
  return true;
}

std::optional<int64_t> TAudioDecoder::FrameStart(AVFrame* Frame) const {
  const int64_t pts = Frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) return std::nullopt;
  const AVStream* st = FFormat->streams[FStreamIndex];
  const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  return av_rescale_q(pts - start, st->time_base, AVRational{1, FOutput.SampleRate});
}

bool TAudioDecoder::Convert(AVFrame* Frame, std::vector<uint8_t>& Data) {
  Data.clear();
  if (Frame != nullptr && !EnsureConverter(Frame)) return false;
  if (FSwr == nullptr) return false;
  const int inSamples = Frame != nullptr ? Frame->nb_samples : 0;
  const int capacity = swr_get_out_samples(FSwr, inSamples);
  if (capacity <= 0) return true;
  const int containerBytes = av_get_bytes_per_sample(ContainerFormat(FOutput.Bits));
  Data.resize(static_cast<size_t>(capacity) * FOutput.Channels * containerBytes);
  uint8_t* out[1] = {Data.data()};
  const int produced =
      swr_convert(FSwr, out, capacity,
                  Frame != nullptr ? const_cast<const uint8_t**>(Frame->extended_data) : nullptr,
                  inSamples);
  if (produced <= 0) {
    Data.clear();
    return produced == 0;
  }
  const size_t values = static_cast<size_t>(produced) * FOutput.Channels;
  if (FOutput.Bits == 24) {
    // Keep the top three bytes of each little-endian 32-bit value.
    for (size_t i = 0; i < values; ++i) std::memmove(&Data[i * 3], &Data[i * 4 + 1], 3);
    Data.resize(values * 3);
  } else {
    Data.resize(values * containerBytes);
  }
  return true;
}

bool TAudioDecoder::ReceiveFrame() {
  int errors = 0;
  while (!FDecoderDone) {
    const int rc = avcodec_receive_frame(FCodec, FFrame);
    if (rc == 0) {
      if (!FOrigin) FOrigin = FrameStart(FFrame).value_or(0);
      return true;
    }
    if (rc == AVERROR_EOF) {
      FDecoderDone = true;
      break;
    }
    if (rc != AVERROR(EAGAIN)) {
      FDataLost = true;  // a frame that would not decode is sound missing from the output
      if (++errors > kMaxErrorsInARow) FDecoderDone = true;
      continue;
    }
    if (!FPacketPending) {
      if (FInputEnded) {  // drained, yet the decoder asks for more: nothing will come
        FDecoderDone = true;
        break;
      }
      if (const int read = av_read_frame(FFormat, FPacket); read < 0) {
        if (read != AVERROR_EOF) FDataLost = true;
        avcodec_send_packet(FCodec, nullptr);
        FInputEnded = true;
        continue;
      }
      if (FPacket->stream_index != FStreamIndex) {
        av_packet_unref(FPacket);
        continue;
      }
      FPacketPending = true;
      if (IsCutMpegFrame(FPacket)) FDataLost = true;
    }
    const int sent = avcodec_send_packet(FCodec, FPacket);
    if (sent == AVERROR(EAGAIN)) {
      if (++errors > kMaxErrorsInARow) FDecoderDone = true;
      continue;
    }
    av_packet_unref(FPacket);
    FPacketPending = false;
    // A damaged packet is skipped, as players do, and the end reports the loss.
    if (sent < 0) {
      FDataLost = true;
      if (++errors > kMaxErrorsInARow) FDecoderDone = true;
    }
  }
  return false;
}

HRESULT TAudioDecoder::Next(std::vector<uint8_t>& Data, QWORD& Time) {
  const int frameBytes = FOutput.Channels * (FOutput.Bits / 8);
  while (!FDrained) {
    int64_t start = FNextSample;
    if (ReceiveFrame()) {
      if (FDiscardUntil >= 0) {
        if (const std::optional<int64_t> at = FrameStart(FFrame)) start = *at - *FOrigin;
      }
      const bool converted = Convert(FFrame, Data);
      av_frame_unref(FFrame);
      if (!converted || Data.empty()) continue;
    } else {
      // The decoder is empty; what the converter still holds is the last block.
      FDrained = true;
      if (!Convert(nullptr, Data) || Data.empty()) break;
    }
    int64_t samples = static_cast<int64_t>(Data.size()) / frameBytes;
    if (FDiscardUntil >= 0) {
      // After a seek: drop what lies before the target.
      const int64_t drop = std::clamp<int64_t>(FDiscardUntil - start, 0, samples);
      Data.erase(Data.begin(), Data.begin() + drop * frameBytes);
      samples -= drop;
      FNextSample = start + drop;
      if (samples == 0) continue;
      FDiscardUntil = -1;
    }
    Time = static_cast<QWORD>(av_rescale(std::max<int64_t>(FNextSample, 0), kTicksPerSecond,
                                         FOutput.SampleRate));
    FNextSample += samples;
    return S_OK;
  }
  Data.clear();
  if (!FLossReported && (FDataLost || ShortOfStatedLength())) {
    FLossReported = true;
    return NS_E_FILE_READ;
  }
  return NS_E_NO_MORE_SAMPLES;
}

bool TAudioDecoder::IsCutMpegFrame(const AVPacket* Packet) const {
  if (FCodec->codec_id != AV_CODEC_ID_MP3 || Packet->size < 4) return false;
  const int expected = MpegLayer3FrameBytes(Packet->data, Packet->size);
  return expected > 0 && Packet->size < expected;
}

bool TAudioDecoder::ShortOfStatedLength() const {
  if (FFormat->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return false;
  const AVStream* st = FFormat->streams[FStreamIndex];
  if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return false;
  const int64_t stated = av_rescale_q(st->duration, st->time_base, AVRational{1, FOutput.SampleRate});
  // Codecs end within a frame or two of the stated length (priming, padding); a tenth of a
  // second less is sound that is missing.
  return FNextSample < stated - FOutput.SampleRate / 10;
}

void TAudioDecoder::Seek(QWORD Time) {
  // Time 0 is the first frame the decoder gives; find it before going anywhere else.
  if (!FOrigin) {
    if (ReceiveFrame()) av_frame_unref(FFrame);
    if (!FOrigin) FOrigin = 0;
  }
  const AVStream* st = FFormat->streams[FStreamIndex];
  const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  const int64_t target = av_rescale(static_cast<int64_t>(Time), FOutput.SampleRate, kTicksPerSecond);
  // A packet's time stamp is the time of its content; the decoder labels a frame with the
  // time of the packet that completed it, which is later by its priming (the origin).
  const int64_t ts =
      av_rescale_q(target, AVRational{1, FOutput.SampleRate}, st->time_base) + start;
  if (av_seek_frame(FFormat, FStreamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
    avformat_seek_file(FFormat, FStreamIndex, INT64_MIN, ts, ts, 0);
  avcodec_flush_buffers(FCodec);
  DropConverter();
  if (FPacketPending) {
    av_packet_unref(FPacket);
    FPacketPending = false;
  }
  FInputEnded = false;
  FDecoderDone = false;
  FDrained = false;
  FDataLost = false;
  FLossReported = false;
  FDiscardUntil = target;
  FNextSample = target;
}

}  // namespace zelvo::wmv
