#include "Writer.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "CodecCatalog.h"
#include "FileSink.h"
#include "SampleBuffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace zelvo::wmv {

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr int kIOBufferSize = 64 * 1024;
// Attribute values are at most 65535 bytes, as the header's lengths are 16-bit.
constexpr size_t kMaxAttributes = 256;
// A paced stream runs this far ahead of the clock: players start at once with a little in
// hand, and a listener who joins later is that close to the live point.
constexpr auto kPaceLead = std::chrono::seconds(1);
// One wait is bounded, whatever time stamp a caller gives.
constexpr auto kMaxPaceWait = std::chrono::seconds(1);

// Attribute names and the FFmpeg keys its ASF muxer turns into them: these go into the
// header's content description and its standard extended descriptors; any other name is
// written as it is.
struct TKeyRow {
  const char16_t* Name;
  const char* Key;
};
constexpr TKeyRow kKeys[] = {
    {u"Title", "title"},          {u"Author", "artist"},           {u"Copyright", "copyright"},
    {u"Description", "comment"},  {u"WM/AlbumTitle", "album"},     {u"WM/Genre", "genre"},
    {u"WM/TrackNumber", "track"}, {u"WM/AlbumArtist", "album_artist"}, {u"WM/Composer", "composer"},
};

std::string MetadataKey(const std::u16string& name) {
  for (const TKeyRow& row : kKeys)
    if (name == row.Name) return row.Key;
  return Utf16ToUtf8(name);
}

// The PCM layout of a WAVEFORMATEX (plain or extensible integer PCM, or 32-bit float), or
// false.
bool PcmShape(const TMediaType& type, int& bits, int& channels, int& rate, bool& isFloat) {
  if (!(type.MajorType() == WMMEDIATYPE_Audio)) return false;
  const auto wf = type.WaveFormat();
  if (!wf) return false;
  isFloat = wf->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (wf->wFormatTag != WAVE_FORMAT_PCM && wf->wFormatTag != WAVE_FORMAT_EXTENSIBLE && !isFloat) return false;
  bits = wf->wBitsPerSample;
  channels = wf->nChannels;
  rate = static_cast<int>(wf->nSamplesPerSec);
  return (isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && channels >= 1 &&
         channels <= kMaxChannels && rate >= kMinRate && rate <= kMaxRate;
}

// How a file's coded blocks go into ASF. FFmpeg's muxer gives every media object a header
// of its own (26 bytes with its packet's): one block of a low bitrate (185 bytes at 32 kbit/s)
// per object made files 10-18 % larger than their stated bitrate. So a file's objects carry
// several whole blocks (readers split a payload at the format's block size), about 2 KiB and
// at most a second of sound, and a packet is one object and its headers exactly: no packet
// is padded but the last. A live stream keeps one block per object, as its listeners get
// each block as it is made.
constexpr int64_t kSinglePayloadHeaders = 26;  // packet header 11, payload header 15
constexpr int64_t kObjectTarget = 2048, kMinPacketSize = 100, kMaxPacketSize = 65536;

struct TAsfLayout {
  int BlocksPerObject = 1;
  int64_t PacketSize = 0;
};

TAsfLayout FileLayout(int BlockAlign, int FrameSize, int SampleRate) {
  TAsfLayout layout;
  const int64_t bySize = kObjectTarget / std::max(1, BlockAlign);
  const int64_t byTime = int64_t{SampleRate} / std::max(1, FrameSize);
  layout.BlocksPerObject = static_cast<int>(std::clamp<int64_t>(std::min(bySize, byTime), 1, 64));
  layout.PacketSize = std::clamp(int64_t{layout.BlocksPerObject} * BlockAlign + kSinglePayloadHeaders,
                                 kMinPacketSize, kMaxPacketSize);
  return layout;
}

TMediaType PcmType(int bits, int channels, int rate) {
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = static_cast<WORD>(channels);
  wf.nSamplesPerSec = static_cast<DWORD>(rate);
  wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wf.nAvgBytesPerSec = wf.nBlockAlign * wf.nSamplesPerSec;
  wf.wBitsPerSample = static_cast<WORD>(bits);
  return TMediaType::Audio(WMMEDIASUBTYPE_PCM, wf);
}

}  // namespace

// ---- input media properties ----

TComPtr<TInputMediaProps> TInputMediaProps::Create(const TMediaType& Type) {
  auto props = TComPtr<TInputMediaProps>::Attach(new TInputMediaProps());  // owned by the result
  props->FType = Type;
  return props;
}

