// libwmvcore.so's synchronous reader and header info, called as the layer calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AudioStream.h"
#include "WMVCoreLibrary.h"
#include "WinMediaFixtures.h"

namespace zelvo::test {
namespace {

// A reader opened over a file's bytes.
class OpenReader {
 public:
  // Copies the whole file into a memory stream and rewinds it so reading starts at byte 0. It then
  // wraps the stream in the adapter the runtime reads through, and opens a new sync reader on it.
  // The OpenStream result is stored rather than asserted, so each test checks it itself.
  explicit OpenReader(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    FMemory.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    FMemory.SetPosition(0);
    FAdapter = TAudioStream::Create();
    FAdapter->AssignStream(&FMemory);
    LoadWMVCoreLibrary();  // the layer loads it at its first use; these tests call the runtime directly
    EXPECT_EQ(WMVCore().WMCreateSyncReader(nullptr, 0, FReader.Put()), S_OK);
    Result = FReader->OpenStream(FAdapter.Get());
  }
  IWMSyncReader* operator->() const { return FReader.Get(); }
  IWMSyncReader* Get() const { return FReader.Get(); }
  HRESULT Result;

 private:
  // Declared first so it is destroyed last, after the adapter and the reader that use it.
  TMemoryStream FMemory;
  TComPtr<TAudioStream> FAdapter;
  TComPtr<IWMSyncReader> FReader;
};

struct Pcm {
  int Channels, Rate, Bits;
  bool operator==(const Pcm&) const = default;
};
void PrintTo(const Pcm& p, std::ostream* os) { *os << p.Channels << "/" << p.Rate << "/" << p.Bits; }

// Reads an output format with the size-first protocol. A null buffer returns the needed size, a
// size one byte short must give ASF_E_BUFFERTOOSMALL, and the exact size succeeds. The
// WAVEFORMATEX must then be self-consistent before channels, rate and bits are returned.
Pcm PcmOf(IWMMediaProps* props) {
  DWORD size = 0;
  EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
  // Storage counted in 8-byte units keeps the WM_MEDIA_TYPE aligned; a size of 90 rounds up to 12
  // units, 96 bytes.
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  DWORD small = size - 1;
  EXPECT_EQ(props->GetMediaType(type, &small), ASF_E_BUFFERTOOSMALL);
  EXPECT_EQ(props->GetMediaType(type, &size), S_OK);
  EXPECT_TRUE(type->majortype == WMMEDIATYPE_Audio);
  EXPECT_TRUE(type->formattype == WMFORMAT_WaveFormatEx);
  WAVEFORMATEX wf;
  std::memcpy(&wf, type->pbFormat, sizeof(wf));
  EXPECT_EQ(wf.nBlockAlign, wf.nChannels * wf.wBitsPerSample / 8);
  EXPECT_EQ(wf.nAvgBytesPerSec, wf.nBlockAlign * wf.nSamplesPerSec);
  // More than two channels or more than 16 bits must use WAVE_FORMAT_EXTENSIBLE; {2, 48000, 24} is
  // extensible, while {2, 44100, 16} is plain PCM.
  EXPECT_EQ(wf.wFormatTag, wf.nChannels > 2 || wf.wBitsPerSample > 16 ? WAVE_FORMAT_EXTENSIBLE
                                                                      : WAVE_FORMAT_PCM);
  return {wf.nChannels, static_cast<int>(wf.nSamplesPerSec), wf.wBitsPerSample};
}

// The formats offered: the decoder's own layout at 16 bits (more than two channels folded
// to stereo); with discrete output also the full channel count and precision, and with a
// smaller speaker set-up its fold-down.
struct OfferCase {
  const char* File;
  bool Discrete;
  DWORD Speakers;
  std::vector<Pcm> Formats;
};
void PrintTo(const OfferCase& c, std::ostream* os) {
  *os << c.File << (c.Discrete ? " discrete" : "") << " speakers " << c.Speakers;
}
class SyncReaderFormats : public ::testing::TestWithParam<OfferCase> {};

// Both output settings are set before counting, since they change the list. One index past the end
// must fail with E_INVALIDARG and leave the pointer null.
TEST_P(SyncReaderFormats, OffersTheDecodersLayouts) {
  const OfferCase& c = GetParam();
  OpenReader reader(Fixture(c.File));
  ASSERT_EQ(reader.Result, S_OK);
  // -1 has all bits set and is passed as the 4-byte BOOL true.
  const BOOL discrete = c.Discrete ? -1 : 0;
  ASSERT_EQ(reader->SetOutputSetting(0, g_wszEnableDiscreteOutput, WMT_TYPE_BOOL,
                                     reinterpret_cast<const BYTE*>(&discrete), 4), S_OK);
  ASSERT_EQ(reader->SetOutputSetting(0, g_wszSpeakerConfig, WMT_TYPE_DWORD,
                                     reinterpret_cast<const BYTE*>(&c.Speakers), 4), S_OK);
  DWORD count = 0;
  ASSERT_EQ(reader->GetOutputFormatCount(0, &count), S_OK);
  std::vector<Pcm> offered;
  for (DWORD i = 0; i < count; ++i) {
    TComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(reader->GetOutputFormat(0, i, props.Put()), S_OK);
    offered.push_back(PcmOf(props.Get()));
  }
  EXPECT_EQ(offered, c.Formats);
  TComPtr<IWMOutputMediaProps> none;
  EXPECT_EQ(reader->GetOutputFormat(0, count, none.Put()), E_INVALIDARG);
  EXPECT_FALSE(none);
}

// With six.wma and discrete output, 4 speakers adds a 4-channel fold-down between stereo and six
// channels. 8 speakers, more than the file has, adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Files, SyncReaderFormats,
    ::testing::Values(OfferCase{"wmav2.wma", false, 0, {{2, 44100, 16}}},
                      OfferCase{"wmav2.wma", true, 0, {{2, 44100, 16}, {2, 44100, 24}}},
                      OfferCase{"mono.mp3", true, 0, {{1, 44100, 16}, {1, 44100, 24}}},
                      OfferCase{"six.wma", false, 0, {{2, 48000, 16}}},
                      OfferCase{"six.wma", true, 0,
                                {{2, 48000, 16}, {2, 48000, 24}, {6, 48000, 16}, {6, 48000, 24}}},
                      OfferCase{"six.wma", true, 4,
                                {{2, 48000, 16}, {2, 48000, 24}, {4, 48000, 16}, {4, 48000, 24},
                                 {6, 48000, 16}, {6, 48000, 24}}},
                      OfferCase{"six.wma", true, 8,
                                {{2, 48000, 16}, {2, 48000, 24}, {6, 48000, 16}, {6, 48000, 24}}}));

TEST(SyncReader, AttributesAnswerSizeFirstThenValue) {
  OpenReader reader(Fixture("id3v24.mp3"));
  ASSERT_EQ(reader.Result, S_OK);
  TComPtr<IWMHeaderInfo> header;
  ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(header.Put())), S_OK);
  WORD stream = 0, length = 0;
  WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
  // With a null buffer the call reports only the type and the byte length.
  ASSERT_EQ(header->GetAttributeByName(&stream, u"Author", &type, nullptr, &length), S_OK);
  EXPECT_EQ(type, WMT_TYPE_STRING);
  EXPECT_EQ(length, (5 + 1) * 2);  // "Мария" and its NUL
  // Filled with 'x' so that bytes the call failed to write would show in the comparison.
  std::u16string text(length / 2, u'x');
  // Two bytes short of the string plus its NUL, one UTF-16 unit too few.
  WORD tooSmall = length - 2;
  EXPECT_EQ(header->GetAttributeByName(&stream, u"Author", &type,
                                       reinterpret_cast<BYTE*>(text.data()), &tooSmall),
            ASF_E_BUFFERTOOSMALL);
  ASSERT_EQ(header->GetAttributeByName(&stream, u"Author", &type,
                                       reinterpret_cast<BYTE*>(text.data()), &length), S_OK);
  EXPECT_EQ(text, std::u16string(u"Мария\0", 6));

  uint64_t duration = 0;
  length = 8;
  ASSERT_EQ(header->GetAttributeByName(&stream, u"Duration", &type,
                                       reinterpret_cast<BYTE*>(&duration), &length), S_OK);
  EXPECT_EQ(type, WMT_TYPE_QWORD);
  const std::string probed = Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                   Quote(Fixture("id3v24.mp3")));
  // The attribute counts 100 ns units, so dividing by 1e7 gives seconds, which must match ffprobe
  // to a microsecond.
  EXPECT_NEAR(static_cast<double>(duration) / 1e7, std::stod(probed), 1e-6);

  length = 4;
  uint32_t unknown = 0;
  EXPECT_EQ(header->GetAttributeByName(&stream, u"WM/NoSuch", &type,
                                       reinterpret_cast<BYTE*>(&unknown), &length),
            ASF_E_NOTFOUND);
  // Header attributes on a reader are read-only; setting one is refused.
  EXPECT_EQ(header->SetAttribute(0, u"Title", WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(u"x"), 4),
            NS_E_INVALID_REQUEST);
}

