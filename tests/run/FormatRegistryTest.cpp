// The registered formats: every description is whole and agrees with the others, and the
// look-ups the run, the window and the command line use find what the descriptions say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "Au_LAME.h"
#include "FormatRegistry.h"
#include "TestSupport.h"

namespace zelvo {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(FormatRegistry, EveryDescriptionIsWholeAndAgreesWithTheOthers) {
  std::set<std::string> names, extensions, readerNames, writerNames;
  std::set<TFileKind> contentKinds;
  ASSERT_FALSE(Formats().empty());
  for (const TFormatDescriptor* f : Formats()) {
    SCOPED_TRACE(f->Name);
    ASSERT_FALSE(f->Name.empty());
    EXPECT_TRUE(names.insert(Lower(f->Name)).second) << "a second format of this name";
    EXPECT_TRUE(f->Reads() || f->Writes());

    // Reading: extensions, a named reader, and the look-up by extension finds this format.
    EXPECT_EQ(f->Reads(), !f->SourceExtensions.empty());
    for (const std::string& ext : f->SourceExtensions) {
      EXPECT_EQ(ext, Lower(ext));
      EXPECT_EQ(ext.rfind('.', 0), 0u) << ext;
      EXPECT_TRUE(extensions.insert(ext).second) << ext << " is read by two formats";
      EXPECT_EQ(SourceFormatForPath("/x/Song" + ext), f);
      EXPECT_EQ(SourceFormatForPath("/x/SONG" + Upper(ext)), f);
      EXPECT_TRUE(IsReadableExtension(ext));
    }
    // A reader names the content it takes, and no kind is taken by two readers.
    EXPECT_EQ(f->Reads(), !f->ContentKinds.empty());
    for (const TFileKind kind : f->ContentKinds) {
      EXPECT_TRUE(contentKinds.insert(kind).second) << FileKindWords(kind) << " is read by two formats";
      EXPECT_NE(kind, TFileKind::fkUnknown);
    }
    if (f->Reads()) {
      EXPECT_TRUE(readerNames.insert(f->ReaderName).second) << f->ReaderName;
      const auto reader = f->MakeReader();
      ASSERT_NE(reader, nullptr);
      EXPECT_FALSE(reader->Loop());
      EXPECT_EQ(reader->StartSample(), 0);
      EXPECT_EQ(reader->EndSample(), -1);
    }

    // Writing: an extension the format also reads back, a named writer, the per-file hooks,
    // and the look-ups by name and by a target's extension find this format.
    EXPECT_EQ(f->Writes(), !f->TargetExtension.empty());
    if (f->Writes()) {
      EXPECT_TRUE(writerNames.insert(f->WriterName).second) << f->WriterName;
      EXPECT_NE(std::find(f->SourceExtensions.begin(), f->SourceExtensions.end(), f->TargetExtension),
                f->SourceExtensions.end())
          << "files written as " << f->TargetExtension << " cannot be read back";
      EXPECT_TRUE(f->Configure);
      EXPECT_TRUE(f->CopyTags);
      EXPECT_NE(f->MakeWriter(), nullptr);
      EXPECT_EQ(TargetFormatByName(f->Name), f);
      EXPECT_EQ(TargetFormatByName(Lower(f->Name)), f);
      EXPECT_EQ(TargetFormatForPath("/x/out" + f->TargetExtension), f);
    } else {
      EXPECT_TRUE(f->WriterLibraries.empty());
      EXPECT_EQ(TargetFormatByName(f->Name), nullptr);
      EXPECT_NE(TargetFormatProblem(*f), "");
    }
    EXPECT_EQ(f->UsesChannelMode && !f->UsesBitRate, false) << "a channel mode without a bitrate";

    // Libraries: each named, each checkable, all installed here.
    for (const auto* needs : {&f->ReaderLibraries, &f->WriterLibraries}) {
      for (const TLibraryNeed& need : *needs) {
        SCOPED_TRACE(need.SoName);
        EXPECT_NE(need.SoName.find(".so"), std::string::npos);
        ASSERT_TRUE(need.Check);
        EXPECT_EQ(need.Check(), "");
      }
    }
    if (f->Writes()) {
      EXPECT_EQ(TargetFormatProblem(*f), "");
    }
  }
  EXPECT_EQ(ReadableExtensions().size(), extensions.size());
  EXPECT_EQ(SourceFormatForPath("/x/noext"), nullptr);
  EXPECT_EQ(SourceFormatForPath("/x/a.txt"), nullptr);
  EXPECT_EQ(TargetFormatByName("aiff"), nullptr);
  EXPECT_EQ(&DefaultTargetFormat(), TargetFormats().front());
}

// Each library a format names is the one its check loads: with that soname disabled the
// check says exactly that it could not be loaded. Each case runs in a fresh process, where
// nothing is loaded yet.
TEST(FormatRegistryDeathTest, EachNamedLibraryIsTheOneItsCheckLoads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TFormatDescriptor* f : Formats()) {
    for (const auto* needs : {&f->ReaderLibraries, &f->WriterLibraries}) {
      for (const TLibraryNeed& need : *needs) {
        SCOPED_TRACE(f->Name + " " + need.SoName);
        EXPECT_EXIT(
            {
              ::setenv("ZELVO_DISABLE_LIBS", need.SoName.c_str(), 1);
              const std::string problem = need.Check();
              std::_Exit(problem == need.SoName + " library could not be loaded." ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
      }
    }
  }
}

// Every offered bitrate lies inside the range of every format the bitrate list applies to and
// is taken by it, and MP3 hands any number of its range to LAME as it is.
TEST(FormatRegistry, TheBitrateListAppliesToEveryFormatThatUsesIt) {
  EXPECT_EQ(OfferedBitRates(),
            (std::vector<unsigned>{32, 40, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}));
  const std::string dir = testing::FreshTestDir();
  const std::string wav = dir + "/tone.wav";
  testing::WriteFileBytes(wav, testing::PcmWav(2, 44100, 16, testing::Bytes(44100 * 4, 0)));
  auto source = TargetFormatByName("WAV")->MakeReader();
  source->SetFileName(wav);
  ASSERT_TRUE(source->Valid());
  for (const TFormatDescriptor* f : TargetFormats()) {
    if (!f->UsesBitRate) continue;
    SCOPED_TRACE(f->Name);
    EXPECT_LE(f->BitRates.MinKbps, OfferedBitRates().front());
    EXPECT_GE(f->BitRates.MaxKbps, OfferedBitRates().back());
    auto writer = f->MakeWriter();
    for (const unsigned kbps : OfferedBitRates()) {
      TOutputSettings settings;
      settings.BitRateKbps = kbps;
      EXPECT_NO_THROW(f->Configure(*writer, settings, *source)) << kbps;
    }
  }
  auto mp3 = TargetFormatByName("MP3")->MakeWriter();
  TOutputSettings settings;
  settings.BitRateKbps = 128;
  settings.Channels = TChannelMode::cmJointStereo;
  TargetFormatByName("MP3")->Configure(*mp3, settings, *source);
  EXPECT_EQ(WriterAs<TMP3Out>(*mp3).BitRateKbps(), 128u);
  EXPECT_EQ(WriterAs<TMP3Out>(*mp3).Mode(), TMP3Mode::mmJointStereo);
  settings.BitRateKbps = 8;
  TargetFormatByName("MP3")->Configure(*mp3, settings, *source);
  EXPECT_EQ(WriterAs<TMP3Out>(*mp3).BitRateKbps(), 8u);
}

}  // namespace
}  // namespace zelvo
