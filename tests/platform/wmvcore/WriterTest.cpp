// libwmvcore.so's writing side, called as the writer layer calls it: the codec formats it
// offers are the ones the encoder really produces, PCM of any integer layout and rate is
// taken, attributes land under their ASF names, and failures are told as the runtime tells
// them. ffprobe and ffmpeg are the referees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "WMVCoreLibrary.h"
#include "WinMediaFixtures.h"
#include "libwma1_writer.h"

namespace zelvo::test {
namespace {

struct Runtime : ::testing::Test {
  void SetUp() override {
    LoadWMVCoreLibrary();
    ASSERT_TRUE(WMVCoreLoaded());
    ASSERT_EQ(WMVCore().WMCreateProfileManager(manager.Put()), S_OK);
    ASSERT_EQ(manager.As(IID_IWMCodecInfo3, info), S_OK);
  }
  TComPtr<IWMStreamConfig> Format(DWORD codec, DWORD index) {
    TComPtr<IWMStreamConfig> config;
    EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, codec, index, config.Put()), S_OK);
    return config;
  }
  WAVEFORMATEX WaveOf(IWMStreamConfig* config) {
    TComPtr<IWMStreamConfig> c = TComPtr<IWMStreamConfig>::Attach(config);
    config->AddRef();
    TComPtr<IWMMediaProps> props;
    EXPECT_EQ(c.As(IID_IWMMediaProps, props), S_OK);
    DWORD size = 0;
    props->GetMediaType(nullptr, &size);
    std::vector<uint64_t> storage((size + 7) / 8);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    EXPECT_EQ(props->GetMediaType(type, &size), S_OK);
    WAVEFORMATEX wf{};
    std::memcpy(&wf, type->pbFormat, sizeof(wf));
    return wf;
  }
  // Writes Seconds of a tone in the given PCM layout through a file writer with Config.
  void WriteFile(const std::string& path, IWMStreamConfig* config, int channels, int bits, int rate,
                 double seconds, const std::vector<std::pair<std::u16string, std::u16string>>& attributes = {}) {
    wma_writer w;
    wma_writer_open_file(w, std::u16string(path.begin(), path.end()), nullptr, nullptr);
    ASSERT_TRUE(w.Initialized);
    TComPtr<IWMProfile> profile;
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.Put()), S_OK);
    config->SetStreamNumber(1);
    ASSERT_EQ(profile->AddStream(config), S_OK);
    ASSERT_EQ(w.writer->SetProfile(profile.Get()), S_OK);
    TComPtr<IWMInputMediaProps> input;
    ASSERT_EQ(w.writer->GetInputProps(0, input.Put()), S_OK);
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = static_cast<DWORD>(rate);
    wf.wBitsPerSample = static_cast<WORD>(bits);
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf.nAvgBytesPerSec = wf.nBlockAlign * wf.nSamplesPerSec;
    WM_MEDIA_TYPE type{};
    type.majortype = WMMEDIATYPE_Audio;
    type.subtype = WMMEDIASUBTYPE_PCM;
    type.formattype = WMFORMAT_WaveFormatEx;
    type.cbFormat = sizeof(wf);
    type.pbFormat = reinterpret_cast<BYTE*>(&wf);
    ASSERT_EQ(input->SetMediaType(&type), S_OK);
    ASSERT_EQ(w.writer->SetInputProps(0, input.Get()), S_OK);
    w.BytesPerSecond = wf.nAvgBytesPerSec;
    for (const auto& [name, value] : attributes) wma_writer_set_attribute(w, name.c_str(), value);
    wma_writer_begin(w);
    // A 440 Hz tone at half scale, in blocks of odd sizes (partial frames are carried over).
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<uint8_t> pcm(frames * wf.nBlockAlign);
    for (size_t f = 0; f < frames; ++f) {
      const double v = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(f) / rate);
      for (int c = 0; c < channels; ++c) {
        uint8_t* s = pcm.data() + f * wf.nBlockAlign + c * bits / 8;
        const auto i32 = static_cast<int32_t>(v * 2147483647.0);
        if (bits == 8) {
          s[0] = static_cast<uint8_t>((i32 >> 24) + 128);
        } else {
          for (int b = 0; b < bits / 8; ++b) s[b] = static_cast<uint8_t>(i32 >> (32 - bits + 8 * b));
        }
      }
    }
    for (size_t at = 0; at < pcm.size();) {
      const size_t n = std::min<size_t>(pcm.size() - at, 3333);
      wma_writer_write(w, pcm.data() + at, static_cast<uint32_t>(n));
      at += n;
    }
    EXPECT_TRUE(wma_writer_close_file(w));
  }
  TComPtr<IWMProfileManager> manager;
  TComPtr<IWMCodecInfo3> info;
};

