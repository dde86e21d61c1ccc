// Reading through a block of read-ahead gives the stream's own bytes for any mix of reads and
// seeks, and costs one read of the stream per block.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ReadAhead.h"
#include "Streams.h"

namespace zelvo {
namespace {

// A memory stream that counts the reads it serves.
class TCountingStream : public TMemoryStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    return TMemoryStream::Read(Buffer, Count);
  }
  int Reads = 0;
};

std::vector<uint8_t> Numbered(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct Fixture {
  explicit Fixture(size_t size, int64_t start = 0) : bytes(Numbered(size)) {
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Seek(start, TSeekOrigin::soBeginning);
    stream.Reads = 0;
    reader.Attach(&stream);
  }
  // Reads Count bytes and checks them against the stream's bytes from Offset.
  void Expect(int64_t offset, int64_t count, int64_t expected) {
    std::vector<uint8_t> got(static_cast<size_t>(count), 0xEE);
    ASSERT_EQ(reader.Read(got.data(), count), expected) << "at " << offset;
    for (int64_t i = 0; i < expected; ++i)
      ASSERT_EQ(got[static_cast<size_t>(i)], bytes[static_cast<size_t>(offset + i)]) << "byte " << offset + i;
  }
  std::vector<uint8_t> bytes;
  TCountingStream stream;
  TReadAhead reader{1000};
};

TEST(ReadAhead, SmallReadsCostOneStreamReadPerBlock) {
  Fixture f(10000);
  int64_t at = 0;
  // A frame's header, then its body, as a decoder asks for them.
  while (at + 4 + 413 <= 10000) {
    f.Expect(at, 4, 4);
    f.Expect(at + 4, 413, 413);
    at += 417;
  }
  f.Expect(at, 1000, 10000 - at);  // the rest, and the end
  f.Expect(10000, 10, 0);
  EXPECT_LE(f.stream.Reads, 10 + 2);
}

TEST(ReadAhead, SeeksWithinAndBeyondTheBlock) {
  Fixture f(5000, 100);  // attached where the stream stood
  EXPECT_EQ(f.reader.Seek(0, TSeekOrigin::soCurrent), 100);
  f.Expect(100, 10, 10);
  const int reads = f.stream.Reads;
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t position;
  };
  const Case cases[] = {
      {-10, TSeekOrigin::soCurrent, 100},   // back inside the block: no read
      {500, TSeekOrigin::soBeginning, 500},
      {3000, TSeekOrigin::soBeginning, 3000},  // past the block
      {-2000, TSeekOrigin::soEnd, 3000},
      {100, TSeekOrigin::soCurrent, 3100},
      {0, TSeekOrigin::soBeginning, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(f.reader.Seek(c.offset, c.origin), c.position);
    f.Expect(c.position, 20, 20);
    ASSERT_EQ(f.reader.Seek(-20, TSeekOrigin::soCurrent), c.position);
  }
  EXPECT_EQ(f.reader.Seek(0, TSeekOrigin::soEnd), 5000);
  f.Expect(5000, 1, 0);
  EXPECT_GT(f.stream.Reads, reads);
}

TEST(ReadAhead, LargeReadsGoStraightThrough) {
  Fixture f(10000);
  f.Expect(0, 10, 10);
  f.Expect(10, 3000, 3000);  // the block's rest, then the stream directly
  f.Expect(3010, 10, 10);
  EXPECT_EQ(f.reader.Seek(0, TSeekOrigin::soCurrent), 3020);
  EXPECT_LE(f.stream.Reads, 3);
}

TEST(ReadAhead, DetachedReadsNothing) {
  TReadAhead reader;
  uint8_t b = 0;
  EXPECT_EQ(reader.Read(&b, 1), 0);
  EXPECT_EQ(reader.Seek(10, TSeekOrigin::soBeginning), 0);
}

}  // namespace
}  // namespace zelvo
