/*
 * Loads libavutil and libavcodec by soname on first demand and fills the header's entry-point
 * pointers from them. Each library object is a function-local static, built by the first call that
 * needs it.
 */
#include "AvcodecBinding.h"

#include <string>

#include "DynamicLibrary.h"

namespace zelvo::acm {

namespace {

// The sonames of the libraries these headers describe.
const std::string kAvcodecSoName = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
const std::string kAvutilSoName = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);

DynamicLibrary& Avutil() {
  static DynamicLibrary library(kAvutilSoName);
  return library;
}

DynamicLibrary& Avcodec() {
  static DynamicLibrary library(kAvcodecSoName);
  return library;
}

}  // namespace

bool LoadAvcodecLibrary() {
  if (AvcodecLoaded.load(std::memory_order_acquire)) return true;
#define ZELVO_ENTRY_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
  // libavutil loads first. The flag is published with release order only after both loads succeed,
  // so an acquire read that sees it true also sees every pointer.
  if (!Avutil().Load({ZELVO_AVUTIL_ENTRY_POINTS(ZELVO_ENTRY_SLOT)})) return false;
  if (!Avcodec().Load({ZELVO_AVCODEC_ENTRY_POINTS(ZELVO_ENTRY_SLOT)})) return false;
#undef ZELVO_ENTRY_SLOT
  AvcodecLoaded.store(true, std::memory_order_release);
  return true;
}

std::string AvcodecMissingMessage() {
  return Avutil().Loaded() ? Avcodec().MissingMessage() : Avutil().MissingMessage();
}

}  // namespace zelvo::acm
