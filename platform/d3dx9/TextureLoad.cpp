// Textures from image files in memory. Sources are decoded to A8R8G8B8 texels, scaled to
// the texture's size with the image filter, the missing mip levels made with the mip
// filter, and written in the texture's format. Writes go straight to the texture's memory,
// so default-pool textures load as well as managed ones.
#include <d3dx9tex.h>

#include <stb_dxt.h>
#include <stb_image.h>

#include <cmath>
#include <cstring>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3dx9/Dds.h"
#include "platform/d3dx9/TextureLoad.h"

namespace platform {
namespace d3dx9 {
namespace {

using d3d9::Color4;

// Limits the sides both of stb-decoded files and of the texture to be created.
constexpr unsigned kMaxSide = 8192;
// 16,777,216 texels: a 4096 x 4096 file passes, 8192 x 4096 does not. DDS files do not go through
// this check.
constexpr unsigned long long kMaxTexels = 16ull << 20;

enum class Kind { None, Png, Jpg, Bmp, Tga, Dds };

// Tells the format from the content alone. Signatures are tried before the TGA test, which is only
// a plausibility check and could claim another format's bytes.
Kind Sniff(const BYTE* p, size_t n) {
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Kind::Jpg;
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') return Kind::Bmp;
  if (IsDds(p, n)) return Kind::Dds;
  // TGA has no magic: accept only the header shapes stb's TGA decoder reads.
  if (n >= 18) {
    // Byte 1 says whether a colour map is present, byte 2 is the image type and byte 16 the bits
    // per pixel. Types 9 to 11 are the run-length forms of 1 to 3, and only 1 and 9 use a colour
    // map.
    BYTE cmap = p[1], type = p[2], bpp = p[16];
    bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool mapped = type == 1 || type == 9;
    unsigned w = p[12] | p[13] << 8, h = p[14] | p[15] << 8;
    if (typeOk && cmap == (mapped ? 1 : 0) && w && h &&
        (bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32))
      return Kind::Tga;
  }
  return Kind::None;
}

// Whether every PNG chunk claims no more bytes than the file has left. The decoder reserves
// a chunk's claimed size before it reads the chunk, so a damaged length would cost gigabytes;
// a file that ends inside a chunk header is left to the decoder.
bool PngChunksFit(const BYTE* p, size_t n) {
  // Starts after the 8-byte signature, which Sniff has already matched, so n - at cannot wrap. The
  // checks below keep at <= n on every pass. An IHDR of 13 bytes moves at from 8 to 29, then past
  // the CRC to 33.
  for (size_t at = 8; n - at >= 8;) {
    const size_t length = size_t(p[at]) << 24 | size_t(p[at + 1]) << 16 | size_t(p[at + 2]) << 8 | p[at + 3];
    // Compared by subtraction, since at + 8 + length could wrap where size_t has 32 bits.
    if (length > n - at - 8) return false;
    if (std::memcmp(p + at + 4, "IEND", 4) == 0) return true;
    at += 8 + length;
    if (n - at < 4) return true;  // the last chunk's CRC is missing: the decoder's to judge
    at += 4;
  }
  return true;
}

// A decoded source: level images of each face, A8R8G8B8, plus the DDS when there is one.
struct Source {
  Kind kind = Kind::None;
  D3DXIMAGE_INFO info = {};
  // Its levels point into the caller's file bytes, so those must stay alive until the last
  // LoadFace call.
  DdsImage dds;
  int channels = 4;
};

// Identifies the file and fills the info without decoding pixels. It returns exactly D3D_OK on
// success, which is what the callers compare against.
HRESULT Inspect(const void* data, UINT size, Source* src) {
  if (!data || size == 0) return D3DXERR_INVALIDDATA;
  const BYTE* p = static_cast<const BYTE*>(data);
  src->kind = Sniff(p, size);
  D3DXIMAGE_INFO& info = src->info;
  info.Depth = 1;
  if (src->kind == Kind::None) return D3DXERR_INVALIDDATA;
  if (src->kind == Kind::Png && !PngChunksFit(p, size)) return D3DXERR_INVALIDDATA;
  if (src->kind == Kind::Dds) {
    if (!ReadDds(p, size, &src->dds)) return D3DXERR_INVALIDDATA;
    info.Width = src->dds.width;
    info.Height = src->dds.height;
    info.MipLevels = src->dds.levels;
    info.Format = src->dds.format;
    info.ResourceType = src->dds.cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    info.ImageFileFormat = D3DXIFF_DDS;
    return D3D_OK;
  }
  int w = 0, h = 0, comp = 0;
  // stb takes the length as an int, so a larger size is cut to the int maximum instead of turning
  // negative.
  if (!stbi_info_from_memory(p, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), &w, &h, &comp)) return D3DXERR_INVALIDDATA;
  // Checked on the header alone, before DecodeStb makes stb allocate the full picture.
  if (w <= 0 || h <= 0 || unsigned(w) > kMaxSide || unsigned(h) > kMaxSide ||
      (unsigned long long)w * (unsigned long long)h > kMaxTexels)
    return D3DXERR_INVALIDDATA;
  src->channels = comp;
  info.Width = UINT(w);
  info.Height = UINT(h);
  info.MipLevels = 1;
  // Two channels are grey plus alpha, hence A8L8. This is the format reported and the default for
  // the texture; the decoded texels are A8R8G8B8 regardless.
  info.Format = comp == 1 ? D3DFMT_L8 : comp == 2 ? D3DFMT_A8L8 : comp == 3 ? D3DFMT_R8G8B8 : D3DFMT_A8R8G8B8;
  info.ResourceType = D3DRTYPE_TEXTURE;
  info.ImageFileFormat = src->kind == Kind::Png   ? D3DXIFF_PNG
                         : src->kind == Kind::Jpg ? D3DXIFF_JPG
                         : src->kind == Kind::Bmp ? D3DXIFF_BMP
                                                  : D3DXIFF_TGA;
  return D3D_OK;
}

bool DecodeStb(const void* data, UINT size, std::vector<D3DCOLOR>* out, UINT w, UINT h) {
  int iw = 0, ih = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size),
                                      &iw, &ih, &comp, 4);
  if (!px) return false;
  // The plan and the buffers rest on the size Inspect read from the header, so a decode that
  // yields another size is refused. The pixels are freed on both paths.
  bool ok = UINT(iw) == w && UINT(ih) == h;
  if (ok) {
    out->resize(size_t(w) * h);
    for (size_t i = 0; i < out->size(); ++i) {
      // stb delivers bytes in the order R, G, B, A: 10 20 30 FF in hex becomes 0xFF102030.
      const stbi_uc* q = px + i * 4;
      (*out)[i] = D3DCOLOR(q[3]) << 24 | D3DCOLOR(q[0]) << 16 | D3DCOLOR(q[1]) << 8 | q[2];
    }
  }
  stbi_image_free(px);
  return ok;
}

