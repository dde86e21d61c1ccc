/* libmp4ff.so: reads the tracks, samples and metadata of an MP4 (M4A) file through the
 * caller's read and seek callbacks only; it never opens a file itself. A C interface, so the
 * program can load the library at run time and resolve its entry points by name.
 *
 * Every buffer the library hands out (decoder configurations, samples, metadata texts) is
 * given back with mp4ff_free_decoder_config. Metadata texts are UTF-8. */
#ifndef ZELVO_MP4FF_H
#define ZELVO_MP4FF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MP4FF_API __attribute__((visibility("default")))
#else
#define MP4FF_API
#endif

/* The caller's stream. read returns the bytes read (0 at the end or on any error); seek
 * positions the stream at an offset from its start and returns the new position (0 on any
 * error); write and truncate are never called by a reading handle. */
typedef struct mp4ff_callback_t {
  uint32_t (*read)(void* user_data, void* buffer, uint32_t length);
  uint32_t (*write)(void* user_data, void* buffer, uint32_t length);
  uint32_t (*seek)(void* user_data, uint64_t position);
  uint32_t (*truncate)(void* user_data);
  void* user_data;
} mp4ff_callback_t;

typedef struct mp4ff mp4ff_t;

/* Opens the container; NULL when the stream is not a readable MP4 file. The callbacks
 * record must outlive the handle. */
MP4FF_API mp4ff_t* mp4ff_open_read(mp4ff_callback_t* f);
MP4FF_API void mp4ff_close(mp4ff_t* f);

/* Tracks are numbered from 0. */
MP4FF_API int32_t mp4ff_total_tracks(const mp4ff_t* f);
/* The AAC decoder configuration of an AAC audio track: 0 with a new
 * buffer, -1 with *ppBuf NULL and *pBufSize 0 for any other track. */
MP4FF_API int32_t mp4ff_get_decoder_config(const mp4ff_t* f, int32_t track, unsigned char** ppBuf,
                                           unsigned int* pBufSize);
/* The configuration of an Apple Lossless audio track (its 36-byte 'alac' box: size, type,
 * version and flags, then the ALAC cookie), as mp4ff_get_decoder_config gives AAC's. */
MP4FF_API int32_t mp4ff_get_alac_config(const mp4ff_t* f, int32_t track, unsigned char** ppBuf,
                                        unsigned int* pBufSize);
MP4FF_API void mp4ff_free_decoder_config(unsigned char* buf);
MP4FF_API uint32_t mp4ff_get_sample_rate(const mp4ff_t* f, int32_t track);
MP4FF_API uint32_t mp4ff_get_channel_count(const mp4ff_t* f, int32_t track);
/* Samples (for AAC: frames) of the track's sample table, edit lists not applied. */
MP4FF_API int32_t mp4ff_num_samples(const mp4ff_t* f, int32_t track);
/* Bits per second as the container records it, else as the samples' sizes give it. */
MP4FF_API uint32_t mp4ff_get_avg_bitrate(const mp4ff_t* f, int32_t track);
/* Reads one sample into a new buffer: its size (also stored in *bytes), or 0 when the
 * sample does not exist or cannot be read (*audio_buffer is then NULL). */
MP4FF_API int32_t mp4ff_read_sample(mp4ff_t* f, int32_t track, int32_t sample,
                                    unsigned char** audio_buffer, unsigned int* bytes);

/* Metadata items: 1 with a new UTF-8 text in *value, 0 (and NULL) when the file has none.
 * The track item is the track number alone ("3" of "3/12"). */
MP4FF_API int32_t mp4ff_meta_get_title(const mp4ff_t* f, char** value);
MP4FF_API int32_t mp4ff_meta_get_artist(const mp4ff_t* f, char** value);
MP4FF_API int32_t mp4ff_meta_get_album(const mp4ff_t* f, char** value);
MP4FF_API int32_t mp4ff_meta_get_date(const mp4ff_t* f, char** value);
MP4FF_API int32_t mp4ff_meta_get_genre(const mp4ff_t* f, char** value);
MP4FF_API int32_t mp4ff_meta_get_track(const mp4ff_t* f, char** value);

#ifdef __cplusplus
}
#endif

#endif
