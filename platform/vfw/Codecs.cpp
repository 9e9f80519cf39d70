#include "platform/vfw/Codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/common/Processors.h"

namespace platform {
namespace vfw {

namespace {

// Defaults: H.264 at CRF 18 (6500 maps to 17.9), JPEG at quantiser 3 (9333).
// FFV1: version 3 (level) is what codes slices in parallel, its parameters travel as
// extradata; Golomb-Rice coding (the default coder), as the range coder saves a tenth of the
// size for half again the time, which the capture cannot spare beside the drawing.
// H.264: no look-ahead and sliced threads, so that each frame leaves the encoder with its own
// call; x264 takes even sizes only.
// MJPEG: one thread, as slice threads put restart markers in the scan, over which ffmpeg's
// probe of a file miscounts and reports the first frame's end missing.
// The fields in CodecEntry's order: FOURCC, name, description, encoder, default quality,
// lossless; pixel formats, range, GOP, slices, threads, size step, options; quality scale.
const CodecEntry kCodecs[] = {
    {"DIB ", "dib", "Uncompressed 24-bit frames", nullptr, 10000, true, nullptr, nullptr, ColourRange::kUnspecified,
     0, 0, 0, 1, "", QualityScale::kNone, 0, 0},
    {"FFV1", "ffv1", "FFV1 lossless (RGB, 16 slices)", "ffv1", 10000, true, "bgr0", "bgr0",
     ColourRange::kUnspecified, 60, 16, 0, 1, "level=3:slicecrc=1", QualityScale::kNone, 0, 0},
    {"H264", "h264", "H.264 (x264, 4:2:0, no B-frames)", "libx264", 6500, false, "yuv420p", "yuv420p",
     ColourRange::kLimited, 250, 0, 0, 2, "preset=veryfast:tune=zerolatency", QualityScale::kCrf, 51, 0},
    {"MJPG", "mjpeg", "Motion JPEG (4:2:0)", "mjpeg", 9333, false, "yuvj420p", "yuv420p", ColourRange::kFull, 0, 0, 1,
     1, "", QualityScale::kQuantiser, 31, 1},
};
constexpr int kCodecCount = sizeof(kCodecs) / sizeof(kCodecs[0]);

uint32_t Fourcc(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

uint32_t UpperFourcc(uint32_t fcc) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i)
    out |= uint32_t(std::toupper(static_cast<unsigned char>((fcc >> (8 * i)) & 0xFF))) << (8 * i);
  return out;
}

// libavcodec's own messages would interleave with the player's progress; errors still show.
void QuietLibav() {
  static std::once_flag s_once;
  std::call_once(s_once, [] { av_log_set_level(AV_LOG_ERROR); });
}

int Threads() {
  const unsigned n = platform::UsableProcessors();
  return static_cast<int>(std::min(n == 0 ? 1u : n, 16u));
}

}  // namespace

const CodecEntry* CodecTable(int* count) {
  if (count) *count = kCodecCount;
  return kCodecs;
}

std::vector<const CodecEntry*> AvailableCodecs() {
  std::vector<const CodecEntry*> out;
  for (const CodecEntry& e : kCodecs)
    if (!e.encoder || avcodec_find_encoder_by_name(e.encoder)) out.push_back(&e);
  return out;
}

const CodecEntry* FindCodec(uint32_t fourcc) {
  const uint32_t wanted = UpperFourcc(fourcc);
  for (const CodecEntry& e : kCodecs)
    if (Fourcc(e.fourcc) == wanted) return &e;
  return nullptr;
}

uint32_t FourccOf(const CodecEntry& entry) { return Fourcc(entry.fourcc); }

CodecEncoder::CodecEncoder()
    : m_pContext(nullptr), m_pFrame(nullptr), m_pSource(nullptr), m_pPacket(nullptr), m_pScaler(nullptr), m_iWidth(0),
      m_iHeight(0), m_iPts(0) {}

CodecEncoder::~CodecEncoder() { Close(); }

void CodecEncoder::Close() {
  avcodec_free_context(&m_pContext);
  av_frame_free(&m_pFrame);
  av_frame_free(&m_pSource);
  av_packet_free(&m_pPacket);
  sws_freeContext(m_pScaler);
  m_pScaler = nullptr;
  m_Extradata.clear();
}

void CodecEncoder::EncodedSize(const CodecEntry& entry, int width, int height, int* encodedWidth, int* encodedHeight) {
  const int step = entry.sizeStep > 1 ? entry.sizeStep : 1;
  *encodedWidth = width >= step ? width / step * step : width;
  *encodedHeight = height >= step ? height / step * step : height;
}

bool CodecEncoder::Open(const CodecEntry& entry, int width, int height, int quality, uint32_t scale, uint32_t rate) {
  Close();
  if (!entry.encoder || width <= 0 || height <= 0 || quality < -1 || quality > 10000 || scale == 0 || rate == 0)
    return false;
  QuietLibav();
  const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder);
  const AVPixelFormat format = av_get_pix_fmt(entry.pixelFormat);
  const AVPixelFormat scaled = av_get_pix_fmt(entry.scaledFormat);
  if (!codec || format == AV_PIX_FMT_NONE || scaled == AV_PIX_FMT_NONE) return false;
  if (quality < 0) quality = entry.defaultQuality;
  int encodedWidth = 0, encodedHeight = 0;
  EncodedSize(entry, width, height, &encodedWidth, &encodedHeight);
  m_pContext = avcodec_alloc_context3(codec);
  m_pFrame = av_frame_alloc();
  m_pSource = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pContext || !m_pFrame || !m_pSource || !m_pPacket) {
    Close();
    return false;
  }
  AVCodecContext* c = m_pContext;
  c->width = encodedWidth;
  c->height = encodedHeight;
  int num = 0, den = 0;
  av_reduce(&num, &den, scale, rate, INT32_MAX);
  c->time_base = AVRational{num, den};
  c->framerate = AVRational{den, num};
  c->max_b_frames = 0;
  c->thread_count = entry.threads > 0 ? entry.threads : Threads();
  c->thread_type = FF_THREAD_SLICE;  // frame threads would hold frames back
  c->pix_fmt = format;
  if (entry.gop > 0) c->gop_size = entry.gop;
  if (entry.slices > 0) c->slices = entry.slices;
  if (entry.range == ColourRange::kLimited) c->color_range = AVCOL_RANGE_MPEG;
  if (entry.range == ColourRange::kFull) c->color_range = AVCOL_RANGE_JPEG;
  AVDictionary* options = nullptr;
  if (*entry.options && av_dict_parse_string(&options, entry.options, "=", ":", 0) < 0) {
    av_dict_free(&options);
    Close();
    return false;
  }
  const double value = entry.best + (entry.worst - entry.best) * (10000 - quality) / 10000.0;
  if (entry.scale == QualityScale::kCrf) {
    char crf[32];
    std::snprintf(crf, sizeof(crf), "%.2f", value);
    av_dict_set(&options, "crf", crf, 0);
  } else if (entry.scale == QualityScale::kQuantiser) {
    const int qscale = static_cast<int>(std::lround(value));
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = qscale * FF_QP2LAMBDA;
    c->qmin = c->qmax = qscale;
  }
  const int opened = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    Close();
    return false;
  }
  m_pFrame->format = c->pix_fmt;
  m_pFrame->width = encodedWidth;
  m_pFrame->height = encodedHeight;
  m_pSource->format = AV_PIX_FMT_BGR24;
  m_pSource->width = encodedWidth;
  m_pSource->height = encodedHeight;
  if (av_frame_get_buffer(m_pFrame, 0) < 0 || av_frame_get_buffer(m_pSource, 0) < 0) {
    Close();
    return false;
  }
  // The padding is read too (the scaler's last pixels at an odd width, the encoder's edge
  // blocks) and never written: zeros, so that what is encoded depends on the frames alone.
  for (AVFrame* f : {m_pFrame, m_pSource})
    for (AVBufferRef* b : f->buf)
      if (b) std::memset(b->data, 0, b->size);
  m_pScaler = sws_getContext(encodedWidth, encodedHeight, AV_PIX_FMT_BGR24, encodedWidth, encodedHeight, scaled,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (!m_pScaler) {
    Close();
    return false;
  }
  const AVPixFmtDescriptor* written = av_pix_fmt_desc_get(scaled);
  if (!(written->flags & AV_PIX_FMT_FLAG_RGB)) {
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_pScaler, coefficients, 1, coefficients, entry.range == ColourRange::kFull ? 1 : 0, 0,
                             1 << 16, 1 << 16);
  }
  if (c->extradata && c->extradata_size > 0) m_Extradata.assign(c->extradata, c->extradata + c->extradata_size);
  m_iWidth = width;
  m_iHeight = height;
  m_iPts = 0;
  return true;
}

