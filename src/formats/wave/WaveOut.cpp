#include "WaveOut.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "FailureText.h"
#include "ImaAdpcm.h"
#include "InfoTags.h"
#include "LittleEndian.h"
#include "RiffScan.h"
#include "WaveHeaders.h"

namespace zelvo {
namespace {

// RIFF sizes are 32-bit: the whole file may not pass this length.
constexpr uint64_t kMaxFileLength = 0xFFFFFFFFull;

}  // namespace

TWaveOut::TWaveOut(TComponent* AOwner) : TAuFileOut(AOwner) {}

TWaveOut::~TWaveOut() { Shutdown(); }

void TWaveOut::SetWavType(TWavType Value) {
  if (Busy.load()) return;
  if (Value == TWavType::wtPCM || Value == TWavType::wtDVIADPCM) FWavType = FChosenType = Value;
}

void TWaveOut::SetBlockSize(uint16_t Value) {
  if (Busy.load()) return;
  if (Value != 0 && Value % 4 == 0) FBlockAlign = Value;
}

void TWaveOut::Refuse(const char* Message) {
  if (TAuInput* in = Input()) in->Flush();
  CloseTargetStream();
  throw EAuException(Message);
}

void TWaveOut::WriteOrFail(const void* Data, uint32_t Count) {
  if (FStream->Write(Data, Count) != static_cast<int64_t>(Count))
    throw EAuException(WriteFailure("Error writing wave file", FStream));
  FEndPos += Count;
}

void TWaveOut::SetInfoTags(const TAuTags& Value) {
  if (Busy.load()) return;
  FInfoTags.Clear();
  FInfoTags.Assign(Value);
}

// Writes a header whose last eight bytes open the data chunk, with the tags' list chunk in
// front of that; the finishing step then finds the data size where this leaves it.
// The announced size is only what the header says first; a run that writes more or less
// (or an estimate past the format's limit) is set right by the finishing step, and only
// data really written can exceed the limit.
void TWaveOut::WriteHeader(const uint8_t* Header, size_t Size) {
  const std::vector<uint8_t> list = MakeInfoList(FInfoTags);
  std::vector<uint8_t> h(Header, Header + Size - 8);
  h.insert(h.end(), list.begin(), list.end());
  h.insert(h.end(), Header + Size - 8, Header + Size);
  le::Put32(h.data() + 4, le::U32(Header + 4) + static_cast<uint32_t>(list.size()));
  HeaderSize = static_cast<int64_t>(h.size());
  FDataSizeOffs = HeaderSize - 4;
  WriteOrFail(h.data(), static_cast<uint32_t>(h.size()));
}

void TWaveOut::Write32At(int64_t Offset, uint32_t Value) {
  uint8_t b[4];
  le::Put32(b, Value);
  FStream->Seek(Offset, TSeekOrigin::soBeginning);
  if (FStream->Write(b, 4) != 4) throw EAuException(WriteFailure("Error writing wave file", FStream));
}

void TWaveOut::EnsureFits(uint64_t MoreBytes) const {
  if (static_cast<uint64_t>(FEndPos) + MoreBytes > kMaxFileLength)
    throw EAuException("The sound is too long for a .wav file");
}

// Reads the existing target's header. Besides the format it must be safe to extend: the
// data chunk must be the last thing in the file (a trailing pad byte is written over) and
// hold whole frames or blocks, so appended data can never land inside another chunk or
// out of step.
void TWaveOut::AppendScan() {
  FPrevWavType = TWavType::wtUnsupported;
  TWavType kind = TWavType::wtUnsupported;
  uint16_t fileAlign = 0, fileSamplesPerBlock = 0;
  FStream->Seek(0, TSeekOrigin::soBeginning);
  auto onFmt = [&](const std::vector<uint8_t>& stored) -> TScanNext {
    std::vector<uint8_t> b = stored;
    if (b.size() < 20) b.resize(20, 0);
    const uint16_t tag = le::U16(b.data());
    if (tag == 1) kind = TWavType::wtPCM;
    else if (tag == 17) kind = TWavType::wtDVIADPCM;
    else return TScanNext::kStop;
    FPrevCh = le::U16(b.data() + 2);
    FPrevSR = le::U32(b.data() + 4);
    fileAlign = le::U16(b.data() + 12);
    FPrevBPS = le::U16(b.data() + 14);
    fileSamplesPerBlock = le::U16(b.data() + 18);
    return kind == TWavType::wtDVIADPCM ? TScanNext::kFact : TScanNext::kData;
  };
  const TWaveScanResult r = ScanWaveHeader(*FStream, kAppendScanLimit, onFmt);
  if (!r.DataFound || kind == TWavType::wtUnsupported) return;
  FDataSizeOffs = r.DataSizeOffset;
  FPrevDataSize = r.DataSize;
  HeaderSize = r.DataOffset;
  if (kind == TWavType::wtDVIADPCM) {
    if (r.FactSize < 4) return;
    FLenOffs = r.FactBodyOffset;
    FPrevLen = static_cast<int32_t>(r.FactSamples);
  }
  const int64_t length = FStream->Size();
  const int64_t dataEnd = HeaderSize + static_cast<int64_t>(FPrevDataSize);
  int64_t appendAt = length;
  if (dataEnd < length) {
    if (length - dataEnd == 1 && (FPrevDataSize & 1) != 0) appendAt = dataEnd;
    else return;  // another chunk follows the data
  }
  const int64_t unit = kind == TWavType::wtPCM ? (FPrevCh * FPrevBPS) / 8 : fileAlign;
  if (unit <= 0 || (appendAt - HeaderSize) % unit != 0) return;
  if (kind == TWavType::wtDVIADPCM) {
    if (FPrevBPS != 4 || !ima::BlockLayoutUsable(fileAlign, FPrevCh) ||
        fileSamplesPerBlock != ima::FramesPerBlock(fileAlign, FPrevCh))
      return;
    FBlockAlign = fileAlign;  // go on with the file's own block size
  }
  FAppendAt = appendAt;
  FPrevWavType = kind;
}

void TWaveOut::PrepareOutput() {
  EndOfInput = false;
  FTargetReady = false;
  FAppending = false;
  FFailed = false;
  FImaFrames = 0;
  FEndPos = 0;
  FWavType = FChosenType.load();  // a multichannel run before this one chose its own kind
  TAuInput* in = Input();
  const bool append = FFileMode == TFileOutputMode::foAppend;
  OpenTargetStream(append);
  // The target was opened without truncation when appending; nothing is written to it
  // before every check below has passed.
  in->Init();
  const uint32_t channels = in->Channels();
  const uint32_t bits = in->BitsPerSample();
  const uint32_t rate = in->SampleRate();
  // More than two channels always take the extensible header: only its channel mask says
  // which speaker each channel is for.
  if (((channels > 2 || bits > 16) && !FNonMsHeaders.load()) ||
      (channels > 2 && FWavType.load() == TWavType::wtPCM))
    FWavType = TWavType::wtExtPCM;
  if (append && FStream->Size() > 0) {
    AppendScan();
    if (FPrevWavType != TWavType::wtPCM && FPrevWavType != TWavType::wtDVIADPCM)
      Refuse("Cannot append data to this .wav file.");
    FWavType = FPrevWavType;
    FAppending = true;
  }
  FRunChannels = static_cast<uint16_t>(channels);
  if (FWavType.load() != TWavType::wtDVIADPCM) {
    const uint32_t frame = std::max<uint32_t>(channels * ((bits + 7) / 8), 1);
    FGather.assign(kChunkBytes - kChunkBytes % frame, 0);
  }
  const int64_t size = in->Size();
  switch (FWavType.load()) {
    case TWavType::wtDVIADPCM: {
      if (bits != 16) Refuse("Cannot encode 8 bit sound into ADPCM.");
      if (channels < 1 || channels > 2) Refuse("Cannot encode more than 2 channels into ADPCM.");
      const uint16_t block = FBlockAlign.load();
      if (!ima::BlockLayoutUsable(block, channels) ||
          ImaHeaderSamplesPerBlock(block, static_cast<uint16_t>(channels)) !=
              ima::FramesPerBlock(block, channels))
        Refuse("Cannot encode ADPCM with this block size.");
      const uint32_t frames = ima::FramesPerBlock(block, channels);
      FGather.assign(static_cast<size_t>(frames) * channels * 2, 0);
      FFrames.assign(static_cast<size_t>(frames) * channels, 0);
      FBlock.assign(block, 0);
      if (FAppending) {
        if (rate != FPrevSR || channels != FPrevCh)
          Refuse("Cannot append data in different audio format.");
        FStream->Seek(FAppendAt, TSeekOrigin::soBeginning);
        FEndPos = FAppendAt;
        break;
      }
      const auto h = MakeImaHeader(static_cast<uint16_t>(channels), rate, block, size);
      WriteHeader(h.data(), h.size());
      FEncodeState.Index_l = 0;
      FEncodeState.Index_r = 0;
      break;
    }
    case TWavType::wtExtPCM: {
      const auto h = MakeExtPcmHeader(static_cast<uint16_t>(channels), rate,
                                      static_cast<uint16_t>(bits), size);
      WriteHeader(h.data(), h.size());
      break;
    }
    default: {
      if (FAppending) {
        if (rate != FPrevSR || bits != FPrevBPS || channels != FPrevCh)
          Refuse("Cannot append data in different audio format.");
        FStream->Seek(FAppendAt, TSeekOrigin::soBeginning);
        FEndPos = FAppendAt;
        break;
      }
      const auto h = MakePcmHeader(static_cast<uint16_t>(channels), rate,
                                   static_cast<uint16_t>(bits), size);
      WriteHeader(h.data(), h.size());
      break;
    }
  }
  FTargetReady = true;
}

bool TWaveOut::ProcessChunk(bool Abort) {
  if (!CanOutput.load()) return true;
  if (Abort || EndOfInput) return false;
  // A failing source is a failed run, not a short one: the error goes to the worker.
  try {
    return FWavType.load() == TWavType::wtDVIADPCM ? WriteImaBlock() : WritePcmChunk();
  } catch (...) {
    FFailed = true;
    throw;
  }
}

// A piece of 16 KiB or more (a WAV or FLAC source's block) is written from the input's own
// memory; smaller ones (a decoder's frame) are gathered first.
bool TWaveOut::WritePcmChunk() {
  TAuInput* in = Input();
  const uint32_t chunk = static_cast<uint32_t>(FGather.size());
  uint8_t* data = nullptr;
  uint32_t bytes = chunk;
  in->GetData(data, bytes);
  if (bytes == 0 || data == nullptr) return false;
  if (bytes < chunk / 4) {
    std::memcpy(FGather.data(), data, bytes);
    uint32_t got = bytes;
    // Requests stay whole frames: readers round a request down to whole frames, and one
    // smaller than a frame would read as the end.
    while (got < chunk) {
      bytes = chunk - got;
      in->GetData(data, bytes);
      if (bytes == 0 || data == nullptr) {
        EndOfInput = true;
        break;
      }
      std::memcpy(FGather.data() + got, data, bytes);
      got += bytes;
    }
    data = FGather.data();
    bytes = got;
  }
  EnsureFits(bytes);
  WriteOrFail(data, bytes);
  return true;
}

// One block: gathers its frames (silence where the input has run dry), encodes, writes.
bool TWaveOut::WriteImaBlock() {
  const uint16_t block = FBlockAlign.load();
  const uint32_t channels = FRunChannels;
  std::fill(FGather.begin(), FGather.end(), 0);
  size_t got = 0;
  while (got < FGather.size()) {
    const uint32_t n = Input()->CopyData(FGather.data() + got, static_cast<int32_t>(FGather.size() - got));
    if (n == 0) {
      EndOfInput = true;
      break;
    }
    got += n;
  }
  FImaFrames += static_cast<int64_t>(got / (2 * channels));
  for (size_t i = 0; i < FFrames.size(); ++i) FFrames[i] = le::S16(FGather.data() + 2 * i);
  ima::EncodeBlock(FFrames.data(), block, channels, FBlock.data(), FEncodeState);
  EnsureFits(block);
  WriteOrFail(FBlock.data(), block);
  return true;
}

// Brings the header in line with what was written.
void TWaveOut::CompleteTarget() {
  TAuInput* in = Input();
  const int64_t length = FEndPos;
  const TWavType type = FWavType.load();
  // Known size, fresh file, whole run, and the source delivered just what it announced: the
  // header written first stands. Otherwise it is made to describe what was written: a source
  // that announces more than it has (decoders of lossy formats round their length up) must
  // not leave silence behind the sound, nor one that delivers more a header that hides it.
  const bool patch = in == nullptr || in->Size() < 0 || FFileMode == TFileOutputMode::foAppend ||
                     FStopped.load() || FFailed || type == TWavType::wtDVIADPCM ||
                     FEndPos != in->Size() + HeaderSize;
  if (!patch) return;
  const auto dataBytes = static_cast<uint32_t>(length - HeaderSize);
  switch (type) {
    case TWavType::wtExtPCM:
      Write32At(FDataSizeOffs, dataBytes);
      break;
    case TWavType::wtDVIADPCM: {
      // The fact chunk counts the frames of real sound: earlier blocks in full (their
      // padding is now inside the data), this run's frames exactly.
      const uint16_t block = FBlockAlign.load();
      const int64_t earlierBlocks = FAppending ? (FAppendAt - HeaderSize) / block : 0;
      const int64_t frames =
          earlierBlocks * ima::FramesPerBlock(block, FRunChannels) + FImaFrames;
      Write32At(FDataSizeOffs, dataBytes);
      Write32At(FAppending ? FLenOffs : 48, static_cast<uint32_t>(frames));
      break;
    }
    default:
      Write32At(FDataSizeOffs, dataBytes);
      break;
  }
  // The RIFF chunk ends after the data, including the pad byte of odd data left in place.
  const bool padded = (dataBytes & 1) != 0 && FStream->Size() > length;
  Write32At(4, static_cast<uint32_t>(length + (padded ? 1 : 0) - 8));
}

void TWaveOut::FinishOutput() {
  std::exception_ptr failure;
  if (FTargetReady && FStream != nullptr) {
    try {
      CompleteTarget();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  FTargetReady = false;
  CloseTargetStream();
  if (TAuInput* in = Input()) in->Flush();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zelvo
