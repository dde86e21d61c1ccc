// The file endpoints: lazy opening, TotalTime/TotalSamples, ranges, looping, seeking, jumps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FakeComponents.h"
#include "RawFileIn.h"

using namespace zelvo;
using namespace zelvo::testing;

namespace {

// Drains an input through Init/GetData/Flush on this thread; returns the bytes.
std::vector<uint8_t> Drain(TAuInput& in, size_t limit = SIZE_MAX) {
  std::vector<uint8_t> out;
  in.Init();
  while (out.size() < limit) {
    uint8_t* data = nullptr;
    // Asks for up to 1000 bytes per call; GetData overwrites bytes with the count it delivered,
    // and zero ends the loop. The limit is only checked between blocks, so the result can pass it
    // by less than one block.
    uint32_t bytes = 1000;
    in.GetData(data, bytes);
    if (bytes == 0) break;
    out.insert(out.end(), data, data + bytes);
  }
  // Flush ends the run; the range test reads StartSample and EndSample after this to check they
  // were reset.
  in.Flush();
  return out;
}

// Holds a memory stream of the given number of counting frames. The tests read frame i back as i
// through FrameAt.
struct MemorySource {
  explicit MemorySource(int64_t frames) {
    const auto bytes = CountingFrames(frames);
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The write leaves the position after the data, so the stream is rewound and a reader starts
    // at frame 0.
    stream.SetPosition(0);
  }
  TMemoryStream stream;
};

}  // namespace

TEST(Endpoints, TotalTimeRoundsHalvesToEven) {
  struct Case {
    int64_t bytes;
    uint32_t seconds;
  } cases[] = {{1764000, 10}, {1852200, 10}, {1940400, 11}, {176400 / 2 * 3, 2}};
  for (const auto& c : cases) {
    TMemoryStream s;
    s.SetSize(c.bytes);
    RawFileIn in(44100, 2, 16);
    in.SetStream(&s);
    EXPECT_EQ(in.TotalTime(), c.seconds) << c.bytes;
  }
}

TEST(Endpoints, TotalSamplesOfAnUnknownSizeIsMinusOne) {
  TMemoryStream empty;
  RawFileIn in(44100, 2, 16);
  in.SetStream(&empty);
  // A stream of size zero reports -1 samples, not zero.
  EXPECT_EQ(in.TotalSamples(), -1);
}

TEST(Endpoints, RangesDeliverTheirFramesAndResetAfterTheRun) {
  struct Case {
    int64_t start, end, expectedFrames;
  } cases[] = {{44100, -1, 396900}, {44100, 88199, 44100}, {0, 999999, 441000}, {0, -1, 441000}};
  MemorySource src(441000);
  for (const auto& c : cases) {
    RawFileIn in(44100, 1, 16);
    in.SetStream(&src.stream);
    in.SetStartSample(c.start);
    in.SetEndSample(c.end);
    const auto data = Drain(in);
    ASSERT_EQ(static_cast<int64_t>(data.size()), c.expectedFrames * 2) << c.start << ".." << c.end;
    EXPECT_EQ(FrameAt(data, 0), static_cast<uint16_t>(c.start));
    EXPECT_EQ(in.StartSample(), 0);
    EXPECT_EQ(in.EndSample(), -1);
  }
}

TEST(Endpoints, LoopRestartsAtTheRangeStart) {
  MemorySource src(1000);
  RawFileIn in(8000, 1, 16);
  in.SetStream(&src.stream);
  in.SetLoop(true);
  in.SetStartSample(100);
  in.SetEndSample(199);
  // The limit is 1200 bytes, which is 600 frames. The range 100..199 holds 100 frames, so the
  // first 300 frames should run 100..199 three times.
  const auto data = Drain(in, 200 * 2 * 3);  // three laps of the 100-frame range and more
  ASSERT_GE(data.size(), 600u);
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(FrameAt(data, i), 100 + i % 100) << i;
}

TEST(Endpoints, SeekLimitsAndSeekBeforeARun) {
  MemorySource src(1000);
  RawFileIn in(8000, 1, 16);
  in.SetStream(&src.stream);
  EXPECT_EQ(in.TotalSamples(), 1000);
  // With 1000 samples, 1001 is refused and leaves the range start as it was.
  EXPECT_FALSE(in.Seek(1001));
  EXPECT_EQ(in.StartSample(), 0);
  EXPECT_TRUE(in.Seek(1000));  // the end itself is accepted
  EXPECT_TRUE(in.Seek(250));   // before a run: the range start of the next run
  EXPECT_EQ(in.StartSample(), 250);
  const auto data = Drain(in);
  // 1000 - 250 = 750 frames remain.
  ASSERT_EQ(data.size(), 750u * 2);
  EXPECT_EQ(FrameAt(data, 0), 250);
}

TEST(Endpoints, SeekDuringARunIsRelativeToTheRangeStart) {
  MemorySource src(1000);
  RawFileIn in(8000, 1, 16);
  in.SetStream(&src.stream);
  in.SetStartSample(100);
  in.Init();
  // During a run the seek is counted from the range start of 100. Position then reports 500 frames
  // (1000 bytes), and the next frame read holds 600.
  ASSERT_TRUE(in.Seek(500));
  EXPECT_EQ(in.Position(), 500 * 2);
  uint8_t* data = nullptr;
  uint32_t bytes = 2;
  in.GetData(data, bytes);
  ASSERT_EQ(bytes, 2u);
  EXPECT_EQ(data[0] | (data[1] << 8), 600);
  in.Flush();
}

