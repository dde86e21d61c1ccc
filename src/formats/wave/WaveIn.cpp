#include "WaveIn.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "AuProcs.h"
#include "InfoTags.h"
#include "LittleEndian.h"
#include "RiffScan.h"

namespace zelvo {
namespace {

// Sub-format identifiers of the extensible header, as stored.
constexpr uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool IsPlainKind(TWavType t) {
  return t == TWavType::wtPCM || t == TWavType::wtExtPCM || t == TWavType::wtIEEEFloat ||
         t == TWavType::wtExtIEEEFloat;
}

bool IsFloatKind(TWavType t) { return t == TWavType::wtIEEEFloat || t == TWavType::wtExtIEEEFloat; }

}  // namespace

TWaveIn::TWaveIn(TComponent* AOwner) : TAuTaggedFileIn(AOwner) {}

TWaveIn::~TWaveIn() { CloseSource(); }

TWavType TWaveIn::WavType() {
  OpenSource();
  return _WavType;
}

void TWaveIn::ScanHeader() {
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

  const TWaveScanResult r = ScanWaveHeader(*FStream, kHeaderScanLimit, onFmt);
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
  int64_t dataSize = r.DataSize;
  // A truncated file (or one whose writer never filled the size in) holds less than its
  // header says; the run and the durations go by what is there.
  try {
    const int64_t present = FStream->Size() - r.DataOffset;
    if (present >= 0 && dataSize > present) dataSize = present;
  } catch (const std::exception&) {
  }
  if (IsPlainKind(type)) FSize = dataSize;
  HeaderSize = r.DataOffset;
  _WavType = type;
}

uint32_t TWaveIn::StoredFrameSize() const {
  if (IsFloatKind(_WavType)) return FChan.load() * (ShortIEEEFloat ? 4u : 8u);
  return FChan.load() * (FBPS.load() / 8);
}

// Zero channels, rate or width, or widths that do not fill whole bytes, give no frame to
// hand out; a frame must also fit the block buffer.
bool TWaveIn::FormatUsable() const {
  if (FChan.load() == 0 || FSR.load() == 0 || FBPS.load() == 0) return false;
  if (_WavType == TWavType::wtPCM || _WavType == TWavType::wtExtPCM) {
    const uint32_t bps = FBPS.load();
    if (bps != 8 && bps != 16 && bps != 24 && bps != 32) return false;
  }
  if (IsPlainKind(_WavType)) return StoredFrameSize() <= kBufferSize;
  return true;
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
  try {
    ScanHeader();
  } catch (const std::exception&) {
    _WavType = TWavType::wtUnsupported;  // a stream that fails while the header is read
  }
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
    case TWavType::wtACM:
      FValid = false;  // coded data: recognised, not decoded here
      break;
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
  if (FStreamAssigned) {
    try {
      if (FStream != nullptr) FStream->Seek(0, TSeekOrigin::soBeginning);
    } catch (const std::exception&) {
    }
  } else {
    ReleaseOwnedStream();
  }
  FOpened = 0;
}

void TWaveIn::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  std::lock_guard lock(DataCS);
  if (!Busy.load()) throw EAuException("The Stream is not opened");
  if (BufStart > BufEnd) {
    BufStart = 1;
    BufEnd = 0;
    if (FValid.load() && FStream != nullptr && IsPlainKind(_WavType)) {
      const uint32_t stored = StoredFrameSize();
      // Whole stored frames only: a float frame shrinks to half when 64-bit samples pack.
      const uint32_t unit = IsFloatKind(_WavType) ? FChan.load() * 8 : stored;
      const uint32_t want = kBufferSize - kBufferSize % unit;
      int64_t got = FStream->Read(buf, want);
      got -= got % stored;
      if (!IsFloatKind(_WavType)) {
        BufEnd = static_cast<uint32_t>(got);
      } else if (ShortIEEEFloat) {
        PackFloat32ToInt32(buf, static_cast<int32_t>(got));
        BufEnd = static_cast<uint32_t>(got);
      } else {
        PackFloat64ToInt32(buf, static_cast<int32_t>(got));
        BufEnd = static_cast<uint32_t>(got / 2);
      }
    }
  }
  const uint32_t frame = (FChan.load() * FBPS.load()) / 8;
  if (frame == 0) {
    Buffer = buf;
    Bytes = 0;
    return;
  }
  Bytes -= Bytes % frame;
  const uint32_t left = BufEnd >= BufStart ? BufEnd - BufStart + 1 : 0;
  if (Bytes > left) Bytes = left;
  Buffer = buf + (BufStart - 1);
  BufStart += Bytes;
}

bool TWaveIn::SeekSample(int64_t& SampleNum) {
  std::lock_guard lock(DataCS);
  BufStart = 1;
  BufEnd = 0;
  if (!FValid.load() || FStream == nullptr || SampleNum < 0) return false;
  if (IsPlainKind(_WavType)) {
    FStream->Seek(HeaderSize + SampleNum * StoredFrameSize(), TSeekOrigin::soBeginning);
    return true;
  }
  return false;
}

}  // namespace zelvo
