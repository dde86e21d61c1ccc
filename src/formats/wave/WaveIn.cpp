#include "WaveIn.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "Acm.h"
#include "AuProcs.h"
#include "ImaAdpcm.h"
#include "InfoTags.h"
#include "LittleEndian.h"
#include "MsAdpcm.h"
#include "RiffScan.h"
#include "WaveConverter.h"

namespace zelvo {
namespace {

// Sub-format identifiers of the extensible header, as stored.
constexpr uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Kinds whose bytes are the samples.
bool IsPcmKind(TWavType t) { return t == TWavType::wtPCM || t == TWavType::wtExtPCM; }
bool IsFloatKind(TWavType t) { return t == TWavType::wtIEEEFloat || t == TWavType::wtExtIEEEFloat; }
bool IsPlainKind(TWavType t) { return IsPcmKind(t) || IsFloatKind(t); }
bool IsAdpcmKind(TWavType t) { return t == TWavType::wtDVIADPCM || t == TWavType::wtMSADPCM; }

// Tag-85 data is read and converted in pieces of this many bytes. The PCM of one piece, and
// of a frame the piece before left held (the largest Layer III frame is 1441 bytes), fits
// the block buffer.
constexpr uint32_t kAcmPiece = 4096;
constexpr uint32_t kAcmHeld = 2048;
// The start decoded when the file is opened: it shows that the data is MPEG audio, and its
// ratio of PCM to coded bytes gives the length (exactly, for data no longer than this).
constexpr int64_t kAcmProbeBytes = 64 * 1024;

}  // namespace

TWaveIn::TWaveIn(TComponent* AOwner) : TAuTaggedFileIn(AOwner), buf(kBufferSize) {}

TWaveIn::~TWaveIn() { CloseSource(); }

TWavType TWaveIn::WavType() {
  OpenSource();
  return _WavType;
}

void TWaveIn::ScanHeader(TStream& Source) {
  FSize = 0;
  FBPS = 0;
  FChan = 0;
  FSR = 0;
  _WavType = TWavType::wtUnsupported;
  TWavType type = TWavType::wtUnsupported;
  uint16_t blockLength = 0, samplesPerBlock = 0;

  auto onFmt = [&](const std::vector<uint8_t>& stored) -> TScanNext {
    std::vector<uint8_t> b = stored;
    if (b.size() < 22) b.resize(22, 0);  // missing fields read as zero
    switch (le::U16(b.data())) {
      case 1: type = TWavType::wtPCM; break;
      case 2: type = TWavType::wtMSADPCM; break;
      case 3: type = TWavType::wtIEEEFloat; break;
      case 17: type = TWavType::wtDVIADPCM; break;
      case 85: type = TWavType::wtACM; break;
      case 65534: type = TWavType::wtExtPCM; break;
      default: type = TWavType::wtUnsupported; return TScanNext::kStop;
    }
    FChan = le::U16(b.data() + 2);
    FSR = le::U32(b.data() + 4);
    blockLength = le::U16(b.data() + 12);
    FBPS = le::U16(b.data() + 14);
    if (type == TWavType::wtExtPCM) {
      // The sub-format identifier closes the 40-byte extensible body.
      const uint8_t* guid = stored.size() >= 40 ? stored.data() + stored.size() - 16 : nullptr;
      if (guid != nullptr && SameGuid(guid, kFloatGuid)) type = TWavType::wtExtIEEEFloat;
      else if (guid == nullptr || !SameGuid(guid, kPcmGuid)) type = TWavType::wtUnsupported;
      return TScanNext::kData;
    }
    if (type == TWavType::wtDVIADPCM || type == TWavType::wtMSADPCM || type == TWavType::wtACM) {
      samplesPerBlock = le::U16(b.data() + 18);
      if (type == TWavType::wtMSADPCM) {
        const uint16_t count = le::U16(b.data() + 20);
        if (count > TMS_ADPCM_INFO::kMaxCoefSets || stored.size() < 22u + 4u * count) {
          type = TWavType::wtUnsupported;
          return TScanNext::kStop;
        }
        MS_ADPCM_INFO.NumCoeff = count;
        for (uint16_t i = 0; i < count; ++i) {
          MS_ADPCM_INFO.CoefSets[i][0] = le::S16(stored.data() + 22 + 4 * i);
          MS_ADPCM_INFO.CoefSets[i][1] = le::S16(stored.data() + 24 + 4 * i);
        }
      }
      return TScanNext::kFact;
    }
    return TScanNext::kData;
  };

  const TWaveScanResult r = ScanWaveHeader(Source, kNoScanLimit, onFmt);
  if (!r.DataFound) return;
  for (const auto& list : r.ListBodies) ReadInfoList(list, FCommonTags);
  if (type == TWavType::wtDVIADPCM) {
    DVI_ADPCM_INFO.BlockLength = blockLength;
    DVI_ADPCM_INFO.SamplesPerBlock = samplesPerBlock;
    DVI_ADPCM_INFO.DataSize = static_cast<int32_t>(r.FactSamples);
  } else {
    MS_ADPCM_INFO.BlockLength = blockLength;
    MS_ADPCM_INFO.SamplesPerBlock = samplesPerBlock;
    MS_ADPCM_INFO.DataSize = r.FactSamples;
  }
  // A truncated file (or one whose writer never filled the size in) holds less than its
  // header says; the run and the durations go by what is there. A data size of 0 is taken
  // as unknown: the data runs to the end of the stream.
  int64_t dataSize = r.DataSize;
  int64_t present = std::numeric_limits<int64_t>::max() - r.DataOffset;
  try {
    present = std::max<int64_t>(0, Source.Size() - r.DataOffset);
  } catch (const std::exception&) {
  }
  if (dataSize > present) dataSize = present;
  FDataEnd = r.DataOffset + (r.DataSize == 0 ? present : dataSize);
  if (IsPlainKind(type)) FSize = dataSize;
  HeaderSize = r.DataOffset;
  FReadPos = r.DataOffset;
  FFmtBits = static_cast<uint16_t>(FBPS.load());
  if (type == TWavType::wtACM) FCodedFormat = r.FmtBody;
  _WavType = type;
}

uint32_t TWaveIn::StoredFrameSize() const {
  if (IsFloatKind(_WavType)) return FChan.load() * (ShortIEEEFloat ? 4u : 8u);
  return FChan.load() * (FBPS.load() / 8);
}

uint32_t TWaveIn::FramesPerCodedBlock() const {
  if (_WavType == TWavType::wtDVIADPCM) return ima::FramesPerBlock(DVI_ADPCM_INFO.BlockLength, FChan.load());
  return msadpcm::FramesPerBlock(MS_ADPCM_INFO.SamplesPerBlock, FChan.load());
}

// Zero channels, rate or width, or widths that do not fill whole bytes, give no frame to
// hand out; a frame must also fit the block buffer.
bool TWaveIn::FormatUsable() const {
  if (FChan.load() == 0 || FSR.load() == 0 || FBPS.load() == 0) return false;
  if (IsPcmKind(_WavType)) {
    const uint32_t bps = FBPS.load();
    if (bps != 8 && bps != 16 && bps != 24 && bps != 32) return false;
  }
  if (IsPlainKind(_WavType)) return StoredFrameSize() <= kBufferSize;
  return true;
}

// ADPCM needs its block geometry to make sense before a single block is read: one or two
// channels, 4-bit IMA codes, headers that fit the block, coefficient pairs for MS ADPCM.
void TWaveIn::OpenAdpcm() {
  const uint32_t channels = FChan.load();
  uint32_t block = 0;
  uint32_t declaredFrames = 0;
  if (_WavType == TWavType::wtDVIADPCM) {
    block = DVI_ADPCM_INFO.BlockLength;
    declaredFrames = static_cast<uint32_t>(DVI_ADPCM_INFO.DataSize);
    if (FFmtBits != 4 || !ima::BlockLayoutUsable(block, channels)) FValid = false;
  } else {
    block = MS_ADPCM_INFO.BlockLength;
    declaredFrames = MS_ADPCM_INFO.DataSize;
    if (MS_ADPCM_INFO.NumCoeff == 0 ||
        !msadpcm::BlockLayoutUsable(block, MS_ADPCM_INFO.SamplesPerBlock, channels))
      FValid = false;
  }
  FBPS = 16;
  if (!FValid.load()) return;
  const uint32_t frames = FramesPerCodedBlock();
  FCoded.assign(block, 0);
  FDecoded.assign(static_cast<size_t>(frames) * channels, 0);
  buf.assign(std::max<size_t>(kBufferSize, FDecoded.size() * 2), 0);
  // Frames the blocks present can give (a short last block is completed with zeros).
  const int64_t span = FDataEnd - HeaderSize;
  const int64_t blocks = span / block + (span % block != 0 ? 1 : 0);
  const int64_t available = blocks > std::numeric_limits<int64_t>::max() / frames ? declaredFrames : blocks * frames;
  FSize = std::min<int64_t>(declaredFrames, available) * 2 * channels;
}

acm::HACMSTREAM TWaveIn::OpenAcmStream() const {
  // A short format reads as completed with zeros; beyond 129 bytes nothing is kept.
  TACMWaveFormat coded{};
  std::memcpy(coded.RawData, FCodedFormat.data(), std::min(FCodedFormat.size(), sizeof coded));
  acm::HACMSTREAM stream = nullptr;
  if (acm::acmStreamOpen(&stream, nullptr, &coded.Format, &FAcmPcm, nullptr, 0, 0,
                         acm::ACM_STREAMOPENF_NONREALTIME) != 0)
    return nullptr;
  return stream;
}

bool TWaveIn::ConvertAcmPiece(uint32_t Bytes, bool End, uint32_t& Produced) {
  Produced = 0;
  acm::ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = FCoded.data();
  header.cbSrcLength = Bytes;
  header.pbDst = buf.data();
  header.cbDstLength = static_cast<uint32_t>(buf.size());
  if (acm::acmStreamPrepareHeader(FAcm.get(), &header, 0) != 0) return false;
  const acm::MMRESULT r = acm::acmStreamConvert(
      FAcm.get(), &header, acm::ACM_STREAMCONVERTF_BLOCKALIGN | (End ? acm::ACM_STREAMCONVERTF_END : 0));
  acm::acmStreamUnprepareHeader(FAcm.get(), &header, 0);
  Produced = header.cbDstLengthUsed;
  return r == 0;
}

// The next piece of coded data, up to the end of the data chunk; 0 at its end.
uint32_t TWaveIn::ReadAcmPiece() {
  const int64_t want = std::min<int64_t>(kAcmPiece, FDataEnd - FReadPos);
  if (want <= 0) return 0;
  const int64_t got = FStream->Read(FCoded.data(), want);
  if (got <= 0) return 0;
  FReadPos += got;
  return static_cast<uint32_t>(got);
}

// The data is decoded as it is read, never held whole. Opening decodes only its start: no
// codec for it, or a start of which not one frame decodes, make the file not valid (not a
// message).
void TWaveIn::OpenAcm() {
  TACMWaveFormat codedFormat{};
  std::memcpy(codedFormat.RawData, FCodedFormat.data(), std::min(FCodedFormat.size(), sizeof codedFormat));
  FAcmPcm = acm::WAVEFORMATEX{};
  FAcmPcm.wFormatTag = acm::WAVE_FORMAT_PCM;
  if (acm::acmFormatSuggest(nullptr, &codedFormat.Format, &FAcmPcm, sizeof FAcmPcm, acm::ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
    FValid = false;
    return;
  }
  FAcm.reset(OpenAcmStream());
  uint32_t largest = 0;
  if (!FAcm || acm::acmStreamSize(FAcm.get(), kAcmPiece + kAcmHeld, &largest, acm::ACM_STREAMSIZEF_SOURCE) != 0) {
    FValid = false;
    return;
  }
  FChan = FAcmPcm.nChannels;
  FSR = FAcmPcm.nSamplesPerSec;
  FBPS = 16;
  FCoded.assign(kAcmPiece, 0);
  buf.assign(std::max<size_t>(kBufferSize, largest), 0);

  FReadPos = HeaderSize;
  FStream->Seek(HeaderSize, TSeekOrigin::soBeginning);
  int64_t coded = 0, pcm = 0;
  bool ended = false;
  while (!ended && (pcm == 0 || coded < kAcmProbeBytes)) {
    const uint32_t got = ReadAcmPiece();
    ended = got == 0;
    uint32_t produced = 0;
    const bool converted = ConvertAcmPiece(got, ended, produced);
    if (!converted && ended) break;
    coded += got;
    pcm += produced;
  }
  const uint32_t frame = 2u * FAcmPcm.nChannels;
  if (pcm < frame) {
    FValid = false;
    return;
  }
  // The rest is taken to code as the start does: an estimate the run does not stop at. The
  // manager still holds the last frame it read (1152 samples at MPEG-1 rates, 576 below).
  int64_t frames = pcm / frame;
  if (!ended) {
    const int64_t held = FAcmPcm.nSamplesPerSec >= 32000 ? 1152 : 576;
    frames = static_cast<int64_t>(static_cast<double>(frames + held) * static_cast<double>(FDataEnd - HeaderSize) /
                                  static_cast<double>(coded));
  }
  FSize = frames * frame;

  // The run starts from the beginning of the data.
  FAcm.reset(OpenAcmStream());
  if (!FAcm) FValid = false;
  FReadPos = HeaderSize;
  FStream->Seek(HeaderSize, TSeekOrigin::soBeginning);
  FAcmEnded = false;
  FAcmSkipFrames = 0;
}

void TWaveIn::OpenSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() > 0) return;
  FValid = true;
  ShortIEEEFloat = false;
  _WavType = TWavType::wtUnsupported;
  FCommonTags.Clear();
  try {
    OpenSourceStream();
  } catch (...) {
    FValid = false;
    throw;
  }
  buf.assign(kBufferSize, 0);
  FSkipFrames = 0;
  try {
    ScanHeader(*FStream);
    switch (_WavType) {
      case TWavType::wtUnsupported:
        FValid = false;
        break;
      case TWavType::wtPCM:
      case TWavType::wtExtPCM:
        break;
      case TWavType::wtIEEEFloat:
      case TWavType::wtExtIEEEFloat:
        if (FBPS.load() == 32) {
          ShortIEEEFloat = true;
        } else if (FBPS.load() == 64) {
          FSize = FSize.load() / 2;
        } else {
          FValid = false;  // no float samples of other widths exist
        }
        FBPS = 32;  // delivered as 32-bit integers
        break;
      case TWavType::wtDVIADPCM:
      case TWavType::wtMSADPCM:
        OpenAdpcm();
        break;
      case TWavType::wtACM:
        OpenAcm();
        break;
    }
  } catch (const std::exception&) {
    _WavType = TWavType::wtUnsupported;  // a stream that fails while the header is read
    FValid = false;
  }
  if (FValid.load() && !FormatUsable()) FValid = false;
  if (FValid.load() && IsPlainKind(_WavType)) {
    const uint32_t frame = (FChan.load() * FBPS.load()) / 8;
    FSize = FSize.load() - FSize.load() % frame;  // no partial frame at the end
  }
  FOpened += 1;
}