std::string Probe(const std::string& path, const std::string& entries) {
  std::string s = Shell("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + Quote(path));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The coded packets of a file: their sizes, and their data rate over their (millisecond)
// time stamps.
struct Packets {
  std::vector<int> Sizes;
  double Bitrate = 0;
};
Packets CodedPackets(const std::string& path) {
  std::istringstream lines(Shell("ffprobe -v error -show_entries packet=size,duration_time -of csv=p=0 " + Quote(path)));
  Packets p;
  double bytes = 0, seconds = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    seconds += std::strtod(line.c_str(), nullptr);
    p.Sizes.push_back(std::atoi(line.c_str() + comma + 1));
    bytes += p.Sizes.back();
  }
  p.Bitrate = seconds > 0 ? bytes * 8 / seconds : 0;
  return p;
}

TEST_F(Runtime, OffersTheFormatsTheEncoderReallyProduces) {
  DWORD codecs = 0;
  ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs), S_OK);
  ASSERT_EQ(codecs, 2u);
  DWORD count = 0;
  ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
  // A few formats across rates and channel counts, each written and measured.
  for (DWORD index : {DWORD{0}, DWORD{4}, DWORD{17}, count / 2, count - 1}) {
    SCOPED_TRACE(index);
    TComPtr<IWMStreamConfig> config = Format(0, index);
    DWORD bitrate = 0;
    config->GetBitrate(&bitrate);
    const WAVEFORMATEX wf = WaveOf(config.Get());
    EXPECT_EQ(wf.wFormatTag, 0x161);
    EXPECT_EQ(wf.nAvgBytesPerSec, bitrate / 8);
    const std::string path = FixtureDir() + "/runtime-format-" + std::to_string(index) + ".wma";
    WriteFile(path, config.Get(), wf.nChannels, 16, static_cast<int>(wf.nSamplesPerSec), 3.0);
    EXPECT_EQ(Probe(path, "stream=codec_name,sample_rate,channels"),
              "wmav2," + std::to_string(wf.nSamplesPerSec) + "," + std::to_string(wf.nChannels));
    // Every payload holds whole coded frames of the format's size, and the data rate is the
    // listed one (within the time stamps' rounding to milliseconds).
    const Packets packets = CodedPackets(path);
    ASSERT_FALSE(packets.Sizes.empty());
    for (int size : packets.Sizes) ASSERT_EQ(size % wf.nBlockAlign, 0) << size;
    EXPECT_NEAR(packets.Bitrate, bitrate, bitrate * 0.015);
  }
  // No variable bitrate (nor lossless) mode: asking for it is refused, asking it off is not.
  const BOOL on = -1, off = 0;
  EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, g_wszVBREnabled, WMT_TYPE_BOOL,
                                             reinterpret_cast<const BYTE*>(&on), 4),
            NS_E_INVALID_REQUEST);
  EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, g_wszVBREnabled, WMT_TYPE_BOOL,
                                             reinterpret_cast<const BYTE*>(&off), 4),
            S_OK);
  TComPtr<IWMStreamConfig> none;
  EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, 0, count, none.Put()), E_INVALIDARG);
  EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Video, 0, 0, none.Put()), E_INVALIDARG);
}

