// Draw calls: validation errors, the records of what was drawn, and stream 0 after
// user-pointer draws.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <d3d9.h>
#include <d3d9prepare.h>

#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;

// Laid out as D3DFVF_XYZ | D3DFVF_DIFFUSE describes it: 12 bytes of position, then 4 of colour, 16
// in all. The stride, buffer sizes and byte counts in the tests follow from this, so a change here
// must go with the FVF.
struct Vertex {
  float x, y, z;
  D3DCOLOR color;
};

// Gives each test a device that is ready to draw: six vertices on stream 0, six indices, a
// matching FVF and an open scene. Tests then remove or change one thing at a time. The fixture
// owns one reference to each buffer, apart from those the device takes when they are bound.
class DrawTest : public mvtest::DeviceFixture {
 protected:
  void SetUp() override {
    mvtest::DeviceFixture::SetUp();
    ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(6 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0x42, D3DPOOL_DEFAULT, &vb, nullptr));
    Vertex* v = nullptr;
    ASSERT_EQ(D3D_OK, vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0));
    // The x of a vertex is its own index, so a recorded vertex tells which one was read.
    for (int i = 0; i < 6; ++i) v[i] = Vertex{float(i), 0, 0, D3DCOLOR(0xFF000000u | i)};
    ASSERT_EQ(D3D_OK, vb->Unlock());
    // 12 bytes hold six 16-bit indices, the limit that the out-of-range index row runs into.
    ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr));
    WORD* idx = nullptr;
    ASSERT_EQ(D3D_OK, ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0));
    // Two triangles over vertices 0 to 3. The highest index is 3, so a base vertex of 2 still fits
    // the six vertices (2 to 5), while 3 would reach vertex 6.
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(idx, indices, sizeof(indices));
    ASSERT_EQ(D3D_OK, ib->Unlock());
    ASSERT_EQ(D3D_OK, device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    ASSERT_EQ(D3D_OK, device->SetStreamSource(0, vb, 0, sizeof(Vertex)));
    ASSERT_EQ(D3D_OK, device->SetIndices(ib));
    // Tests start inside a scene. One that wants to be outside must call EndScene first, and a
    // further BeginScene fails.
    ASSERT_EQ(D3D_OK, device->BeginScene());
  }
  void TearDown() override {
    // SetUp can stop at a failed assertion before a buffer exists, hence the null checks. Our
    // references go before the base fixture takes down its part.
    if (vb) vb->Release();
    if (ib) ib->Release();
    mvtest::DeviceFixture::TearDown();
  }
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
};

using CDirect3DDevice9Draw = DrawTest;

TEST_F(CDirect3DDevice9Draw, RecordsTheDrawWithStateAndVertexBytes) {
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ZENABLE, FALSE));
  const float c16[4] = {1, 2, 3, 0};
  ASSERT_EQ(D3D_OK, device->SetVertexShaderConstantF(16, c16, 1));
  // Starts at vertex 3 and needs three, so it reads vertices 3 to 5, the last ones in the buffer.
  ASSERT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 1));
  // Changed after the first draw on purpose: the first record must still show FALSE, which proves
  // that a record keeps the state as it was at its draw.
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ZENABLE, TRUE));
  ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2));
  // Begins at the fourth index and so reads 2, 1, 3. No state is set between this draw and the
  // previous one, which the snapshot check at the end depends on.
  ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 3, 1));
  const auto draws = pt::Draws(device);
  ASSERT_EQ(3u, draws.size());

  const auto& d0 = draws[0];
  EXPECT_EQ(platform::d3d9::DrawKind::kPrimitive, d0.kind);
  EXPECT_EQ(3u, d0.vertexCount);
  EXPECT_EQ(DWORD(FALSE), d0.state->renderStates[D3DRS_ZENABLE]);
  EXPECT_EQ(2.0f, d0.state->vsConstantsF[16][1]);
  ASSERT_EQ(1u, d0.streams.size());
  EXPECT_EQ(3u, d0.streams[0].firstVertex);
  // Only the vertices that were drawn are copied: 3 of 16 bytes, 48 in all, starting with the one
  // whose x is 3.
  ASSERT_EQ(3 * sizeof(Vertex), d0.streams[0].bytes.size());
  Vertex first;
  std::memcpy(&first, d0.streams[0].bytes.data(), sizeof(first));
  EXPECT_EQ(3.0f, first.x);

  const auto& d1 = draws[1];
  EXPECT_EQ(DWORD(TRUE), d1.state->renderStates[D3DRS_ZENABLE]);
  EXPECT_EQ(2, d1.baseVertexIndex);
  // For indexed draws this counts indices, 2 triangles times 3, and not distinct vertices; the
  // stream's own count below is 4. The index data is kept in bytes, 6 indices of 2 bytes giving
  // 12.
  EXPECT_EQ(6u, d1.vertexCount);
  EXPECT_EQ(12u, d1.indices.size());
  // Indices 0..3 plus base 2 read vertices 2..5.
  EXPECT_EQ(2u, d1.streams[0].firstVertex);
  EXPECT_EQ(4u, d1.streams[0].vertexCount);
  // Draws with no state change between them share one snapshot.
  EXPECT_EQ(d1.state.get(), draws[2].state.get());
  // The ZENABLE change between the first two draws forces a new snapshot; sharing the old one
  // would rewrite what the first record says.
  EXPECT_NE(d0.state.get(), d1.state.get());
}