void TWaveIn::CloseSource() {
  std::lock_guard lock(OpenCS);
  if (FOpened.load() <= 0) return;
  FAcm.reset();
  ReleaseSourceStream();
  FOpened = 0;
}

void TWaveIn::RefillPlain() {
  TStream* source = FStream;
  const uint32_t stored = StoredFrameSize();
  // Whole stored frames only: a float frame shrinks to half when 64-bit samples pack.
  const uint32_t unit = IsFloatKind(_WavType) ? FChan.load() * 8 : stored;
  int64_t want = kBufferSize - kBufferSize % unit;
  want = std::min<int64_t>(want, FDataEnd - FReadPos);
  if (want <= 0) return;
  int64_t got = source->Read(buf.data(), want);
  FReadPos += got;
  got -= got % stored;
  if (!IsFloatKind(_WavType)) {
    BufEnd = static_cast<uint32_t>(got);
  } else if (ShortIEEEFloat) {
    PackFloat32ToInt32(buf.data(), static_cast<int32_t>(got));
    BufEnd = static_cast<uint32_t>(got);
  } else {
    PackFloat64ToInt32(buf.data(), static_cast<int32_t>(got));
    BufEnd = static_cast<uint32_t>(got / 2);
  }
}

// One coded block into the block buffer; the data ends where the data chunk does or where
// nothing more can be read. A short last block is completed with zero bytes.
void TWaveIn::RefillAdpcm() {
  const int64_t want = std::min<int64_t>(static_cast<int64_t>(FCoded.size()), FDataEnd - FReadPos);
  if (want <= 0) return;
  const int64_t got = FStream->Read(FCoded.data(), want);
  FReadPos += got;
  if (got <= 0) return;
  std::fill(FCoded.begin() + got, FCoded.end(), 0);
  const uint32_t channels = FChan.load();
  if (_WavType == TWavType::wtDVIADPCM) {
    ima::DecodeBlock(FCoded.data(), static_cast<uint32_t>(FCoded.size()), channels, FDecoded.data(),
                     DVI_ADPCM_STATE);
  } else {
    msadpcm::DecodeBlock(FCoded.data(), MS_ADPCM_INFO.SamplesPerBlock, channels, MS_ADPCM_INFO,
                         FDecoded.data(), MS_ADPCM_STATE);
  }
  for (size_t i = 0; i < FDecoded.size(); ++i) le::Put16(buf.data() + 2 * i, static_cast<uint16_t>(FDecoded[i]));
  BufEnd = static_cast<uint32_t>(FDecoded.size() * 2);
  BufStart = 1 + FSkipFrames * 2 * channels;
  FSkipFrames = 0;
}

