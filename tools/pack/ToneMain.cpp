// mvtone OUT SECONDS: writes an Ogg Vorbis tune of our own for the bundled demo: 44100 Hz
// stereo, a slow arpeggio of sines at about a quarter of full scale, quality 0.3.
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool WritePage(std::FILE* out, const ogg_page& page) {
  return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) == static_cast<size_t>(page.header_len) &&
         std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) == static_cast<size_t>(page.body_len);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mvtone OUT SECONDS\n");
    return 1;
  }
  const double seconds = std::atof(argv[2]);
  const int rate = 44100;
  const int channels = 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || seconds <= 0) {
    std::fprintf(stderr, "mvtone: cannot write %s\n", argv[1]);
    if (out) std::fclose(out);
    return 1;
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
    std::fprintf(stderr, "mvtone: the encoder refused the format\n");
    std::fclose(out);
    return 1;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "zirbel demo tune");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  bool ok = true;
  while (ogg_stream_flush(&os, &page)) ok = ok && WritePage(out, page);

  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  const double pi = 3.14159265358979323846;
  const long total = static_cast<long>(seconds * rate);
  const long chunk = 1024;
  bool eos = false;
  for (long done = 0; !eos;) {
    const long n = total - done < chunk ? total - done : chunk;
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(done + i) / rate;
        const double f = notes[static_cast<long>(t * 4.0) % 4];
        const double v = 0.25 * std::sin(2.0 * pi * f * t);
        buffer[0][i] = static_cast<float>(v);
        buffer[1][i] = static_cast<float>(0.25 * std::sin(2.0 * pi * f * 1.5 * t));
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) {
          ok = ok && WritePage(out, page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "mvtone: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