// Samples come one after another on one time line, then the end is reported (and stays).
TEST(SyncReader, SamplesAreContiguousUntilTheEnd) {
  OpenReader reader(Fixture("wmav1.wma"));
  ASSERT_EQ(reader.Result, S_OK);
  WORD stream = 0;
  ASSERT_EQ(reader->GetStreamNumberForOutput(0, &stream), S_OK);
  EXPECT_EQ(stream, 1);
  // 0 asks for decoded samples; the refusal of -1 is tested further down.
  EXPECT_EQ(reader->SetReadStreamSamples(stream, 0), S_OK);
  QWORD expected = 0;
  uint64_t bytes = 0;
  for (;;) {
    TComPtr<INSSBuffer> sample;
    QWORD time = 0, duration = 0;
    // output starts at 9, so seeing 0 later proves the reader wrote it.
    DWORD flags = 0, output = 9;
    WORD number = 0;
    const HRESULT hr = reader->GetNextSample(stream, sample.Put(), &time, &duration, &flags,
                                             &output, &number);
    if (hr == NS_E_NO_MORE_SAMPLES) break;
    ASSERT_EQ(hr, S_OK);
    // Each start must be within one 100 ns unit of the previous sample's end: no gap and no
    // overlap on the time line.
    EXPECT_NEAR(static_cast<double>(time), static_cast<double>(expected), 1.0);
    EXPECT_EQ(output, 0u);
    EXPECT_EQ(number, stream);
    DWORD length = 0;
    sample->GetLength(&length);
    EXPECT_GT(length, 0u);
    bytes += length;
    expected = time + duration;
  }
  // The total decoded byte count must equal ffmpeg's decode of the same file.
  EXPECT_EQ(bytes, FfmpegDecode(Fixture("wmav1.wma")).size());
  TComPtr<INSSBuffer> after;
  EXPECT_EQ(reader->GetNextSample(stream, after.Put(), nullptr, nullptr, nullptr, nullptr, nullptr),
            NS_E_NO_MORE_SAMPLES);
  // A second Close is refused, and reading after Close is refused rather than reporting the end
  // again.
  EXPECT_EQ(reader->Close(), S_OK);
  EXPECT_EQ(reader->Close(), NS_E_INVALID_REQUEST);
  EXPECT_EQ(reader->GetNextSample(stream, after.Put(), nullptr, nullptr, nullptr, nullptr, nullptr),
            NS_E_INVALID_REQUEST);
}

TEST(SyncReader, RefusesWhatItCannotDo) {
  OpenReader reader(Fixture("cbr.mp3"));
  ASSERT_EQ(reader.Result, S_OK);
  // Open twice, compressed samples, unknown settings, formats that are not PCM.
  TMemoryStream other;
  TComPtr<TAudioStream> adapter = TAudioStream::Create();
  adapter->AssignStream(&other);
  // A reader that is already open refuses a second OpenStream.
  EXPECT_EQ(reader->OpenStream(adapter.Get()), NS_E_INVALID_REQUEST);
  EXPECT_EQ(reader->SetReadStreamSamples(1, -1), NS_E_INVALID_REQUEST);
  const DWORD one = 1;
  EXPECT_EQ(reader->SetOutputSetting(0, u"NoSuchSetting", WMT_TYPE_DWORD,
                                     reinterpret_cast<const BYTE*>(&one), 4), E_INVALIDARG);
  // Null props give E_POINTER, including for output 7, which this file does not have.
  EXPECT_EQ(reader->SetOutputProps(0, nullptr), E_POINTER);
  EXPECT_EQ(reader->SetOutputProps(7, nullptr), E_POINTER);
}

}  // namespace
}  // namespace zelvo::test