HRESULT TInputMediaProps::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IWMMediaProps || riid == IID_IWMInputMediaProps) {
    *ppvObject = static_cast<IWMInputMediaProps*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT TInputMediaProps::GetType(GUID* pguidType) {
  if (pguidType == nullptr) return E_POINTER;
  *pguidType = FType.MajorType();
  return S_OK;
}
HRESULT TInputMediaProps::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) { return FType.CopyTo(pType, pcbType); }
HRESULT TInputMediaProps::SetMediaType(const WM_MEDIA_TYPE* pType) { return FType.Assign(pType); }
HRESULT TInputMediaProps::GetConnectionName(LPWSTR pwszName, WORD* pcchName) {
  return CopyName(std::u16string(u"Audio"), pwszName, pcchName);
}
HRESULT TInputMediaProps::GetGroupName(LPWSTR pwszName, WORD* pcchName) {
  return CopyName(std::u16string(), pwszName, pcchName);
}

// ---- muxer of one sink ----

struct TWriter::TMuxer {
  TComPtr<IWMVByteTarget> Target;
  AVFormatContext* Format = nullptr;
  AVIOContext* IO = nullptr;
  bool HeaderWritten = false;
  HRESULT Refusal = S_OK;  // the target's first refusal: its reason outlives the muxer's EIO
  // Coded blocks waiting to go out together as one media object (files only), and the
  // packet that hands them, or a single block, to the muxer without copying them again.
  int BlocksPerObject = 1;
  std::vector<uint8_t> Pending;
  int PendingBlocks = 0;
  int64_t PendingPts = 0, PendingDuration = 0;
  int PendingFlags = 0;
  AVPacket* Object = nullptr;

  // The target's own result for a failed write when it gave one, else a plain failure.
  HRESULT Failure() const { return Failed(Refusal) ? Refusal : E_FAIL; }

  ~TMuxer() {
    if (Object != nullptr) av_packet_free(&Object);
    if (Format != nullptr) avformat_free_context(Format);
    if (IO != nullptr) {
      av_freep(&IO->buffer);
      avio_context_free(&IO);
    }
  }

  static int Write(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<TMuxer*>(opaque);
    const HRESULT hr = self->Target->WriteBytes(buf, static_cast<DWORD>(size));
    if (Succeeded(hr)) return size;
    if (Succeeded(self->Refusal)) self->Refusal = hr;
    return AVERROR(EIO);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<TMuxer*>(opaque);
    if (whence != SEEK_SET) return AVERROR(ENOSYS);
    return Succeeded(self->Target->SeekBytes(offset)) ? offset : AVERROR(EIO);
  }
};

// ---- writer ----

TComPtr<IWMWriter> TWriter::Create() {
  return TComPtr<IWMWriter>::Attach(new TWriter());  // owned by the result
}

TWriter::~TWriter() { FreeEncoding(); }

