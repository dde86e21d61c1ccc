#include "Acm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AvcodecBinding.h"

namespace zelvo::acm {

// The libavcodec objects of one open conversion.
struct TAcmStream {
  struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  };
  struct ParserCloser {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
  };
  struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
  };
  struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
  };

  WAVEFORMATEX Source{};
  WAVEFORMATEX Destination{};
  std::unique_ptr<AVCodecContext, CodecCloser> Codec;
  std::unique_ptr<AVCodecParserContext, ParserCloser> Parser;
  std::unique_ptr<AVPacket, PacketCloser> Packet;
  std::unique_ptr<AVFrame, FrameCloser> Frame;
  bool Busy = false;
  bool Decoded = false;  // some frame decoded since the stream's start
};

namespace {

// libavcodec's console messages about damaged data would reach the user's terminal; the
// manager reports through its result codes only.
void QuietDecoder() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
}

// MPEG audio rates the Layer III decoder takes.
bool Mp3Rate(uint32_t rate) {
  switch (rate) {
    case 8000: case 11025: case 12000: case 16000: case 22050: case 24000:
    case 32000: case 44100: case 48000:
      return true;
    default:
      return false;
  }
}

bool DecodableSource(const WAVEFORMATEX* f) {
  return f != nullptr && f->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && f->nChannels >= 1 &&
         f->nChannels <= 2 && Mp3Rate(f->nSamplesPerSec);
}

// The PCM format an MPEG source decodes to: 16-bit, same rate and channels.
WAVEFORMATEX PcmFor(const WAVEFORMATEX& src) {
  WAVEFORMATEX p{};
  p.wFormatTag = WAVE_FORMAT_PCM;
  p.nChannels = src.nChannels;
  p.nSamplesPerSec = src.nSamplesPerSec;
  p.wBitsPerSample = 16;
  p.nBlockAlign = static_cast<uint16_t>(2 * src.nChannels);
  p.nAvgBytesPerSec = p.nSamplesPerSec * p.nBlockAlign;
  p.cbSize = 0;
  return p;
}