TEST_F(CDirect3DDevice9Draw, DrawPrimitiveUPLeavesStreamZeroUnset) {
  const Vertex tri[3] = {};
  // A second binding of the same buffer separates the two streams: the draw must clear stream 0
  // and leave this one, and the reference count can then tell which was let go.
  ASSERT_EQ(D3D_OK, device->SetStreamSource(1, vb, 0, sizeof(Vertex)));
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 1, tri, sizeof(Vertex)));
  // Both start at 1 so that the zeros below must have been written by the query.
  UINT offset = 1, stride = 1;
  EXPECT_EQ(nullptr, pt::BoundStream(device, 0, &offset, &stride));
  EXPECT_EQ(0u, offset);
  EXPECT_EQ(0u, stride);
  EXPECT_EQ(vb, pt::BoundStream(device, 1));  // other streams stay
  EXPECT_EQ(2u, pt::RefCount(vb));           // ours and stream 1; stream 0 let go
  // The scene and FVF are still valid, so the missing stream 0 is what refuses this draw. Callers
  // must bind stream 0 again after a user-pointer draw. The refused call adds no record, hence the
  // single draw below.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  const auto draws = pt::Draws(device);
  ASSERT_EQ(1u, draws.size());
  EXPECT_EQ(platform::d3d9::DrawKind::kPrimitiveUP, draws[0].kind);
  EXPECT_EQ(3 * sizeof(Vertex), draws[0].streams[0].bytes.size());

  const WORD idx[3] = {0, 1, 2};
  ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx, D3DFMT_INDEX16, tri, sizeof(Vertex)));
  // The indexed form also drops the index buffer that SetUp bound, so a later DrawIndexedPrimitive
  // needs SetIndices first.
  EXPECT_EQ(nullptr, pt::BoundIndices(device));
}

struct BadDraw {
  const char* what;
  HRESULT (*call)(IDirect3DDevice9*);
};
// Four zeroed vertices of 16 bytes, enough for the user-pointer rows, so those are refused for
// their stride or index and not for their data.
const Vertex kUp[4] = {};
// The limits are the six vertices and six indices from SetUp. A list from vertex 4 needs 4 to 6, a
// strip of 5 triangles needs 5 + 2 = 7 vertices, and a list from index 4 needs indices 4 to 6.
// With base vertex 3, index 3 lands on vertex 6; with base -1, index 0 lands before the buffer. A
// stride of 12 cuts off the colour of a 16-byte vertex.
const BadDraw kBadDraws[] = {
    {"no primitives", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0); }},
    {"unknown primitive type", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPRIMITIVETYPE(7), 0, 1); }},
    {"vertices past the buffer", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 4, 1); }},
    {"strip past the buffer", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 5); }},
    {"indices past the index buffer",
     [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 1); }},
    {"base vertex sends indices past the vertices",
     [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 0, 4, 0, 2); }},
    {"negative base vertex", [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 4, 0, 1); }},
    {"no vertices declared", [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 0, 0, 1); }},
    {"user pointer null", [](IDirect3DDevice9* d) { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 16); }},
    {"user stride below the vertex", [](IDirect3DDevice9* d) { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kUp, 12); }},
    {"user index outside the vertex range",
     [](IDirect3DDevice9* d) {
       // The call declares vertices 0 to 3, so index 4 is one too far.
       static const WORD idx[3] = {0, 1, 4};
       return d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, idx, D3DFMT_INDEX16, kUp, sizeof(Vertex));
     }},
};