void DecodeDdsLevel(const DdsImage& dds, const DdsLevel& lv, std::vector<D3DCOLOR>* out) {
  // Zeroed first, so a texel that ReadTexel refuses stays transparent black.
  out->assign(size_t(lv.width) * lv.height, 0);
  for (unsigned y = 0; y < lv.height; ++y)
    for (unsigned x = 0; x < lv.width; ++x) {
      Color4 c;
      if (d3d9::ReadTexel(dds.format, lv.data, unsigned(lv.rowBytes), x, y, &c))
        (*out)[size_t(y) * lv.width + x] = d3d9::D3DCOLORFromColor(c);
    }
}

// The source texels that make up one destination texel: index first + k contributes with weight
// w[k]. The range stays within the source, and the weights add up to 1 apart from rounding.
struct Tap {
  int first = 0;
  std::vector<float> w;
};

// One-dimensional weights of a filter from n source texels to m.
std::vector<Tap> Weights(unsigned n, unsigned m, DWORD filter) {
  std::vector<Tap> taps(m);
  // Source texels per destination texel: above 1 when shrinking, below 1 when enlarging.
  const double scale = double(n) / m;
  for (unsigned i = 0; i < m; ++i) {
    Tap& t = taps[i];
    if (filter == D3DX_FILTER_POINT) {
      // Takes the source texel under the destination's centre: from 4 to 2, the picks are 1 and 3.
      double c = (i + 0.5) * scale;
      t.first = int(c) < int(n) ? int(c) : int(n) - 1;
      t.w = {1.0f};
    } else if (filter == D3DX_FILTER_LINEAR) {
      // The -0.5 makes whole numbers fall on source centres. From 2 to 4, i = 1 gives c = 0.25, so
      // texels 0 and 1 weigh 0.75 and 0.25.
      double c = (i + 0.5) * scale - 0.5;
      int i0 = int(std::floor(c));
      float f = float(c - i0);
      int a = i0 < 0 ? 0 : i0, b = i0 + 1 > int(n) - 1 ? int(n) - 1 : i0 + 1;
      if (a > int(n) - 1) a = int(n) - 1;
      t.first = a;
      t.w.assign(size_t(b - a + 1), 0.0f);
      // Added rather than assigned, because at the borders a and b are the same texel and both
      // shares must land on it. From 2 to 4, i = 0 gives c = -0.25, and texel 0 gets 0.25 + 0.75.
      t.w[0] += 1.0f - f;
      t.w[size_t(b - a)] += f;
    } else {  // box and triangle: the area average
      // The destination texel covers lo to hi in the source, and each source texel counts by its
      // overlap. From 3 to 2, i = 0 covers 0 to 1.5, giving weights 2/3 and 1/3. Enlarging by a
      // whole factor simply repeats texels.
      double lo = i * scale, hi = (i + 1) * scale;
      int a = int(std::floor(lo)), b = int(std::ceil(hi)) - 1;
      if (b >= int(n)) b = int(n) - 1;
      if (b < a) b = a;
      t.first = a;
      for (int k = a; k <= b; ++k) {
        double ov = std::fmin(hi, k + 1.0) - std::fmax(lo, double(k));
        t.w.push_back(float(ov > 0 ? ov / (hi - lo) : 0));
      }
    }
  }
  return taps;
}

