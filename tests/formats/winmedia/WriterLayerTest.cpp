// The writer layer's own rules, on runtime objects made here: how a format is chosen from
// what the codecs offer, the time stamps and failures of writing, the attribute lengths and
// which runtime notifications reach the owner.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "AuException.h"
#include "libwma1_writer.h"

namespace zelvo::test {
namespace {

// ---- a codec list made to order ----

struct FakeFormat {
  // The defaults describe a 44100 Hz stereo 16-bit WMA V2 format with no quality. Setting Quality
  // makes GetCodecFormatProp report a VBR quality for the format.
  FakeFormat(int id, DWORD bitrate, WORD channels = 2, DWORD rate = 44100, WORD bits = 16,
             GUID subtype = WMMEDIASUBTYPE_WMAudioV2, std::optional<int32_t> quality = std::nullopt)
      : Id(id), Bitrate(bitrate), Channels(channels), Rate(rate), Bits(bits), Subtype(subtype), Quality(quality) {}
  int Id;
  DWORD Bitrate;
  WORD Channels;
  DWORD Rate;
  WORD Bits;
  GUID Subtype;
  std::optional<int32_t> Quality;  // VBR formats
};

// A stream config serving one FakeFormat; F is public so that Choose can read the Id of whichever
// config the layer picked.
class FakeConfig final : public TRefCounted<IWMStreamConfig, IWMMediaProps> {
 public:
  explicit FakeConfig(const FakeFormat& f) : F(f) {}
  // Answers for IWMMediaProps, IWMStreamConfig and IUnknown and takes a reference on each success;
  // any other interface gets E_NOINTERFACE with *ppv cleared.
  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == IID_IWMMediaProps) {
      *ppv = static_cast<IWMMediaProps*>(this);
    } else if (riid == IID_IUnknown || riid == IID_IWMStreamConfig) {
      *ppv = static_cast<IWMStreamConfig*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT GetStreamType(GUID* g) override { *g = WMMEDIATYPE_Audio; return S_OK; }
  HRESULT GetStreamNumber(WORD* n) override { *n = 0; return S_OK; }
  HRESULT SetStreamNumber(WORD) override { return S_OK; }
  HRESULT GetStreamName(LPWSTR, WORD*) override { return E_NOTIMPL; }
  HRESULT SetStreamName(LPCWSTR) override { return S_OK; }
  HRESULT GetConnectionName(LPWSTR, WORD*) override { return E_NOTIMPL; }
  HRESULT SetConnectionName(LPCWSTR) override { return S_OK; }
  HRESULT GetBitrate(DWORD* b) override { *b = F.Bitrate; return S_OK; }
  HRESULT SetBitrate(DWORD) override { return S_OK; }
  HRESULT GetBufferWindow(DWORD* w) override { *w = 0; return S_OK; }
  HRESULT SetBufferWindow(DWORD) override { return S_OK; }
  HRESULT GetType(GUID* g) override { *g = WMMEDIATYPE_Audio; return S_OK; }
  // Follows the two-call size protocol: with a null t it only reports the size. Called again, it
  // fills one buffer that holds the WM_MEDIA_TYPE followed by its WAVEFORMATEX, with pbFormat
  // pointing just past the struct. Only the tag, channels, rate and bit depth are set; the other
  // wave fields stay zero.
  HRESULT GetMediaType(WM_MEDIA_TYPE* t, DWORD* size) override {
    const DWORD needed = sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX);
    if (t == nullptr) {
      *size = needed;
      return S_OK;
    }
    std::memset(t, 0, needed);
    t->majortype = WMMEDIATYPE_Audio;
    t->subtype = F.Subtype;
    t->formattype = WMFORMAT_WaveFormatEx;
    t->cbFormat = sizeof(WAVEFORMATEX);
    t->pbFormat = reinterpret_cast<BYTE*>(t) + sizeof(WM_MEDIA_TYPE);
    WAVEFORMATEX wf{};
    wf.wFormatTag = 0x161;
    wf.nChannels = F.Channels;
    wf.nSamplesPerSec = F.Rate;
    wf.wBitsPerSample = F.Bits;
    std::memcpy(t->pbFormat, &wf, sizeof(wf));
    return S_OK;
  }
  HRESULT SetMediaType(const WM_MEDIA_TYPE*) override { return S_OK; }
  FakeFormat F;
};

// VBRAllowed decides whether the codec accepts an enumeration setting; with false, the refusal
// cases show the layer treating the codec as one that offers constant bitrates only.
struct FakeCodec {
  FakeCodec(std::vector<FakeFormat> formats, bool vbrAllowed = false)
      : Formats(std::move(formats)), VBRAllowed(vbrAllowed) {}
  std::vector<FakeFormat> Formats;
  bool VBRAllowed;
};

// A codec list indexed by position. Every GUID argument is ignored, so the same list answers for
// any media type, and an index out of range throws std::out_of_range through at().
class FakeCodecInfo final : public TRefCounted<IWMCodecInfo3> {
 public:
  explicit FakeCodecInfo(std::vector<FakeCodec> c) : Codecs(std::move(c)) {}
  HRESULT QueryInterface(const IID&, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetCodecInfoCount(const GUID&, DWORD* n) override {
    *n = static_cast<DWORD>(Codecs.size());
    return S_OK;
  }
  HRESULT GetCodecFormatCount(const GUID&, DWORD c, DWORD* n) override {
    *n = static_cast<DWORD>(Codecs.at(c).Formats.size());
    return S_OK;
  }
  HRESULT GetCodecFormat(const GUID&, DWORD c, DWORD f, IWMStreamConfig** out) override {
    *out = new FakeConfig(Codecs.at(c).Formats.at(f));  // the caller's reference
    return S_OK;
  }
  HRESULT GetCodecName(const GUID&, DWORD, LPWSTR, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetCodecFormatDesc(const GUID&, DWORD, DWORD, IWMStreamConfig**, LPWSTR, DWORD*) override {
    return E_NOTIMPL;
  }
  // Answers only the VBR quality property, and only when the format has a Quality and the caller's
  // buffer holds 4 bytes; every other query returns ASF_E_NOTFOUND.
  HRESULT GetCodecFormatProp(const GUID&, DWORD c, DWORD f, LPCWSTR name, WMT_ATTR_DATATYPE* type, BYTE* value,
                             DWORD* size) override {
    const FakeFormat& format = Codecs.at(c).Formats.at(f);
    if (std::u16string_view(name) != g_wszVBRQuality || !format.Quality || *size < 4) return ASF_E_NOTFOUND;
    *type = WMT_TYPE_DWORD;
    std::memcpy(value, &*format.Quality, 4);
    *size = 4;
    return S_OK;
  }
  HRESULT GetCodecProp(const GUID&, DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, DWORD*) override { return E_NOTIMPL; }
  // Accepts the setting only for a codec marked VBRAllowed, and returns NS_E_INVALID_REQUEST
  // otherwise.
  HRESULT SetCodecEnumerationSetting(const GUID&, DWORD c, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, DWORD) override {
    return Codecs.at(c).VBRAllowed ? S_OK : NS_E_INVALID_REQUEST;
  }
  HRESULT GetCodecEnumerationSetting(const GUID&, DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, DWORD*) override {
    return E_NOTIMPL;
  }
  std::vector<FakeCodec> Codecs;
};

// Only the tag, channel count, rate and bit depth are set; every other field is zero.
WAVEFORMATEX Wanted(WORD channels, DWORD rate, WORD bits = 16) {
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  return wf;
}

// The chosen format's id, or -1 when none was chosen.
int Choose(std::vector<FakeCodec> codecs, const WAVEFORMATEX& wanted, uint32_t target, bool lossless, bool vbr) {
  auto info = TComPtr<FakeCodecInfo>::Attach(new FakeCodecInfo(std::move(codecs)));
  TComPtr<IWMStreamConfig> config;
  // Every config the fake codec info hands out is a FakeConfig, so the cast recovers the chosen
  // format's id.
  if (!wma_find_format_in(info.Get(), wanted, target, lossless, vbr, config)) return -1;
  return static_cast<FakeConfig*>(config.Get())->F.Id;
}

// Codecs is listed in the runtime's enumeration order. Target is a bitrate in CBR mode and a
// quality in VBR mode, as the VBR cases pass 90 against qualities of 50 to 98. Expected is a
// format id, or -1 when none is chosen.
struct ChoiceCase {
  const char* Name;
  std::vector<FakeCodec> Codecs;
  WAVEFORMATEX Wanted;
  uint32_t Target;
  bool Lossless, VBR;
  int Expected;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.Name; }
class FormatChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FormatChoice, FollowsTheRules) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(Choose(c.Codecs, c.Wanted, c.Target, c.Lossless, c.VBR), c.Expected);
}

const GUID kLossless = WMMEDIASUBTYPE_WMAudio_Lossless;

// Each case nests a list of codecs, each holding a list of formats and an optional VBRAllowed. In
// nearest_bitrate the target 120000 is 56000, 24000, 8000 and 72000 away from the four formats, so
// id 3 wins. In rate_no_farther the target is 128600: id 2 is only 100 off but at 48000 Hz,
// farther from 44100, and id 3 is 800 off against id 1's 600, so id 1 wins. In vbr_nearest_quality
// 98 is 8 from 90 and 75 is 15, so id 3 wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatChoice,
    ::testing::Values(
        // A later format of an equal bitrate never replaces an earlier one.
        ChoiceCase{"equal_bitrate_keeps_the_first",
                   {{{{1, 128000}, {2, 160000}, {3, 160000}}}}, Wanted(2, 44100), 150000, false, false, 2},
        ChoiceCase{"nearest_bitrate", {{{{1, 64000}, {2, 96000}, {3, 128000}, {4, 192000}}}}, Wanted(2, 44100),
                   120000, false, false, 3},
        // Across codecs, in the runtime's order.
        ChoiceCase{"second_codec_closer", {{{{1, 96000}}}, {{{2, 128000}}}}, Wanted(2, 44100), 128000, false,
                   false, 2},
        // A closer bitrate at a farther rate is not taken; at a rate no farther it is.
        ChoiceCase{"rate_no_farther",
                   {{{{1, 128000, 2, 44100}, {2, 128500, 2, 48000}, {3, 127800, 2, 44100}}}}, Wanted(2, 44100),
                   128600, false, false, 1},
        // The runtime converts sample sizes: the channel count decides, then the rate.
        ChoiceCase{"any_sample_size_own_channels", {{{{1, 128000, 1}, {2, 128000, 2, 44100, 8}}}},
                   Wanted(2, 44100, 24), 128000, false, false, 2},
        ChoiceCase{"own_rate_before_a_nearer_bitrate",
                   {{{{1, 128000, 2, 44100}, {2, 160000, 2, 48000}, {3, 112000, 2, 48000}}}}, Wanted(2, 48000),
                   128000, false, false, 3},
        ChoiceCase{"own_channels_before_a_nearer_bitrate", {{{{1, 128000, 1}, {2, 64000, 2}}}}, Wanted(2, 44100),
                   128000, false, false, 2},
        ChoiceCase{"nearest_rate_when_the_codec_lacks_the_sources",
                   {{{{1, 128000, 2, 32000}, {2, 96000, 2, 22050}, {3, 128000, 2, 44100}}}}, Wanted(2, 22254),
                   128000, false, false, 2},
        ChoiceCase{"more_channels_take_stereo", {{{{1, 128000, 1}, {2, 96000, 2}}}}, Wanted(6, 44100), 128000,
                   false, false, 2},
        ChoiceCase{"only_mono_serves_stereo", {{{{1, 64000, 1}}}}, Wanted(2, 44100), 128000, false, false, 1},
        ChoiceCase{"vbr_refused_by_every_codec", {{{{1, 128000}}}}, Wanted(2, 44100), 90, false, true, -1},
        ChoiceCase{"vbr_nearest_quality",
                   {{{{1, 0, 2, 44100, 16, WMMEDIASUBTYPE_WMAudioV2, 50},
                      {2, 0, 2, 44100, 16, WMMEDIASUBTYPE_WMAudioV2, 75},
                      {3, 0, 2, 44100, 16, WMMEDIASUBTYPE_WMAudioV2, 98}},
                     true}},
                   Wanted(2, 44100), 90, false, true, 3},
        // In VBR and lossless mode the first match serves when none has the PCM's shape.
        ChoiceCase{"vbr_other_shape_falls_back",
                   {{{{1, 0, 1, 44100, 16, WMMEDIASUBTYPE_WMAudioV2, 50},
                      {2, 0, 1, 44100, 16, WMMEDIASUBTYPE_WMAudioV2, 90}},
                     true}},
                   Wanted(2, 44100), 90, false, true, 1},
        ChoiceCase{"lossless_subtype",
                   {{{{1, 440000}, {2, 700000, 2, 44100, 16, kLossless}, {3, 800000, 2, 48000, 16, kLossless}},
                     true}},
                   Wanted(2, 48000), 0, true, false, 3},
        // The sample size is the runtime's to convert: the source's rate decides.
        ChoiceCase{"lossless_other_sample_size",
                   {{{{1, 700000, 2, 44100, 24, kLossless}, {2, 800000, 2, 48000, 24, kLossless}}, true}},
                   Wanted(2, 48000), 0, true, false, 2},
        ChoiceCase{"lossless_none", {{{{1, 440000}}, true}}, Wanted(2, 44100), 0, true, false, -1}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.Name); });