// Files keep the bitrate they state: ffprobe's bit rate of the whole file (its size over its
// length) is within 5 % of the stream's, at the low rates too, where a payload header for
// every coded block once added 8-18 %. Of each bitrate the format with the smallest coded
// blocks is written (where headers weigh most), and one of the older codec. Each file still
// decodes to its source's length.
TEST_F(Runtime, FilesKeepTheBitrateTheyState) {
  constexpr double kSeconds = 60;
  struct Choice {
    DWORD Codec = 0, Index = 0;
    WAVEFORMATEX Wave{};
    DWORD Bitrate = 0;
  };
  std::map<int, Choice> table;  // by codec tag and nominal kbit/s: {0x161 24, 32, 40, 48, 128, 320; 0x160 64}
  const std::vector<std::pair<int, int>> wanted = {{0x161, 24}, {0x161, 32}, {0x161, 40}, {0x161, 48},
                                                   {0x161, 128}, {0x161, 320}, {0x160, 64}};
  DWORD codecs = 0;
  ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs), S_OK);
  for (DWORD codec = 0; codec < codecs; ++codec) {
    DWORD count = 0;
    ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, codec, &count), S_OK);
    for (DWORD index = 0; index < count; ++index) {
      TComPtr<IWMStreamConfig> config = Format(codec, index);
      Choice c{codec, index, WaveOf(config.Get()), 0};
      config->GetBitrate(&c.Bitrate);
      const int key = c.Wave.wFormatTag * 1000 + static_cast<int>((c.Bitrate + 500) / 1000);
      const auto it = table.find(key);
      if (it == table.end() || c.Wave.nBlockAlign < it->second.Wave.nBlockAlign) table[key] = c;
    }
  }
  for (const auto& [tag, kbps] : wanted) {
    const auto it = table.find(tag * 1000 + kbps);
    SCOPED_TRACE(std::to_string(tag) + " " + std::to_string(kbps) + " kbit/s");
    ASSERT_NE(it, table.end());
    const Choice& c = it->second;
    const std::string path = FixtureDir() + "/runtime-rate-" + std::to_string(tag) + "-" + std::to_string(kbps) + ".wma";
    TComPtr<IWMStreamConfig> config = Format(c.Codec, c.Index);
    WriteFile(path, config.Get(), c.Wave.nChannels, 16, static_cast<int>(c.Wave.nSamplesPerSec), kSeconds);
    // The file states the format's rate (the list rounds it to the bit), and keeps it.
    const double stated = std::strtod(Probe(path, "stream=bit_rate").c_str(), nullptr);
    EXPECT_NEAR(stated, c.Bitrate, 8);
    const double real = std::strtod(Probe(path, "format=bit_rate").c_str(), nullptr);
    EXPECT_NEAR(real / stated, 1.0, 0.05)
        << real << " bit/s in the file, " << stated << " stated, " << c.Wave.nSamplesPerSec << " Hz";
    const double seconds = static_cast<double>(FfmpegDecode(path).size()) / 2 / c.Wave.nChannels / c.Wave.nSamplesPerSec;
    EXPECT_NEAR(seconds, kSeconds, 2 * 2048.0 / c.Wave.nSamplesPerSec);
    std::remove(path.c_str());
  }
}

