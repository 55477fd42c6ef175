// Vertex and index buffers on the software device: locks, draws from them, and shader objects
// that a device without shader model 2.0 refuses.
#include "device_fixture.h"

using namespace d3d9_test;

namespace {

// Writes size bytes from offset 0 by one lock, copy and unlock; this serves both buffer kinds
// because each has the same Lock(offset, size, pointer, flags) and Unlock calls, and size must not
// exceed the buffer's.
template <typename Buffer>
void WriteBuffer(Buffer* buffer, const void* data, UINT size) {
  void* locked = nullptr;
  ASSERT_EQ(buffer->Lock(0, size, &locked, 0), D3D_OK);
  std::memcpy(locked, data, size);
  ASSERT_EQ(buffer->Unlock(), D3D_OK);
}

}  // namespace

// The quad drawn from user memory is read back as the expected picture; the same quad drawn from
// buffers, indexed and then not, must reproduce every pixel of it.
TEST_F(DeviceTest, QuadFromVertexAndIndexBuffersDrawsLikeTheUserPointerQuad) {
  IDirect3DTexture9* texture = MakeTexture(2, 2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC});
  device_->SetTexture(0, texture);
  UseStage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  Fill(0xFF000000);
  DrawQuad(3.5f, 2.5f, 27.5f, 29.5f, 0xFFC08040);
  const std::vector<uint32_t> expected = ReadBackBuffer();
  // Without a changed centre pixel, a buffer draw that drew nothing would still match a black
  // expected picture.
  ASSERT_NE(expected[16 * kSize + 16], 0xFF000000u) << "the reference quad was drawn";

  // The same strip as a list of two triangles, from the middle of a larger buffer.
  const TexturedVertex vertices[6] = {{0, 0, 0, 1, 0, 0, 0},
                                      {0, 0, 0, 1, 0, 0, 0},
                                      {3.5f, 2.5f, 0, 1, 0xFFC08040, 0, 0},
                                      {27.5f, 2.5f, 0, 1, 0xFFC08040, 1, 0},
                                      {3.5f, 29.5f, 0, 1, 0xFFC08040, 0, 1},
                                      {27.5f, 29.5f, 0, 1, 0xFFC08040, 1, 1}};
  // The first two entries, 9 and 9, name vertices past the six-vertex buffer; the good draw starts
  // at the third index and skips them, while a refused draw below starts at index 0 to reach them.
  // With base vertex 2, indices 0 1 2 / 2 1 3 become vertices 2 3 4 / 4 3 5.
  const uint16_t indices[8] = {9, 9, 0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof vertices, D3DUSAGE_WRITEONLY, kTexturedFvf, D3DPOOL_DEFAULT,
                                        &vertexBuffer, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                       &indexBuffer, nullptr),
            D3D_OK);
  owned_.push_back(vertexBuffer);
  owned_.push_back(indexBuffer);
  WriteBuffer(vertexBuffer, vertices, sizeof vertices);
  WriteBuffer(indexBuffer, indices, sizeof indices);

  Fill(0xFF000000);
  ASSERT_EQ(device_->SetStreamSource(0, vertexBuffer, 0, sizeof(TexturedVertex)), D3D_OK);
  ASSERT_EQ(device_->SetIndices(indexBuffer), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Base vertex 2, indices from the third: 0 1 2 / 2 1 3 of the quad's four vertices.
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 2, 2), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(ReadBackBuffer(), expected);

  Fill(0xFF000000);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Start vertex 2 and two strip triangles use vertices 2 to 5, the quad's corners in the
  // user-pointer strip's order.
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(ReadBackBuffer(), expected);

  // Draws that would read past either buffer are refused.
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Start vertex 3 with two triangles needs vertices 3 to 6, one past the buffer's last vertex, 5.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2), D3DERR_INVALIDCALL);
  // Start index 4 with two triangles needs six indices, 4 to 9, but the buffer holds only eight, 0
  // to 7.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 4, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1), D3DERR_INVALIDCALL)
      << "index 9 lies outside the buffer";
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // Unbinds both buffers, so that later draws on this device cannot read from them.
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
}

