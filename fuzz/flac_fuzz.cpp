// Feeds arbitrary bytes to the FLAC reader as a whole file: libFLAC reads them through the
// reader's callbacks, the metadata callback takes the stream info and the Vorbis comments,
// and every decoded frame is interleaved. The reader probes the file, reads it all with an
// odd request size, then seeks to a place the input chooses and reads on.
#include <cstddef>
#include <cstdint>

#include "Au_Classes.h"
#include "Au_FLAC.h"
#include "FuzzReading.h"

using namespace zelvo;
using namespace zelvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream file;
  LoadFile(file, data, size);
  // One reader for every input, as the converter reuses its components file after file.
  static TFLACIn in;
  in.SetStream(&file);
  in.SetCheckMD5Signature((size & 1) != 0);
  int64_t total = 0;
  ProbeAndRead(
      in,
      [&] {
        if (!in.Valid()) return false;
        const TVorbisTags& comments = in.VorbisComments();
        volatile size_t sink = comments.Title().size() + in.CommonTags().Year().size();
        (void)sink;
        total = in.TotalSamples();
        return true;
      },
      [&] {
        // Some blocks, a seek somewhere in the stream (both chosen by the input's last
        // bytes), then the rest.
        if (total > 0 && size >= 3) {
          Drain(in, 4097, data[size - 3] % 8);
          in.Seek(ChosenSample(data, size, total));
        }
        Drain(in, 1001);
      });
  volatile bool verdict = in.IsMD5SignatureValid();
  (void)verdict;
  in.SetStream(nullptr);  // the stream goes out of scope
  return 0;
}
