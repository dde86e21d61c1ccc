// The one library loader: a library counts as loaded only with every entry point found,
// ZELVO_DISABLE_LIBS makes it missing, and loading from many threads at once resolves it once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "DynamicLibrary.h"

namespace zelvo {
namespace {

// The C library's maths part: present on every system the program runs on.
constexpr const char* kMathSoName = "libm.so.6";

TEST(DynamicLibrary, AMissingEntryPointLeavesTheLibraryMissingAndEverySlotEmpty) {
  DynamicLibrary library(kMathSoName);
  void* cosine = nullptr;
  void* missing = reinterpret_cast<void*>(1);
  EXPECT_FALSE(library.Load({{"cos", &cosine}, {"zelvo_no_such_function", &missing}}));
  EXPECT_FALSE(library.Loaded());
  EXPECT_EQ(cosine, nullptr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(library.MissingMessage(), "libm.so.6 library could not be loaded.");

  // The next use tries again, with what that use needs.
  EXPECT_TRUE(library.Load({{"cos", &cosine}}));
  EXPECT_TRUE(library.Loaded());
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(reinterpret_cast<double (*)(double)>(cosine)(0.0), 1.0);
}

TEST(DynamicLibrary, ALibraryNamedInZelvoDisableLibsIsMissing) {
  ::setenv("ZELVO_DISABLE_LIBS", "libx.so.1,libm.so.6", 1);
  DynamicLibrary library(kMathSoName);
  void* cosine = nullptr;
  EXPECT_FALSE(library.Load({{"cos", &cosine}}));
  EXPECT_EQ(cosine, nullptr);
  ::unsetenv("ZELVO_DISABLE_LIBS");
  EXPECT_TRUE(library.Load({{"cos", &cosine}}));
}

TEST(DynamicLibrary, ManyThreadsLoadingAtOnceSetTheLibraryUpOnce) {
  DynamicLibrary library(kMathSoName);
  void* sine = nullptr;
  std::atomic<int> readies{0}, loaded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (library.Load({{"sin", &sine}}, [&] { readies.fetch_add(1); })) loaded.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(readies.load(), 1);
  EXPECT_EQ(loaded.load(), 8);
  EXPECT_NE(sine, nullptr);
}

}  // namespace
}  // namespace zelvo