HRESULT TWriter::QueryInterface(const IID& riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IWMWriter) {
    *ppvObject = static_cast<IWMWriter*>(this);
  } else if (riid == IID_IWMWriterAdvanced) {
    *ppvObject = static_cast<IWMWriterAdvanced*>(this);
  } else if (riid == IID_IWMHeaderInfo) {
    *ppvObject = static_cast<IWMHeaderInfo*>(this);
  } else if (riid == IID_IWMVWriterFailure) {
    *ppvObject = static_cast<IWMVWriterFailure*>(this);
  } else {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT TWriter::SetProfile(IWMProfile* pProfile) {
  if (pProfile == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;
  DWORD count = 0;
  if (Failed(pProfile->GetStreamCount(&count))) return E_INVALIDARG;
  // One audio stream of a codec this runtime encodes, at a rate and channel count it takes.
  if (count != 1) return NS_E_INVALID_STREAM;
  TComPtr<IWMStreamConfig> config;
  if (Failed(pProfile->GetStream(0, config.Put())) || !config) return NS_E_INVALID_STREAM;
  TComPtr<TStreamConfig> copy = TStreamConfig::CopyOf(config.Get());
  if (!copy) return NS_E_INVALID_STREAM;
  const auto wf = copy->MediaType().WaveFormat();
  if (!(copy->MediaType().MajorType() == WMMEDIATYPE_Audio) || !wf || CodecByTag(wf->wFormatTag) == nullptr ||
      wf->nChannels < 1 || wf->nChannels > 2 || wf->nSamplesPerSec < 8000 || wf->nSamplesPerSec > 48000 ||
      copy->Bitrate() == 0)
    return NS_E_INVALID_STREAM;
  FStream = copy;
  FInput = PcmType(16, wf->nChannels, static_cast<int>(wf->nSamplesPerSec));
  return S_OK;
}

HRESULT TWriter::SetOutputFilename(LPCWSTR pwszFilename) {
  if (pwszFilename == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;
  FOutputFile = WideText(pwszFilename);
  return S_OK;
}

HRESULT TWriter::GetInputCount(DWORD* pcInputs) {
  if (pcInputs == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  *pcInputs = FStream ? 1 : 0;
  return S_OK;
}

HRESULT TWriter::GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) {
  if (ppInput == nullptr) return E_POINTER;
  *ppInput = nullptr;
  std::lock_guard lock(FLock);
  if (!FStream || dwInputNum != 0) return E_INVALIDARG;
  TComPtr<TInputMediaProps> props = TInputMediaProps::Create(FInput);
  props->AddRef();
  *ppInput = props.Get();
  return S_OK;
}

HRESULT TWriter::SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) {
  if (pInput == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (!FStream || dwInputNum != 0) return E_INVALIDARG;
  if (FWriting) return NS_E_INVALID_REQUEST;
  DWORD size = 0;
  if (Failed(pInput->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) return E_INVALIDARG;
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* raw = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  if (Failed(pInput->GetMediaType(raw, &size))) return E_INVALIDARG;
  TMediaType type;
  if (Failed(type.Assign(raw))) return E_INVALIDARG;
  int bits = 0, channels = 0, rate = 0;
  bool isFloat = false;
  if (!PcmShape(type, bits, channels, rate, isFloat)) return NS_E_INVALID_INPUT_FORMAT;
  const auto wf = type.WaveFormat();
  if (wf->nBlockAlign != channels * bits / 8) return NS_E_INVALID_INPUT_FORMAT;
  FInput = type;
  return S_OK;
}

HRESULT TWriter::GetInputFormatCount(DWORD dwInputNumber, DWORD* pcFormats) {
  if (pcFormats == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (!FStream || dwInputNumber != 0) return E_INVALIDARG;
  *pcFormats = 1;
  return S_OK;
}

HRESULT TWriter::GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber, IWMInputMediaProps** pProps) {
  if (pProps == nullptr) return E_POINTER;
  *pProps = nullptr;
  std::lock_guard lock(FLock);
  if (!FStream || dwInputNumber != 0 || dwFormatNumber != 0) return E_INVALIDARG;
  const auto wf = FStream->MediaType().WaveFormat();
  TComPtr<TInputMediaProps> props =
      TInputMediaProps::Create(PcmType(16, wf->nChannels, static_cast<int>(wf->nSamplesPerSec)));
  props->AddRef();
  *pProps = props.Get();
  return S_OK;
}

HRESULT TWriter::BeginWriting() {
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;
  FFailure.clear();
  if (!FStream) return NS_E_NOT_CONFIGURED;
  bool ownSink = false;
  if (!FOutputFile.empty()) {
    // A file named on the writer itself gets a file sink of its own, for this writing.
    TComPtr<IWMWriterFileSink> sink = TFileSink::Create();
    if (const HRESULT hr = sink->Open(FOutputFile.c_str()); Failed(hr)) return hr;
    sink->AddRef();
    FSinks.push_back(TComPtr<IWMWriterSink>::Attach(sink.Get()));
    ownSink = true;
  }
  FOwnSink = ownSink;
  if (FSinks.empty()) return NS_E_NOT_CONFIGURED;
  const HRESULT hr = StartEncoding();
  if (Failed(hr)) {
    FreeEncoding();
    DropOwnSink();
    return hr;
  }
  FWriting = true;
  return S_OK;
}

HRESULT TWriter::StartEncoding() {
  if (!PcmShape(FInput, FInBits, FInChannels, FInRate, FInFloat)) return NS_E_INVALID_INPUT_FORMAT;
  const auto wf = FStream->MediaType().WaveFormat();
  const TCodecEntry* codecEntry = CodecByTag(wf->wFormatTag);
  const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecEntry->CodecId));
  if (codec == nullptr) return Fail(NS_E_INVALID_STREAM, "the WMA encoder is not available in this FFmpeg");
  // The listed bitrate is rounded down from the coded block size; asking the encoder for it
  // would round down once more and give a block one byte short, while one bit per second
  // more gives the format's block. The encoder refuses requests under 24 kbit/s, though, and
  // the 24 kbit/s formats list a little less: those are asked for at the whole kilobit.
  const int64_t listed = FStream->Bitrate();
  int refusal = 0;
  bool opened = false;
  for (const int64_t bitrate : {listed + 1, (listed + 999) / 1000 * 1000}) {
    if (FEncoder != nullptr) avcodec_free_context(&FEncoder);
    FEncoder = avcodec_alloc_context3(codec);
    if (FEncoder == nullptr) return E_OUTOFMEMORY;
    FEncoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    FEncoder->sample_rate = static_cast<int>(wf->nSamplesPerSec);
    av_channel_layout_default(&FEncoder->ch_layout, wf->nChannels);
    FEncoder->bit_rate = bitrate;
    FEncoder->time_base = AVRational{1, FEncoder->sample_rate};
    if (const int rc = avcodec_open2(FEncoder, codec, nullptr); rc < 0 || FEncoder->frame_size <= 0) {
      refusal = rc < 0 ? rc : AVERROR(EINVAL);
      continue;
    }
    opened = true;
    if (wf->nBlockAlign == 0 || FEncoder->block_align == wf->nBlockAlign) break;
  }
  if (!opened) return FailFFmpeg(NS_E_INVALID_STREAM, "the WMA encoder refused the format", refusal);
  // The stream states the rate its blocks really make.
  FEncoder->bit_rate = int64_t{FEncoder->block_align} * 8 * FEncoder->sample_rate / FEncoder->frame_size;

  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, FInChannels);
  const AVSampleFormat inFormat = FInFloat      ? AV_SAMPLE_FMT_FLT
                                 : FInBits == 8  ? AV_SAMPLE_FMT_U8
                                 : FInBits == 16 ? AV_SAMPLE_FMT_S16
                                                 : AV_SAMPLE_FMT_S32;
  const int rc = swr_alloc_set_opts2(&FSwr, &FEncoder->ch_layout, AV_SAMPLE_FMT_FLTP, FEncoder->sample_rate,
                                     &inLayout, inFormat, FInRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (rc < 0 || FSwr == nullptr) return FailFFmpeg(E_OUTOFMEMORY, "the sample converter could not be made", rc);
  if (const int init = swr_init(FSwr); init < 0)
    return FailFFmpeg(E_FAIL, "the sample converter refused the input", init);
  FFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, FEncoder->ch_layout.nb_channels, FEncoder->frame_size * 4);
  FFrame = av_frame_alloc();
  FPacket = av_packet_alloc();
  if (FFifo == nullptr || FFrame == nullptr || FPacket == nullptr) return E_OUTOFMEMORY;

  for (const auto& sink : FSinks) {
    auto mux = std::make_unique<TMuxer>();
    if (Failed(sink.As(IID_IWMVByteTarget, mux->Target))) return E_NOINTERFACE;
    const bool seekable = mux->Target->Seekable();
    if (avformat_alloc_output_context2(&mux->Format, nullptr, seekable ? "asf" : "asf_stream", nullptr) < 0)
      return E_OUTOFMEMORY;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    mux->IO = avio_alloc_context(buffer, kIOBufferSize, 1, mux.get(), nullptr, &TMuxer::Write,
                                 seekable ? &TMuxer::Seek : nullptr);
    if (mux->IO == nullptr) {
      av_free(buffer);
      return E_OUTOFMEMORY;
    }
    mux->Format->pb = mux->IO;
    mux->Format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    AVStream* st = avformat_new_stream(mux->Format, nullptr);
    if (st == nullptr || avcodec_parameters_from_context(st->codecpar, FEncoder) < 0) return E_OUTOFMEMORY;
    st->time_base = FEncoder->time_base;
    for (const TAttributeValue& a : FAttributes) {
      if (a.Type != WMT_TYPE_STRING) continue;
      std::u16string text(a.Value.size() / 2, u'\0');
      std::memcpy(text.data(), a.Value.data(), text.size() * 2);
      while (!text.empty() && text.back() == u'\0') text.pop_back();
      if (text.empty()) continue;
      av_dict_set(&mux->Format->metadata, MetadataKey(a.Name).c_str(), Utf16ToUtf8(text).c_str(), 0);
    }
    if (Failed(mux->Target->BeginBytes())) return NS_E_NOT_CONFIGURED;
    mux->Object = av_packet_alloc();
    if (mux->Object == nullptr) return E_OUTOFMEMORY;
    AVDictionary* options = nullptr;
    // Files only: a live stream keeps the packets its clients and the server's bounds are
    // made for.
    if (seekable) {
      const TAsfLayout layout = FileLayout(FEncoder->block_align, FEncoder->frame_size, FEncoder->sample_rate);
      mux->BlocksPerObject = layout.BlocksPerObject;
      mux->Pending.reserve(static_cast<size_t>(layout.BlocksPerObject) * static_cast<size_t>(FEncoder->block_align));
      av_dict_set_int(&options, "packet_size", layout.PacketSize, 0);
    }
    const int written = avformat_write_header(mux->Format, &options);
    av_dict_free(&options);
    // A target that cannot take the header (a full disk) gives its own reason.
    if (written < 0) return Failed(mux->Refusal) ? mux->Refusal : FailFFmpeg(E_FAIL, "the ASF header could not be written", written);
    avio_flush(mux->IO);
    if (mux->IO->error < 0) return Failed(mux->Refusal) ? mux->Refusal : FailFFmpeg(E_FAIL, "the ASF header could not be written", mux->IO->error);
    mux->HeaderWritten = true;
    FMuxers.push_back(std::move(mux));
  }
  FNextPts = 0;
  FCarry.clear();
  FPaced = false;
  FPaceStarted = false;
  if (!FLiveSource) {
    for (const auto& sink : FSinks) {
      BOOL realTime = 0;
      if (Succeeded(sink->IsRealTime(&realTime)) && realTime != 0) FPaced = true;
    }
  }
  // Decoders take the first coded frame to prime the transform and give no sound for it:
  // a frame of silence goes first, so the source's own first frame is heard.
  return SendSilence();
}

HRESULT TWriter::AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) {
  if (ppSample == nullptr) return E_POINTER;
  TComPtr<TSampleBuffer> buffer = TSampleBuffer::Create(std::vector<uint8_t>(dwSampleSize));
  buffer->AddRef();
  *ppSample = buffer.Get();
  return S_OK;
}