// ---- writing ----

// A writer that records what the layer hands it.
class FakeWriter final : public TRefCounted<IWMWriter, IWMHeaderInfo, IWMVWriterFailure> {
 public:
  // Hands out IWMHeaderInfo and IWMVWriterFailure only; queries for IWMWriter or IUnknown are
  // refused as well.
  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == IID_IWMHeaderInfo) {
      *ppv = static_cast<IWMHeaderInfo*>(this);
      AddRef();
      return S_OK;
    }
    if (riid == IID_IWMVWriterFailure) {
      *ppv = static_cast<IWMVWriterFailure*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT SetProfile(IWMProfile*) override { return S_OK; }
  HRESULT SetOutputFilename(LPCWSTR) override { return S_OK; }
  HRESULT GetInputCount(DWORD* n) override { *n = 0; return S_OK; }
  HRESULT GetInputProps(DWORD, IWMInputMediaProps**) override { return E_NOTIMPL; }
  HRESULT SetInputProps(DWORD, IWMInputMediaProps*) override { return S_OK; }
  HRESULT GetInputFormatCount(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetInputFormat(DWORD, DWORD, IWMInputMediaProps**) override { return E_NOTIMPL; }
  // Begin and Result let a test make BeginWriting or WriteSample fail with a chosen code.
  HRESULT BeginWriting() override { return Begin; }
  HRESULT EndWriting() override { return S_OK; }
  HRESULT AllocateSample(DWORD size, INSSBuffer** out) override;
  // Each sample is recorded with its input, time stamp, flags and length, whatever Result is, so a
  // failing write is still counted.
  HRESULT WriteSample(DWORD input, QWORD time, DWORD flags, INSSBuffer* sample) override {
    DWORD length = 0;
    sample->GetLength(&length);
    Samples.push_back({input, time, flags, length});
    return Result;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT GetAttributeCount(WORD, WORD*) override { return E_NOTIMPL; }
  HRESULT GetAttributeByIndex(WORD, WORD*, LPWSTR, WORD*, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override {
    return E_NOTIMPL;
  }
  HRESULT GetAttributeByName(WORD*, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override { return E_NOTIMPL; }
  // The value is read as UTF-16 text of length / 2 units: "Песня" at length 10 gives 5 characters
  // and no trailing NUL.
  HRESULT SetAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value, WORD length) override {
    std::u16string text(length / 2, u'\0');
    std::memcpy(text.data(), value, length);
    Attributes.push_back({stream, name, type, length, text});
    return S_OK;
  }
  // Size protocol: the text is copied with its NUL only when the caller's buffer can hold it, and
  // the needed length, NUL included, is always reported; "abc" needs 4.
  HRESULT GetFailureText(char* text, DWORD* length) override {
    const auto needed = static_cast<DWORD>(Failure.size() + 1);
    if (text != nullptr && *length >= needed) std::memcpy(text, Failure.c_str(), needed);
    *length = needed;
    return S_OK;
  }

  struct Written {
    DWORD Input;
    QWORD Time;
    DWORD Flags;
    DWORD Length;
  };
  struct Attribute {
    WORD Stream;
    std::u16string Name;
    WMT_ATTR_DATATYPE Type;
    WORD Length;
    std::u16string Text;
  };
  std::vector<Written> Samples;
  std::vector<Attribute> Attributes;
  HRESULT Result = S_OK;
  HRESULT Begin = S_OK;
  std::string Failure;  // the writer's own words for its last failure
};

class FakeSample final : public TRefCounted<INSSBuffer> {
 public:
  explicit FakeSample(DWORD size) : Data(size) {}
  HRESULT QueryInterface(const IID&, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetLength(DWORD* n) override { *n = Length; return S_OK; }
  // The new length is stored even when it exceeds the buffer, and E_INVALIDARG is returned in that
  // case.
  HRESULT SetLength(DWORD n) override { Length = n; return n <= Data.size() ? S_OK : E_INVALIDARG; }
  HRESULT GetMaxLength(DWORD* n) override { *n = static_cast<DWORD>(Data.size()); return S_OK; }
  HRESULT GetBuffer(BYTE** p) override { *p = Data.data(); return S_OK; }
  HRESULT GetBufferAndLength(BYTE** p, DWORD* n) override { *p = Data.data(); *n = Length; return S_OK; }
  std::vector<BYTE> Data;
  DWORD Length = 0;
};

HRESULT FakeWriter::AllocateSample(DWORD size, INSSBuffer** out) {
  *out = new FakeSample(size);  // the caller's reference
  return S_OK;
}

// Wraps a FakeWriter in a wma_writer with input 3 and 176400 bytes per second, the rate of 44100
// Hz stereo 16-bit PCM.
struct LayerWriter {
  LayerWriter() {
    Fake = new FakeWriter();
    // This extra reference belongs to the fixture and is released in the destructor, so Fake stays
    // readable whatever the writer does with its own reference.
    Fake->AddRef();
    w.writer = TComPtr<IWMWriter>::Attach(Fake);
    w.input = 3;
    w.BytesPerSecond = 176400;
  }
  ~LayerWriter() { Fake->Release(); }
  wma_writer w;
  FakeWriter* Fake;
};

// Each block carries the time at its end: the first block of n bytes is stamped
// n / BytesPerSecond, not 0; an empty block is written too.
TEST(WriterLayer, BlocksCarryTheTimeAtTheirEnd) {
  LayerWriter lw;
  wma_writer_begin(lw.w);
  // Stamps are in 100-ns units. 17640 / 176400 s is 0.1 s, or 1,000,000; adding 441 bytes (2.5 ms)
  // gives 1,025,000; the empty block adds nothing and repeats that stamp.
  std::vector<uint8_t> block(17640, 7);
  wma_writer_write(lw.w, block.data(), 17640);  // 0.1 s
  wma_writer_write(lw.w, block.data(), 441);    // 2.5 ms
  wma_writer_write(lw.w, block.data(), 0);
  ASSERT_EQ(lw.Fake->Samples.size(), 3u);
  EXPECT_EQ(lw.Fake->Samples[0].Time, 1000000u);
  EXPECT_EQ(lw.Fake->Samples[1].Time, 1025000u);
  EXPECT_EQ(lw.Fake->Samples[2].Time, 1025000u);
  EXPECT_EQ(lw.Fake->Samples[0].Length, 17640u);
  EXPECT_EQ(lw.Fake->Samples[2].Length, 0u);
  for (const auto& s : lw.Fake->Samples) {
    EXPECT_EQ(s.Input, 3u);
    EXPECT_EQ(s.Flags, 0u);
  }
  // TotalTime holds the running end time after the last block.
  EXPECT_EQ(lw.w.TotalTime, 1025000);
}

TEST(WriterLayer, FailuresNameTheResultCodeInEightHexDigits) {
  // A result that carries a system error is followed by the system's reason.
  for (const auto& [code, text] : {std::pair{E_OUTOFMEMORY, "8007000E: Cannot allocate memory"},
                                   std::pair{static_cast<HRESULT>(0x8007001Cu), "8007001C: No space left on device"},
                                   std::pair{NS_E_NO_MORE_SAMPLES, "C00D0BCF"}}) {
    // A new writer per code, so recorded samples from one case never carry into the next. Every
    // write must throw EAuException; NS_E_NO_MORE_SAMPLES has no system reason, so only its eight
    // digits follow the prefix.
    LayerWriter lw;
    lw.Fake->Result = code;
    const uint8_t byte = 0;
    try {
      wma_writer_write(lw.w, &byte, 1);
      ADD_FAILURE() << "no exception";
    } catch (const EAuException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Failed to write data: ") + text);
    }
  }
  // A result without the system's reason takes the writer's own words, where it has any.
  {
    LayerWriter lw;
    lw.Fake->Result = E_FAIL;
    // E_FAIL shows as 80004005, followed by the text that GetFailureText gives for Failure.
    lw.Fake->Failure = "the WMA encoder failed: Invalid argument";
    const uint8_t byte = 0;
    try {
      wma_writer_write(lw.w, &byte, 1);
      ADD_FAILURE() << "no exception";
    } catch (const EAuException& e) {
      EXPECT_STREQ(e.what(), "Failed to write data: 80004005: the WMA encoder failed: Invalid argument");
    }
  }
}

// Writing that cannot begin names why when the runtime knows it (a disk full before the
// header was written, the encoder's refusal); only without a reason is the codec blamed.
TEST(WriterLayer, BeginningNamesWhyItFailed) {
  struct Case {
    HRESULT Begin;
    const char* Failure;
    const char* Message;
  };
  // The three cases are a system error with no writer text, a writer text, and neither; only the
  // last falls back to blaming the codec.
  for (const Case& c : {Case{static_cast<HRESULT>(0x8007001Cu), "", "Filed to set data writer: No space left on device"},
                        Case{NS_E_INVALID_STREAM, "the WMA encoder is not available in this FFmpeg",
                             "Filed to set data writer: the WMA encoder is not available in this FFmpeg"},
                        Case{E_FAIL, "", "Filed to set data writer, possible reason: required WMA codec not installed."}}) {
    SCOPED_TRACE(c.Message);
    LayerWriter lw;
    lw.Fake->Begin = c.Begin;
    lw.Fake->Failure = c.Failure;
    try {
      wma_writer_begin(lw.w);
      ADD_FAILURE() << "no exception";
    } catch (const EAuException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

// Why no format was found: no encoder at all, or a mode the encoder does not have.
TEST(WriterLayer, AFormatRefusalNamesItsReason) {
  struct Case {
    std::vector<FakeCodec> Codecs;
    bool Lossless, Vbr;
    const char* Reason;
  };
  // In order: no codecs; a codec that refuses the setting, asked for VBR; the same codec asked for
  // lossless; a codec that accepts the setting but has no lossless subtype; and, with neither mode
  // asked, the message that names the input's channels and rate.
  const Case cases[] = {
      {{}, false, false, "the WMA encoder is not available in this FFmpeg"},
      {{FakeCodec({FakeFormat(1, 128000)})}, false, true,
       "no variable-bitrate WMA: the WMA encoder offers constant bitrates only"},
      {{FakeCodec({FakeFormat(1, 128000)})}, true, false, "no lossless WMA: the WMA encoder offers constant bitrates only"},
      {{FakeCodec({FakeFormat(1, 128000)}, true)}, true, false, "no lossless WMA format is offered"},
      {{FakeCodec({FakeFormat(1, 128000)})}, false, false, "no WMA format takes 2-channel 44100 Hz input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    auto info = TComPtr<FakeCodecInfo>::Attach(new FakeCodecInfo(c.Codecs));
    EXPECT_EQ(wma_format_refusal_in(info.Get(), Wanted(2, 44100), c.Lossless, c.Vbr), c.Reason);
  }
  // A null codec info gives the same reason as an empty codec list.
  EXPECT_EQ(wma_format_refusal_in(nullptr, Wanted(2, 44100), false, false), "the WMA encoder is not available in this FFmpeg");
}

TEST(WriterLayer, AttributesAreTextOfTwiceTheirLengthWithoutTheNul) {
  LayerWriter lw;
  // Each setter writes one attribute on stream 0 as WMT_TYPE_STRING, in call order. Length counts
  // bytes without the NUL, so the 5 UTF-16 units of "Песня" make 10.
  wma_writer_set_title(lw.w, u"Песня");
  wma_writer_set_track(lw.w, u"7");
  ASSERT_EQ(lw.Fake->Attributes.size(), 2u);
  EXPECT_EQ(lw.Fake->Attributes[0].Name, u"Title");
  EXPECT_EQ(lw.Fake->Attributes[0].Stream, 0);
  EXPECT_EQ(lw.Fake->Attributes[0].Type, WMT_TYPE_STRING);
  EXPECT_EQ(lw.Fake->Attributes[0].Length, 10);
  EXPECT_EQ(lw.Fake->Attributes[0].Text, u"Песня");
  EXPECT_EQ(lw.Fake->Attributes[1].Name, u"WM/Track");
}

// ---- notifications ----

struct Heard {
  // Counts what the owner's procedures received for one row.
  int Connected = 0, Disconnected = 0;
  std::vector<uint32_t> Errors;
};
Heard g_Heard;  // the procedures are plain functions, as the runtime calls them

// Each status goes to both callbacks, and a row's counts are totals over the two, so 1 means the
// pair reported it once. Only the low byte is matched: 0x125 acts as 37 and 0x109 as 9, and
// OnError receives that low byte. Statuses 0, 9, 26 and 30 reach OnError, 37 and 38 connect and
// disconnect, and 1, 13 and 36 reach no procedure.
TEST(WriterLayer, OnlyTheListedStatusesReachTheOwner) {
  wma_writer w;
  // Capture-less lambdas convert to plain function pointers, which is why the results go to the
  // global g_Heard.
  w.OnConnected = [](TComponent*) { ++g_Heard.Connected; };
  w.OnDisconnected = [](TComponent*) { ++g_Heard.Disconnected; };
  w.OnError = [](TComponent*, uint32_t reason) { g_Heard.Errors.push_back(reason); };
  TComPtr<IWMStatusCallback> status = TWMStatusCallback::Create(&w);
  TComPtr<IWMStatusCallback> error = TWMErrorCallback::Create(&w);
  struct Row {
    uint32_t Status;
    int Connected, Disconnected;
    std::vector<uint32_t> Errors;
  };
  const Row rows[] = {
      {37, 1, 0, {}},      {38, 0, 1, {}},       {0x125, 1, 0, {}},  // only the low byte counts
      {0, 0, 0, {0}},      {9, 0, 0, {9}},       {26, 0, 0, {26}},     {30, 0, 0, {30}},
      {0x109, 0, 0, {9}},  {1, 0, 0, {}},        {13, 0, 0, {}},       {36, 0, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Status);
    // Reset before each row so that counts do not build up across rows.
    g_Heard = Heard{};
    // OnStatus returns S_OK for every status, whether or not the status is passed on.
    EXPECT_EQ(status->OnStatus(static_cast<WMT_STATUS>(r.Status), S_OK, WMT_TYPE_DWORD, nullptr, nullptr), S_OK);
    EXPECT_EQ(error->OnStatus(static_cast<WMT_STATUS>(r.Status), S_OK, WMT_TYPE_DWORD, nullptr, nullptr), S_OK);
    EXPECT_EQ(g_Heard.Connected, r.Connected);
    EXPECT_EQ(g_Heard.Disconnected, r.Disconnected);
    EXPECT_EQ(g_Heard.Errors, r.Errors);
  }
}

}  // namespace
}  // namespace zelvo::test
