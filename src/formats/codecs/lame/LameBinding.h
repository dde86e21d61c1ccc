#pragma once
// The binding unit `lame`: LAME's DLL encoder interface (the be* calls and the BE_CONFIG
// record) as a thin layer of ours over libmp3lame.so.0, which is loaded at run time.
//
// The writer sees only the process-wide entry-point pointers below; they are set together
// with LameLoaded the first time libmp3lame.so.0 loads, and never change afterwards.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvo::lame {

// Encoder stream handle and result codes of the DLL interface.
using HBE_STREAM = uint32_t;
using BE_ERR = uint32_t;

inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

// dwConfig: which layout of the record is filled.
inline constexpr uint32_t BE_CONFIG_MP3 = 0;     // the older layout
inline constexpr uint32_t BE_CONFIG_LAME = 256;  // the version-1 layout

// nMode
inline constexpr uint32_t BE_MP3_MODE_STEREO = 0;
inline constexpr uint32_t BE_MP3_MODE_JSTEREO = 1;
inline constexpr uint32_t BE_MP3_MODE_DUALCHANNEL = 2;
inline constexpr uint32_t BE_MP3_MODE_MONO = 3;

// nVbrMethod
inline constexpr int32_t VBR_METHOD_NONE = -1;
inline constexpr int32_t VBR_METHOD_DEFAULT = 0;
inline constexpr int32_t VBR_METHOD_OLD = 1;
inline constexpr int32_t VBR_METHOD_NEW = 2;
inline constexpr int32_t VBR_METHOD_MTRH = 3;
inline constexpr int32_t VBR_METHOD_ABR = 4;

#pragma pack(push, 1)

// The older layout, laid over offsets 4-26 of BE_CONFIG when dwConfig is BE_CONFIG_MP3.
struct BE_CONFIG_MP3_FORMAT {
  uint32_t dwSampleRate;
  uint8_t byMode;
  uint16_t wBitrate;
  int32_t bPrivate;
  int32_t bCRC;
  int32_t bCopyright;
  int32_t bOriginal;
};

// The encoder configuration record: 331 bytes, packed, little-endian. The fields are the
// version-1 layout (dwConfig = BE_CONFIG_LAME); OlderLayout/SetOlderLayout reach the older
// one that shares offsets 4-26 with it. Booleans are 32-bit, -1 for true.
struct BE_CONFIG {
  uint32_t dwConfig;
  uint32_t dwStructVersion;
  uint32_t dwStructSize;
  uint32_t dwSampleRate1;
  uint32_t dwReSampleRate;
  uint32_t nMode;
  uint32_t dwBitrate;
  uint32_t dwMaxBitrate;
  uint32_t nPreset;
  uint32_t dwMpegVersion;
  uint32_t dwPsyModel;
  uint32_t dwEmphasis;
  int32_t bPrivate1;
  int32_t bCRC1;
  int32_t bCopyright1;
  int32_t bOriginal1;
  int32_t bWriteVBRHeader;
  int32_t bEnableVBR;
  uint32_t nVBRQuality;
  uint32_t dwVbrAbr_bps;
  int32_t nVbrMethod;
  int32_t bNoRes;
  int32_t bStrictIso;
  uint16_t nQuality;
  uint8_t btReserved[237];

  BE_CONFIG_MP3_FORMAT OlderLayout() const;
  void SetOlderLayout(const BE_CONFIG_MP3_FORMAT& value);
};

#pragma pack(pop)

static_assert(sizeof(BE_CONFIG_MP3_FORMAT) == 23);
static_assert(sizeof(BE_CONFIG) == 331);
static_assert(offsetof(BE_CONFIG, dwStructVersion) == 4);
static_assert(offsetof(BE_CONFIG, dwStructSize) == 8);
static_assert(offsetof(BE_CONFIG, dwSampleRate1) == 12);
static_assert(offsetof(BE_CONFIG, dwReSampleRate) == 16);
static_assert(offsetof(BE_CONFIG, nMode) == 20);
static_assert(offsetof(BE_CONFIG, dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, dwMaxBitrate) == 28);
static_assert(offsetof(BE_CONFIG, nPreset) == 32);
static_assert(offsetof(BE_CONFIG, dwMpegVersion) == 36);
static_assert(offsetof(BE_CONFIG, dwPsyModel) == 40);
static_assert(offsetof(BE_CONFIG, dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, bPrivate1) == 48);
static_assert(offsetof(BE_CONFIG, bCRC1) == 52);
static_assert(offsetof(BE_CONFIG, bCopyright1) == 56);
static_assert(offsetof(BE_CONFIG, bOriginal1) == 60);
static_assert(offsetof(BE_CONFIG, bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, bEnableVBR) == 68);
static_assert(offsetof(BE_CONFIG, nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, dwVbrAbr_bps) == 76);
static_assert(offsetof(BE_CONFIG, nVbrMethod) == 80);
static_assert(offsetof(BE_CONFIG, bNoRes) == 84);
static_assert(offsetof(BE_CONFIG, bStrictIso) == 88);
static_assert(offsetof(BE_CONFIG, nQuality) == 92);
static_assert(offsetof(BE_CONFIG, btReserved) == 94);
static_assert(offsetof(BE_CONFIG_MP3_FORMAT, byMode) == 4);
static_assert(offsetof(BE_CONFIG_MP3_FORMAT, wBitrate) == 5);
static_assert(offsetof(BE_CONFIG_MP3_FORMAT, bPrivate) == 7);
static_assert(offsetof(BE_CONFIG_MP3_FORMAT, bOriginal) == 19);

// The entry points. Counts of samples are 16-bit values over all channels together.
using BEINITSTREAM = BE_ERR (*)(BE_CONFIG* pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                                HBE_STREAM* phbeStream);
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM hbeStream, uint32_t nSamples, int16_t* pSamples,
                                 uint8_t* pOutput, uint32_t* pdwOutput);
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput);
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM hbeStream);
using BEWRITEVBRHEADER = BE_ERR (*)(const char* lpszFileName);
using BEFLUSHNOGAP = BE_ERR (*)(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput);
using BEWRITEINFOTAG = BE_ERR (*)(HBE_STREAM hbeStream, const char* lpszFileName);

// Set by LoadLameLibrary once libmp3lame.so.0 and every entry point it needs were found.
inline std::atomic<bool> LameLoaded{false};

// Written once, before LameLoaded becomes true; read only after it is seen true.
inline BEINITSTREAM beInitStream = nullptr;
inline BEENCODECHUNK beEncodeChunk = nullptr;
inline BEDEINITSTREAM beDeinitStream = nullptr;
inline BECLOSESTREAM beCloseStream = nullptr;
// Writes LAME's Xing/Info frame into the start of the named, closed file: the frame of the
// stream this thread closed last with beCloseStream (the interface names no stream here).
inline BEWRITEVBRHEADER beWriteVBRHeader = nullptr;
inline BEFLUSHNOGAP beFlushNoGap = nullptr;
inline BEWRITEINFOTAG beWriteInfoTag = nullptr;

// Loads libmp3lame.so.0 unless already loaded; a failure leaves LameLoaded false and is
// retried at the next call. Takes LibLoadCS.
void LoadLameLibrary();

// "libmp3lame.so.0 library could not be loaded."
std::string LameMissingMessage();

}  // namespace zelvo::lame
