// Feeds arbitrary bytes to the MP4 reader as a whole file: libmp4ff.so parses the container
// through the reader's callbacks (the MP4 demuxer only), the reader looks for the AAC track,
// takes the metadata and decodes sample after sample. The reader probes the file, reads
// some blocks, seeks to a place the input chooses and reads on.
#include <cstddef>
#include <cstdint>

#include "Au_AAC.h"
#include "Au_Classes.h"
#include "FuzzReading.h"

using namespace zelvo;
using namespace zelvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream file;
  LoadFile(file, data, size);
  // One reader for every input, as the converter reuses its components file after file.
  static TMP4In in;
  in.SetStream(&file);
  int64_t total = 0;
  ProbeAndRead(
      in,
      [&] {
        if (!in.Valid()) return false;
        volatile size_t sink = in.CommonTags().Title().size() + in.CommonTags().Track().size() +
                               static_cast<size_t>(in.Bitrate());
        (void)sink;
        total = in.TotalSamples();
        return true;
      },
      [&] {
        if (total > 0 && size >= 3) {
          Drain(in, 4097, data[size - 3] % 8);
          in.Seek(ChosenSample(data, size, total));
        }
        Drain(in, 1001);
      });
  in.SetStream(nullptr);  // the stream goes out of scope
  return 0;
}
