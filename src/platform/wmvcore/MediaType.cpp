/*
 * Holds a media type by value, the WM_MEDIA_TYPE plus its own copy of the format block, so it
 * never points into memory the caller owns. Audio builds one from a WAVEFORMATEX, Assign copies
 * one in, CopyTo writes the structure and block into a single caller buffer, and WaveFormat reads
 * the block back. Two text helpers sit alongside: a bounded copy of a wide string and a UTF-16 to
 * UTF-8 conversion.
 */
#include "MediaType.h"

#include <cstring>

namespace zelvo::wmv {

TMediaType TMediaType::Audio(const GUID& Subtype, const WAVEFORMATEX& Format) {
  TMediaType t;
  t.FType.majortype = WMMEDIATYPE_Audio;
  t.FType.subtype = Subtype;
  t.FType.bFixedSizeSamples = 1;
  // The sample size is the block align, the bytes of one frame across all channels; for example, 2
  // channels of 16 bits give 4.
  t.FType.lSampleSize = Format.nBlockAlign;
  t.FType.formattype = WMFORMAT_WaveFormatEx;
  t.FFormat.resize(sizeof(WAVEFORMATEX));
  std::memcpy(t.FFormat.data(), &Format, sizeof(WAVEFORMATEX));
  t.FType.cbFormat = static_cast<ULONG>(t.FFormat.size());
  return t;
}

HRESULT TMediaType::CopyTo(WM_MEDIA_TYPE* pType, DWORD* pcbType) const {
  if (pcbType == nullptr) return E_POINTER;
  // The caller's buffer must hold the structure and the block, which is placed right after the
  // structure.
  const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + FFormat.size());
  if (pType == nullptr) {
    *pcbType = needed;
    return S_OK;
  }
  if (*pcbType < needed) {
    *pcbType = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  *pType = FType;
  // No interface pointer is handed out, and pbFormat is pointed into the caller's buffer below, so
  // the copy has no pointers into this object.
  pType->pUnk = nullptr;
  pType->pbFormat = nullptr;
  pType->cbFormat = static_cast<ULONG>(FFormat.size());
  if (!FFormat.empty()) {
    auto* block = reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
    std::memcpy(block, FFormat.data(), FFormat.size());
    pType->pbFormat = block;
  }
  *pcbType = needed;
  return S_OK;
}

HRESULT TMediaType::Assign(const WM_MEDIA_TYPE* pType) {
  constexpr ULONG kMaxFormat = 4096;
  if (pType == nullptr) return E_POINTER;
  if (pType->cbFormat > kMaxFormat || (pType->cbFormat > 0 && pType->pbFormat == nullptr))
    return E_INVALIDARG;
  FType = *pType;
  // The incoming pointers are not kept; the block now lives in FFormat, and CopyTo rebuilds
  // pbFormat.
  FType.pUnk = nullptr;
  FType.pbFormat = nullptr;
  FFormat.assign(pType->pbFormat, pType->pbFormat + pType->cbFormat);
  return S_OK;
}

std::optional<WAVEFORMATEX> TMediaType::WaveFormat() const {
  if (!(FType.formattype == WMFORMAT_WaveFormatEx) || FFormat.size() < sizeof(WAVEFORMATEX))
    return std::nullopt;
  WAVEFORMATEX wf;
  std::memcpy(&wf, FFormat.data(), sizeof(wf));
  return wf;
}

std::u16string WideText(LPCWSTR Text, size_t MaxUnits) {
  std::u16string s;
  if (Text == nullptr) return s;
  while (s.size() < MaxUnits && Text[s.size()] != 0) s.push_back(Text[s.size()]);
  return s;
}

std::string Utf16ToUtf8(const std::u16string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t cp = Text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone half of a pair
    }
    // Code points take 1 to 4 bytes by range; for example, U+00E9 becomes C3 A9.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace zelvo::wmv