void TWriter::Pace(QWORD SampleTime) {
  std::chrono::steady_clock::time_point due;
  {
    std::lock_guard lock(FLock);
    if (!FWriting || !FPaced) return;
    if (!FPaceStarted) {
      FPaceStart = std::chrono::steady_clock::now();
      FPaceStarted = true;
    }
    due = FPaceStart + std::chrono::nanoseconds(static_cast<int64_t>(SampleTime) * 100) - kPaceLead;
    // Fallen behind the clock (the process was stopped, or the machine slept): the stream
    // goes on at its own speed from here rather than racing to catch up.
    if (const auto now = std::chrono::steady_clock::now(); now - due > kPaceLead) {
      FPaceStart += (now - due) - kPaceLead;
      due = now - kPaceLead;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (due > now) std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, kMaxPaceWait));
}

HRESULT TWriter::WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD, INSSBuffer* pSample) {
  if (pSample == nullptr) return E_POINTER;
  Pace(cnsSampleTime);
  std::lock_guard lock(FLock);
  if (!FWriting) return NS_E_INVALID_REQUEST;
  FFailure.clear();
  if (dwInputNum != 0) return E_INVALIDARG;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (Failed(pSample->GetBufferAndLength(&data, &length))) return E_INVALIDARG;
  // The PCM is one continuous stream: the sample's time stamp only orders it.
  const size_t frameBytes = static_cast<size_t>(FInChannels) * FInBits / 8;
  FCarry.insert(FCarry.end(), data, data + length);
  const size_t frames = FCarry.size() / frameBytes;
  if (frames == 0) return S_OK;
  const uint8_t* in = FCarry.data();
  if (FInBits == 24) {
    // The converter has no packed 24-bit format: widen to 32 bits.
    FWide.resize(frames * FInChannels * 4);
    for (size_t i = 0; i < frames * FInChannels; ++i) {
      const uint8_t* s = FCarry.data() + i * 3;
      const uint32_t v = (uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 24);
      std::memcpy(FWide.data() + i * 4, &v, 4);
    }
    in = FWide.data();
  }
  const int outMax = swr_get_out_samples(FSwr, static_cast<int>(frames));
  if (outMax < 0) return E_FAIL;
  uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, FEncoder->ch_layout.nb_channels, outMax + 1,
                                         AV_SAMPLE_FMT_FLTP, 0) < 0)
    return E_OUTOFMEMORY;
  const uint8_t* inPlanes[1] = {in};
  const int got = swr_convert(FSwr, planes, outMax + 1, inPlanes, static_cast<int>(frames));
  HRESULT hr = got < 0 ? FailFFmpeg(E_FAIL, "the sample conversion failed", got) : S_OK;
  if (got > 0 && av_audio_fifo_write(FFifo, reinterpret_cast<void**>(planes), got) < got) hr = E_OUTOFMEMORY;
  av_freep(&planes[0]);
  av_freep(&planes);
  FCarry.erase(FCarry.begin(), FCarry.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
  if (Failed(hr)) return hr;
  return EncodeQueued(false);
}

