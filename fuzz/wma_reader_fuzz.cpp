// Arbitrary bytes through the Windows Media reader layer: open, choose a format, read
// every block, seek, read attributes, close.
#include <cstddef>
#include <cstdint>

#include "Au_Classes.h"
#include "libwma1.h"

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream stream;
  stream.Write(Data, static_cast<int64_t>(Size));
  stream.SetPosition(0);
  // The option bits come from the length, so the file bytes stay the file's own.
  static constexpr int8_t kRequests[] = {0, -1, 6, 8};
  const bool discrete = (Size & 1) != 0;
  const int8_t request = kRequests[(Size >> 1) & 3];

  wma_sync_reader r;
  wma_reader_open(r, &stream, discrete, request);
  if (r.reader) {
    (void)wma_reader_duration(r);
    (void)wma_reader_bitrate(r);
    (void)wma_reader_is_vbr(r);
    (void)wma_reader_author(r);
    (void)wma_reader_title(r);
    (void)wma_reader_year(r);
    const uint32_t formats = wma_reader_format_count(r, discrete);
    if (formats > 0) {
      (void)wma_reader_format_spec(r, discrete, formats - 1);
      wma_reader_select_format(r, discrete, (Size >> 3) % formats);
    }
    // Read everything (bounded), then seek back once and read a little.
    uint64_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int blocks = 0; blocks < 4096; ++blocks) {
        uint8_t* data = nullptr;
        uint32_t bytes = 4096;
        wma_reader_read(r, data, bytes);
        if (bytes == 0) break;
        // Touch the block so a bad pointer shows.
        total += data[0] + data[bytes - 1];
        if (pass == 1 && blocks > 8) break;
      }
      wma_reader_seek(r, 10);
    }
    (void)total;
  }
  wma_reader_close(r);
  return 0;
}
