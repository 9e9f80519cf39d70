#include "tests/support/OggTone.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

void AppendPage(std::string& out, const ogg_page& page) {
  out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
  out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

struct Source {
  const std::string* data;
  size_t position;
};

size_t ReadSource(void* out, size_t size, size_t count, void* user) {
  Source& s = *static_cast<Source*>(user);
  size_t n = size * count;
  if (n > s.data->size() - s.position) n = s.data->size() - s.position;
  std::memcpy(out, s.data->data() + s.position, n);
  s.position += n;
  return n;
}

int SeekSource(void* user, ogg_int64_t offset, int whence) {
  Source& s = *static_cast<Source*>(user);
  long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(s.position)
                                                                 : static_cast<long long>(s.data->size());
  const long long target = base + offset;
  if (target < 0 || target > static_cast<long long>(s.data->size())) return -1;
  s.position = static_cast<size_t>(target);
  return 0;
}

long TellSource(void* user) { return static_cast<long>(static_cast<Source*>(user)->position); }

}  // namespace

std::string MakeOggTone(int rate, int channels, double seconds, double frequency) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  std::string out;
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "test tone");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

  const long total = static_cast<long>(seconds * rate);
  const long chunk = 1024;
  const double pi = 3.14159265358979323846;
  for (long done = 0;;) {
    const long n = total - done < chunk ? total - done : chunk;
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = static_cast<float>(0.5 * std::sin(2 * pi * frequency * (c ? 1.5 : 1.0) * (done + i) / rate));
    }
    // A write of 0 frames marks the end of the stream.
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) AppendPage(out, page);
      }
    }
    if (n <= 0) break;
    done += n;
  }
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::string DecodeOgg(const std::string& ogg) {
  Source source = {&ogg, 0};
  OggVorbis_File vf;
  const ov_callbacks callbacks = {ReadSource, SeekSource, nullptr, TellSource};
  std::string pcm;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) return pcm;
  char buffer[4096];
  int bitstream = 0;
  for (int errors = 0; errors < 16;) {
    const long n = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &bitstream);
    if (n == 0) break;
    if (n < 0) {
      ++errors;
      continue;
    }
    errors = 0;
    pcm.append(buffer, static_cast<size_t>(n));
  }
  ov_clear(&vf);
  return pcm;
}

}  // namespace testsupport
