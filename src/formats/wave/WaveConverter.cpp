/*
 * Wraps one Audio Compression Manager conversion around a memory stream. LoadCoded fills the
 * stream with coded bytes and CurrentFormat with the fmt body, then the caller fills NewFormat.
 * Convert replaces both the content and CurrentFormat with the converted PCM, and SaveWavToStream
 * writes the result as a minimal WAV image.
 */
#include "WaveConverter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "LittleEndian.h"

namespace zelvo {
namespace {

// Closes a conversion stream whatever way Convert leaves.
struct StreamCloser {
  void operator()(acm::TAcmStream* h) const { acm::acmStreamClose(h, 0); }
};

// A zero-filled buffer whose untouched pages cost nothing: the manager sizes it for the
// worst case, and only what it writes is ever brought in.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

TWaveConverter::TWaveConverter() {
  uint32_t largest = 0;
  // A failed query leaves 0, so Convert then copies no format bytes.
  if (acm::acmMetrics(nullptr, acm::ACM_METRIC_MAX_SIZE_FORMAT, &largest) != 0) largest = 0;
  // Capped at the union's 129 bytes so the later copy stays inside both formats.
  FMaxFmtSize = std::min<uint32_t>(largest, sizeof(TACMWaveFormat));
}

int32_t TWaveConverter::LoadCoded(TStream& Stream, const std::vector<uint8_t>& Format, int64_t DataOffset,
                                  int64_t DataSize) {
  // A short format reads as completed with zeros; beyond 129 bytes nothing is kept.
  std::memset(&CurrentFormat, 0, sizeof CurrentFormat);
  std::memcpy(CurrentFormat.RawData, Format.data(), std::min(Format.size(), sizeof CurrentFormat));
  Clear();
  if (DataSize > 0) {
    // Sized first so the read goes straight into memory, then trimmed to what Read delivered; a
    // negative result leaves it empty.
    SetSize(DataSize);
    Stream.Seek(DataOffset, TSeekOrigin::soBeginning);
    SetSize(std::max<int64_t>(0, Stream.Read(Data().data(), DataSize)));
  }
  Seek(0, TSeekOrigin::soBeginning);
  return 0;
}

int32_t TWaveConverter::Convert() {
  // No coded data (no data chunk, or an empty one) is nothing a file could be made of.
  if (Size() == 0 || Size() > 0xFFFFFFFFll) return static_cast<int32_t>(acm::ACMERR_NOTPOSSIBLE);
  acm::HACMSTREAM handle = nullptr;
  acm::MMRESULT r = acm::acmStreamOpen(&handle, nullptr, &CurrentFormat.Format, &NewFormat.Format,
                                       nullptr, 0, 0, acm::ACM_STREAMOPENF_NONREALTIME);
  if (r != 0) return static_cast<int32_t>(r);
  std::unique_ptr<acm::TAcmStream, StreamCloser> stream(handle);
  uint32_t length = 0;
  r = acm::acmStreamSize(handle, static_cast<uint32_t>(Size()), &length, acm::ACM_STREAMSIZEF_SOURCE);
  if (r != 0) return static_cast<int32_t>(r);
  // At least one byte, so a zero length still gets a non-null buffer instead of reading as out of
  // memory.
  std::unique_ptr<uint8_t, FreeDeleter> target(static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(length, 1), 1)));
  if (!target) return static_cast<int32_t>(acm::MMSYSERR_NOMEM);
  acm::ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = Data().data();
  header.cbSrcLength = static_cast<uint32_t>(Size());
  header.pbDst = target.get();
  header.cbDstLength = length;
  r = acm::acmStreamPrepareHeader(handle, &header, 0);
  if (r != 0) return static_cast<int32_t>(r);
  // The whole source goes in one call, marked as both the start and the end of the stream.
  r = acm::acmStreamConvert(handle, &header,
                            acm::ACM_STREAMCONVERTF_BLOCKALIGN | acm::ACM_STREAMCONVERTF_START | acm::ACM_STREAMCONVERTF_END);
  if (r != 0) {
    acm::acmStreamUnprepareHeader(handle, &header, 0);
    return static_cast<int32_t>(r);
  }
  std::memcpy(&CurrentFormat, &NewFormat, FMaxFmtSize);
  Clear();
  Write(target.get(), header.cbDstLengthUsed);
  Seek(0, TSeekOrigin::soBeginning);
  target.reset();
  // This runs before stream's deleter closes the handle, since locals are destroyed only after the
  // return value is computed.
  return static_cast<int32_t>(acm::acmStreamUnprepareHeader(handle, &header, 0));
}

// The RIFF size is written as 0 first and patched once the total length is known; this stream's
// own position is put back on both paths.
int32_t TWaveConverter::SaveWavToStream(TStream& MS) {
  const int64_t own = Position();
  try {
    const int64_t start = MS.Position();
    uint8_t b[8];
    MS.WriteBuffer("RIFF", 4);
    le::Put32(b, 0);
    MS.WriteBuffer(b, 4);
    MS.WriteBuffer("WAVEfmt ", 8);
    le::Put32(b, 16);
    MS.WriteBuffer(b, 4);
    MS.WriteBuffer(CurrentFormat.RawData, 16);
    MS.WriteBuffer("data", 4);
    le::Put32(b, static_cast<uint32_t>(Size()));
    MS.WriteBuffer(b, 4);
    MS.WriteBuffer(Data().data(), Size());
    const int64_t length = MS.Position() - start;
    MS.Seek(start, TSeekOrigin::soBeginning);
    MS.WriteBuffer("RIFF", 4);
    // E.g. 1000 data bytes give 1044 written and 1036 here.
    le::Put32(b, static_cast<uint32_t>(length - 8));
    MS.WriteBuffer(b, 4);
  } catch (const std::exception&) {
    Seek(own, TSeekOrigin::soBeginning);
    // A std::exception from any write becomes this code.
    return 286;
  }
  Seek(own, TSeekOrigin::soBeginning);
  return 0;
}

}  // namespace zelvo
