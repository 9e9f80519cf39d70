#include "platform/vfw/Codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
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
const CodecEntry kCodecs[] = {
    {"DIB ", "dib", "Uncompressed 24-bit frames", nullptr, 10000, true},
    {"FFV1", "ffv1", "FFV1 lossless (RGB, 16 slices)", "ffv1", 10000, true},
    {"H264", "h264", "H.264 (x264, 4:2:0, no B-frames)", "libx264", 6500, false},
    {"MJPG", "mjpeg", "Motion JPEG (4:2:0)", "mjpeg", 9333, false},
};
constexpr int kCodecCount = sizeof(kCodecs) / sizeof(kCodecs[0]);
static_assert(kCodecCount == 4, "the codec table and its documentation list four codecs");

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
    : m_pContext(nullptr), m_pFrame(nullptr), m_pPacket(nullptr), m_pScaler(nullptr), m_iWidth(0), m_iHeight(0),
      m_iPts(0) {}

CodecEncoder::~CodecEncoder() { Close(); }

void CodecEncoder::Close() {
  avcodec_free_context(&m_pContext);
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  sws_freeContext(m_pScaler);
  m_pScaler = nullptr;
  m_Extradata.clear();
}

bool CodecEncoder::Open(const CodecEntry& entry, int width, int height, int quality) {
  Close();
  if (!entry.encoder || width <= 0 || height <= 0 || quality < -1 || quality > 10000) return false;
  QuietLibav();
  const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder);
  if (!codec) return false;
  if (quality < 0) quality = entry.defaultQuality;
  m_pContext = avcodec_alloc_context3(codec);
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pContext || !m_pFrame || !m_pPacket) {
    Close();
    return false;
  }
  AVCodecContext* c = m_pContext;
  c->width = width;
  c->height = height;
  c->time_base = AVRational{1, 60};
  c->framerate = AVRational{60, 1};
  c->max_b_frames = 0;
  c->thread_count = Threads();
  c->thread_type = FF_THREAD_SLICE;  // frame threads would hold frames back
  AVPixelFormat input = AV_PIX_FMT_YUV420P;  // what the scaler writes
  int range = 0;                             // 0: limited (MPEG) range, 1: full (JPEG)
  AVDictionary* options = nullptr;
  const std::string name = entry.encoder;
  if (name == "ffv1") {
    // Version 3 is what codes slices in parallel; its parameters travel as extradata.
    c->pix_fmt = AV_PIX_FMT_BGR0;
    input = AV_PIX_FMT_BGR0;
    c->gop_size = 60;
    c->level = 3;
    c->slices = 16;
    // Golomb-Rice coding: the range coder saves a tenth of the size for half again the time,
    // which the capture cannot spare beside the drawing.
    av_dict_set(&options, "slicecrc", "1", 0);
  } else if (name == "libx264") {
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 250;
    c->color_range = AVCOL_RANGE_MPEG;
    // No look-ahead and sliced threads: each frame leaves the encoder with its own call.
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    char crf[32];
    std::snprintf(crf, sizeof(crf), "%.2f", 51.0 * (10000 - quality) / 10000.0);
    av_dict_set(&options, "crf", crf, 0);
  } else if (name == "mjpeg") {
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    c->color_range = AVCOL_RANGE_JPEG;
    range = 1;
    const int qscale = 1 + static_cast<int>(std::lround((10000 - quality) * 30.0 / 10000.0));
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
  m_pFrame->width = width;
  m_pFrame->height = height;
  if (av_frame_get_buffer(m_pFrame, 0) < 0) {
    Close();
    return false;
  }
  m_pScaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, input,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                             nullptr);
  if (!m_pScaler) {
    Close();
    return false;
  }
  if (input == AV_PIX_FMT_YUV420P) {
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_pScaler, coefficients, 1, coefficients, range, 0, 1 << 16, 1 << 16);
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
  if (av_frame_make_writable(m_pFrame) < 0) return false;
  // Rows bottom-up: the source starts at its last row and steps backwards.
  const int stride = m_iWidth * 3;
  const uint8_t* source[1] = {frame + static_cast<size_t>(stride) * (m_iHeight - 1)};
  const int strides[1] = {-stride};
  sws_scale(m_pScaler, source, strides, 0, m_iHeight, m_pFrame->data, m_pFrame->linesize);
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