std::vector<D3DCOLOR> Resample(const std::vector<D3DCOLOR>& src, unsigned sw, unsigned sh, unsigned dw, unsigned dh,
                               DWORD filter) {
  // With equal sizes the filter does not matter and the texels are returned unchanged.
  if (sw == dw && sh == dh) return src;
  std::vector<D3DCOLOR> out(size_t(dw) * dh, 0);
  // No scaling: the top left part that both sizes share is copied, and whatever lies beyond the
  // source stays transparent black.
  if (filter == D3DX_FILTER_NONE) {
    for (unsigned y = 0; y < dh && y < sh; ++y)
      for (unsigned x = 0; x < dw && x < sw; ++x) out[size_t(y) * dw + x] = src[size_t(y) * sw + x];
    return out;
  }
  // The filter is separable, so rows are scaled first into a dw x sh buffer and columns second.
  // This costs far fewer reads than a two-dimensional kernel.
  std::vector<Tap> tx = Weights(sw, dw, filter), ty = Weights(sh, dh, filter);
  // Kept in float, four channels per texel, so that rounding happens once, after the second pass.
  std::vector<float> mid(size_t(dw) * sh * 4);
  for (unsigned y = 0; y < sh; ++y)
    for (unsigned x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < tx[x].w.size(); ++k) {
        D3DCOLOR c = src[size_t(y) * sw + tx[x].first + k];
        // Channels are averaged independently, blue first and alpha last; colour is not weighted
        // by alpha.
        for (int ch = 0; ch < 4; ++ch) acc[ch] += tx[x].w[k] * float((c >> (ch * 8)) & 0xFF);
      }
      std::memcpy(&mid[(size_t(y) * dw + x) * 4], acc, sizeof acc);
    }
  for (unsigned y = 0; y < dh; ++y)
    for (unsigned x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < ty[y].w.size(); ++k)
        for (int ch = 0; ch < 4; ++ch) acc[ch] += ty[y].w[k] * mid[(size_t(ty[y].first + k) * dw + x) * 4 + ch];
      D3DCOLOR c = 0;
      for (int ch = 0; ch < 4; ++ch) {
        // Rounds halves up, so 127.5 becomes 128. The clamp keeps a stray value from spilling into
        // the next channel's bits.
        float v = std::floor(acc[ch] + 0.5f);
        c |= D3DCOLOR(v < 0 ? 0 : v > 255 ? 255 : v) << (ch * 8);
      }
      out[size_t(y) * dw + x] = c;
    }
  return out;
}