TEST_F(CDirect3DDevice9Draw, RefusesDrawsOutsideWhatIsBound) {
  for (const BadDraw& c : kBadDraws) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(D3DERR_INVALIDCALL, c.call(device));
  }
  // Validation comes before recording: a refused draw leaves no trace in the list.
  EXPECT_TRUE(pt::Draws(device).empty());
  EXPECT_EQ(vb, pt::BoundStream(device, 0));  // refused user-pointer draws leave stream 0 alone
}

TEST_F(CDirect3DDevice9Draw, RefusesDrawsWithoutSceneFormatOrStreams) {
  ASSERT_EQ(D3D_OK, device->EndScene());
  // The setup is otherwise complete, so each refusal in this test has one cause. The scene is
  // opened again before the FVF is taken away, and a new FVF is set before the stream is.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  ASSERT_EQ(D3D_OK, device->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, device->BeginScene());  // already in a scene
  ASSERT_EQ(D3D_OK, device->SetFVF(0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  ASSERT_EQ(D3D_OK, device->SetFVF(D3DFVF_XYZ));
  ASSERT_EQ(D3D_OK, device->SetStreamSource(0, nullptr, 0, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  // A declaration without position draws only with a vertex shader.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &decl));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(decl));
  // Stream 0 was unset above and is bound again here, so that the missing position is the only
  // reason left for the refusal.
  ASSERT_EQ(D3D_OK, device->SetStreamSource(0, vb, 0, sizeof(Vertex)));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  decl->Release();
  ASSERT_EQ(D3D_OK, device->EndScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, device->EndScene());
}

TEST_F(CDirect3DDevice9Draw, MultiStreamDrawsCheckEveryStream) {
  // Position comes from stream 0 and colour from stream 3. The gap between them checks that
  // streams are found by number and not by counting up from 0.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {3, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &decl));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(decl));
  IDirect3DVertexBuffer9* colors = nullptr;
  // 16 bytes at a stride of 4 hold four colours, against six vertices in vb, so the colour stream
  // sets the limit: vertices 0 to 3 pass, and 1 to 4 fail although the positions suffice.
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(16, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &colors, nullptr));
  ASSERT_EQ(D3D_OK, device->SetStreamSource(0, vb, 0, 16));
  ASSERT_EQ(D3D_OK, device->SetStreamSource(3, colors, 0, 4));
  EXPECT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));        // 4 vertices
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2));  // colour 4 is missing
  const auto draws = pt::Draws(device);
  ASSERT_EQ(1u, draws.size());
  ASSERT_EQ(2u, draws[0].streams.size());
  // The record lists just the streams the draw read, so its entry 1 is stream 3. Look at the
  // stream field instead of taking the position in the list as the number.
  EXPECT_EQ(3u, draws[0].streams[1].stream);
  EXPECT_EQ(16u, draws[0].streams[1].bytes.size());
  colors->Release();
  decl->Release();
}

