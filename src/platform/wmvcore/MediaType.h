#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmvwriter.h"

namespace zelvo::wmv {

// A media type held by value: the structure and its format block.
class TMediaType {
 public:
  TMediaType() = default;
  // An audio type of the given subtype with a WAVEFORMATEX block.
  static TMediaType Audio(const GUID& Subtype, const WAVEFORMATEX& Format);

  // The GetMediaType protocol: a null pType asks for the size.
  HRESULT CopyTo(WM_MEDIA_TYPE* pType, DWORD* pcbType) const;
  HRESULT Assign(const WM_MEDIA_TYPE* pType);

  const GUID& MajorType() const { return FType.majortype; }
  const GUID& Subtype() const { return FType.subtype; }
  // The WAVEFORMATEX at the start of the format block, when the type has one.
  std::optional<WAVEFORMATEX> WaveFormat() const;

 private:
  WM_MEDIA_TYPE FType{};
  std::vector<uint8_t> FFormat;
};

// Copies a name in the runtime's convention: *pcch counts characters with the NUL; a null
// text asks for the length. T is WORD or DWORD.
template <class T>
HRESULT CopyName(const std::u16string& Name, LPWSTR pwsz, T* pcch) {
  if (pcch == nullptr) return E_POINTER;
  const T needed = static_cast<T>(Name.size() + 1);
  if (pwsz == nullptr) {
    *pcch = needed;
    return S_OK;
  }
  if (*pcch < needed) {
    *pcch = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::char_traits<char16_t>::copy(pwsz, Name.c_str(), Name.size() + 1);
  *pcch = needed;
  return S_OK;
}

// A NUL-terminated wide text, at most MaxUnits long; empty for a null pointer.
std::u16string WideText(LPCWSTR Text, size_t MaxUnits = 32767);
std::string Utf16ToUtf8(const std::u16string& Text);

}  // namespace zelvo::wmv
