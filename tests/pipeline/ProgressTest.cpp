// Progress, elapsed time and the float packing helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AuProcs.h"
#include "FakeComponents.h"

using namespace zelvo;
using namespace zelvo::testing;

namespace {

// An input whose Position and Size the test sets directly.
class PositionedInput : public FakeInput {
 public:
  PositionedInput() : FakeInput(0) {}
  void Set(int64_t position, int64_t size) {
    FPosition = position;
    FSize = size;
  }
};

}  // namespace

// The expected values show Progress as position*100/size rounded half to even: 1/8 is 12.5% and
// gives 12, 3/8 is 37.5% and gives 38, a negative size yields -1 and a zero size yields 0.
TEST(Progress, RoundsHalvesToEven) {
  struct Case {
    int64_t position, size;
    int32_t expected;
  } cases[] = {{0, 0, 0}, {5, -1, -1}, {50, 100, 50}, {1, 8, 12}, {3, 8, 38}, {5, 8, 62}, {8, 8, 100}};
  FakeOutput out;
  EXPECT_EQ(out.Progress(), 0);  // no input
  PositionedInput in;
  out.SetInput(&in);
  for (const auto& c : cases) {
    in.Set(c.position, c.size);
    EXPECT_EQ(out.Progress(), c.expected) << c.position << "/" << c.size;
  }
}

TEST(Progress, TimeElapsedIsWholeSecondsHalvesToEven) {
  FakeOutput out;
  EXPECT_EQ(out.TimeElapsed(), 0);
  PositionedInput in;  // 16-bit stereo 44100: 176400 bytes per second
  out.SetInput(&in);
  // 176400*5/2 is 441000 bytes, exactly 2.5 seconds, so rounding half to even gives 2, while 3.5
  // seconds gives 4.
  in.Set(176400 * 5 / 2, 1);  // 2.5 s
  EXPECT_EQ(out.TimeElapsed(), 2);
  in.Set(176400 * 7 / 2, 1);  // 3.5 s
  EXPECT_EQ(out.TimeElapsed(), 4);
}

TEST(AuProcs, PackFloat32ToInt32) {
  const float in[] = {1.0f, 2.0f, -1.0f, 0.5f, -0.5f, 0.0f};
  // The conversion works in place on the same bytes; values at or beyond ±1 saturate to the int32
  // limits, so 2.0 gives the same 2147483647 as 1.0.
  const int32_t expected[] = {2147483647, 2147483647, -2147483647 - 1, 1073741823, -1073741824, 0};
  std::vector<unsigned char> buf(sizeof in);
  std::memcpy(buf.data(), in, sizeof in);
  PackFloat32ToInt32(buf.data(), static_cast<int32_t>(buf.size()));
  for (size_t k = 0; k < 6; ++k) {
    int32_t v;
    std::memcpy(&v, buf.data() + 4 * k, 4);
    EXPECT_EQ(v, expected[k]) << k;
  }
  float three[1] = {0.5f};
  PackFloat32ToInt32(three, 3);  // fewer than 4 bytes: nothing converted
  EXPECT_EQ(three[0], 0.5f);
}

TEST(AuProcs, PackFloat64ToInt32PacksIntoTheFirstHalf) {
  const double in[] = {0.5, -1.0, 0.25};
  std::vector<unsigned char> buf(sizeof in);
  std::memcpy(buf.data(), in, sizeof in);
  // Each 8-byte double becomes a 4-byte int32, so the three results fill only the first 12 of the
  // 24 bytes.
  PackFloat64ToInt32(buf.data(), static_cast<int32_t>(buf.size()));
  const int32_t expected[] = {1073741823, -2147483647 - 1, 536870911};
  for (size_t k = 0; k < 3; ++k) {
    int32_t v;
    std::memcpy(&v, buf.data() + 4 * k, 4);
    EXPECT_EQ(v, expected[k]) << k;
  }
}

TEST(AuProcs, TextBeforeAfterAndSameGuid) {
  EXPECT_EQ(TextBefore('=', "ARTIST=Someone=Else"), "ARTIST");
  EXPECT_EQ(TextAfter('=', "ARTIST=Someone=Else"), "Someone=Else");
  // With no separator, both halves come back empty rather than as the whole text.
  EXPECT_EQ(TextBefore('=', "no separator"), "");
  EXPECT_EQ(TextAfter('=', "no separator"), "");
  unsigned char a[16] = {1, 2, 3}, b[16] = {1, 2, 3};
  EXPECT_TRUE(SameGuid(a, b));
  // Only the last byte differs, so the comparison must reach the sixteenth byte.
  b[15] = 1;
  EXPECT_FALSE(SameGuid(a, b));
}