// Prepare mode: a draw asks for its routines (a state no other test draws: the one routine
// it needs is new) and nothing writes a pixel, not the draw, a Clear, a ColorFill nor a
// Present; after it the same draw draws.
TEST_F(CDirect3DDevice9Draw, PrepareModeAsksForRoutinesAndWritesNoPixel) {
  // XYZRHW positions are already in screen space, so no transform decides which pixels are
  // covered.
  struct Screen {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  // Direct3D 9 puts pixel centres at whole coordinates, so edges from -0.5 to 7.5 cover pixels 0
  // to 7 both ways. Pixel (3, 3), read at the end, lies well inside.
  const Screen quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF204060}, {7.5f, -0.5f, 0, 1, 0xFF204060},
                          {-0.5f, 7.5f, 0, 1, 0xFF204060}, {7.5f, 7.5f, 0, 1, 0xFF204060}};
  ASSERT_EQ(D3D_OK, device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ZENABLE, FALSE));
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030));
  ASSERT_EQ(D3D_OK, device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADDSIGNED2X));
  ASSERT_EQ(D3D_OK, device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE));
  // The stage computes (diffuse + inverted factor - 0.5) * 2. For red that is 0x20 plus 0xEF, or
  // 32 + 239, less about 128, then doubled: roughly 286, clamped to 255. The clear colour has no
  // red, so a real draw cannot be mistaken for it.
  ASSERT_EQ(D3D_OK, device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR | D3DTA_COMPLEMENT));
  // Runs before prepare mode and so does write. This blue is what the back buffer must still hold
  // afterwards, while the clear and fill made in prepare mode use other colours.
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0));
  // Taken before the mode is switched on, so that the routine asked for by the draw shows up as an
  // increase.
  const platform::D3D9RoutineCount before = platform::CountD3D9Routines();
  ASSERT_TRUE(platform::SetD3D9Prepare(device, true));
  EXPECT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0));
  EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Screen)));
  EXPECT_EQ(D3D_OK, device->EndScene());
  EXPECT_EQ(D3D_OK, device->ColorFill(backBuffer, nullptr, 0xFF00FF00));
  // Present must report success without counting a frame, so the count is compared around this one
  // call.
  const uint64_t frames = pt::FrameCount(device);
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(frames, pt::FrameCount(device));
  // The user-pointer draw leaves stream 0 unset, as any.
  EXPECT_EQ(nullptr, pt::BoundStream(device, 0));
  ASSERT_TRUE(platform::SetD3D9Prepare(device, false));
  const pt::Image kept = pt::ReadSurface(backBuffer);
  // Stops at the first wrong pixel, which keeps one failure from being reported for the whole
  // surface.
  for (D3DCOLOR c : kept.pixels) ASSERT_EQ(0xFF0000FFu, c);
  // The counts are checked only where routines are compiled at all; the pixel checks hold either
  // way.
  if (platform::D3D9CompilesRoutines()) {
    EXPECT_GT(platform::CountD3D9Routines().uKnown, before.uKnown);
    // Asking for a routine and finishing it are separate steps. The wait comes before uDone is
    // read, so the check does not depend on timing.
    platform::WaitForD3D9Routines(nullptr, nullptr);
    EXPECT_GT(platform::CountD3D9Routines().uDone, before.uDone);
  }
  // The scene was ended in prepare mode, so the repeated draw needs a new one. It passes its own
  // vertices and does not mind that stream 0 is unset.
  ASSERT_EQ(D3D_OK, device->BeginScene());
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Screen)));
  ASSERT_EQ(D3D_OK, device->EndScene());
  EXPECT_NE(0xFF0000FFu, pt::ReadPixel(backBuffer, 3, 3));
}

// The saved state values come back once; the bound objects stay as they are.
TEST_F(CDirect3DDevice9Draw, RestoredStatesAreTheSavedValuesNotTheBindings) {
  // With nothing saved yet, restoring reports false.
  EXPECT_FALSE(platform::RestoreD3D9States(device));
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x11223344));
  // Slot 2, like constant 5 below, is not the first of its kind, so a restore that handled just
  // slot 0 would fail here.
  ASSERT_EQ(D3D_OK, device->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
  const float c5[4] = {5, 6, 7, 8};
  ASSERT_EQ(D3D_OK, device->SetPixelShaderConstantF(5, c5, 1));
  ASSERT_TRUE(platform::SaveD3D9States(device));
  // The render state, the sampler state and the constant each get a value different from the saved
  // one, so reading the old values back can only be the work of the restore.
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x55667788));
  ASSERT_EQ(D3D_OK, device->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR));
  const float zero[4] = {0, 0, 0, 0};
  ASSERT_EQ(D3D_OK, device->SetPixelShaderConstantF(5, zero, 1));
  // Stream 0 was bound when the states were saved. It must still read as null after the restore,
  // so code that relies on a binding has to set it again itself.
  ASSERT_EQ(D3D_OK, device->SetStreamSource(0, nullptr, 0, 0));
  EXPECT_TRUE(platform::RestoreD3D9States(device));
  EXPECT_EQ(0x11223344u, pt::RenderState(device, D3DRS_TEXTUREFACTOR));
  EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), pt::SamplerState(device, 2, D3DSAMP_ADDRESSU));
  EXPECT_EQ((std::array<float, 4>{5, 6, 7, 8}), pt::PixelShaderConstantF(device, 5));
  EXPECT_EQ(nullptr, pt::BoundStream(device, 0));
  // The first restore used up the saved values; another one needs a new SaveD3D9States.
  EXPECT_FALSE(platform::RestoreD3D9States(device));
}

}  // namespace
