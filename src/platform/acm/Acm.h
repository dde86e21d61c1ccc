#pragma once
// A stand-in for the parts of the Audio Compression Manager that conversion of MPEG Layer III
// WAV data (format tag 85) needs: format metrics and suggestion, and stream conversion to
// 16-bit PCM through a header, in one piece or piece by piece. It decodes with libavcodec's MP3 decoder; other
// source formats are "not possible", as on a system without a codec for them.
//
// Results are 0 for success or one of the codes below. Handles come from acmStreamOpen and
// go back with acmStreamClose.
#include <cstdint>

namespace zelvo::acm {

using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_BUSY = 513;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 85;

inline constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
inline constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;
inline constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr uint32_t ACM_STREAMCONVERTF_END = 0x00000020;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

#pragma pack(push, 1)
// The common wave format header; codec-specific bytes (cbSize of them) follow it in memory.
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)

// One conversion: the caller's source and destination buffers and what was used of them.
struct ACMSTREAMHEADER {
  uint32_t cbStruct;  // sizeof(ACMSTREAMHEADER)
  uint32_t fdwStatus;
  uintptr_t dwUser;
  uint8_t* pbSrc;
  uint32_t cbSrcLength;
  uint32_t cbSrcLengthUsed;
  uintptr_t dwSrcUser;
  uint8_t* pbDst;
  uint32_t cbDstLength;
  uint32_t cbDstLengthUsed;
  uintptr_t dwDstUser;
  uint32_t dwReservedDriver[10];
};

struct TAcmStream;
using HACMSTREAM = TAcmStream*;

// uMetric ACM_METRIC_MAX_SIZE_FORMAT: the largest format structure (header and extra bytes)
// of any format the manager knows, as a uint32_t at pMetric. hao must be null.
MMRESULT acmMetrics(void* hao, uint32_t uMetric, void* pMetric);

// Fills pwfxDst (cbwfxDst bytes) with a format pwfxSrc converts to. The flags say which of
// pwfxDst's fields are preset and must be kept (ACM_FORMATSUGGESTF_*). had must be null.
MMRESULT acmFormatSuggest(void* had, const WAVEFORMATEX* pwfxSrc, WAVEFORMATEX* pwfxDst,
                          uint32_t cbwfxDst, uint32_t fdwSuggest);

// Opens a conversion from pwfxSrc (with its cbSize extra bytes) to pwfxDst. Only filterless,
// callback-free, driver-less opens are offered. With ACM_STREAMOPENF_QUERY only asks.
MMRESULT acmStreamOpen(HACMSTREAM* phas, void* had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, void* pwfltr, uintptr_t dwCallback,
                       uintptr_t dwInstance, uint32_t fdwOpen);

// ACM_STREAMSIZEF_SOURCE: the destination bytes a source buffer of cbInput bytes can need at
// most (from the shortest frame the source's rate allows). The other direction is not
// offered.
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes, uint32_t fdwSize);

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare);
// Converts the source buffer into the destination buffer (ACM_STREAMCONVERTF_BLOCKALIGN:
// whole frames only); never writes past cbDstLength. The source is one piece of a stream: a
// frame cut at its end is held for the next call, which goes on where this one stopped;
// ACM_STREAMCONVERTF_END marks the last piece (everything held is converted), and
// ACM_STREAMCONVERTF_START drops what an earlier call left held. One whole stream in one call
// is START | END. A stream of which not one frame decoded by its END is ACMERR_NOTPOSSIBLE.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare);
MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose);

}  // namespace zelvo::acm