unsigned RoundUpPow2(unsigned v) {
  // 300 gives 512, 256 stays 256 and 0 gives 1. The loop stops at 0x80000000, since another shift
  // would give 0 and never end.
  unsigned p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Only the low byte selects the filter, from D3DX_FILTER_NONE (1) to D3DX_FILTER_BOX (5). Flags in
// the higher bits are accepted here and dropped by BaseFilter.
bool FilterOk(DWORD f) { return f == D3DX_DEFAULT || ((f & 0xFF) >= 1 && (f & 0xFF) <= 5); }
DWORD BaseFilter(DWORD f, DWORD dflt) { return f == D3DX_DEFAULT ? dflt : (f & 0xFF); }

// For a file side of 300, zero or D3DX_DEFAULT gives 512, while the non-power-of-two and from-file
// values give 300. An explicit size is taken as it is.
unsigned SizeRule(UINT asked, UINT file) {
  if (asked == 0 || asked == D3DX_DEFAULT) return RoundUpPow2(file);
  if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE) return file;
  return asked;
}

D3DFORMAT FileTextureFormat(const Source& s, D3DCOLOR key) {
  D3DFORMAT f = s.info.Format;
  // Direct3D 9 devices rarely offer 24-bit textures, so such images get a 32-bit format.
  if (f == D3DFMT_R8G8B8) f = D3DFMT_X8R8G8B8;
  // A colour key needs somewhere to put the transparency.
  if (key != 0 && (f == D3DFMT_X8R8G8B8 || f == D3DFMT_L8)) f = D3DFMT_A8R8G8B8;
  return f;
}

// The caller's arguments with every default resolved. The creating functions replace levels with
// the real count once the texture exists.
struct LoadPlan {
  unsigned width, height, levels;
  D3DFORMAT format;
  DWORD filter, mipFilter;
};

// Resolves sizes first, since the length of the mip chain depends on them. Nothing has been
// created yet, so a refusal needs no cleanup.
HRESULT Plan(const Source& s, UINT w, UINT h, UINT mips, D3DFORMAT fmt, DWORD filter, DWORD mipFilter,
             D3DCOLOR key, LoadPlan* plan) {
  // The D3DX_SKIP_DDS_MIP_LEVELS bits of the mip filter are ignored.
  if (mipFilter != D3DX_DEFAULT) mipFilter &= ~(0x1Fu << 26);
  if (!FilterOk(filter) || !FilterOk(mipFilter)) return D3DERR_INVALIDCALL;
  plan->width = SizeRule(w, s.info.Width);
  plan->height = SizeRule(h, s.info.Height);
  if (plan->width == 0 || plan->height == 0 || plan->width > kMaxSide || plan->height > kMaxSide)
    return D3DERR_INVALIDCALL;
  unsigned full = FullMipChain(plan->width, plan->height);
  if (mips == 0 || mips == D3DX_DEFAULT) plan->levels = full;
  else if (mips == D3DX_FROM_FILE) plan->levels = s.info.MipLevels;
  else plan->levels = mips;
  // Chains longer than the full one are cut: asking for 12 levels at 256 x 64 gives 9. This also
  // covers a file's own count when the texture is smaller than the file.
  if (plan->levels > full) plan->levels = full;
  plan->format = (fmt == D3DFMT_UNKNOWN || fmt == D3DFMT_FROM_FILE || fmt == D3DFORMAT(D3DX_DEFAULT))
                     ? FileTextureFormat(s, key)
                     : fmt;
  plan->filter = BaseFilter(filter, D3DX_FILTER_TRIANGLE);
  plan->mipFilter = BaseFilter(mipFilter, D3DX_FILTER_BOX);
  // With D3DX_FILTER_NONE, Resample would crop each level to its top left quarter instead of
  // shrinking it.
  if (plan->mipFilter == D3DX_FILTER_NONE) plan->mipFilter = D3DX_FILTER_POINT;
  return D3D_OK;
}