// Pieces of coded data are converted until one gives sound (past the frames a seek passes
// over); the piece after the data's last converts what the manager still holds.
void TWaveIn::RefillAcm() {
  const uint32_t frame = 2u * FChan.load();
  while (!FAcmEnded) {
    const uint32_t got = ReadAcmPiece();
    FAcmEnded = got == 0;
    uint32_t produced = 0;
    ConvertAcmPiece(got, FAcmEnded, produced);
    produced -= produced % frame;
    const int64_t passed = std::min<int64_t>(FAcmSkipFrames, produced / frame);
    FAcmSkipFrames -= passed;
    const uint32_t start = static_cast<uint32_t>(passed) * frame;
    if (produced > start) {
      BufStart = 1 + start;
      BufEnd = produced;
      return;
    }
  }
}

void TWaveIn::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  if (!Busy.load()) throw EAuException("The Stream is not opened");
  if (BufStart > BufEnd) {
    BufStart = 1;
    BufEnd = 0;
    if (FValid.load() && FStream != nullptr) {
      if (IsPlainKind(_WavType)) RefillPlain();
      else if (IsAdpcmKind(_WavType)) RefillAdpcm();
      else if (_WavType == TWavType::wtACM && FAcm) RefillAcm();
    }
  }
  const uint32_t frame = (FChan.load() * FBPS.load()) / 8;
  if (frame == 0) {
    Buffer = buf.data();
    Bytes = 0;
    return;
  }
  Bytes -= Bytes % frame;
  const uint32_t left = BufEnd >= BufStart ? BufEnd - BufStart + 1 : 0;
  if (Bytes > left) Bytes = left;
  Buffer = buf.data() + (BufStart - 1);
  BufStart += Bytes;
}