// 8-, 24- and 32-bit PCM and another rate than the format's: converted and resampled, the
// length kept.
TEST_F(Runtime, TakesAnyIntegerPcmAndResamples) {
  struct Case {
    int Bits, Channels, Rate;
  };
  for (const Case c : {Case{8, 2, 44100}, Case{24, 2, 44100}, Case{32, 1, 44100}, Case{16, 2, 48000}}) {
    SCOPED_TRACE(std::to_string(c.Bits) + "/" + std::to_string(c.Channels) + "/" + std::to_string(c.Rate));
    // The 128 kbit/s format at 44.1 kHz with the input's channels.
    DWORD count = 0;
    info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count);
    TComPtr<IWMStreamConfig> config;
    for (DWORD i = 0; i < count && !config; ++i) {
      TComPtr<IWMStreamConfig> f = Format(0, i);
      DWORD bitrate = 0;
      f->GetBitrate(&bitrate);
      const WAVEFORMATEX wf = WaveOf(f.Get());
      if (wf.nSamplesPerSec == 44100 && wf.nChannels == c.Channels && bitrate / 1000 == 127) config = f;
    }
    ASSERT_TRUE(config);
    const std::string path = FixtureDir() + "/runtime-pcm" + std::to_string(c.Bits) + "-" + std::to_string(c.Rate) + ".wma";
    WriteFile(path, config.Get(), c.Channels, c.Bits, c.Rate, 1.0);
    EXPECT_EQ(Probe(path, "stream=sample_rate,channels"), "44100," + std::to_string(c.Channels));
    const Bytes pcm = FfmpegDecode(path);
    const double seconds = static_cast<double>(pcm.size()) / 2 / c.Channels / 44100;
    EXPECT_GE(seconds, 0.99);
    EXPECT_LE(seconds, 1.0 + 2 * 2048.0 / 44100);
    // A steady tone at about half scale, not noise or silence.
    double sum = 0;
    for (size_t i = 8192; i + 1 < pcm.size() - 8192; i += 2)
      sum += std::pow(static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8)) / 32768.0, 2);
    const double rms = std::sqrt(sum / static_cast<double>((pcm.size() - 16384) / 2));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05);
  }
}

TEST_F(Runtime, AttributesLandUnderTheirNames) {
  const std::string path = FixtureDir() + "/runtime-attributes.wma";
  WriteFile(path, Format(0, 4).Get(), 2, 16, 44100, 0.5,
            {{u"Title", u"T"}, {u"Author", u"A"}, {u"Description", u"D"}, {u"WM/AlbumTitle", u"Al"},
             {u"WM/Genre", u"G"}, {u"WM/Year", u"1999"}, {u"WM/TrackNumber", u"3"}, {u"WM/Composer", u"C"},
             {u"WM/Mood", u"Calm"}});
  const std::string tags = Shell("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " + Quote(path));
  for (const char* line : {"TAG:title=T\n", "TAG:artist=A\n", "TAG:comment=D\n", "TAG:album=Al\n", "TAG:genre=G\n",
                           "TAG:WM/Year=1999\n", "TAG:track=3\n", "TAG:composer=C\n", "TAG:WM/Mood=Calm\n"})
    EXPECT_NE(tags.find(line), std::string::npos) << line << tags;
}

// A status callback that records what it hears.
class Recorder final : public TRefCounted<IWMStatusCallback> {
 public:
  HRESULT QueryInterface(const IID&, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void* context) override {
    Heard.push_back({Status, hr, context});
    return S_OK;
  }
  struct Entry {
    WMT_STATUS Status;
    HRESULT Result;
    void* Context;
  };
  std::vector<Entry> Heard;
};