// Fills one face of a texture from the source face (null: an absent cube face, zeros).
HRESULT LoadFace(IDirect3DBaseTexture9* tex, UINT face, const Source& s, const void* data, UINT size,
                 unsigned srcFace, bool present, const LoadPlan& plan, D3DCOLOR key) {
  // Level 0 always comes from the file's top level, scaled to the plan. Lower levels come from the
  // file where they fit, otherwise from the level above.
  std::vector<D3DCOLOR> img;
  unsigned w = s.info.Width, h = s.info.Height;
  if (!present) {
    img.assign(size_t(w) * h, 0);
  } else if (s.kind == Kind::Dds) {
    DecodeDdsLevel(s.dds, s.dds.faces[srcFace][0], &img);
  } else if (!DecodeStb(data, size, &img, w, h)) {
    return D3DXERR_INVALIDDATA;
  }
  // Key 0 means no keying. The match is exact and includes alpha, so an opaque black key is
  // 0xFF000000. It runs before scaling, as filtering would blend key-coloured edges into colours
  // that no longer match.
  if (key != 0)
    for (D3DCOLOR& c : img)
      if (c == key) c = 0;
  std::vector<D3DCOLOR> level = Resample(img, w, h, plan.width, plan.height, plan.filter);
  unsigned lw = plan.width, lh = plan.height;
  for (unsigned l = 0; l < plan.levels; ++l) {
    if (l > 0) {
      unsigned nw = lw > 1 ? lw / 2 : 1, nh = lh > 1 ? lh / 2 : 1;
      const DdsLevel* fileLevel = nullptr;
      // A stored mip is used only if its size is exactly the one needed. A 256 file loaded at 128
      // needs 64 at level 1 but stores 128 there, so the level is filtered. A colour key also
      // rules stored mips out, since keying was applied to the top level only.
      if (present && s.kind == Kind::Dds && l < s.dds.levels && s.dds.faces[srcFace][l].width == nw &&
          s.dds.faces[srcFace][l].height == nh && key == 0)
        fileLevel = &s.dds.faces[srcFace][l];
      if (fileLevel) DecodeDdsLevel(s.dds, *fileLevel, &level);
      else level = Resample(level, lw, lh, nw, nh, plan.mipFilter);
      lw = nw;
      lh = nh;
    }
    if (!WriteLevel(tex, face, l, level, lw, lh)) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

void EncodeDxtBlock(D3DFORMAT format, const D3DCOLOR texels[16], BYTE* dst) {
  unsigned char rgba[64];
  // stb_dxt reads 16 texels row by row as R, G, B, A bytes, so the A8R8G8B8 values are taken apart
  // first.
  for (int i = 0; i < 16; ++i) {
    rgba[i * 4 + 0] = BYTE(texels[i] >> 16);
    rgba[i * 4 + 1] = BYTE(texels[i] >> 8);
    rgba[i * 4 + 2] = BYTE(texels[i]);
    rgba[i * 4 + 3] = BYTE(texels[i] >> 24);
  }
  if (format == D3DFMT_DXT1) {
    stb_compress_dxt_block(dst, rgba, 0, STB_DXT_NORMAL);
  } else if (format == D3DFMT_DXT5 || format == D3DFMT_DXT4) {
    // The alpha argument of 1 makes stb write an 8-byte alpha block ahead of the colour block, 16
    // bytes in all.
    stb_compress_dxt_block(dst, rgba, 1, STB_DXT_NORMAL);
  } else {  // DXT2/3: explicit 4-bit alpha, then the colour block
    for (int i = 0; i < 8; ++i) {
      // Scales 0..255 to 0..15 with rounding: 128 gives (1920 + 127) / 255 = 8. The earlier texel
      // of each pair goes into the low four bits.
      unsigned a0 = (rgba[(i * 2) * 4 + 3] * 15 + 127) / 255, a1 = (rgba[(i * 2 + 1) * 4 + 3] * 15 + 127) / 255;
      dst[i] = BYTE(a0 | a1 << 4);
    }
    stb_compress_dxt_block(dst + 8, rgba, 0, STB_DXT_NORMAL);
  }
}

}  // namespace

bool WriteLevel(IDirect3DBaseTexture9* texture, UINT face, UINT level, const std::vector<D3DCOLOR>& argb, UINT w,
                UINT h) {
  d3d9::CTextureLevels* levels = d3d9::AsTextureLevels(texture);
  if (!levels) return false;
  d3d9::CDirect3DSurface9* surf = levels->Level(face, level);
  // The size must equal the surface's exactly, as the loops below are bounded by w and h alone.
  if (!surf || surf->Width() != w || surf->Height() != h || argb.size() < size_t(w) * h) return false;
  const d3d9::FormatInfo& info = surf->Info();
  if (info.compressed) {
    // Blocks are 4 x 4 and partial ones count: a height of 5 needs 2 block rows. Row() is indexed
    // by block row here, and info.bytes is the size of a block.
    for (unsigned by = 0; by < (h + 3) / 4; ++by) {
      BYTE* row = surf->Row(by);
      for (unsigned bx = 0; bx < (w + 3) / 4; ++bx) {
        D3DCOLOR block[16];
        for (unsigned j = 0; j < 16; ++j) {
          unsigned x = bx * 4 + j % 4, y = by * 4 + j / 4;
          // Positions past the edge repeat the last texel. In a 5-wide level, the second block
          // reads column 4 four times.
          if (x >= w) x = w - 1;
          if (y >= h) y = h - 1;
          block[j] = argb[size_t(y) * w + x];
        }
        EncodeDxtBlock(info.format, block, row + size_t(bx) * info.bytes);
      }
    }
    return true;
  }
  // The texels are A8R8G8B8 already: decoding and encoding them again gives the same bytes (X8R8G8B8
  // with the alpha byte set), so those rows are written straight.
  if (info.format == D3DFMT_A8R8G8B8 || info.format == D3DFMT_X8R8G8B8) {
    const D3DCOLOR alpha = info.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    for (unsigned y = 0; y < h; ++y) {
      BYTE* row = surf->Row(y);
      const D3DCOLOR* src = argb.data() + size_t(y) * w;
      for (unsigned x = 0; x < w; ++x) {
        const D3DCOLOR texel = src[x] | alpha;
        // Copied as bytes because the row is a plain byte pointer.
        std::memcpy(row + size_t(x) * 4, &texel, 4);
      }
    }
    return true;
  }
  // Every other format is encoded texel by texel. A format EncodePixel refuses ends the write with
  // false.
  for (unsigned y = 0; y < h; ++y) {
    BYTE* row = surf->Row(y);
    for (unsigned x = 0; x < w; ++x)
      if (!d3d9::EncodePixel(info.format, d3d9::ColorFromD3DCOLOR(argb[size_t(y) * w + x]), row + size_t(x) * info.bytes))
        return false;
  }
  return true;
}

}  // namespace d3dx9
}  // namespace platform

