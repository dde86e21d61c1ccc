#pragma once
#include <cstdint>
#include <optional>

#include "wmvcore.h"

namespace zelvo::wmv {

// An uncompressed PCM layout the reader can hand out.
struct TPcmFormat {
  int Channels = 0;
  int SampleRate = 0;
  int Bits = 0;
  bool operator==(const TPcmFormat&) const = default;
};

// The media type of one output: a copy of a WM_MEDIA_TYPE with its format block.
class TOutputMediaProps final : public TRefCounted<IWMOutputMediaProps> {
 public:
  // A PCM audio type (WAVEFORMATEXTENSIBLE when more than two channels or 16 bits).
  static TComPtr<IWMOutputMediaProps> CreatePcm(const TPcmFormat& Format);
  // A type of another major type without a format block (outputs the reader cannot decode).
  static TComPtr<IWMOutputMediaProps> CreateOther(const GUID& MajorType);

  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  HRESULT GetType(GUID* pguidType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
  HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) override;
  HRESULT GetStreamGroupName(LPWSTR pwszName, WORD* pcchName) override;
  HRESULT GetConnectionName(LPWSTR pwszName, WORD* pcchName) override;

 private:
  TOutputMediaProps() = default;
  static constexpr uint32_t kMaxFormat = 256;
  WM_MEDIA_TYPE FType{};
  alignas(8) uint8_t FFormat[kMaxFormat]{};
};

// Reads the PCM layout out of any media properties object; empty when it is not a
// WAVEFORMATEX audio type of integer PCM.
std::optional<TPcmFormat> PcmFormatOf(IWMMediaProps* Props);

// The speaker mask of the usual layout for a channel count.
DWORD DefaultChannelMask(int Channels);

}  // namespace zelvo::wmv