TEST_F(DeviceTest, BufferLocksStayInsideTheBufferAndDoNotNest) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(
      device_->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr),
      D3D_OK);
  owned_.push_back(buffer);
  void* data = nullptr;
  ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK) << "offset 0 size 0 locks the whole buffer";
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t*>(data)[i], 0) << "new buffers are zero-filled";
  // A second lock while the first is held is refused.
  EXPECT_EQ(buffer->Lock(0, 4, &data, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(buffer->Unlock(), D3D_OK);
  // Once the lock is released, another Unlock has nothing to release and is refused.
  EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
  const struct {
    UINT offset, size;
    HRESULT result;
  } cases[] = {
      {60, 4, D3D_OK}, {60, 5, D3DERR_INVALIDCALL}, {65, 0, D3DERR_INVALIDCALL}, {4, 0xFFFFFFFFu, D3DERR_INVALIDCALL}};
  // 60 + 4 ends exactly at byte 64 and is allowed; 60 + 5 passes the end; offset 65 is past the
  // end even with size 0; 4 + 0xFFFFFFFF wraps to 3 as a 32-bit sum, yet it must still be refused.
  for (const auto& c : cases) {
    EXPECT_EQ(buffer->Lock(c.offset, c.size, &data, 0), c.result) << c.offset << "+" << c.size;
    // Only a lock that succeeded is released, so the next case's Lock is not refused as nested.
    if (c.result == D3D_OK) buffer->Unlock();
  }
  IDirect3DIndexBuffer9* indices = nullptr;
  // An index buffer takes only an index format, so a colour format is refused, as is a vertex
  // buffer of zero bytes.
  EXPECT_EQ(device_->CreateIndexBuffer(8, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &indices, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3DERR_INVALIDCALL);
}

// Sizes are summed from the fields: position 12 bytes (16 with RHW or W), normal 12, diffuse 4,
// and each blend weight 4, so XYZB1 gives 12 + 4 + 12 + 4 = 32. Taking the RHW bit alone would
// misread every XYZB code as transformed and refuse it with its normal.
TEST_F(DeviceTest, VertexFormatsAreToldByTheirWholePositionCode) {
  // The vertex size of each format, 0 for one the device refuses.
  const struct {
    DWORD fvf;
    UINT size;
  } cases[] = {
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 28},
      {D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 32},  // The blend-weight codes share the XYZRHW bit.
      {D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 36},
      {D3DFVF_XYZB3 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 40},
      {D3DFVF_XYZB4 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 44},
      {D3DFVF_XYZB5 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 48},
      {D3DFVF_XYZW | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 32},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
      {D3DFVF_XYZRHW | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 0},  // Transformed vertices carry no normal.
  };
  // 64 zero bytes, more than any stride in the table needs.
  const std::vector<uint8_t> vertex(64);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "FVF 0x" << c.fvf);
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(64, 0, c.fvf, D3DPOOL_DEFAULT, &buffer, nullptr),
              c.size ? D3D_OK : D3DERR_INVALIDCALL);
    // A buffer exists only for an accepted format, and it is released at once.
    if (buffer) buffer->Release();
    device_->SetFVF(c.fvf);
    // A refused format is drawn with stride 64, so the stride cannot be the reason it fails.
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex.data(), c.size ? c.size : 64),
              c.size ? D3D_OK : D3DERR_INVALIDCALL);
    if (c.size) {
      // A stride one byte short of the format's vertex size is refused.
      EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex.data(), c.size - 1), D3DERR_INVALIDCALL);
    }
  }
  ASSERT_EQ(device_->EndScene(), D3D_OK);
}

TEST_F(DeviceTest, ShaderObjectsNeedShaderModel2AndTheirKindsVersionToken) {
  // Each code is its version token followed by the end token 0x0000FFFF.
  const DWORD vertexCode[] = {D3DVS_VERSION(2, 0), 0x0000FFFF};
  const DWORD pixelCode[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
  const DWORD laterCode[] = {D3DVS_VERSION(3, 0), 0x0000FFFF};
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  // Shader creation fails while the device does not report shader model 2.0.
  EXPECT_EQ(device_->CreateVertexShader(vertexCode, &vertexShader), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreatePixelShader(pixelCode, &pixelShader), D3DERR_INVALIDCALL);
  EXPECT_EQ(vertexShader, nullptr);

  platform::testing::Direct3DSwitches switches;
  switches.reportShaderModel2 = true;
  platform::testing::SetDirect3DSwitches(switches);
  // Once the device reports shader model 2.0, creation is still refused for the other kind's token
  // and for version 3.0.
  EXPECT_EQ(device_->CreateVertexShader(pixelCode, &vertexShader), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateVertexShader(laterCode, &vertexShader), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreatePixelShader(vertexCode, &pixelShader), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->CreateVertexShader(vertexCode, &vertexShader), D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(pixelCode, &pixelShader), D3D_OK);
  // A bound shader cannot run here, so drawing refuses until it is unbound.
  device_->SetVertexShader(vertexShader);
  const TexturedVertex quad[3] = {};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, sizeof(TexturedVertex)), D3DERR_INVALIDCALL);
  device_->SetVertexShader(nullptr);
  // All three vertices are zero, so the triangle covers nothing and only the call's result is
  // checked.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, sizeof(TexturedVertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // Neither shader is in owned_, so both are released here.
  vertexShader->Release();
  pixelShader->Release();
}