using platform::d3dx9::LoadPlan;
using platform::d3dx9::Source;

HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
  if (!pSrcData || !pSrcInfo) return D3DERR_INVALIDCALL;
  Source s;
  HRESULT hr = platform::d3dx9::Inspect(pSrcData, SrcDataSize, &s);
  // Written on success only, so a failed call leaves the caller's structure as it was.
  if (hr == D3D_OK) *pSrcInfo = s.info;
  return hr;
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                   UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                   D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                   D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                   struct tagPALETTEENTRY*, IDirect3DTexture9** ppTexture) {
  if (!pDevice || !pSrcData || !ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  Source s;
  HRESULT hr = platform::d3dx9::Inspect(pSrcData, SrcDataSize, &s);
  if (hr != D3D_OK) return hr;
  LoadPlan plan;
  hr = platform::d3dx9::Plan(s, Width, Height, MipLevels, Format, Filter, MipFilter, ColorKey, &plan);
  if (hr != D3D_OK) return hr;
  IDirect3DTexture9* tex = nullptr;
  hr = pDevice->CreateTexture(plan.width, plan.height, plan.levels, Usage, plan.format, Pool, &tex, nullptr);
  if (FAILED(hr)) return hr;
  // A cube map loaded as a 2D texture supplies its first present face.
  unsigned srcFace = 0;
  if (s.kind == platform::d3dx9::Kind::Dds && s.dds.cube)
    while (srcFace < 5 && !s.dds.facePresent[srcFace]) ++srcFace;
  // The texture may have fewer levels than requested: one with automatic mipmap generation reports
  // a single level. LoadFace must not write past what exists.
  plan.levels = tex->GetLevelCount();
  hr = platform::d3dx9::LoadFace(tex, 0, s, pSrcData, SrcDataSize, srcFace, true, plan, ColorKey);
  // Pixels are decoded after creation, so a damaged file can still fail here. The texture is
  // released and the caller's pointer stays null.
  if (hr != D3D_OK) {
    tex->Release();
    return hr;
  }
  // Describes the file, not the texture, whose size and format may differ.
  if (pSrcInfo) *pSrcInfo = s.info;
  *ppTexture = tex;
  return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 IDirect3DTexture9** ppTexture) {
  // These defaults give sides rounded up to powers of two, a full mip chain, the file's format, a
  // triangle filter for scaling and a box filter for the mips.
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT,
                                             D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                             D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData,
                                                       UINT SrcDataSize, UINT Size, UINT MipLevels, DWORD Usage,
                                                       D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                                       DWORD MipFilter, D3DCOLOR ColorKey,
                                                       D3DXIMAGE_INFO* pSrcInfo, struct tagPALETTEENTRY*,
                                                       IDirect3DCubeTexture9** ppCubeTexture) {
  if (!pDevice || !pSrcData || !ppCubeTexture) return D3DERR_INVALIDCALL;
  *ppCubeTexture = nullptr;
  Source s;
  HRESULT hr = platform::d3dx9::Inspect(pSrcData, SrcDataSize, &s);
  if (hr != D3D_OK) return hr;
  // A 2D image is not a cube map: callers fall back to a 2D texture.
  if (s.kind != platform::d3dx9::Kind::Dds || !s.dds.cube) return D3DXERR_INVALIDDATA;
  LoadPlan plan;
  hr = platform::d3dx9::Plan(s, Size, Size, MipLevels, Format, Filter, MipFilter, ColorKey, &plan);
  if (hr != D3D_OK) return hr;
  IDirect3DCubeTexture9* tex = nullptr;
  hr = pDevice->CreateCubeTexture(plan.width, plan.levels, Usage, plan.format, Pool, &tex, nullptr);
  if (FAILED(hr)) return hr;
  plan.levels = tex->GetLevelCount();
  // Absent faces are loaded too, as zeros, so no face keeps undefined contents. The first failure
  // ends the loop.
  for (unsigned f = 0; f < 6 && hr == D3D_OK; ++f)
    hr = platform::d3dx9::LoadFace(tex, f, s, pSrcData, SrcDataSize, f, s.dds.facePresent[f], plan, ColorKey);
  if (hr != D3D_OK) {
    tex->Release();
    return hr;
  }
  if (pSrcInfo) *pSrcInfo = s.info;
  *ppCubeTexture = tex;
  return D3D_OK;
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                     IDirect3DCubeTexture9** ppCubeTexture) {
  // As in the 2D version, defaults give a power-of-two edge and a full mip chain in the managed
  // pool.
  return D3DXCreateCubeTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                 nullptr, nullptr, ppCubeTexture);
}