TEST_F(Runtime, RefusesWhatItCannotDoAndTellsSinkErrors) {
  TComPtr<IWMWriter> writer;
  ASSERT_EQ(WMVCore().WMCreateWriter(nullptr, writer.Put()), S_OK);
  EXPECT_EQ(writer->BeginWriting(), NS_E_NOT_CONFIGURED);  // no profile
  TComPtr<IWMProfile> profile;
  manager->CreateEmptyProfile(WMT_VER_9_0, profile.Put());
  TComPtr<IWMStreamConfig> config = Format(0, 4);
  config->SetStreamNumber(1);
  ASSERT_EQ(profile->AddStream(config.Get()), S_OK);
  EXPECT_EQ(profile->AddStream(config.Get()), NS_E_INVALID_STREAM);  // the same number twice
  ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
  EXPECT_EQ(writer->BeginWriting(), NS_E_NOT_CONFIGURED);  // no sink
  // Float PCM of other than 32 bits is not taken.
  TComPtr<IWMInputMediaProps> input;
  ASSERT_EQ(writer->GetInputProps(0, input.Put()), S_OK);
  WAVEFORMATEX wf{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 705600, 16, 64, 0};
  WM_MEDIA_TYPE type{};
  type.majortype = WMMEDIATYPE_Audio;
  type.formattype = WMFORMAT_WaveFormatEx;
  type.cbFormat = sizeof(wf);
  type.pbFormat = reinterpret_cast<BYTE*>(&wf);
  input->SetMediaType(&type);
  EXPECT_EQ(writer->SetInputProps(0, input.Get()), NS_E_INVALID_INPUT_FORMAT);
  TComPtr<INSSBuffer> sample;
  ASSERT_EQ(writer->AllocateSample(4, sample.Put()), S_OK);
  EXPECT_EQ(writer->WriteSample(0, 0, 0, sample.Get()), NS_E_INVALID_REQUEST);  // not begun

  // A file that cannot take the bytes: the sink tells its callbacks WMT_ERROR.
  TComPtr<IWMWriterFileSink> sink;
  ASSERT_EQ(WMVCore().WMCreateWriterFileSink(sink.Put()), S_OK);
  ASSERT_EQ(sink->Open(u"/dev/full"), S_OK);
  auto recorder = TComPtr<Recorder>::Attach(new Recorder());
  TComPtr<IWMRegisterCallback> reg;
  ASSERT_EQ(sink.As(IID_IWMRegisterCallback, reg), S_OK);
  int context = 0;
  reg->Advise(recorder.Get(), &context);
  TComPtr<IWMWriterAdvanced> advanced;
  ASSERT_EQ(writer.As(IID_IWMWriterAdvanced, advanced), S_OK);
  TComPtr<IWMWriterSink> asSink;
  sink.As(IID_IWMWriterSink, asSink);
  ASSERT_EQ(advanced->AddSink(asSink.Get()), S_OK);
  // The header is written as writing begins, so that is where it fails here, with the
  // sink's own result; a sink that fails later fails the same way.
  EXPECT_EQ(writer->BeginWriting(), static_cast<HRESULT>(0x8007001C));  // ENOSPC
  ASSERT_FALSE(recorder->Heard.empty());
  EXPECT_EQ(recorder->Heard[0].Status, WMT_ERROR);
  EXPECT_EQ(recorder->Heard[0].Result, static_cast<HRESULT>(0x8007001C));  // ENOSPC
  EXPECT_EQ(recorder->Heard[0].Context, &context);
}

// An encoder that will not open for a stream's settings (here a bitrate far below any it
// codes) fails the writing with FFmpeg's reason, which the writer gives in words.
TEST_F(Runtime, NamesWhyTheEncoderRefused) {
  TComPtr<IWMStreamConfig> config = Format(0, 4);
  ASSERT_EQ(config->SetBitrate(1000), S_OK);
  wma_writer w;
  const std::string path = FixtureDir() + "/runtime-refused.wma";
  wma_writer_open_file(w, std::u16string(path.begin(), path.end()), nullptr, nullptr);
  ASSERT_TRUE(w.Initialized);
  TComPtr<IWMProfile> profile;
  ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.Put()), S_OK);
  config->SetStreamNumber(1);
  ASSERT_EQ(profile->AddStream(config.Get()), S_OK);
  ASSERT_EQ(w.writer->SetProfile(profile.Get()), S_OK);
  try {
    wma_writer_begin(w);
    ADD_FAILURE() << "writing began";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Filed to set data writer: the WMA encoder refused the format: Invalid argument");
  }
  wma_writer_close_file(w);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace zelvo::test