bool CodecEncoder::Encode(const uint8_t* frame, std::vector<uint8_t>* out, bool* key) {
  out->clear();
  *key = false;
  if (!m_pContext || !frame) return false;
  if (av_frame_make_writable(m_pFrame) < 0 || av_frame_make_writable(m_pSource) < 0) return false;
  // The scaler's vector loads read past a row's end: the caller's block, bottom-up, would be
  // overread past its last byte. Its rows go top-down into a frame of our own, whose rows
  // are padded for such loads; a column or row the codec cannot take stays out.
  const size_t stride = static_cast<size_t>(m_iWidth) * 3;
  const size_t row = static_cast<size_t>(m_pSource->width) * 3;
  for (int y = 0; y < m_pSource->height; ++y)
    std::memcpy(m_pSource->data[0] + static_cast<size_t>(y) * m_pSource->linesize[0],
                frame + stride * static_cast<size_t>(m_iHeight - 1 - y), row);
  sws_scale(m_pScaler, m_pSource->data, m_pSource->linesize, 0, m_pSource->height, m_pFrame->data,
            m_pFrame->linesize);
  m_pFrame->pts = m_iPts++;
  if (m_pContext->flags & AV_CODEC_FLAG_QSCALE) m_pFrame->quality = m_pContext->global_quality;
  if (avcodec_send_frame(m_pContext, m_pFrame) < 0) return false;
  // One packet per frame: the encoders are set up without delay.
  for (;;) {
    const int r = avcodec_receive_packet(m_pContext, m_pPacket);
    if (r == AVERROR(EAGAIN)) break;
    if (r < 0) return false;
    out->insert(out->end(), m_pPacket->data, m_pPacket->data + m_pPacket->size);
    if (m_pPacket->flags & AV_PKT_FLAG_KEY) *key = true;
    av_packet_unref(m_pPacket);
  }
  return !out->empty();
}

}  // namespace vfw
}  // namespace platform