bool SamePcm(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
         a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

int16_t ToS16(float x) {
  const float scaled = std::nearbyint(x * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Sample i of channel ch of a decoded frame, as 16-bit.
int16_t SampleOf(const AVFrame& f, int ch, int i) {
  const int channels = f.ch_layout.nb_channels;
  switch (f.format) {
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f.extended_data[ch])[i];
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f.data[0])[i * channels + ch];
    case AV_SAMPLE_FMT_FLTP: return ToS16(reinterpret_cast<const float*>(f.extended_data[ch])[i]);
    case AV_SAMPLE_FMT_FLT: return ToS16(reinterpret_cast<const float*>(f.data[0])[i * channels + ch]);
    default: return 0;
  }
}

// Appends the frame's samples in the destination's channel count, while whole frames fit.
void Emit(const AVFrame& f, const WAVEFORMATEX& dst, ACMSTREAMHEADER& h) {
  const int have = f.ch_layout.nb_channels;
  if (have < 1) return;
  const uint32_t frameBytes = 2u * dst.nChannels;
  for (int i = 0; i < f.nb_samples; ++i) {
    if (h.cbDstLength - h.cbDstLengthUsed < frameBytes) return;
    uint8_t* out = h.pbDst + h.cbDstLengthUsed;
    for (int c = 0; c < dst.nChannels; ++c) {
      const int16_t v = SampleOf(f, std::min(c, have - 1), i);
      out[2 * c] = static_cast<uint8_t>(v);
      out[2 * c + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    h.cbDstLengthUsed += frameBytes;
  }
}

void Drain(TAcmStream& s, ACMSTREAMHEADER& h) {
  while (avcodec_receive_frame(s.Codec.get(), s.Frame.get()) == 0) {
    Emit(*s.Frame, s.Destination, h);
    av_frame_unref(s.Frame.get());
  }
}

}  // namespace

MMRESULT acmMetrics(void* hao, uint32_t uMetric, void* pMetric) {
  if (hao != nullptr) return MMSYSERR_INVALHANDLE;
  if (pMetric == nullptr) return MMSYSERR_INVALPARAM;
  if (uMetric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  // The MPEG Layer III format: the header and its 12 bytes of codec data.
  const uint32_t largest = sizeof(WAVEFORMATEX) + 12;
  std::memcpy(pMetric, &largest, sizeof largest);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(void* had, const WAVEFORMATEX* pwfxSrc, WAVEFORMATEX* pwfxDst,
                          uint32_t cbwfxDst, uint32_t fdwSuggest) {
  if (had != nullptr) return MMSYSERR_INVALHANDLE;
  if (pwfxSrc == nullptr || pwfxDst == nullptr || cbwfxDst < 16) return MMSYSERR_INVALPARAM;
  const uint32_t known = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                         ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
  if ((fdwSuggest & ~known) != 0) return MMSYSERR_INVALFLAG;
  if (!DecodableSource(pwfxSrc)) return ACMERR_NOTPOSSIBLE;
  const WAVEFORMATEX pcm = PcmFor(*pwfxSrc);
  if ((fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) && pwfxDst->wFormatTag != pcm.wFormatTag) return ACMERR_NOTPOSSIBLE;
  if ((fdwSuggest & ACM_FORMATSUGGESTF_NCHANNELS) && pwfxDst->nChannels != pcm.nChannels) return ACMERR_NOTPOSSIBLE;
  if ((fdwSuggest & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && pwfxDst->nSamplesPerSec != pcm.nSamplesPerSec) return ACMERR_NOTPOSSIBLE;
  if ((fdwSuggest & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && pwfxDst->wBitsPerSample != pcm.wBitsPerSample) return ACMERR_NOTPOSSIBLE;
  // A buffer of 16 bytes takes the format without its cbSize field.
  std::memcpy(pwfxDst, &pcm, std::min<size_t>(cbwfxDst, sizeof pcm));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* phas, void* had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, void* pwfltr, uintptr_t dwCallback,
                       uintptr_t /*dwInstance*/, uint32_t fdwOpen) {
  const bool query = (fdwOpen & ACM_STREAMOPENF_QUERY) != 0;
  if (!query && phas == nullptr) return MMSYSERR_INVALPARAM;
  if (phas != nullptr) *phas = nullptr;
  if (had != nullptr) return MMSYSERR_INVALHANDLE;
  if (pwfltr != nullptr || dwCallback != 0 || pwfxSrc == nullptr || pwfxDst == nullptr)
    return MMSYSERR_NOTSUPPORTED;
  if ((fdwOpen & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) != 0) return MMSYSERR_INVALFLAG;
  if (!DecodableSource(pwfxSrc) || !SamePcm(*pwfxDst, PcmFor(*pwfxSrc))) return ACMERR_NOTPOSSIBLE;
  // Without the decoder library there is no driver for the format.
  if (!LoadAvcodecLibrary()) return ACMERR_NOTPOSSIBLE;
  QuietDecoder();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
  if (codec == nullptr) return ACMERR_NOTPOSSIBLE;
  if (query) return MMSYSERR_NOERROR;
  auto s = std::make_unique<TAcmStream>();
  s->Source = *pwfxSrc;
  s->Destination = *pwfxDst;
  s->Codec.reset(avcodec_alloc_context3(codec));
  s->Parser.reset(av_parser_init(AV_CODEC_ID_MP3));
  s->Packet.reset(av_packet_alloc());
  s->Frame.reset(av_frame_alloc());
  if (!s->Codec || !s->Parser || !s->Packet || !s->Frame) return MMSYSERR_NOMEM;
  if (avcodec_open2(s->Codec.get(), codec, nullptr) < 0) return MMSYSERR_ERROR;
  *phas = s.release();  // owned by the caller until acmStreamClose
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes, uint32_t fdwSize) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (pdwOutputBytes == nullptr) return MMSYSERR_INVALPARAM;
  if (fdwSize != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_NOTSUPPORTED;
  // The shortest Layer III frame at the source's rate: 32 kbit/s for MPEG-1 rates
  // (1152 samples), 8 kbit/s for the lower ones (576 samples).
  const uint32_t rate = has->Source.nSamplesPerSec;
  const bool mpeg1 = rate >= 32000;
  const uint64_t shortest = mpeg1 ? 144ull * 32000 / rate : 72ull * 8000 / rate;
  const uint64_t samples = mpeg1 ? 1152 : 576;
  const uint64_t frames = cbInput / shortest + 1;
  const uint64_t frameBytes = 2ull * has->Destination.nChannels;
  const uint64_t bytes = frames * samples * frameBytes;
  const uint64_t largest = 0xFFFFFFFFull - 0xFFFFFFFFull % frameBytes;  // whole frames in 32 bits
  *pdwOutputBytes = static_cast<uint32_t>(std::min(bytes, largest));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (pash == nullptr || pash->cbStruct < sizeof(ACMSTREAMHEADER) || fdwPrepare != 0) return MMSYSERR_INVALPARAM;
  if (pash->pbSrc == nullptr && pash->cbSrcLength != 0) return MMSYSERR_INVALPARAM;
  if (pash->pbDst == nullptr && pash->cbDstLength != 0) return MMSYSERR_INVALPARAM;
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (pash == nullptr || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if ((fdwConvert & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END)) != 0)
    return MMSYSERR_INVALFLAG;
  if ((pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  if (has->Busy) return ACMERR_BUSY;
  has->Busy = true;
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  pash->cbSrcLengthUsed = 0;
  pash->cbDstLengthUsed = 0;
  const bool end = (fdwConvert & ACM_STREAMCONVERTF_END) != 0;
  if ((fdwConvert & ACM_STREAMCONVERTF_START) != 0) {
    // What an earlier piece left held belongs to another stream.
    avcodec_flush_buffers(has->Codec.get());
    has->Parser.reset(av_parser_init(AV_CODEC_ID_MP3));
    has->Decoded = false;
    if (!has->Parser) {
      has->Busy = false;
      return MMSYSERR_NOMEM;
    }
  }
  // The parser and the decoder read a little past the end of what they are given.
  std::vector<uint8_t> source(pash->cbSrcLength + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (pash->cbSrcLength > 0) std::memcpy(source.data(), pash->pbSrc, pash->cbSrcLength);
  size_t pos = 0;
  AVPacket* packet = has->Packet.get();
  for (;;) {
    const int left = static_cast<int>(pash->cbSrcLength - pos);
    // An empty input asks the parser for the frame it holds: only at the stream's end.
    if (left == 0 && !end) break;
    uint8_t* data = nullptr;
    int size = 0;
    const int used = av_parser_parse2(has->Parser.get(), has->Codec.get(), &data, &size,
                                      source.data() + pos, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    pos += static_cast<size_t>(used);
    if (size > 0) {
      packet->data = data;
      packet->size = size;
      // A damaged frame is passed over; the ones around it still decode.
      const uint32_t before = pash->cbDstLengthUsed;
      if (avcodec_send_packet(has->Codec.get(), packet) == 0) Drain(*has, *pash);
      has->Decoded = has->Decoded || pash->cbDstLengthUsed > before;
    }
    if (left == 0 && size == 0) break;
  }
  bool decoded = has->Decoded;
  if (end) {
    const uint32_t before = pash->cbDstLengthUsed;
    if (avcodec_send_packet(has->Codec.get(), nullptr) == 0) Drain(*has, *pash);
    decoded = decoded || pash->cbDstLengthUsed > before;
    // The next piece starts a new stream.
    avcodec_flush_buffers(has->Codec.get());
    has->Parser.reset(av_parser_init(AV_CODEC_ID_MP3));
    has->Decoded = false;
  }
  pash->cbSrcLengthUsed = pash->cbSrcLength;
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  has->Busy = false;
  if (end && !has->Parser) return MMSYSERR_NOMEM;
  // A stream of which not one frame decodes is not MPEG audio.
  if (end && !decoded) return ACMERR_NOTPOSSIBLE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (pash == nullptr || pash->cbStruct < sizeof(ACMSTREAMHEADER) || fdwUnprepare != 0) return MMSYSERR_INVALPARAM;
  if ((pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (fdwClose != 0) return MMSYSERR_INVALFLAG;
  std::unique_ptr<TAcmStream> owned(has);  // takes back what acmStreamOpen handed out
  return MMSYSERR_NOERROR;
}

}  // namespace zelvo::acm
