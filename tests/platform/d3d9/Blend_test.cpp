// The blend forms against a plain reference of the render states: every D3DBLEND source and
// destination pair (the BOTH* forms and an unknown value included) under every D3DBLENDOP,
// for colour and alpha channels, on a few saturated sources and destinations.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3d9/Blend.h"

namespace {

namespace d3d9 = platform::d3d9;

float BlendReferenceFactor(DWORD f, int c, const float* s, const float* d, const float* k) {
  switch (f) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_SRCCOLOR: return s[c];
    case D3DBLEND_INVSRCCOLOR: return 1.0f - s[c];
    case D3DBLEND_SRCALPHA: case D3DBLEND_BOTHSRCALPHA: return s[3];
    case D3DBLEND_INVSRCALPHA: case D3DBLEND_BOTHINVSRCALPHA: return 1.0f - s[3];
    case D3DBLEND_DESTALPHA: return d[3];
    case D3DBLEND_INVDESTALPHA: return 1.0f - d[3];
    case D3DBLEND_DESTCOLOR: return d[c];
    case D3DBLEND_INVDESTCOLOR: return 1.0f - d[c];
    case D3DBLEND_SRCALPHASAT: return c == 3 ? 1.0f : std::fmin(s[3], 1.0f - d[3]);
    case D3DBLEND_BLENDFACTOR: return k[c];
    case D3DBLEND_INVBLENDFACTOR: return 1.0f - k[c];
    default: return 1.0f;  // ONE, and values the device does not know
  }
}

float BlendReference(DWORD src, DWORD dst, DWORD op, int c, const float* s, const float* d, const float* k) {
  if (src == D3DBLEND_BOTHSRCALPHA) dst = D3DBLEND_INVSRCALPHA;
  if (src == D3DBLEND_BOTHINVSRCALPHA) dst = D3DBLEND_SRCALPHA;
  const float a = s[c] * BlendReferenceFactor(src, c, s, d, k), b = d[c] * BlendReferenceFactor(dst, c, s, d, k);
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return a - b;
    case D3DBLENDOP_REVSUBTRACT: return b - a;
    case D3DBLENDOP_MIN: return std::fmin(s[c], d[c]);
    case D3DBLENDOP_MAX: return std::fmax(s[c], d[c]);
    default: return a + b;
  }
}

TEST(BlendForm, EveryFactorPairAndOperationBlendsAsTheRenderStatesSay) {
  const float s[][4] = {{0.25f, 0.5f, 1.0f, 0.75f}, {0.0f, 0.9f, 0.1f, 0.2f}};
  const float d[][4] = {{0.6f, 0.0f, 0.3f, 0.4f}, {1.0f, 0.35f, 0.8f, 1.0f}};
  const float k[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  const DWORD ops[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                       D3DBLENDOP_MAX, 0x99};
  for (DWORD src = 1; src <= 16; ++src)
    for (DWORD dst = 1; dst <= 16; ++dst)
      for (DWORD op : ops) {
        SCOPED_TRACE(::testing::Message() << "src " << src << " dst " << dst << " op " << op);
        const d3d9::BlendForm color = d3d9::BlendFormOf(src, dst, op, false);
        const d3d9::BlendForm alpha = d3d9::BlendFormOf(src, dst, op, true);
        for (int v = 0; v < 2; ++v) {
          for (int c = 0; c < 3; ++c)
            EXPECT_EQ(BlendReference(src, dst, op, c, s[v], d[v], k), d3d9::BlendChannel(color, c, s[v], d[v], k));
          EXPECT_EQ(BlendReference(src, dst, op, 3, s[v], d[v], k), d3d9::BlendChannel(alpha, 3, s[v], d[v], k));
        }
      }
}

}  // namespace