bool TWaveIn::SeekSample(int64_t& SampleNum) {
  std::lock_guard lock(DataCS);
  BufStart = 1;
  BufEnd = 0;
  TStream* source = FStream;
  if (!FValid.load() || source == nullptr || SampleNum < 0) return false;
  if (IsPlainKind(_WavType)) {
    FReadPos = HeaderSize + SampleNum * StoredFrameSize();
    source->Seek(FReadPos, TSeekOrigin::soBeginning);
    return true;
  }
  if (IsAdpcmKind(_WavType)) {
    // Start at the block holding the frame and pass over the frames before it in that block.
    const uint32_t frames = FramesPerCodedBlock();
    FReadPos = HeaderSize + (SampleNum / frames) * static_cast<int64_t>(FCoded.size());
    source->Seek(FReadPos, TSeekOrigin::soBeginning);
    // Applied when that block is decoded, which may come after the buffer is emptied again.
    FSkipFrames = static_cast<uint32_t>(SampleNum % frames);
    return true;
  }
  if (_WavType == TWavType::wtACM) {
    // A Layer III frame needs the ones before it (the bit reservoir): the sound is decoded
    // again from the start, and the frames before the one sought are passed over.
    FAcm.reset(OpenAcmStream());
    if (!FAcm) return false;
    FReadPos = HeaderSize;
    source->Seek(FReadPos, TSeekOrigin::soBeginning);
    FAcmEnded = false;
    FAcmSkipFrames = SampleNum;
    return true;
  }
  return false;
}

}  // namespace zelvo