HRESULT TWriter::EncodeQueued(bool Final) {
  const int frameSize = FEncoder->frame_size;
  while (av_audio_fifo_size(FFifo) >= frameSize || (Final && av_audio_fifo_size(FFifo) > 0)) {
    av_frame_unref(FFrame);
    FFrame->nb_samples = frameSize;
    FFrame->format = AV_SAMPLE_FMT_FLTP;
    FFrame->sample_rate = FEncoder->sample_rate;
    if (av_channel_layout_copy(&FFrame->ch_layout, &FEncoder->ch_layout) < 0 || av_frame_get_buffer(FFrame, 0) < 0)
      return E_OUTOFMEMORY;
    // The encoder takes whole frames only: the last one is completed with silence.
    const int n = av_audio_fifo_read(FFifo, reinterpret_cast<void**>(FFrame->data), frameSize);
    if (n < 0) return E_FAIL;
    if (n < frameSize)
      av_samples_set_silence(FFrame->data, n, frameSize - n, FEncoder->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
    FFrame->pts = FNextPts;
    FNextPts += frameSize;
    if (const HRESULT hr = SendFrame(FFrame); Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT TWriter::SendSilence() {
  av_frame_unref(FFrame);
  FFrame->nb_samples = FEncoder->frame_size;
  FFrame->format = AV_SAMPLE_FMT_FLTP;
  FFrame->sample_rate = FEncoder->sample_rate;
  if (av_channel_layout_copy(&FFrame->ch_layout, &FEncoder->ch_layout) < 0 || av_frame_get_buffer(FFrame, 0) < 0)
    return E_OUTOFMEMORY;
  av_samples_set_silence(FFrame->data, 0, FEncoder->frame_size, FEncoder->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
  FFrame->pts = FNextPts;
  FNextPts += FEncoder->frame_size;
  return SendFrame(FFrame);
}

HRESULT TWriter::SendFrame(AVFrame* Frame) {
  if (const int sent = avcodec_send_frame(FEncoder, Frame); sent < 0) return FailFFmpeg(E_FAIL, "the WMA encoder failed", sent);
  for (;;) {
    const int rc = avcodec_receive_packet(FEncoder, FPacket);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return S_OK;
    if (rc < 0) return FailFFmpeg(E_FAIL, "the WMA encoder failed", rc);
    const HRESULT hr = MuxPacket(FPacket);
    av_packet_unref(FPacket);
    if (Failed(hr)) return hr;
  }
}

HRESULT TWriter::MuxPacket(AVPacket* Packet) {
  HRESULT result = S_OK;
  for (const auto& mux : FMuxers) {
    HRESULT hr = S_OK;
    if (mux->BlocksPerObject <= 1) {
      hr = WriteObject(*mux, Packet->data, Packet->size, Packet->pts, Packet->duration, Packet->flags);
    } else {
      if (mux->PendingBlocks == 0) {
        mux->PendingPts = Packet->pts;
        mux->PendingDuration = 0;
        mux->PendingFlags = Packet->flags;
      }
      mux->Pending.insert(mux->Pending.end(), Packet->data, Packet->data + Packet->size);
      mux->PendingDuration += Packet->duration;
      if (++mux->PendingBlocks >= mux->BlocksPerObject) hr = FlushObject(*mux);
    }
    if (Failed(hr)) result = hr;
  }
  return result;
}

HRESULT TWriter::FlushObject(TMuxer& Mux) {
  if (Mux.PendingBlocks == 0) return S_OK;
  const HRESULT hr = WriteObject(Mux, Mux.Pending.data(), static_cast<int>(Mux.Pending.size()), Mux.PendingPts,
                                 Mux.PendingDuration, Mux.PendingFlags);
  Mux.Pending.clear();
  Mux.PendingBlocks = 0;
  return hr;
}

HRESULT TWriter::WriteObject(TMuxer& Mux, uint8_t* Data, int Size, int64_t Pts, int64_t Duration, int Flags) {
  // The muxer copies the bytes into its packet: they are lent, not handed over.
  AVPacket* object = Mux.Object;
  av_packet_unref(object);
  object->data = Data;
  object->size = Size;
  object->stream_index = 0;
  object->flags = Flags;
  object->pts = object->dts = Pts;
  object->duration = Duration;
  av_packet_rescale_ts(object, FEncoder->time_base, Mux.Format->streams[0]->time_base);
  const int rc = av_write_frame(Mux.Format, object);
  object->data = nullptr;
  object->size = 0;
  // A live stream's listeners get each packet as it is made, not a buffer's worth later.
  if (rc >= 0 && !Mux.Target->Seekable()) avio_flush(Mux.IO);
  return rc < 0 || Mux.IO->error < 0 ? Mux.Failure() : S_OK;
}

HRESULT TWriter::FinishEncoding() {
  HRESULT result = S_OK;
  if (FSwr != nullptr && FEncoder != nullptr) {
    // What the resampler still holds, then the last partial frame, then the encoder's tail.
    const int outMax = swr_get_out_samples(FSwr, 0);
    if (outMax > 0) {
      uint8_t** planes = nullptr;
      if (av_samples_alloc_array_and_samples(&planes, nullptr, FEncoder->ch_layout.nb_channels, outMax,
                                             AV_SAMPLE_FMT_FLTP, 0) >= 0) {
        const int got = swr_convert(FSwr, planes, outMax, nullptr, 0);
        if (got > 0) av_audio_fifo_write(FFifo, reinterpret_cast<void**>(planes), got);
        av_freep(&planes[0]);
        av_freep(&planes);
      }
    }
    result = EncodeQueued(true);
    if (Succeeded(result)) result = SendFrame(nullptr);
  }
  for (const auto& mux : FMuxers) {
    if (!mux->HeaderWritten) continue;
    if (Succeeded(result)) result = FlushObject(*mux);
    if (av_write_trailer(mux->Format) < 0 && Succeeded(result)) result = mux->Failure();
    avio_flush(mux->IO);
    if (mux->IO->error < 0 && Succeeded(result)) result = mux->Failure();
    mux->HeaderWritten = false;
  }
  // The target's own result: a disk that fills as the file is closed says so.
  for (const auto& mux : FMuxers)
    if (const HRESULT ended = mux->Target->EndBytes(); Failed(ended) && Succeeded(result)) result = ended;
  return result;
}

HRESULT TWriter::Fail(HRESULT Result, std::string Text) {
  FFailure = std::move(Text);
  return Result;
}

HRESULT TWriter::FailFFmpeg(HRESULT Result, const char* What, int Error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(Error, text, sizeof text);
  return Fail(Result, std::string(What) + ": " + text);
}

HRESULT TWriter::GetFailureText(char* pszText, DWORD* pcchText) {
  if (pcchText == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  const auto needed = static_cast<DWORD>(FFailure.size() + 1);
  if (pszText == nullptr) {
    *pcchText = needed;
    return S_OK;
  }
  if (*pcchText < needed) {
    *pcchText = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::memcpy(pszText, FFailure.c_str(), needed);
  *pcchText = needed;
  return S_OK;
}

void TWriter::DropOwnSink() {
  if (FOwnSink && !FSinks.empty()) FSinks.pop_back();
  FOwnSink = false;
}

void TWriter::FreeEncoding() {
  FMuxers.clear();
  if (FPacket != nullptr) av_packet_free(&FPacket);
  if (FFrame != nullptr) av_frame_free(&FFrame);
  if (FFifo != nullptr) {
    av_audio_fifo_free(FFifo);
    FFifo = nullptr;
  }
  if (FSwr != nullptr) swr_free(&FSwr);
  if (FEncoder != nullptr) avcodec_free_context(&FEncoder);
  FCarry.clear();
  FWide.clear();
}

HRESULT TWriter::EndWriting() {
  std::lock_guard lock(FLock);
  if (!FWriting) return NS_E_INVALID_REQUEST;
  FFailure.clear();
  const HRESULT hr = FinishEncoding();
  FreeEncoding();
  DropOwnSink();
  FWriting = false;
  return hr;
}

HRESULT TWriter::Flush() {
  std::lock_guard lock(FLock);
  return FWriting ? S_OK : NS_E_INVALID_REQUEST;
}

// ---- sinks ----

HRESULT TWriter::GetSinkCount(DWORD* pcSinks) {
  if (pcSinks == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  *pcSinks = static_cast<DWORD>(FSinks.size());
  return S_OK;
}

HRESULT TWriter::GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) {
  if (ppSink == nullptr) return E_POINTER;
  *ppSink = nullptr;
  std::lock_guard lock(FLock);
  if (dwSinkNum >= FSinks.size()) return E_INVALIDARG;
  FSinks[dwSinkNum]->AddRef();
  *ppSink = FSinks[dwSinkNum].Get();
  return S_OK;
}

HRESULT TWriter::AddSink(IWMWriterSink* pSink) {
  if (pSink == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;
  for (const auto& s : FSinks)
    if (s.Get() == pSink) return E_INVALIDARG;
  // Only sinks of this runtime know how to take its ASF bytes.
  void* target = nullptr;
  if (Failed(pSink->QueryInterface(IID_IWMVByteTarget, &target)) || target == nullptr) return E_NOINTERFACE;
  static_cast<IWMVByteTarget*>(target)->Release();
  pSink->AddRef();
  FSinks.push_back(TComPtr<IWMWriterSink>::Attach(pSink));
  return S_OK;
}

HRESULT TWriter::RemoveSink(IWMWriterSink* pSink) {
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;
  const auto it = std::find_if(FSinks.begin(), FSinks.end(), [&](const auto& s) { return s.Get() == pSink; });
  if (it == FSinks.end()) return E_INVALIDARG;
  FSinks.erase(it);
  return S_OK;
}

HRESULT TWriter::SetLiveSource(BOOL fIsLiveSource) {
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;
  FLiveSource = fIsLiveSource != 0;
  return S_OK;
}

HRESULT TWriter::IsRealTime(BOOL* pfRealTime) {
  if (pfRealTime == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  BOOL realTime = 0;
  for (const auto& sink : FSinks) {
    BOOL r = 0;
    if (Succeeded(sink->IsRealTime(&r)) && r != 0) realTime = -1;
  }
  *pfRealTime = realTime;
  return S_OK;
}

HRESULT TWriter::RemoveAllSinks() {
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;
  FSinks.clear();
  return S_OK;
}

// ---- attributes ----

HRESULT TWriter::GetAttributeCount(WORD, WORD* pcAttributes) {
  if (pcAttributes == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  *pcAttributes = static_cast<WORD>(FAttributes.size());
  return S_OK;
}

HRESULT TWriter::GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, LPWSTR pwszName, WORD* pcchNameLen,
                                     WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) {
  if (pcbLength == nullptr) return E_POINTER;
  std::lock_guard lock(FLock);
  if (wIndex >= FAttributes.size()) return E_INVALIDARG;
  const TAttributeValue& a = FAttributes[wIndex];
  if (pwStreamNum != nullptr) *pwStreamNum = 0;
  if (pcchNameLen != nullptr)
    if (const HRESULT hr = CopyName(a.Name, pwszName, pcchNameLen); Failed(hr)) return hr;
  if (pType != nullptr) *pType = a.Type;
  const WORD needed = static_cast<WORD>(a.Value.size());
  if (pValue == nullptr) {
    *pcbLength = needed;
    return S_OK;
  }
  if (*pcbLength < needed) {
    *pcbLength = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::memcpy(pValue, a.Value.data(), needed);
  *pcbLength = needed;
  return S_OK;
}

HRESULT TWriter::GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                    BYTE* pValue, WORD* pcbLength) {
  if (pszName == nullptr) return E_POINTER;
  const std::u16string name = WideText(pszName);
  WORD index = 0;
  {
    std::lock_guard lock(FLock);
    const auto it = std::find_if(FAttributes.begin(), FAttributes.end(), [&](const auto& a) { return a.Name == name; });
    if (it == FAttributes.end()) return ASF_E_NOTFOUND;
    index = static_cast<WORD>(it - FAttributes.begin());
  }
  return GetAttributeByIndex(index, pwStreamNum, nullptr, nullptr, pType, pValue, pcbLength);
}

HRESULT TWriter::SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                              WORD cbLength) {
  if (pszName == nullptr || (pValue == nullptr && cbLength > 0)) return E_POINTER;
  if (wStreamNum != 0) return NS_E_INVALID_STREAM;  // file-level attributes only
  const std::u16string name = WideText(pszName, 1024);
  if (name.empty()) return E_INVALIDARG;
  std::lock_guard lock(FLock);
  if (FWriting) return NS_E_INVALID_REQUEST;  // the header is written already
  std::vector<uint8_t> value(pValue, pValue + cbLength);
  for (TAttributeValue& a : FAttributes) {
    if (a.Name == name) {
      a.Type = Type;
      a.Value = std::move(value);
      return S_OK;
    }
  }
  if (FAttributes.size() >= kMaxAttributes) return E_OUTOFMEMORY;
  FAttributes.push_back({name, Type, std::move(value)});
  return S_OK;
}

}  // namespace zelvo::wmv