TEST(Endpoints, JumpMovesInThousandthsAndClamps) {
  struct Case {
    int32_t offs;
    uint16_t expectedFrame;
  } cases[] = {{100, 600}, {-1000, 0}, {2000, 1000}};
  for (const auto& c : cases) {
    MemorySource src(1001);
    RawFileIn in(8000, 1, 16);
    in.SetStream(&src.stream);
    in.SetEndSample(999);  // a 1000-frame range
    in.Init();
    ASSERT_TRUE(in.Seek(500));
    in._Jump(c.offs);
    EXPECT_EQ(in.Position(), c.expectedFrame * 2) << c.offs;
    in.Flush();
  }
}

TEST(Endpoints, SetStartTimeWithinTheKnownLength) {
  MemorySource src(44100 * 12);
  RawFileIn in(44100, 1, 16);
  in.SetStream(&src.stream);
  // This makes the length known (12 s) before the time setters check against it. 10 s is 441000
  // samples, 13 s is past the end and is refused, and 11 s gives an end of 485100.
  in.TotalSamples();
  EXPECT_TRUE(in.SetStartTime(0, 10));
  EXPECT_EQ(in.StartSample(), 441000);
  EXPECT_FALSE(in.SetStartTime(0, 13));
  EXPECT_TRUE(in.SetEndTime(0, 11));
  EXPECT_EQ(in.EndSample(), 485100);
}

TEST(Endpoints, ValidOnAnEmptyNameReturnsTheStoredValueWithoutOpening) {
  RawFileIn in(8000, 1, 16);
  EXPECT_FALSE(in.Valid());
  // With no file name, Valid answers without trying to open anything.
  EXPECT_EQ(in.opens, 0);
}

TEST(Endpoints, FileNamesOpenLazilyAndTheMissingFileIsNotValid) {
  const std::filesystem::path dir = std::filesystem::path(ZELVO_TEST_TMP) / "endpoints";
  std::filesystem::create_directories(dir);
  // A name with non-ASCII characters checks that such paths open.
  const auto path = (dir / "raw тест.pcm").string();
  {
    const auto bytes = CountingFrames(100);
    // 200 bytes make 100 mono 16-bit frames.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 200);
  }
  RawFileIn in(8000, 1, 16);
  in.SetFileName(path);
  // Setting the name does not open the file. The first query that needs its size does.
  EXPECT_EQ(in.opens, 0);
  EXPECT_EQ(in.TotalSamples(), 100);
  EXPECT_EQ(in.opens, 1);
  EXPECT_TRUE(in.Valid());
  EXPECT_EQ(in.opens, 1);  // a probe leaves the source open

  RawFileIn missing(8000, 1, 16);
  missing.SetFileName((dir / "absent.pcm").string());
  EXPECT_FALSE(missing.Valid());
}

TEST(Endpoints, InitWithoutNameOrStreamRaises) {
  RawFileIn in(8000, 1, 16);
  try {
    in.Init();
    FAIL();
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "The file name is not assigned");
  }
}

TEST(Endpoints, ReadingWhileNotRunningRaises) {
  MemorySource src(10);
  RawFileIn in(8000, 1, 16);
  in.SetStream(&src.stream);
  uint8_t* data = nullptr;
  uint32_t bytes = 2;
  // GetData before Init, with no run started, throws.
  EXPECT_THROW(in.GetData(data, bytes), EAuException);
}

TEST(FileStream, ModesCreateOpenAndRefuse) {
  const std::filesystem::path dir = std::filesystem::path(ZELVO_TEST_TMP) / "filestream";
  std::filesystem::create_directories(dir);
  const auto path = (dir / "a.bin").string();
  {
    TAuFileStream s(path, fmCreate | 0x10);
    EXPECT_EQ(s.Write("abcdef", 6), 6);
  }
  {
    TAuFileStream s(path, fmOpenRead | fmShareDenyWrite);
    // The buffer starts zeroed, so after only 6 bytes are read the text is still terminated for
    // STREQ.
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 6);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(s.Size(), 6);
    // While it is read with others allowed to read only, nobody may write it.
    EXPECT_THROW(TAuFileStream(path, fmCreate), EAuException);
  }
  try {
    TAuFileStream s((dir / "missing").string(), fmOpenRead);
    FAIL();
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  {
    TAuFileStream s(std::u16string(u"") + Utf8ToWide(path), fmOpenReadWrite | fmShareDenyNone);
    s.Seek(0, TSeekOrigin::soEnd);
    s.Write("gh", 2);
  }
  // The 6 bytes already there plus the 2 appended at the end make 8.
  EXPECT_EQ(std::filesystem::file_size(path), 8u);
  // Creating over a file that holds something empties it.
  {
    TAuFileStream s(path, fmCreate);
    EXPECT_EQ(s.Size(), 0);
  }
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}
