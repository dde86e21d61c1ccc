/*
 * Decodes Apple Lossless through libavcodec. The constructor reads the channel count, sample rate
 * and bit depth from the configuration box, maps 20-bit tracks to 24, and opens the ALAC decoder
 * with a copy of the box as its extradata. Decode sends one packet, drains every frame it yields,
 * and interleaves the planar samples into little-endian bytes. Release frees the context, frame
 * and packet; it runs on each failure in the constructor and on destruction.
 */
#include "AlacDecoder.h"

#include <cstring>
#include <string>

#include "AuException.h"
#include "AvcodecBinding.h"

namespace zelvo {

namespace {

const char* const kReadError = "Error reading data.";

// Offsets in the configuration box: its 12-byte header, then the ALAC cookie.
constexpr size_t kConfigSize = 36;
// Each offset is taken past the 12-byte box header: the bit depth and the channel count are single
// bytes, and the sample rate is a big-endian 32-bit word.
constexpr size_t kBitDepth = 12 + 5;
constexpr size_t kChannels = 12 + 9;
constexpr size_t kSampleRate = 12 + 20;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void Put(uint8_t* Out, uint32_t Value, uint32_t Bytes) {
  for (uint32_t i = 0; i < Bytes; ++i) Out[i] = static_cast<uint8_t>(Value >> (8 * i));
}

}  // namespace

TAlacDecoder::TAlacDecoder(const std::vector<uint8_t>& Config) {
  // A box shorter than kConfigSize is refused before any of these offsets is read.
  if (Config.size() < kConfigSize) throw EAuException(kReadError);
  FChannels = Config[kChannels];
  FSampleRate = BigEndian32(Config.data() + kSampleRate);
  switch (Config[kBitDepth]) {
    case 16: FBits = 16; break;
    case 20:
    case 24: FBits = 24; break;
    case 32: FBits = 32; break;
    default: throw EAuException("Unsupported sample format.");
  }
  // This check comes only after the bit depth is known, and still before libavcodec is loaded.
  if (FChannels == 0 || FSampleRate == 0) throw EAuException(kReadError);

  if (!acm::LoadAvcodecLibrary()) throw EAuException(acm::AvcodecMissingMessage());
  acm::av_log_set_level(AV_LOG_QUIET);  // the decoder's complaints would reach the terminal
  const AVCodec* codec = acm::avcodec_find_decoder(AV_CODEC_ID_ALAC);
  if (codec == nullptr) throw EAuException("The Apple Lossless decoder of libavcodec is missing.");
  FContext = acm::avcodec_alloc_context3(codec);
  FFrame = acm::av_frame_alloc();
  FPacket = acm::av_packet_alloc();
  if (FContext == nullptr || FFrame == nullptr || FPacket == nullptr) {
    // Release skips the pointers that are still null, so a partial allocation is freed without
    // touching the missing objects.
    Release();
    throw EAuException(kReadError);
  }
  // The context frees its configuration with av_free: it must come from av_malloc.
  auto* extradata = static_cast<uint8_t*>(acm::av_mallocz(Config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (extradata == nullptr) {
    Release();
    throw EAuException(kReadError);
  }
  // av_mallocz leaves the padding after the copied box zeroed.
  std::memcpy(extradata, Config.data(), Config.size());
  FContext->extradata = extradata;
  FContext->extradata_size = static_cast<int>(Config.size());
  FContext->sample_rate = static_cast<int>(FSampleRate);
  if (acm::avcodec_open2(FContext, codec, nullptr) < 0) {
    Release();
    throw EAuException("Apple Lossless: the track's configuration is refused by the decoder.");
  }
}

TAlacDecoder::~TAlacDecoder() { Release(); }

// The av_*_free calls null the pointers they are given, so a second Release, as from the
// destructor, does nothing.
void TAlacDecoder::Release() noexcept {
  if (FPacket != nullptr) acm::av_packet_free(&FPacket);
  if (FFrame != nullptr) acm::av_frame_free(&FFrame);
  if (FContext != nullptr) acm::avcodec_free_context(&FContext);
}

uint32_t TAlacDecoder::Decode(const uint8_t* Data, uint32_t Size, uint8_t* Out, uint32_t Capacity) {
  FPacketData.assign(Data, Data + Size);
  // libavcodec reads a packet's input with AV_INPUT_BUFFER_PADDING_SIZE bytes of zeroed slack
  // after its end.
  FPacketData.resize(size_t{Size} + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  FPacket->data = FPacketData.data();
  FPacket->size = static_cast<int>(Size);
  if (acm::avcodec_send_packet(FContext, FPacket) < 0) throw EAuException(kReadError);
  const uint32_t bytes = FBits / 8;
  uint32_t written = 0;
  int rc;
  while ((rc = acm::avcodec_receive_frame(FContext, FFrame)) == 0) {
    const bool wide = FFrame->format == AV_SAMPLE_FMT_S32P;
    const auto frames = static_cast<uint32_t>(FFrame->nb_samples);
    // The room is tested by division so that frames times the frame size cannot overflow. With
    // Capacity 24576, nothing written yet, 2 channels and 3 bytes, up to 4096 frames fit.
    const bool fits = frames <= (Capacity - written) / (FChannels * bytes);
    // Only S16P at 16 bits and S32P at 24 or 32 bits are accepted, and only with the configured
    // channel count.
    if ((!wide && (FFrame->format != AV_SAMPLE_FMT_S16P || FBits != 16)) || (wide && FBits == 16) ||
        FFrame->ch_layout.nb_channels != static_cast<int>(FChannels) || !fits) {
      acm::av_frame_unref(FFrame);
      throw EAuException(kReadError);
    }
    uint8_t* out = Out + written;
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < FChannels; ++c, out += bytes) {
        if (!wide) {
          int16_t v;
          std::memcpy(&v, FFrame->extended_data[c] + 2 * size_t{i}, 2);
          Put(out, static_cast<uint16_t>(v), 2);
        } else {
          int32_t v;
          std::memcpy(&v, FFrame->extended_data[c] + 4 * size_t{i}, 4);
          // The decoder gives 20- and 24-bit samples in the top bits of 32.
          Put(out, FBits == 24 ? static_cast<uint32_t>(v) >> 8 : static_cast<uint32_t>(v), bytes);
        }
      }
    }
    written += frames * FChannels * bytes;
    acm::av_frame_unref(FFrame);
  }
  // EAGAIN means the decoder has yielded every frame of this packet; any other code is a decoding
  // failure.
  if (rc != AVERROR(EAGAIN)) throw EAuException(kReadError);
  return written;
}

}  // namespace zelvo
