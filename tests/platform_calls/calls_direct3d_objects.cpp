// Table entries of the methods of the Direct3D 9 objects: the factory, the device and the resources,
// declarations, shaders and swap chain it makes. Each call gets a software device of its own, 64 x 48
// windowed on the world's window with a depth surface, and one resource of each kind made on it
// (the device is cheap; a device kept between calls would carry one call's state into the next).
#include <climits>
#include <cstring>

#include "held_reference.h"
#include "platform/d3d9.h"
#include "platform/testing.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

// The table accessor, declared at namespace scope; its definition at the end of the file, outside
// the unnamed namespace, builds the table that lists every entry below.
const std::vector<PlatformCall>& Direct3DObjectCalls();

namespace {

// An entry is named "Interface::Method" from the two stringified arguments and tied to the header
// "d3d9.h"; everything after them becomes the body of a lambda that gets the value source s and
// the world w. The body comes in through __VA_ARGS__ because entry bodies contain commas of their
// own, which would otherwise split them into extra macro arguments. [[maybe_unused]] covers bodies
// that read only one of s and w, or neither.
#define METHOD(interface, method, ...)                                                              \
  PlatformCall {                                                                                    \
#interface "::" #method, "d3d9.h",                                                              \
        []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }

// Luminance formats the device takes that the header does not name.
constexpr D3DFORMAT kFormatL8 = 50, kFormatA8L8 = 51;

// The caller's ordinary format goes first, in the slot each s.Value list in this file gives to the
// value of the plain call. The rest span colour, luminance, depth, vertex, index and DXT formats,
// so a drawn format can be one the resource being made cannot take. An ordinary that is also in
// the list, such as D3DFMT_A8R8G8B8, appears twice.
D3DFORMAT DrawFormat(PlatformSource& s, const char* name, D3DFORMAT ordinary) {
  return static_cast<D3DFORMAT>(s.Value(
      name,
      {ordinary,          D3DFMT_UNKNOWN,      D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,    D3DFMT_R5G6B5,
       D3DFMT_X1R5G5B5,   D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,          D3DFMT_A8R3G3B2,
       D3DFMT_X4R4G4B4,   D3DFMT_A2B10G10R10,  D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8, D3DFMT_A2R10G10B10, kFormatL8,
       kFormatA8L8,       D3DFMT_D16_LOCKABLE, D3DFMT_D32,      D3DFMT_D24S8,    D3DFMT_D24X8,       D3DFMT_D16,
       D3DFMT_VERTEXDATA, D3DFMT_INDEX16,      D3DFMT_INDEX32,  D3DFMT_DXT1,     D3DFMT_DXT2,        D3DFMT_DXT3,
       D3DFMT_DXT4,       D3DFMT_DXT5}));
}

// Every D3DPOOL value follows the ordinary pool, so the ordinary one is listed twice; the
// offscreen-surface entry passes D3DPOOL_SYSTEMMEM and the texture and buffer entries
// D3DPOOL_MANAGED.
D3DPOOL DrawPool(PlatformSource& s, D3DPOOL ordinary) {
  return static_cast<D3DPOOL>(
      s.Value("pool", {ordinary, D3DPOOL_DEFAULT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM, D3DPOOL_SCRATCH}));
}

// Usages are single flags or one of two pairs; the ordinary is 0 for textures and
// D3DUSAGE_WRITEONLY for buffers, matching how the fixture's own buffers are made.
DWORD DrawUsage(PlatformSource& s, DWORD ordinary) {
  return static_cast<DWORD>(s.Value(
      "usage",
      {ordinary, 0, D3DUSAGE_RENDERTARGET, D3DUSAGE_DEPTHSTENCIL, D3DUSAGE_WRITEONLY, D3DUSAGE_SOFTWAREPROCESSING,
       D3DUSAGE_DYNAMIC, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC}));
}

// Flags 0 comes first, the value the fixture's own whole-resource locks use; the others are single
// flags, and the lock entries test the drawn value for D3DLOCK_READONLY before they write into
// what they locked.
DWORD DrawLockFlags(PlatformSource& s) {
  return static_cast<DWORD>(s.Value("flags", {0, D3DLOCK_READONLY, D3DLOCK_DISCARD, D3DLOCK_NOOVERWRITE,
                                              D3DLOCK_NOSYSLOCK, D3DLOCK_DONOTWAIT, D3DLOCK_NO_DIRTY_UPDATE}));
}

// D3DDEVTYPE_HAL comes first because the fixture's device is made with it, so a plain draw asks
// about the same device type.
D3DDEVTYPE DrawDeviceType(PlatformSource& s) {
  return static_cast<D3DDEVTYPE>(s.Value("type", {D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_SW, D3DDEVTYPE_NULLREF}));
}

// D3DPT_TRIANGLELIST comes first; the vertex counts the draw entries use are worked out for it, so
// the ordinary 4 primitives read 12 vertices.
D3DPRIMITIVETYPE DrawPrimitiveType(PlatformSource& s) {
  return static_cast<D3DPRIMITIVETYPE>(s.Value("type", {D3DPT_TRIANGLELIST, D3DPT_POINTLIST, D3DPT_LINELIST,
                                                        D3DPT_LINESTRIP, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN}));
}

// The ordinary FVF, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, describes Vertex and is what PrepareDraw sets.
// The others include 0, a mix of two position kinds, eight texture sets with a four-component size
// on the last, and D3DFVF_TEXCOUNT_MASK on its own.
DWORD DrawFvf(PlatformSource& s) {
  return static_cast<DWORD>(s.Value(
      "fvf", {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 0, D3DFVF_XYZ, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2,
              D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, D3DFVF_XYZB5 | D3DFVF_PSIZE,
              D3DFVF_XYZW | D3DFVF_DIFFUSE, D3DFVF_XYZ | D3DFVF_TEX8 | D3DFVF_TEXCOORDSIZE4(7),
              D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), D3DFVF_XYZRHW | D3DFVF_XYZ, D3DFVF_TEXCOUNT_MASK}));
}

// A rectangle argument: each field drawn, then whether it is passed at all.
const RECT* DrawRect(PlatformSource& s, const char* name, RECT& rect, RECT ordinary) {
  const std::string prefix = name;
  // The four field names live in thread-local storage, so the c_str pointers handed to s.Int stay
  // valid after this function returns, up to the next DrawRect on the same thread, which
  // overwrites them.
  static thread_local std::string names[5];
  names[0] = prefix + ".left";
  names[1] = prefix + ".top";
  names[2] = prefix + ".right";
  names[3] = prefix + ".bottom";
  // Each field is drawn against the caller's ordinary value; with name "source" and ordinary {0,
  // 0, 64, 48} the names are "source.left" to "source.bottom" and the plain rectangle covers the
  // whole back buffer.
  rect.left = s.Int(names[0].c_str(), ordinary.left);
  rect.top = s.Int(names[1].c_str(), ordinary.top);
  rect.right = s.Int(names[2].c_str(), ordinary.right);
  rect.bottom = s.Int(names[3].c_str(), ordinary.bottom);
  // Whether the rectangle is passed at all is drawn under the bare name and after the fields, so
  // the four fields are drawn and rect is filled in even when null is returned.
  return s.Nullable(name, &rect);
}

// Presentation parameters with every field drawn: 64 x 48 X8R8G8B8 windowed on the world's window,
// one back buffer, copy swap, a D24S8 depth surface, no vertical-sync wait.
D3DPRESENT_PARAMETERS* DrawPresentParameters(PlatformSource& s, PlatformWorld& w, D3DPRESENT_PARAMETERS& p) {
  // Every field of the structure is drawn in declaration order under "parameters.Field"; the
  // ordinary values are those OrdinaryParameters sets, so a plain draw gives the same presentation
  // the fixture's device was made with.
  p.BackBufferWidth = s.Unsigned("parameters.BackBufferWidth", 64);
  p.BackBufferHeight = s.Unsigned("parameters.BackBufferHeight", 48);
  p.BackBufferFormat = DrawFormat(s, "parameters.BackBufferFormat", D3DFMT_X8R8G8B8);
  p.BackBufferCount = s.Unsigned("parameters.BackBufferCount", 1);
  // Multisample types other than the ordinary D3DMULTISAMPLE_NONE are raw numbers, and the quality
  // is drawn on its own, so the two are not tied together.
  p.MultiSampleType = static_cast<DWORD>(s.Value("parameters.MultiSampleType", {D3DMULTISAMPLE_NONE, 1, 2, 16}));
  p.MultiSampleQuality = s.Unsigned("parameters.MultiSampleQuality", 0);
  p.SwapEffect = static_cast<DWORD>(
      s.Value("parameters.SwapEffect", {D3DSWAPEFFECT_COPY, D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_FLIP}));
  p.hDeviceWindow = DrawWindow(s, "parameters.hDeviceWindow", w);
  p.Windowed = s.Int("parameters.Windowed", TRUE);
  p.EnableAutoDepthStencil = s.Int("parameters.EnableAutoDepthStencil", TRUE);
  p.AutoDepthStencilFormat = DrawFormat(s, "parameters.AutoDepthStencilFormat", D3DFMT_D24S8);
  // D3DPRESENTFLAG_LOCKABLE_BACKBUFFER is the ordinary flag; Direct3D 9 lets a back buffer be
  // locked only when it is set, which the GetBackBuffer entry's read-only lock of the fixture's
  // back buffer relies on.
  p.Flags = static_cast<DWORD>(s.Value("parameters.Flags", {D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, 0, 2}));
  p.FullScreen_RefreshRateInHz = s.Unsigned("parameters.FullScreen_RefreshRateInHz", 0);
  p.PresentationInterval = static_cast<DWORD>(
      s.Value("parameters.PresentationInterval",
              {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE, 2, 4}));
  // Whether the structure is passed at all is drawn last, after every field, so the fields are
  // drawn the same way whether or not a pointer is returned.
  return s.Nullable("parameters", &p);
}

// Builds the fixture's presentation from a zeroed structure, so multisample type, quality and
// full-screen refresh rate stay 0. The values set here must stay the same as the ordinary values
// in DrawPresentParameters; otherwise a plain Reset or CreateDevice entry would no longer ask for
// the presentation the fixture's device already has.
D3DPRESENT_PARAMETERS OrdinaryParameters(HWND window) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 48;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.hDeviceWindow = window;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

// A transformed, coloured vertex (D3DFVF_XYZRHW | D3DFVF_DIFFUSE).
struct Vertex {
  // Four floats at offset 0 and the colour at offset 16, 20 bytes in all, matching the FVF above
  // and the declaration in MakeResources; sizeof(Vertex) is the stride of the fixture's stream 0
  // and of the user-pointer draws.
  float x, y, z, rhw;
  DWORD color;
};
// 48 vertices fill an 8 x 6 grid with 8 pixels between neighbours, x from 0 to 56 and y from 0 to
// 40, inside the 64 x 48 back buffer; the vertex buffer is 48 x 20 = 960 bytes.
constexpr UINT kVertexCount = 48;
// 96 16-bit indices make a 192-byte index buffer; the walk in FillBuffers covers all 48 vertices
// twice.
constexpr UINT kIndexCount = 96;

// The shader programs the device takes: a version token and the end token.
constexpr DWORD kVertexShaderProgram[] = {D3DVS_VERSION(2, 0), 0x0000FFFF};
// The vertex and pixel version tokens differ, and the CreateVertexShader and CreatePixelShader
// entries swap them to hand the device a program with the other kind's version.
constexpr DWORD kPixelShaderProgram[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};

// Indexes the surfaces array of Direct3DObjects. kSurfaceKinds, 8, is the size of that array and
// the offset DrawSurface counts its choices from. The three texture-level kinds are filled only
// when their texture was made.
enum SurfaceKind {
  kRenderTarget,    // 32 x 32 X8R8G8B8, lockable.
  kSystemSurface,   // 32 x 32 A8R8G8B8 plain, system memory.
  kDefaultSurface,  // 32 x 32 X8R8G8B8 plain, default pool.
  kDepthSurface,    // 32 x 32 D24S8.
  kTextureLevel,    // Level 0 of the managed texture.
  kDxtLevel,        // Level 0 of the DXT1 texture.
  kTargetLevel,     // Level 0 of the render-target texture.
  kSmallSurface,    // 8 x 8 R5G6B5 plain, system memory.
  kSurfaceKinds
};

// The device of one call and a resource of each kind on it.
struct Direct3DObjects {
  // kFactory stops once the factory exists; kDevice makes a device and one resource of each kind
  // on it; kDeviceEx makes the factory and device through the 9Ex entry points and no resources.
  enum Made { kFactory, kDevice, kDeviceEx };
  // DXT formats and shader model 2 are switched on before the factory is made; they cover what
  // MakeResources asks for, a DXT1 texture and shaders with version 2.0 tokens.
  // ResetDirect3DSwitches in the destructor undoes them. A failure is reported and leaves every
  // later member null, and each entry tests the member it uses before calling through it.
  explicit Direct3DObjects(PlatformWorld& w, Made made = kDevice) {
    platform::testing::Direct3DSwitches switches;
    switches.offerDxtFormats = true;
    switches.reportShaderModel2 = true;
    platform::testing::SetDirect3DSwitches(switches);
    IDirect3D9Ex* direct3dEx = nullptr;
    // The HRESULT of Direct3DCreate9Ex is not read; the null test on direct3d below is what
    // decides whether the fixture goes on.
    if (made == kDeviceEx) Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3dEx);
    // An IDirect3D9Ex pointer converts to IDirect3D9, so direct3d holds the factory whichever way
    // it was made, and the destructor releases it once.
    direct3d = made == kDeviceEx ? direct3dEx : Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d) {
      ReportFixtureFailure("the Direct3D object was not made");
      return;
    }
    if (made == kFactory) return;
    // The fixture's device uses the ordinary presentation on the world's window, and is always
    // D3DDEVTYPE_HAL with software vertex processing, whichever entry point makes it.
    D3DPRESENT_PARAMETERS parameters = OrdinaryParameters(w.window);
    // The 9Ex path passes null for the full-screen display mode, since the ordinary presentation
    // is windowed.
    const HRESULT result = made == kDeviceEx ? direct3dEx->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w.window,
                                                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                                          &parameters, nullptr, &deviceEx.object)
                                             : direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w.window,
                                                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                                                      &device.object);
    // Only the 9Ex path fills deviceEx. The same interface pointer is stored in device with a
    // reference of its own, so both Held members can be reset in the destructor, and device is the
    // member that every IDirect3DDevice9 entry reads, whichever way the device was made.
    if (deviceEx) {
      device.object = deviceEx.object;
      device->AddRef();
    }
    // A failed result or a null out pointer stops here, before MakeResources, leaving every
    // resource member null.
    if (FAILED(result) || !device) {
      ReportFixtureFailure("the device was not made");
      return;
    }
    // A 9Ex device takes no managed resources; its entries need none.
    if (made == kDevice) MakeResources();
  }
  // Surfaces, textures, buffers, the declaration and the shaders are reset first, then device and
  // deviceEx, and the factory is released after them, so no object is let go before what it made.
  // The testing switches set by the constructor are reset at the very end, whatever step the
  // constructor reached.
  ~Direct3DObjects() {
    for (Held<IDirect3DSurface9>& surface : surfaces) surface.Reset();
    texture.Reset();
    dxtTexture.Reset();
    targetTexture.Reset();
    volume.Reset();
    vertices.Reset();
    indices.Reset();
    declaration.Reset();
    vertexShader.Reset();
    pixelShader.Reset();
    device.Reset();
    deviceEx.Reset();
    if (direct3d) direct3d->Release();
    platform::testing::ResetDirect3DSwitches();
  }

  // Runs only for kDevice, once device is non-null. No creation result is read here: the null
  // tests at the end report what is missing, and the texture-level surfaces are taken only from
  // textures that exist.
  void MakeResources() {
    IDirect3DDevice9* d = device.object;
    // A lockable 32 x 32 X8R8G8B8 render target without multisampling, the kRenderTarget surface
    // and the ordinary destination of the StretchRect and GetRenderTargetData entries.
    d->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &surfaces[kRenderTarget].object,
                          nullptr);
    d->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surfaces[kSystemSurface].object,
                                   nullptr);
    d->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &surfaces[kDefaultSurface].object,
                                   nullptr);
    d->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &surfaces[kDepthSurface].object,
                                 nullptr);
    // Levels 0 asks for the whole mip chain, six levels for 32 x 32 (32, 16, 8, 4, 2, 1). The DXT1
    // and render-target textures have one level each, so only the managed texture has the level 1
    // that several texture entries ask for by default.
    d->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture.object, nullptr);
    d->CreateTexture(32, 32, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxtTexture.object, nullptr);
    d->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &targetTexture.object,
                     nullptr);
    // The level-0 surfaces are stored among the surface kinds so DrawSurface can hand them out,
    // and the destructor resets them before their textures.
    if (texture) texture->GetSurfaceLevel(0, &surfaces[kTextureLevel].object);
    if (dxtTexture) dxtTexture->GetSurfaceLevel(0, &surfaces[kDxtLevel].object);
    if (targetTexture) targetTexture->GetSurfaceLevel(0, &surfaces[kTargetLevel].object);
    d->CreateOffscreenPlainSurface(8, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &surfaces[kSmallSurface].object, nullptr);
    // An 8 x 8 x 4 volume texture with a full chain: four levels, 8 x 8 x 4, 4 x 4 x 2, 2 x 2 x 1
    // and 1 x 1 x 1.
    d->CreateVolumeTexture(8, 8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume.object, nullptr);
    // 960 bytes for the 48 vertices, write-only and managed, tagged with the same FVF as Vertex.
    d->CreateVertexBuffer(kVertexCount * sizeof(Vertex), D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                          D3DPOOL_MANAGED, &vertices.object, nullptr);
    // 192 bytes of 16-bit indices, write-only and managed.
    d->CreateIndexBuffer(kIndexCount * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                         &indices.object, nullptr);
    // Describes Vertex for declaration-based drawing: a pre-transformed FLOAT4 position at offset
    // 0 and a colour at offset 16, both in stream 0, ended by D3DDECL_END.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    d->CreateVertexDeclaration(elements, &declaration.object);
    d->CreateVertexShader(kVertexShaderProgram, &vertexShader.object);
    d->CreatePixelShader(kPixelShaderProgram, &pixelShader.object);
    // Each of the eight surface kinds is tested, so a texture that was not made also shows up here
    // as a missing surface.
    for (const Held<IDirect3DSurface9>& surface : surfaces)
      if (!surface) ReportFixtureFailure("a surface of the device was not made");
    if (!volume || !vertices || !indices || !declaration || !vertexShader || !pixelShader)
      ReportFixtureFailure("a resource of the device was not made");
    // Filled last, once both buffers have been made; FillBuffers passes over a buffer that is null
    // or fails to lock.
    FillBuffers();
  }

  // Small triangles over the back buffer, and indices that walk the vertices.
  void FillBuffers() {
    void* data = nullptr;
    // Offset and size 0 lock the whole buffer; the same data pointer is used again for the index
    // buffer after the vertex buffer is unlocked.
    if (vertices && SUCCEEDED(vertices->Lock(0, 0, &data, 0))) {
      auto* vertex = static_cast<Vertex*>(data);
      // Vertex i sits at column i % 8 and row i / 8, 8 pixels apart, so vertex 13 is at (40, 8).
      // Its colour is i times 0x050301 under the top byte 0xFF; with i at most 47 no byte carries
      // into the next (5 x 47 = 235), so vertex 47 gets 0xFFEB8D2F.
      for (UINT i = 0; i < kVertexCount; ++i)
        vertex[i] = Vertex{static_cast<float>(i % 8) * 8.0f, static_cast<float>(i / 8) * 8.0f, 0.5f, 1.0f,
                           0xFF000000u | i * 0x050301u};
      vertices->Unlock();
    }
    if (indices && SUCCEEDED(indices->Lock(0, 0, &data, 0))) {
      auto* index = static_cast<WORD*>(data);
      // Index i is 7 i mod 48; as 7 and 48 have no common factor, indices 0 to 47 visit every
      // vertex once and 48 to 95 repeat that walk. Index 7 is 49 mod 48 = 1.
      for (UINT i = 0; i < kIndexCount; ++i) index[i] = static_cast<WORD>((i * 7) % kVertexCount);
      indices->Unlock();
    }
  }

  // Binds the buffers, the vertex format and the managed texture, as a draw expects.
  void PrepareDraw() {
    // Returns with a scene begun, so every caller that draws after it closes with EndScene. It
    // sets the fixture's FVF, stream 0, indices and stage-0 texture over whatever an entry set
    // before, which is why entries that set one of these before calling it set it again
    // afterwards.
    if (!device) return;
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vertices.object, 0, sizeof(Vertex));
    device->SetIndices(indices.object);
    // The managed texture goes to stage 0, the texture the AddDirtyRect entry replaces with its
    // drawn one before drawing.
    device->SetTexture(0, texture.object);
    device->BeginScene();
  }

  // A surface argument: the ordinary kind, null, or any of the kinds.
  IDirect3DSurface9* DrawSurface(PlatformSource& s, const char* name, SurfaceKind ordinary) {
    // Ten choices: 0 keeps the ordinary kind, 1 passes null, and 2 to 9 pick kind choice - 2, so
    // choice 5 gives kDepthSurface. A picked kind is null if its surface was not made.
    const int choice = s.Choice(name, kSurfaceKinds + 2);
    if (choice == 1) return nullptr;
    return surfaces[choice == 0 ? ordinary : choice - 2].object;
  }
  // A texture argument: the managed texture, null, the DXT one, the render target, the volume one.
  IDirect3DBaseTexture9* DrawTexture(PlatformSource& s, const char* name, int ordinary) {
    // Choice 0 takes kinds[ordinary], so ordinary must lie in 0 to 4: an ordinary of 0 gives the
    // managed texture and the UpdateTexture entry's ordinary 3 gives the render-target texture.
    // The volume texture comes in through its base interface.
    IDirect3DBaseTexture9* const kinds[] = {texture.object, nullptr, dxtTexture.object, targetTexture.object,
                                            volume.object};
    const int choice = s.Choice(name, 5);
    return kinds[choice == 0 ? ordinary : choice];
  }
  // The resource a resource method is called on.
  IDirect3DResource9* DrawResource(PlatformSource& s) {
    IDirect3DResource9* const kinds[] = {
        surfaces[kRenderTarget].object, texture.object, volume.object, vertices.object, indices.object,
        surfaces[kDepthSurface].object};
    // Six resources drawn under "this": the render target, the managed texture, the volume
    // texture, both buffers and the depth surface, each seen as IDirect3DResource9.
    return kinds[s.Choice("this", 6)];
  }
  IDirect3DTexture9* DrawThisTexture(PlatformSource& s) {
    // Only the three 2D textures; the managed one has six levels and the others one, so a drawn
    // level above 0 lies past the last level of the DXT and render-target textures.
    IDirect3DTexture9* const kinds[] = {texture.object, dxtTexture.object, targetTexture.object};
    return kinds[s.Choice("this", 3)];
  }

  // A plain pointer, not Held: the destructor releases it once, whichever factory interface made
  // it.
  IDirect3D9* direct3d = nullptr;
  Held<IDirect3DDevice9> device;
  Held<IDirect3DDevice9Ex> deviceEx;  // With kDeviceEx: the same device.
  // Indexed by SurfaceKind; a kind that was not made stays null.
  Held<IDirect3DSurface9> surfaces[kSurfaceKinds];
  // 32 x 32 each: the managed A8R8G8B8 texture with a full chain, the managed one-level DXT1
  // texture, and the one-level render-target texture in the default pool.
  Held<IDirect3DTexture9> texture, dxtTexture, targetTexture;
  Held<IDirect3DVolumeTexture9> volume;
  Held<IDirect3DVertexBuffer9> vertices;
  Held<IDirect3DIndexBuffer9> indices;
  Held<IDirect3DVertexDeclaration9> declaration;
  Held<IDirect3DVertexShader9> vertexShader;
  Held<IDirect3DPixelShader9> pixelShader;
};

// Makes a device with the drawn arguments (CreateDevice and CreateDeviceEx share them).
struct DeviceArguments {
  // Draws in a fixed order, adapter, type, focus window, behaviour flags, then the presentation,
  // so CreateDevice and CreateDeviceEx draw their shared arguments under the same names. The
  // ordinary flags ask for software vertex processing, as the fixture's device does; the list also
  // holds 0 and software with hardware together.
  DeviceArguments(PlatformSource& s, PlatformWorld& w) {
    adapter = s.Unsigned("adapter", D3DADAPTER_DEFAULT);
    type = DrawDeviceType(s);
    focusWindow = DrawWindow(s, "focusWindow", w);
    behaviorFlags = static_cast<DWORD>(s.Value(
        "behaviorFlags", {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                          D3DCREATE_MIXED_VERTEXPROCESSING, D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING,
                          D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING, 0}));
    // parameters points into this object's own present member or is null; a copy of
    // DeviceArguments would still point at the original's present, so the object is used where it
    // is made.
    parameters = DrawPresentParameters(s, w, present);
  }
  UINT adapter;
  D3DDEVTYPE type;
  HWND focusWindow;
  DWORD behaviorFlags;
  D3DPRESENT_PARAMETERS present{};
  D3DPRESENT_PARAMETERS* parameters;
};

// Size is drawn as the structure's size, 0, or four bytes short; the other fields get an ordinary
// 640 x 480 at 60 Hz in X8R8G8B8, progressive. Every field is drawn before the choice, so the same
// names are drawn whether or not the mode is passed.
D3DDISPLAYMODEEX* DrawDisplayModeEx(PlatformSource& s, D3DDISPLAYMODEEX& mode) {
  mode.Size = static_cast<UINT>(s.Value("fullScreenMode.Size", {sizeof mode, 0, sizeof mode - 4}));
  mode.Width = s.Unsigned("fullScreenMode.Width", 640);
  mode.Height = s.Unsigned("fullScreenMode.Height", 480);
  mode.RefreshRate = s.Unsigned("fullScreenMode.RefreshRate", 60);
  mode.Format = DrawFormat(s, "fullScreenMode.Format", D3DFMT_X8R8G8B8);
  mode.ScanLineOrdering =
      static_cast<DWORD>(s.Value("fullScreenMode.ScanLineOrdering", {D3DSCANLINEORDERING_PROGRESSIVE, 0, 2}));
  // Windowed presentation takes no mode: the ordinary call passes none.
  return s.Choice("fullScreenMode", 2) == 1 ? &mode : nullptr;
}

// Vertices and indices of a user-pointer draw: room for twice the vertices the counts may name.
struct UserData {
  // Twice kVertexCount, so vertex and primitive counts drawn up to the bounds the user-pointer
  // entries give read inside the array.
  Vertex vertices[2 * kVertexCount];
  DWORD indices[kIndexCount];  // Wide enough for 32-bit indices; 16-bit ones read the first half.
  UserData() {
    // The second 48 vertices repeat the grid, as i / 8 % 6 wraps the row: vertex 50 sits at (16,
    // 0), like vertex 2. All of them share one colour.
    for (UINT i = 0; i < 2 * kVertexCount; ++i)
      vertices[i] = Vertex{static_cast<float>(i % 8) * 8.0f, static_cast<float>(i / 8 % 6) * 8.0f, 0.5f, 1.0f,
                           0xFF102030u};
    // The 96 16-bit indices fill the bytes of DWORDs 0 to 47, index i being i % 48, so the 16-bit
    // format reads 0 to 47 and then 0 to 47 again.
    auto* narrow = reinterpret_cast<WORD*>(indices);
    for (UINT i = 0; i < kIndexCount; ++i) narrow[i] = static_cast<WORD>(i % kVertexCount);
    // DWORDs 48 to 95 lie past the 16-bit half and are written on their own: DWORD i carries i %
    // 48 in both its 16-bit halves, so DWORD 50 holds 0x00020002.
    for (UINT i = kIndexCount / 2; i < kIndexCount; ++i) indices[i] = i % kVertexCount | (i % kVertexCount) << 16;
  }
};

// Zeroed, then ones on the diagonal; the SetTransform entry starts from it and draws only m[0][0]
// and m[3][3].
D3DMATRIX Identity() {
  D3DMATRIX matrix{};
  for (int i = 0; i < 4; ++i) matrix.m[i][i] = 1.0f;
  return matrix;
}

}  // namespace

// The table is initialised once, on the first call, under C++ local-static rules. Each entry
// builds its own Direct3DObjects, so no Direct3D object is shared between entries or between two
// runs of one entry.
const std::vector<PlatformCall>& Direct3DObjectCalls() {
  static const std::vector<PlatformCall> table = {
    // ---- IDirect3D9 ----
    METHOD(IDirect3D9, GetAdapterCount, Direct3DObjects o(w, Direct3DObjects::kFactory);
           if (o.direct3d) o.direct3d->GetAdapterCount();),
    METHOD(IDirect3D9, GetAdapterIdentifier, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0); const DWORD flags = s.Unsigned("flags", 0);
           D3DADAPTER_IDENTIFIER9 identifier; D3DADAPTER_IDENTIFIER9* pointer = s.Nullable("identifier", &identifier);
           if (o.direct3d) o.direct3d->GetAdapterIdentifier(adapter, flags, pointer);),
    METHOD(IDirect3D9, GetAdapterModeCount, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0);
           const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_X8R8G8B8);
           if (o.direct3d) o.direct3d->GetAdapterModeCount(adapter, format);),
    METHOD(IDirect3D9, EnumAdapterModes, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0);
           const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_X8R8G8B8); const UINT mode = s.Unsigned("mode", 0);
           D3DDISPLAYMODE out; D3DDISPLAYMODE* pointer = s.Nullable("out", &out);
           if (o.direct3d) o.direct3d->EnumAdapterModes(adapter, format, mode, pointer);),
    METHOD(IDirect3D9, GetAdapterDisplayMode, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0); D3DDISPLAYMODE mode;
           D3DDISPLAYMODE* pointer = s.Nullable("mode", &mode);
           if (o.direct3d) o.direct3d->GetAdapterDisplayMode(adapter, pointer);),
    METHOD(IDirect3D9, CheckDeviceType, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0); const D3DDEVTYPE type = DrawDeviceType(s);
           const D3DFORMAT displayFormat = DrawFormat(s, "displayFormat", D3DFMT_X8R8G8B8);
           const D3DFORMAT backBufferFormat = DrawFormat(s, "backBufferFormat", D3DFMT_X8R8G8B8);
           const BOOL windowed = s.Int("windowed", TRUE);
           if (o.direct3d) o.direct3d->CheckDeviceType(adapter, type, displayFormat, backBufferFormat, windowed);),
    METHOD(IDirect3D9, CheckDeviceFormat, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0); const D3DDEVTYPE type = DrawDeviceType(s);
           const D3DFORMAT adapterFormat = DrawFormat(s, "adapterFormat", D3DFMT_X8R8G8B8);
           const DWORD usage = DrawUsage(s, 0);
           const D3DRESOURCETYPE resourceType = static_cast<D3DRESOURCETYPE>(
               s.Value("resourceType", {D3DRTYPE_TEXTURE, D3DRTYPE_SURFACE, D3DRTYPE_VOLUME, D3DRTYPE_VOLUMETEXTURE,
                                        D3DRTYPE_CUBETEXTURE, D3DRTYPE_VERTEXBUFFER, D3DRTYPE_INDEXBUFFER}));
           const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_A8R8G8B8);
           if (o.direct3d) o.direct3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);),
    METHOD(IDirect3D9, CheckDepthStencilMatch, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0); const D3DDEVTYPE type = DrawDeviceType(s);
           const D3DFORMAT adapterFormat = DrawFormat(s, "adapterFormat", D3DFMT_X8R8G8B8);
           const D3DFORMAT renderTargetFormat = DrawFormat(s, "renderTargetFormat", D3DFMT_A8R8G8B8);
           const D3DFORMAT depthStencilFormat = DrawFormat(s, "depthStencilFormat", D3DFMT_D24S8);
           if (o.direct3d) o.direct3d->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat,
                                                              depthStencilFormat);),
    METHOD(IDirect3D9, GetDeviceCaps, Direct3DObjects o(w, Direct3DObjects::kFactory);
           const UINT adapter = s.Unsigned("adapter", 0); const D3DDEVTYPE type = DrawDeviceType(s); D3DCAPS9 caps;
           D3DCAPS9* pointer = s.Nullable("caps", &caps);
           if (o.direct3d) o.direct3d->GetDeviceCaps(adapter, type, pointer);),
    METHOD(
        IDirect3D9, CreateDevice, Direct3DObjects o(w, Direct3DObjects::kFactory); DeviceArguments a(s, w);
        Held<IDirect3DDevice9> device; IDirect3DDevice9** out = s.Nullable("device", &device.object);
        if (o.direct3d &&
            SUCCEEDED(o.direct3d->CreateDevice(a.adapter, a.type, a.focusWindow, a.behaviorFlags, a.parameters, out)) &&
            device) {
          // Reached only when CreateDevice succeeded and handed back a device; a null out argument
          // leaves device empty, which the test above catches. The new device is cleared, target
          // and depth, and presented once.
          device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
          device->Present(nullptr, nullptr, nullptr, nullptr);
        }),
    METHOD(
        IDirect3D9Ex, CreateDeviceEx, Direct3DObjects o(w, Direct3DObjects::kFactory); Held<IDirect3D9Ex> direct3d;
        Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d.object); DeviceArguments a(s, w); D3DDISPLAYMODEEX mode{};
        D3DDISPLAYMODEEX* modePointer = DrawDisplayModeEx(s, mode); Held<IDirect3DDevice9Ex> device;
        IDirect3DDevice9Ex** out = s.Nullable("device", &device.object);
        if (!direct3d) ReportFixtureFailure("the Direct3D 9Ex object was not made");
        else if (SUCCEEDED(direct3d->CreateDeviceEx(a.adapter, a.type, a.focusWindow, a.behaviorFlags, a.parameters,
                                                    modePointer, out)) &&
                 device) {
          // Needs a factory of its own from Direct3DCreate9Ex, since the kFactory fixture holds
          // one from Direct3DCreate9; only the target is cleared before the device is presented.
          device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
          device->Present(nullptr, nullptr, nullptr, nullptr);
        }),

    // ---- IDirect3DDevice9: the device and its presentation ----
    METHOD(IDirect3DDevice9, TestCooperativeLevel, Direct3DObjects o(w);
           if (o.device) o.device->TestCooperativeLevel();),
    METHOD(IDirect3DDevice9, GetAvailableTextureMem, Direct3DObjects o(w);
           if (o.device) o.device->GetAvailableTextureMem();),
    METHOD(IDirect3DDevice9, GetDirect3D, Direct3DObjects o(w); Held<IDirect3D9> direct3d;
           IDirect3D9** out = s.Nullable("direct3d", &direct3d.object); if (o.device) o.device->GetDirect3D(out);),
    METHOD(IDirect3DDevice9, GetDeviceCaps, Direct3DObjects o(w); D3DCAPS9 caps;
           D3DCAPS9* pointer = s.Nullable("caps", &caps); if (o.device) o.device->GetDeviceCaps(pointer);),
    METHOD(IDirect3DDevice9, GetDisplayMode, Direct3DObjects o(w); const UINT swapChain = s.Unsigned("swapChain", 0);
           D3DDISPLAYMODE mode; D3DDISPLAYMODE* pointer = s.Nullable("mode", &mode);
           if (o.device) o.device->GetDisplayMode(swapChain, pointer);),
    METHOD(IDirect3DDevice9, GetCreationParameters, Direct3DObjects o(w); D3DDEVICE_CREATION_PARAMETERS parameters;
           D3DDEVICE_CREATION_PARAMETERS* pointer = s.Nullable("parameters", &parameters);
           if (o.device) o.device->GetCreationParameters(pointer);),
    METHOD(IDirect3DDevice9, GetSwapChain, Direct3DObjects o(w); const UINT index = s.Unsigned("index", 0);
           Held<IDirect3DSwapChain9> swapChain; IDirect3DSwapChain9** out = s.Nullable("swapChain", &swapChain.object);
           if (o.device) o.device->GetSwapChain(index, out);),
    METHOD(
        IDirect3DDevice9, Reset, Direct3DObjects o(w); D3DPRESENT_PARAMETERS present{};
        D3DPRESENT_PARAMETERS* parameters = DrawPresentParameters(s, w, present);
        if (o.device && SUCCEEDED(o.device->Reset(parameters))) {
          // Clear and Present run only after a Reset that succeeded, on the device as the drawn
          // presentation left it.
          o.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
          o.device->Present(nullptr, nullptr, nullptr, nullptr);
        }),
    METHOD(IDirect3DDevice9, Present, Direct3DObjects o(w); RECT source, destination;
           const RECT* sourcePointer = DrawRect(s, "source", source, {0, 0, 64, 48});
           const RECT* destinationPointer = DrawRect(s, "destination", destination, {0, 0, 64, 48});
           HWND window = DrawWindow(s, "window", w); static const RECT region{0, 0, 8, 8};
           const void* dirtyRegion = s.Choice("dirtyRegion", 2) == 1 ? &region : nullptr;
           if (o.device) o.device->Present(sourcePointer, destinationPointer, window, dirtyRegion);),
    METHOD(
        IDirect3DDevice9, GetBackBuffer, Direct3DObjects o(w); const UINT swapChain = s.Unsigned("swapChain", 0);
        const UINT index = s.Unsigned("index", 0);
        const D3DBACKBUFFER_TYPE type = static_cast<DWORD>(s.Value("type", {D3DBACKBUFFER_TYPE_MONO, 1, 2}));
        Held<IDirect3DSurface9> surface; IDirect3DSurface9** out = s.Nullable("surface", &surface.object);
        if (o.device && SUCCEEDED(o.device->GetBackBuffer(swapChain, index, type, out)) && surface) {
          // A read-only lock of the back buffer that was handed back; the fixture's presentation
          // asks for a lockable back buffer, which Direct3D 9 needs for this lock. The unlock runs
          // only after a lock that succeeded.
          D3DLOCKED_RECT locked;
          if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) surface->UnlockRect();
        }),
    METHOD(IDirect3DDevice9, SetDialogBoxMode, Direct3DObjects o(w); const BOOL enable = s.Int("enable", TRUE);
           if (o.device) o.device->SetDialogBoxMode(enable);),

    // ---- IDirect3DDevice9: resources ----
    METHOD(
        IDirect3DDevice9, CreateTexture, Direct3DObjects o(w); const UINT width = s.Unsigned("width", 16);
        const UINT height = s.Unsigned("height", 16); const UINT levels = s.Unsigned("levels", 0);
        const DWORD usage = DrawUsage(s, 0); const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_A8R8G8B8);
        const D3DPOOL pool = DrawPool(s, D3DPOOL_MANAGED); Held<IDirect3DTexture9> texture;
        IDirect3DTexture9** out = s.Nullable("texture", &texture.object); HANDLE sharedHandle = nullptr;
        HANDLE* shared = s.Choice("shared", 2) == 1 ? &sharedHandle : nullptr;
        if (o.device && SUCCEEDED(o.device->CreateTexture(width, height, levels, usage, format, pool, out, shared)) &&
            texture) {
          // Each level the texture reports is locked whole with flags 0 and unlocked; the ordinary
          // 16 x 16 with levels 0 has five levels. A level whose lock fails is not unlocked.
          D3DLOCKED_RECT locked;
          for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
            if (SUCCEEDED(texture->LockRect(level, &locked, nullptr, 0))) texture->UnlockRect(level);
        }),
    METHOD(
        IDirect3DDevice9, CreateVolumeTexture, Direct3DObjects o(w); const UINT width = s.Unsigned("width", 8);
        const UINT height = s.Unsigned("height", 8); const UINT depth = s.Unsigned("depth", 4);
        const UINT levels = s.Unsigned("levels", 0); const DWORD usage = DrawUsage(s, 0);
        const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_A8R8G8B8);
        const D3DPOOL pool = DrawPool(s, D3DPOOL_MANAGED); Held<IDirect3DVolumeTexture9> texture;
        IDirect3DVolumeTexture9** out = s.Nullable("texture", &texture.object); HANDLE sharedHandle = nullptr;
        HANDLE* shared = s.Choice("shared", 2) == 1 ? &sharedHandle : nullptr;
        if (o.device &&
            SUCCEEDED(o.device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, out, shared)) &&
            texture) {
          // The same walk over the volume levels; the ordinary 8 x 8 x 4 with levels 0 gives four.
          D3DLOCKED_BOX locked;
          for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
            if (SUCCEEDED(texture->LockBox(level, &locked, nullptr, 0))) texture->UnlockBox(level);
        }),
    METHOD(
        IDirect3DDevice9, CreateVertexBuffer, Direct3DObjects o(w); const UINT length = s.Unsigned("length", 1024);
        const DWORD usage = DrawUsage(s, D3DUSAGE_WRITEONLY); const DWORD fvf = DrawFvf(s);
        const D3DPOOL pool = DrawPool(s, D3DPOOL_MANAGED); Held<IDirect3DVertexBuffer9> buffer;
        IDirect3DVertexBuffer9** out = s.Nullable("buffer", &buffer.object); HANDLE sharedHandle = nullptr;
        HANDLE* shared = s.Choice("shared", 2) == 1 ? &sharedHandle : nullptr;
        if (o.device && SUCCEEDED(o.device->CreateVertexBuffer(length, usage, fvf, pool, out, shared)) && buffer) {
          // Offset and size 0 lock the whole buffer; the drawn usage and pool decide whether that
          // lock succeeds, and only a lock that succeeded is unlocked.
          void* data = nullptr;
          if (SUCCEEDED(buffer->Lock(0, 0, &data, 0))) buffer->Unlock();
        }),
    METHOD(
        IDirect3DDevice9, CreateIndexBuffer, Direct3DObjects o(w); const UINT length = s.Unsigned("length", 1024);
        const DWORD usage = DrawUsage(s, D3DUSAGE_WRITEONLY);
        const D3DFORMAT format = static_cast<D3DFORMAT>(
            s.Value("format", {D3DFMT_INDEX16, D3DFMT_INDEX32, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN}));
        const D3DPOOL pool = DrawPool(s, D3DPOOL_MANAGED); Held<IDirect3DIndexBuffer9> buffer;
        IDirect3DIndexBuffer9** out = s.Nullable("buffer", &buffer.object); HANDLE sharedHandle = nullptr;
        HANDLE* shared = s.Choice("shared", 2) == 1 ? &sharedHandle : nullptr;
        if (o.device && SUCCEEDED(o.device->CreateIndexBuffer(length, usage, format, pool, out, shared)) && buffer) {
          // The same whole-buffer lock and unlock as for vertex buffers, on the index buffer just
          // made.
          void* data = nullptr;
          if (SUCCEEDED(buffer->Lock(0, 0, &data, 0))) buffer->Unlock();
        }),
    METHOD(
        IDirect3DDevice9, CreateRenderTarget, Direct3DObjects o(w); const UINT width = s.Unsigned("width", 32);
        const UINT height = s.Unsigned("height", 32); const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_X8R8G8B8);
        const D3DMULTISAMPLE_TYPE multiSample =
            static_cast<DWORD>(s.Value("multiSample", {D3DMULTISAMPLE_NONE, 2, 16}));
        const DWORD multiSampleQuality = s.Unsigned("multiSampleQuality", 0);
        const BOOL lockable = s.Int("lockable", TRUE); Held<IDirect3DSurface9> surface;
        IDirect3DSurface9** out = s.Nullable("surface", &surface.object); HANDLE sharedHandle = nullptr;
        HANDLE* shared = s.Choice("shared", 2) == 1 ? &sharedHandle : nullptr;
        if (o.device &&
            SUCCEEDED(o.device->CreateRenderTarget(width, height, format, multiSample, multiSampleQuality, lockable,
                                                   out, shared)) &&
            surface) {
          // The new surface becomes render target 0 and is cleared, then locked whole with flags
          // 0; Direct3D 9 lets a render target be locked only when it was made lockable, so a
          // drawn lockable of FALSE makes the lock fail and the unlock is passed over.
          o.device->SetRenderTarget(0, surface.object);
          o.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
          D3DLOCKED_RECT locked;
          if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) surface->UnlockRect();
        }),
    METHOD(
        IDirect3DDevice9, CreateDepthStencilSurface, Direct3DObjects o(w); const UINT width = s.Unsigned("width", 32);
        const UINT height = s.Unsigned("height", 32); const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_D24S8);
        const D3DMULTISAMPLE_TYPE multiSample =
            static_cast<DWORD>(s.Value("multiSample", {D3DMULTISAMPLE_NONE, 2, 16}));
        const DWORD multiSampleQuality = s.Unsigned("multiSampleQuality", 0);
        const BOOL discard = s.Int("discard", FALSE); Held<IDirect3DSurface9> surface;
        IDirect3DSurface9** out = s.Nullable("surface", &surface.object); HANDLE sharedHandle = nullptr;
        HANDLE* shared = s.Choice("shared", 2) == 1 ? &sharedHandle : nullptr;
        if (o.device &&
            SUCCEEDED(o.device->CreateDepthStencilSurface(width, height, format, multiSample, multiSampleQuality,
                                                          discard, out, shared)) &&
            surface) {
          // Bound as the depth-stencil surface and cleared to depth 0.5 and stencil 1; the target
          // is left as it was.
          o.device->SetDepthStencilSurface(surface.object);
          o.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 1);
        }),
    METHOD(
        IDirect3DDevice9, CreateOffscreenPlainSurface, Direct3DObjects o(w); const UINT width = s.Unsigned("width", 32);
        const UINT height = s.Unsigned("height", 32); const D3DFORMAT format = DrawFormat(s, "format", D3DFMT_A8R8G8B8);
        const D3DPOOL pool = DrawPool(s, D3DPOOL_SYSTEMMEM); Held<IDirect3DSurface9> surface;
        IDirect3DSurface9** out = s.Nullable("surface", &surface.object); HANDLE sharedHandle = nullptr;
        HANDLE* shared = s.Choice("shared", 2) == 1 ? &sharedHandle : nullptr;
        if (o.device && SUCCEEDED(o.device->CreateOffscreenPlainSurface(width, height, format, pool, out, shared)) &&
            surface) {
          // Locked whole with flags 0 and unlocked, then filled through ColorFill, whose result is
          // not read.
          D3DLOCKED_RECT locked;
          if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) surface->UnlockRect();
          o.device->ColorFill(surface.object, nullptr, 0xFF808080);
        }),
    METHOD(IDirect3DDevice9, UpdateSurface, Direct3DObjects o(w);
           IDirect3DSurface9* source = o.DrawSurface(s, "source", kSystemSurface); RECT sourceRect;
           const RECT* sourceRectPointer = DrawRect(s, "sourceRect", sourceRect, {4, 4, 20, 20});
           IDirect3DSurface9* destination = o.DrawSurface(s, "destination", kTextureLevel); POINT point;
           point.x = s.Int("destinationPoint.x", 8); point.y = s.Int("destinationPoint.y", 8);
           const POINT* pointPointer = s.Nullable("destinationPoint", &point);
           if (o.device) o.device->UpdateSurface(source, sourceRectPointer, destination, pointPointer);),
    METHOD(IDirect3DDevice9, UpdateTexture, Direct3DObjects o(w); Held<IDirect3DTexture9> system;
           if (o.device)
               o.device->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system.object, nullptr);
           const int choice = s.Choice("source", 3); IDirect3DBaseTexture9* source = choice == 1   ? nullptr
                                                                                     : choice == 2 ? o.dxtTexture.object
                                                                                                   : system.object;
           IDirect3DBaseTexture9* destination = o.DrawTexture(s, "destination", 3);
           if (o.device) o.device->UpdateTexture(source, destination);),
    METHOD(IDirect3DDevice9, GetRenderTargetData, Direct3DObjects o(w);
           IDirect3DSurface9* renderTarget = o.DrawSurface(s, "renderTarget", kRenderTarget);
           IDirect3DSurface9* destination = o.DrawSurface(s, "destination", kSystemSurface);
           if (o.device) o.device->GetRenderTargetData(renderTarget, destination);),
    METHOD(
        IDirect3DDevice9, StretchRect, Direct3DObjects o(w);
        IDirect3DSurface9* source = o.DrawSurface(s, "source", kDefaultSurface); RECT sourceRect, destinationRect;
        const RECT* sourceRectPointer = DrawRect(s, "sourceRect", sourceRect, {0, 0, 16, 16});
        IDirect3DSurface9* destination = o.DrawSurface(s, "destination", kRenderTarget);
        const RECT* destinationRectPointer = DrawRect(s, "destinationRect", destinationRect, {2, 2, 30, 30});
        const D3DTEXTUREFILTERTYPE filter =
            static_cast<DWORD>(s.Value("filter", {D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_ANISOTROPIC}));
        if (o.device) o.device->StretchRect(source, sourceRectPointer, destination, destinationRectPointer, filter);),
    METHOD(IDirect3DDevice9, ColorFill, Direct3DObjects o(w);
           IDirect3DSurface9* surface = o.DrawSurface(s, "surface", kDefaultSurface); RECT rect;
           const RECT* rectPointer = DrawRect(s, "rect", rect, {1, 2, 20, 30});
           const D3DCOLOR color = s.Unsigned("color", 0xFF336699);
           if (o.device) o.device->ColorFill(surface, rectPointer, color);),

    // ---- IDirect3DDevice9: targets and scenes ----
    METHOD(
        IDirect3DDevice9, SetRenderTarget, Direct3DObjects o(w); const DWORD index = s.Unsigned("index", 0);
        IDirect3DSurface9* surface = o.DrawSurface(s, "surface", kRenderTarget);
        if (o.device && SUCCEEDED(o.device->SetRenderTarget(index, surface))) {
          // PrepareDraw opens a scene after the drawn target is set, so the clear and the 4
          // triangles from vertex 0 (vertices 0 to 11) go to whatever target the call left;
          // EndScene closes the scene PrepareDraw began.
          o.PrepareDraw();
          o.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF112233, 1.0f, 0);
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetRenderTarget, Direct3DObjects o(w); const DWORD index = s.Unsigned("index", 0);
           Held<IDirect3DSurface9> surface; IDirect3DSurface9** out = s.Nullable("surface", &surface.object);
           if (o.device) o.device->GetRenderTarget(index, out);),
    METHOD(
        IDirect3DDevice9, SetDepthStencilSurface, Direct3DObjects o(w);
        IDirect3DSurface9* surface = o.DrawSurface(s, "surface", kDepthSurface);
        if (o.device && SUCCEEDED(o.device->SetDepthStencilSurface(surface))) {
          // Z testing is turned on so the draw reads the drawn depth surface; the clear also
          // touches stencil, which the ordinary D24S8 surface has.
          o.PrepareDraw();
          o.device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
          o.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF112233, 1.0f, 0);
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetDepthStencilSurface, Direct3DObjects o(w); Held<IDirect3DSurface9> surface;
           IDirect3DSurface9** out = s.Nullable("surface", &surface.object);
           if (o.device) o.device->GetDepthStencilSurface(out);),
    METHOD(
        IDirect3DDevice9, BeginScene, Direct3DObjects o(w); const bool twice = s.Choice("this in a scene", 2) == 1;
        if (o.device) {
          // With the drawn "this in a scene" choice 1, a scene is already open when the BeginScene
          // under test runs; one EndScene follows either way.
          if (twice) o.device->BeginScene();
          o.device->BeginScene();
          o.device->EndScene();
        }),
    METHOD(
        IDirect3DDevice9, EndScene, Direct3DObjects o(w); const bool inScene = s.Choice("this in a scene", 2) == 0;
        if (o.device) {
          // Choice 0, the ordinary one, opens a scene first; choice 1 calls EndScene with no scene
          // open.
          if (inScene) o.device->BeginScene();
          o.device->EndScene();
        }),
    METHOD(
        IDirect3DDevice9, Clear, Direct3DObjects o(w); RECT rects[3] = {{0, 0, 8, 8}, {4, 4, 40, 30}, {60, 40, 70, 50}};
        const DWORD count = static_cast<DWORD>(s.Length("count", 3, 3, false));
        rects[1].left = s.Int("rects[1].left", 4); rects[1].top = s.Int("rects[1].top", 4);
        rects[1].right = s.Int("rects[1].right", 40); rects[1].bottom = s.Int("rects[1].bottom", 30);
        const RECT* rectsPointer = s.Nullable("rects", rects);
        const DWORD flags = static_cast<DWORD>(s.Value(
            "flags", {D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER, D3DCLEAR_STENCIL, 0, 8}));
        const D3DCOLOR color = s.Unsigned("color", 0xFF405060); const float z = s.Float("z", 1.0f);
        const DWORD stencil = s.Unsigned("stencil", 0);
        if (o.device) o.device->Clear(count, rectsPointer, flags, color, z, stencil);),

    // ---- IDirect3DDevice9: state ----
    METHOD(
        IDirect3DDevice9, SetTransform, Direct3DObjects o(w);
        const D3DTRANSFORMSTATETYPE state = static_cast<DWORD>(
            s.Value("state", {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE7,
                              D3DTS_WORLDMATRIX(255), D3DTS_WORLDMATRIX(256), 0, 1, 4, 15, 24}));
        D3DMATRIX matrix = Identity(); matrix.m[0][0] = s.Float("matrix.m[0][0]", 1.0f);
        matrix.m[3][3] = s.Float("matrix.m[3][3]", 1.0f); const D3DMATRIX* pointer = s.Nullable("matrix", &matrix);
        if (o.device && SUCCEEDED(o.device->SetTransform(state, pointer))) {
          // The drawn transform applies only to untransformed vertices, so the FVF is switched to
          // D3DFVF_XYZ | D3DFVF_DIFFUSE after PrepareDraw. The stride of 16 is three floats and a
          // colour slot; the 12 floats hold one triangle of three vertices, each with 0 in its
          // colour slot.
          o.PrepareDraw();
          o.device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
          const float triangle[] = {0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 1, 1, 0.5f, 0};
          o.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 16);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetTransform, Direct3DObjects o(w);
           const D3DTRANSFORMSTATETYPE state = static_cast<DWORD>(
               s.Value("state", {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE7,
                                 D3DTS_WORLDMATRIX(255), D3DTS_WORLDMATRIX(256), 0, 1, 4, 15, 24}));
           D3DMATRIX matrix; D3DMATRIX* pointer = s.Nullable("matrix", &matrix);
           if (o.device) o.device->GetTransform(state, pointer);),
    METHOD(
        IDirect3DDevice9, SetViewport, Direct3DObjects o(w); D3DVIEWPORT9 viewport;
        viewport.X = s.Unsigned("viewport.X", 4); viewport.Y = s.Unsigned("viewport.Y", 4);
        viewport.Width = s.Unsigned("viewport.Width", 32); viewport.Height = s.Unsigned("viewport.Height", 32);
        viewport.MinZ = s.Float("viewport.MinZ", 0.0f); viewport.MaxZ = s.Float("viewport.MaxZ", 1.0f);
        const D3DVIEWPORT9* pointer = s.Nullable("viewport", &viewport);
        if (o.device && SUCCEEDED(o.device->SetViewport(pointer))) {
          // The target is cleared, then one triangle of untransformed vertices at (-1, -1), (1,
          // -1) and (0, 1), 16 bytes each, is drawn through the viewport that was just set.
          o.PrepareDraw();
          o.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF112233, 1.0f, 0);
          o.device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
          const float triangle[] = {-1, -1, 0.5f, 0, 1, -1, 0.5f, 0, 0, 1, 0.5f, 0};
          o.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 16);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetViewport, Direct3DObjects o(w); D3DVIEWPORT9 viewport;
           D3DVIEWPORT9* pointer = s.Nullable("viewport", &viewport); if (o.device) o.device->GetViewport(pointer);),
    METHOD(IDirect3DDevice9, SetMaterial, Direct3DObjects o(w); D3DMATERIAL9 material{};
           material.Diffuse.r = s.Float("material.Diffuse.r", 1.0f); material.Power = s.Float("material.Power", 8.0f);
           const D3DMATERIAL9* pointer = s.Nullable("material", &material);
           if (o.device) o.device->SetMaterial(pointer);),
    METHOD(IDirect3DDevice9, GetMaterial, Direct3DObjects o(w); D3DMATERIAL9 material;
           D3DMATERIAL9* pointer = s.Nullable("material", &material); if (o.device) o.device->GetMaterial(pointer);),
    METHOD(
        IDirect3DDevice9, SetLight, Direct3DObjects o(w); const DWORD index = s.Unsigned("index", 0); D3DLIGHT9 light{};
        light.Type = static_cast<DWORD>(s.Value("light.Type", {D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT, D3DLIGHT_SPOT}));
        light.Range = s.Float("light.Range", 100.0f); light.Theta = s.Float("light.Theta", 0.5f);
        light.Phi = s.Float("light.Phi", 1.0f); const D3DLIGHT9* pointer = s.Nullable("light", &light);
        if (o.device && SUCCEEDED(o.device->SetLight(index, pointer))) o.device->LightEnable(index, TRUE);),
    METHOD(IDirect3DDevice9, GetLight, Direct3DObjects o(w); D3DLIGHT9 set{}; set.Type = D3DLIGHT_DIRECTIONAL;
           if (o.device) o.device->SetLight(3, &set); const DWORD index = s.Unsigned("index", 3); D3DLIGHT9 light;
           D3DLIGHT9* pointer = s.Nullable("light", &light); if (o.device) o.device->GetLight(index, pointer);),
    METHOD(IDirect3DDevice9, LightEnable, Direct3DObjects o(w); const DWORD index = s.Unsigned("index", 2);
           const BOOL enable = s.Int("enable", TRUE); if (o.device) o.device->LightEnable(index, enable);),
    METHOD(IDirect3DDevice9, GetLightEnable, Direct3DObjects o(w); if (o.device) o.device->LightEnable(2, TRUE);
           const DWORD index = s.Unsigned("index", 2); BOOL enable = FALSE;
           BOOL* pointer = s.Nullable("enable", &enable); if (o.device) o.device->GetLightEnable(index, pointer);),
    METHOD(
        IDirect3DDevice9, SetRenderState, Direct3DObjects o(w);
        const D3DRENDERSTATETYPE state = static_cast<DWORD>(s.Value("state", {D3DRS_ALPHABLENDENABLE,
                                                                              D3DRS_ZENABLE,
                                                                              D3DRS_FILLMODE,
                                                                              D3DRS_SHADEMODE,
                                                                              D3DRS_ZWRITEENABLE,
                                                                              D3DRS_ALPHATESTENABLE,
                                                                              D3DRS_LASTPIXEL,
                                                                              D3DRS_SRCBLEND,
                                                                              D3DRS_DESTBLEND,
                                                                              D3DRS_CULLMODE,
                                                                              D3DRS_ZFUNC,
                                                                              D3DRS_ALPHAREF,
                                                                              D3DRS_ALPHAFUNC,
                                                                              D3DRS_DITHERENABLE,
                                                                              D3DRS_FOGENABLE,
                                                                              D3DRS_SPECULARENABLE,
                                                                              D3DRS_FOGCOLOR,
                                                                              D3DRS_FOGTABLEMODE,
                                                                              D3DRS_FOGSTART,
                                                                              D3DRS_FOGEND,
                                                                              D3DRS_FOGDENSITY,
                                                                              D3DRS_RANGEFOGENABLE,
                                                                              D3DRS_STENCILENABLE,
                                                                              D3DRS_TEXTUREFACTOR,
                                                                              D3DRS_CLIPPING,
                                                                              D3DRS_LIGHTING,
                                                                              D3DRS_AMBIENT,
                                                                              D3DRS_FOGVERTEXMODE,
                                                                              D3DRS_COLORVERTEX,
                                                                              D3DRS_LOCALVIEWER,
                                                                              D3DRS_NORMALIZENORMALS,
                                                                              D3DRS_DIFFUSEMATERIALSOURCE,
                                                                              D3DRS_SPECULARMATERIALSOURCE,
                                                                              D3DRS_AMBIENTMATERIALSOURCE,
                                                                              D3DRS_EMISSIVEMATERIALSOURCE,
                                                                              D3DRS_VERTEXBLEND,
                                                                              D3DRS_CLIPPLANEENABLE,
                                                                              D3DRS_POINTSIZE,
                                                                              D3DRS_MULTISAMPLEANTIALIAS,
                                                                              D3DRS_COLORWRITEENABLE,
                                                                              D3DRS_BLENDOP,
                                                                              D3DRS_SCISSORTESTENABLE,
                                                                              D3DRS_SLOPESCALEDEPTHBIAS,
                                                                              D3DRS_DEPTHBIAS,
                                                                              D3DRS_SEPARATEALPHABLENDENABLE,
                                                                              D3DRS_SRCBLENDALPHA,
                                                                              D3DRS_DESTBLENDALPHA,
                                                                              D3DRS_BLENDOPALPHA,
                                                                              ZV_D3DRS_COUNT,
                                                                              0}));
        const DWORD value = s.Unsigned("value", TRUE);
        if (o.device && SUCCEEDED(o.device->SetRenderState(state, value))) {
          // With the drawn state in place: 8 indexed triangles reading indices 0 to 23 over all 48
          // vertices, then 4 lines (vertices 0 to 7) and 4 points from the same buffer.
          o.PrepareDraw();
          o.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertexCount, 0, 8);
          o.device->DrawPrimitive(D3DPT_LINELIST, 0, 4);
          o.device->DrawPrimitive(D3DPT_POINTLIST, 0, 4);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetRenderState, Direct3DObjects o(w);
           const D3DRENDERSTATETYPE state = static_cast<DWORD>(
               s.Value("state", {D3DRS_ALPHABLENDENABLE, D3DRS_ZENABLE, D3DRS_BLENDOPALPHA, ZV_D3DRS_COUNT, 0}));
           DWORD value = 0; DWORD* pointer = s.Nullable("value", &value);
           if (o.device) o.device->GetRenderState(state, pointer);),
    METHOD(IDirect3DDevice9, GetTexture, Direct3DObjects o(w); if (o.device) o.device->SetTexture(0, o.texture.object);
           const DWORD stage = s.Unsigned("stage", 0); Held<IDirect3DBaseTexture9> texture;
           IDirect3DBaseTexture9** out = s.Nullable("texture", &texture.object);
           if (o.device) o.device->GetTexture(stage, out);),
    METHOD(
        IDirect3DDevice9, SetTexture, Direct3DObjects o(w); const DWORD stage = s.Unsigned("stage", 0);
        IDirect3DBaseTexture9* texture = o.DrawTexture(s, "texture", 0);
        if (o.device && SUCCEEDED(o.device->SetTexture(stage, texture))) {
          // PrepareDraw binds the managed texture to stage 0, so the drawn texture is set again
          // after it; at stage 0 that replaces the managed texture. Each vertex is 7 floats, 28
          // bytes (position and rhw, a colour slot, two texture coordinates), and the 21 floats
          // make one triangle.
          o.PrepareDraw();
          o.device->SetTexture(stage, texture);
          o.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
          const float quad[] = {0, 0, 0.5f, 1, 0, 0, 0, 40, 0, 0.5f, 1, 0, 1, 0, 0, 40, 0.5f, 1, 0, 0, 1};
          o.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, 28);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetTextureStageState, Direct3DObjects o(w); const DWORD stage = s.Unsigned("stage", 0);
           const D3DTEXTURESTAGESTATETYPE type = static_cast<DWORD>(
               s.Value("type", {D3DTSS_COLOROP, D3DTSS_ALPHAARG2, D3DTSS_CONSTANT, ZV_D3DTSS_COUNT, 0}));
           DWORD value = 0; DWORD* pointer = s.Nullable("value", &value);
           if (o.device) o.device->GetTextureStageState(stage, type, pointer);),
    METHOD(
        IDirect3DDevice9, SetTextureStageState, Direct3DObjects o(w); const DWORD stage = s.Unsigned("stage", 0);
        const D3DTEXTURESTAGESTATETYPE type = static_cast<DWORD>(
            s.Value("type", {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                             D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_COLORARG0,
                             D3DTSS_ALPHAARG0, D3DTSS_RESULTARG, D3DTSS_CONSTANT, ZV_D3DTSS_COUNT, 0}));
        const DWORD value =
            static_cast<DWORD>(s.Value("value", {D3DTOP_MODULATE,
                                                 D3DTOP_DISABLE,
                                                 D3DTOP_SELECTARG1,
                                                 D3DTOP_SELECTARG2,
                                                 D3DTOP_MODULATE2X,
                                                 D3DTOP_MODULATE4X,
                                                 D3DTOP_ADD,
                                                 D3DTOP_ADDSIGNED,
                                                 D3DTOP_ADDSIGNED2X,
                                                 D3DTOP_SUBTRACT,
                                                 D3DTOP_ADDSMOOTH,
                                                 D3DTOP_BLENDDIFFUSEALPHA,
                                                 D3DTOP_BLENDTEXTUREALPHA,
                                                 D3DTOP_BLENDFACTORALPHA,
                                                 D3DTOP_BLENDTEXTUREALPHAPM,
                                                 D3DTOP_BLENDCURRENTALPHA,
                                                 D3DTA_TEMP,
                                                 D3DTA_CONSTANT,
                                                 D3DTA_TEXTURE | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE,
                                                 D3DTTFF_PROJECTED | D3DTTFF_COUNT4}));
        if (o.device && SUCCEEDED(o.device->SetTextureStageState(stage, type, value))) {
          // The vertices add a specular slot, 8 floats or 32 bytes each; the 24 floats make one
          // triangle with texture coordinates (0, 0), (1, 0) and (0, 1).
          o.PrepareDraw();
          o.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
          const float quad[] = {0, 0, 0.5f, 1, 0, 0, 0, 0, 40, 0, 0.5f, 1, 0, 0, 1, 0, 0, 40, 0.5f, 1, 0, 0, 0, 1};
          o.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, 32);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetSamplerState, Direct3DObjects o(w); const DWORD sampler = s.Unsigned("sampler", 0);
           const D3DSAMPLERSTATETYPE type = static_cast<DWORD>(
               s.Value("type", {D3DSAMP_MINFILTER, D3DSAMP_ADDRESSU, D3DSAMP_MAXANISOTROPY, ZV_D3DSAMP_COUNT, 0}));
           DWORD value = 0; DWORD* pointer = s.Nullable("value", &value);
           if (o.device) o.device->GetSamplerState(sampler, type, pointer);),
    METHOD(
        IDirect3DDevice9, SetSamplerState, Direct3DObjects o(w); const DWORD sampler = s.Unsigned("sampler", 0);
        const D3DSAMPLERSTATETYPE type = static_cast<DWORD>(
            s.Value("type", {D3DSAMP_MINFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW,
                             D3DSAMP_BORDERCOLOR, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_MIPMAPLODBIAS,
                             D3DSAMP_MAXMIPLEVEL, D3DSAMP_MAXANISOTROPY, ZV_D3DSAMP_COUNT, 0}));
        const DWORD value = static_cast<DWORD>(
            s.Value("value", {D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_ANISOTROPIC, D3DTADDRESS_WRAP,
                              D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER, D3DTADDRESS_MIRRORONCE}));
        if (o.device && SUCCEEDED(o.device->SetSamplerState(sampler, type, value))) {
          // Texture coordinates run from -2 to 3, outside 0 to 1, so the drawn address modes
          // decide what the triangle samples; the vertices are 28 bytes, laid out as in the
          // SetTexture entry.
          o.PrepareDraw();
          o.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
          const float quad[] = {0, 0, 0.5f, 1, 0, -2, -2, 40, 0, 0.5f, 1, 0, 3, -2, 0, 40, 0.5f, 1, 0, -2, 3};
          o.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, 28);
          o.device->EndScene();
        }),
    METHOD(
        IDirect3DDevice9, SetScissorRect, Direct3DObjects o(w); RECT rect;
        const RECT* pointer = DrawRect(s, "rect", rect, {4, 4, 40, 30});
        if (o.device && SUCCEEDED(o.device->SetScissorRect(pointer))) {
          // The scissor test is switched on after the drawn rectangle is set; the clear and the 8
          // triangles (vertices 0 to 23) then run with it on.
          o.PrepareDraw();
          o.device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
          o.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 8);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, GetScissorRect, Direct3DObjects o(w); RECT rect; RECT* pointer = s.Nullable("rect", &rect);
           if (o.device) o.device->GetScissorRect(pointer);),

    // ---- IDirect3DDevice9: drawing ----
    METHOD(IDirect3DDevice9, DrawPrimitive, Direct3DObjects o(w); o.PrepareDraw();
           const D3DPRIMITIVETYPE type = DrawPrimitiveType(s); const UINT startVertex = s.Unsigned("startVertex", 3);
           const UINT primitiveCount = s.Unsigned("primitiveCount", 4);
           if (o.device) o.device->DrawPrimitive(type, startVertex, primitiveCount);),
    METHOD(IDirect3DDevice9, DrawIndexedPrimitive, Direct3DObjects o(w); o.PrepareDraw();
           const D3DPRIMITIVETYPE type = DrawPrimitiveType(s); const INT baseVertexIndex = s.Int("baseVertexIndex", 0);
           const UINT minVertexIndex = s.Unsigned("minVertexIndex", 0);
           const UINT vertexCount = s.Unsigned("vertexCount", kVertexCount);
           const UINT startIndex = s.Unsigned("startIndex", 3);
           const UINT primitiveCount = s.Unsigned("primitiveCount", 8); if (o.device) o.device->DrawIndexedPrimitive(
               type, baseVertexIndex, minVertexIndex, vertexCount, startIndex, primitiveCount);),
    // The counts say how much of the caller's arrays the device reads: they stay within them.
    METHOD(IDirect3DDevice9, DrawPrimitiveUP, Direct3DObjects o(w); o.PrepareDraw(); UserData data;
           const D3DPRIMITIVETYPE type = DrawPrimitiveType(s);
           const UINT primitiveCount = static_cast<UINT>(s.Length("primitiveCount", 4, kVertexCount / 3, false));
           const void* vertexData = s.Nullable("vertexData", static_cast<const void*>(data.vertices));
           const UINT stride = static_cast<UINT>(s.Length("stride", sizeof(Vertex), sizeof(Vertex), false));
           if (o.device) o.device->DrawPrimitiveUP(type, primitiveCount, vertexData, stride);),
    METHOD(IDirect3DDevice9, DrawIndexedPrimitiveUP, Direct3DObjects o(w); o.PrepareDraw(); UserData data;
           const D3DPRIMITIVETYPE type = DrawPrimitiveType(s);
           const UINT minVertexIndex = static_cast<UINT>(s.Length("minVertexIndex", 0, kVertexCount, false));
           const UINT vertexCount = static_cast<UINT>(s.Length("vertexCount", kVertexCount, kVertexCount, false));
           const UINT primitiveCount = static_cast<UINT>(s.Length("primitiveCount", 8, kIndexCount / 6, false));
           const void* indexData = s.Nullable("indexData", static_cast<const void*>(data.indices));
           const D3DFORMAT indexFormat = static_cast<D3DFORMAT>(
               s.Value("indexFormat", {D3DFMT_INDEX16, D3DFMT_INDEX32, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8}));
           const void* vertexData = s.Nullable("vertexData", static_cast<const void*>(data.vertices));
           const UINT stride = static_cast<UINT>(s.Length("stride", sizeof(Vertex), sizeof(Vertex), false));
           if (o.device) o.device->DrawIndexedPrimitiveUP(type, minVertexIndex, vertexCount, primitiveCount, indexData,
                                                          indexFormat, vertexData, stride);),
    METHOD(
        IDirect3DDevice9, CreateVertexDeclaration, Direct3DObjects o(w);
        D3DVERTEXELEMENT9 elements[3] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                         {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                         D3DDECL_END()};
        elements[1].Stream = static_cast<WORD>(s.Value("elements[1].Stream", {0, 1, 15, 16, 0xFF}));
        elements[1].Offset = static_cast<WORD>(s.Value("elements[1].Offset", {16, 0, 3, 0xFFFC, 0xFFFF}));
        elements[1].Type = static_cast<BYTE>(s.Value(
            "elements[1].Type",
            {D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
             D3DDECLTYPE_UBYTE4, D3DDECLTYPE_SHORT2, D3DDECLTYPE_SHORT4, D3DDECLTYPE_UNUSED, 8, 16, 255}));
        elements[1].Method = static_cast<BYTE>(s.Value("elements[1].Method", {D3DDECLMETHOD_DEFAULT, 1, 7, 255}));
        elements[1].Usage = static_cast<BYTE>(
            s.Value("elements[1].Usage",
                    {D3DDECLUSAGE_COLOR, D3DDECLUSAGE_POSITION, D3DDECLUSAGE_BLENDWEIGHT, D3DDECLUSAGE_BLENDINDICES,
                     D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_PSIZE, D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_TANGENT,
                     D3DDECLUSAGE_BINORMAL, D3DDECLUSAGE_POSITIONT, D3DDECLUSAGE_FOG, D3DDECLUSAGE_DEPTH, 8, 13, 255}));
        elements[1].UsageIndex = static_cast<BYTE>(s.Value("elements[1].UsageIndex", {0, 1, 7, 15, 16, 255}));
        const D3DVERTEXELEMENT9* pointer = s.Nullable("elements", static_cast<const D3DVERTEXELEMENT9*>(elements));
        Held<IDirect3DVertexDeclaration9> declaration;
        IDirect3DVertexDeclaration9** out = s.Nullable("declaration", &declaration.object);
        if (o.device && SUCCEEDED(o.device->CreateVertexDeclaration(pointer, out)) && declaration) {
          // The drawn declaration replaces the FVF that PrepareDraw set, then serves a plain and
          // an indexed draw over the fixture's 20-byte vertices; an element 1 that differs from
          // the ordinary colour at offset 16 reads those vertices in another way.
          o.PrepareDraw();
          o.device->SetVertexDeclaration(declaration.object);
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertexCount, 0, 8);
          o.device->EndScene();
        }),
    METHOD(
        IDirect3DDevice9, SetVertexDeclaration, Direct3DObjects o(w);
        IDirect3DVertexDeclaration9* declaration = s.Nullable("declaration", o.declaration.object);
        if (o.device && SUCCEEDED(o.device->SetVertexDeclaration(declaration))) {
          // In Direct3D 9 SetFVF replaces the current declaration, so after PrepareDraw the drawn
          // declaration is set again before the draw.
          o.PrepareDraw();
          o.device->SetVertexDeclaration(declaration);
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->EndScene();
        }),
    METHOD(
        IDirect3DDevice9, SetFVF, Direct3DObjects o(w); o.PrepareDraw(); const DWORD fvf = DrawFvf(s);
        if (o.device && SUCCEEDED(o.device->SetFVF(fvf))) {
          // PrepareDraw ran before the drawn FVF, so the two draws use the drawn one; the scene is
          // ended whether or not SetFVF succeeded.
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertexCount, 0, 8);
        } if (o.device) o.device->EndScene();),
    METHOD(IDirect3DDevice9, GetFVF, Direct3DObjects o(w); DWORD fvf = 0; DWORD* pointer = s.Nullable("fvf", &fvf);
           if (o.device) o.device->GetFVF(pointer);),
    METHOD(IDirect3DDevice9, CreateVertexShader, Direct3DObjects o(w);
           const DWORD wrongVersion[] = {D3DPS_VERSION(2, 0), 0x0000FFFF}; const int which = s.Choice("function", 3);
           const DWORD* function = which == 1   ? nullptr
                                   : which == 2 ? wrongVersion
                                                : kVertexShaderProgram;
           Held<IDirect3DVertexShader9> shader; IDirect3DVertexShader9** out = s.Nullable("shader", &shader.object);
           if (o.device) o.device->CreateVertexShader(function, out);),
    METHOD(
        IDirect3DDevice9, SetVertexShader, Direct3DObjects o(w);
        IDirect3DVertexShader9* shader = s.Nullable("shader", o.vertexShader.object);
        if (o.device && SUCCEEDED(o.device->SetVertexShader(shader))) {
          // PrepareDraw sets no shader, so the drawn vertex shader stays bound for the draw of 4
          // triangles.
          o.PrepareDraw();
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, SetVertexShaderConstantF, Direct3DObjects o(w); float data[4 * 8] = {};
           const UINT start = s.Unsigned("start", 0);
           const float* pointer = s.Nullable("data", static_cast<const float*>(data));
           const UINT count = static_cast<UINT>(s.Length("vector4fCount", 8, 8, false));
           if (o.device) o.device->SetVertexShaderConstantF(start, pointer, count);),
    METHOD(IDirect3DDevice9, SetVertexShaderConstantI, Direct3DObjects o(w); int data[4 * 8] = {};
           const UINT start = s.Unsigned("start", 0);
           const int* pointer = s.Nullable("data", static_cast<const int*>(data));
           const UINT count = static_cast<UINT>(s.Length("vector4iCount", 8, 8, false));
           if (o.device) o.device->SetVertexShaderConstantI(start, pointer, count);),
    METHOD(IDirect3DDevice9, SetVertexShaderConstantB, Direct3DObjects o(w); BOOL data[8] = {};
           const UINT start = s.Unsigned("start", 0);
           const BOOL* pointer = s.Nullable("data", static_cast<const BOOL*>(data));
           const UINT count = static_cast<UINT>(s.Length("boolCount", 8, 8, false));
           if (o.device) o.device->SetVertexShaderConstantB(start, pointer, count);),
    METHOD(
        IDirect3DDevice9, SetStreamSource, Direct3DObjects o(w); o.PrepareDraw();
        const UINT stream = s.Unsigned("stream", 0);
        IDirect3DVertexBuffer9* buffer = s.Nullable("buffer", o.vertices.object);
        const UINT offset = s.Unsigned("offset", 0); const UINT stride = s.Unsigned("stride", sizeof(Vertex));
        if (o.device && SUCCEEDED(o.device->SetStreamSource(stream, buffer, offset, stride))) {
          // The stream is set after PrepareDraw's stream 0, so the draws read the drawn buffer,
          // offset and stride; with the ordinary offset 0 and stride 20, the 12 and 24 vertices
          // read lie within the 48.
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertexCount, 0, 8);
        } if (o.device) o.device->EndScene();),
    METHOD(IDirect3DDevice9, SetIndices, Direct3DObjects o(w); o.PrepareDraw();
           IDirect3DIndexBuffer9* buffer = s.Nullable("buffer", o.indices.object);
           if (o.device && SUCCEEDED(o.device->SetIndices(buffer)))
               o.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertexCount, 0, 8);
           if (o.device) o.device->EndScene();),
    METHOD(IDirect3DDevice9, CreatePixelShader, Direct3DObjects o(w);
           const DWORD wrongVersion[] = {D3DVS_VERSION(2, 0), 0x0000FFFF}; const int which = s.Choice("function", 3);
           const DWORD* function = which == 1   ? nullptr
                                   : which == 2 ? wrongVersion
                                                : kPixelShaderProgram;
           Held<IDirect3DPixelShader9> shader; IDirect3DPixelShader9** out = s.Nullable("shader", &shader.object);
           if (o.device) o.device->CreatePixelShader(function, out);),
    METHOD(
        IDirect3DDevice9, SetPixelShader, Direct3DObjects o(w);
        IDirect3DPixelShader9* shader = s.Nullable("shader", o.pixelShader.object);
        if (o.device && SUCCEEDED(o.device->SetPixelShader(shader))) {
          // As with the vertex shader, PrepareDraw leaves the drawn pixel shader bound for the
          // draw.
          o.PrepareDraw();
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->EndScene();
        }),
    METHOD(IDirect3DDevice9, SetPixelShaderConstantF, Direct3DObjects o(w); float data[4 * 8] = {};
           const UINT start = s.Unsigned("start", 0);
           const float* pointer = s.Nullable("data", static_cast<const float*>(data));
           const UINT count = static_cast<UINT>(s.Length("vector4fCount", 8, 8, false));
           if (o.device) o.device->SetPixelShaderConstantF(start, pointer, count);),
    METHOD(IDirect3DDevice9, SetPixelShaderConstantI, Direct3DObjects o(w); int data[4 * 8] = {};
           const UINT start = s.Unsigned("start", 0);
           const int* pointer = s.Nullable("data", static_cast<const int*>(data));
           const UINT count = static_cast<UINT>(s.Length("vector4iCount", 8, 8, false));
           if (o.device) o.device->SetPixelShaderConstantI(start, pointer, count);),
    METHOD(IDirect3DDevice9, SetPixelShaderConstantB, Direct3DObjects o(w); BOOL data[8] = {};
           const UINT start = s.Unsigned("start", 0);
           const BOOL* pointer = s.Nullable("data", static_cast<const BOOL*>(data));
           const UINT count = static_cast<UINT>(s.Length("boolCount", 8, 8, false));
           if (o.device) o.device->SetPixelShaderConstantB(start, pointer, count);),

    // ---- IDirect3DDevice9Ex ----
    METHOD(IDirect3DDevice9Ex, SetMaximumFrameLatency, Direct3DObjects o(w, Direct3DObjects::kDeviceEx);
           IDirect3DDevice9Ex* device = o.deviceEx.object; const UINT maximumLatency = s.Unsigned("maximumLatency", 2);
           if (device) device->SetMaximumFrameLatency(maximumLatency);),
    METHOD(IDirect3DDevice9Ex, GetMaximumFrameLatency, Direct3DObjects o(w, Direct3DObjects::kDeviceEx);
           IDirect3DDevice9Ex* device = o.deviceEx.object; UINT latency = 0;
           UINT* pointer = s.Nullable("maximumLatency", &latency);
           if (device) device->GetMaximumFrameLatency(pointer);),
    METHOD(
        IDirect3DDevice9Ex, ResetEx, Direct3DObjects o(w, Direct3DObjects::kDeviceEx);
        IDirect3DDevice9Ex* device = o.deviceEx.object; D3DPRESENT_PARAMETERS present{};
        D3DPRESENT_PARAMETERS* parameters = DrawPresentParameters(s, w, present); D3DDISPLAYMODEEX mode{};
        D3DDISPLAYMODEEX* modePointer = DrawDisplayModeEx(s, mode);
        if (device && SUCCEEDED(device->ResetEx(parameters, modePointer))) {
          // On the 9Ex device, cleared and presented only after a ResetEx that succeeded; the
          // kDeviceEx fixture has made no resources, so none are alive when ResetEx runs.
          device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
          device->Present(nullptr, nullptr, nullptr, nullptr);
        }),

    // ---- Resources ----
    METHOD(IDirect3DResource9, GetDevice, Direct3DObjects o(w); IDirect3DResource9* resource = o.DrawResource(s);
           Held<IDirect3DDevice9> device; IDirect3DDevice9** out = s.Nullable("device", &device.object);
           if (resource) resource->GetDevice(out);),
    METHOD(IDirect3DResource9, GetType, Direct3DObjects o(w); IDirect3DResource9* resource = o.DrawResource(s);
           if (resource) resource->GetType();),
    METHOD(IDirect3DBaseTexture9, GetLevelCount, Direct3DObjects o(w);
           IDirect3DBaseTexture9* texture = o.DrawTexture(s, "this", 0); if (texture) texture->GetLevelCount();),
    METHOD(IDirect3DSurface9, GetDesc, Direct3DObjects o(w);
           IDirect3DSurface9* surface = o.DrawSurface(s, "this", kRenderTarget); D3DSURFACE_DESC description;
           D3DSURFACE_DESC* pointer = s.Nullable("description", &description); if (surface) surface->GetDesc(pointer);),
    METHOD(
        IDirect3DSurface9, LockRect, Direct3DObjects o(w);
        IDirect3DSurface9* surface = o.DrawSurface(s, "this", kSystemSurface); D3DLOCKED_RECT locked{};
        D3DLOCKED_RECT* lockedPointer = s.Nullable("locked", &locked); RECT rect;
        const RECT* rectPointer = DrawRect(s, "rect", rect, {4, 4, 20, 12}); const DWORD flags = DrawLockFlags(s);
        if (surface && SUCCEEDED(surface->LockRect(lockedPointer, rectPointer, flags))) {
          // One byte is written only when the lock returned a pointer and was not read-only; the
          // lock covers the drawn rectangle or, when that is null, the whole surface.
          if (locked.pBits && !(flags & D3DLOCK_READONLY)) static_cast<BYTE*>(locked.pBits)[0] = 0x5A;
          surface->UnlockRect();
        }),
    METHOD(
        IDirect3DSurface9, UnlockRect, Direct3DObjects o(w);
        IDirect3DSurface9* surface = o.DrawSurface(s, "this", kSystemSurface);
        const bool locked = s.Choice("this locked", 2) == 0; D3DLOCKED_RECT lockedRect; if (surface) {
          // Choice 0, the ordinary one, locks the whole surface before the UnlockRect under test;
          // choice 1 unlocks a surface that was never locked.
          if (locked) surface->LockRect(&lockedRect, nullptr, 0);
          surface->UnlockRect();
        }),
    METHOD(IDirect3DTexture9, GetLevelDesc, Direct3DObjects o(w); IDirect3DTexture9* texture = o.DrawThisTexture(s);
           const UINT level = s.Unsigned("level", 1); D3DSURFACE_DESC description;
           D3DSURFACE_DESC* pointer = s.Nullable("description", &description);
           if (texture) texture->GetLevelDesc(level, pointer);),
    METHOD(IDirect3DTexture9, GetSurfaceLevel, Direct3DObjects o(w); IDirect3DTexture9* texture = o.DrawThisTexture(s);
           const UINT level = s.Unsigned("level", 1); Held<IDirect3DSurface9> surface;
           IDirect3DSurface9** out = s.Nullable("surface", &surface.object);
           if (texture) texture->GetSurfaceLevel(level, out);),
    METHOD(
        IDirect3DTexture9, LockRect, Direct3DObjects o(w); IDirect3DTexture9* texture = o.DrawThisTexture(s);
        const UINT level = s.Unsigned("level", 1); D3DLOCKED_RECT locked{};
        D3DLOCKED_RECT* lockedPointer = s.Nullable("locked", &locked); RECT rect;
        const RECT* rectPointer = DrawRect(s, "rect", rect, {4, 4, 12, 16}); const DWORD flags = DrawLockFlags(s);
        if (texture && SUCCEEDED(texture->LockRect(level, lockedPointer, rectPointer, flags))) {
          // The ordinary level 1 exists only on the managed texture; the byte write follows the
          // same rule as the surface lock.
          if (locked.pBits && !(flags & D3DLOCK_READONLY)) static_cast<BYTE*>(locked.pBits)[0] = 0x5A;
          texture->UnlockRect(level);
        }),
    METHOD(
        IDirect3DTexture9, UnlockRect, Direct3DObjects o(w); IDirect3DTexture9* texture = o.DrawThisTexture(s);
        D3DLOCKED_RECT locked; if (texture) texture->LockRect(0, &locked, nullptr, 0);
        const UINT level = s.Unsigned("level", 0); if (texture) {
          // Level 0 was locked above; the drawn level is unlocked, then level 0. With the ordinary
          // level 0 the second call unlocks a level the first call already unlocked.
          texture->UnlockRect(level);
          texture->UnlockRect(0);
        }),
    METHOD(
        IDirect3DTexture9, AddDirtyRect, Direct3DObjects o(w); IDirect3DTexture9* texture = o.DrawThisTexture(s);
        RECT rect; const RECT* pointer = DrawRect(s, "rect", rect, {2, 2, 10, 10});
        if (texture && SUCCEEDED(texture->AddDirtyRect(pointer)) && o.device) {
          // After the dirty rectangle is added, the texture replaces the managed one at stage 0
          // and 4 triangles are drawn with it.
          o.PrepareDraw();
          o.device->SetTexture(0, texture);
          o.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
          o.device->EndScene();
        }),
    METHOD(IDirect3DVolumeTexture9, GetLevelDesc, Direct3DObjects o(w); const UINT level = s.Unsigned("level", 1);
           D3DVOLUME_DESC description; D3DVOLUME_DESC* pointer = s.Nullable("description", &description);
           if (o.volume) o.volume->GetLevelDesc(level, pointer);),
    METHOD(
        IDirect3DVolumeTexture9, LockBox, Direct3DObjects o(w); const UINT level = s.Unsigned("level", 0);
        D3DLOCKED_BOX locked{}; D3DLOCKED_BOX* lockedPointer = s.Nullable("locked", &locked); D3DBOX box;
        box.Left = s.Unsigned("box.Left", 1); box.Top = s.Unsigned("box.Top", 1);
        box.Right = s.Unsigned("box.Right", 6); box.Bottom = s.Unsigned("box.Bottom", 7);
        box.Front = s.Unsigned("box.Front", 1); box.Back = s.Unsigned("box.Back", 3);
        const D3DBOX* boxPointer = s.Nullable("box", &box); const DWORD flags = DrawLockFlags(s);
        if (o.volume && SUCCEEDED(o.volume->LockBox(level, lockedPointer, boxPointer, flags))) {
          // The ordinary box runs from 1 to 6 across, 1 to 7 down and 1 to 3 deep, Right, Bottom
          // and Back being exclusive, inside level 0's 8 x 8 x 4; the byte write follows the same
          // rule as the surface lock.
          if (locked.pBits && !(flags & D3DLOCK_READONLY)) static_cast<BYTE*>(locked.pBits)[0] = 0x5A;
          o.volume->UnlockBox(level);
        }),
    METHOD(
        IDirect3DVolumeTexture9, UnlockBox, Direct3DObjects o(w); D3DLOCKED_BOX locked;
        if (o.volume) o.volume->LockBox(0, &locked, nullptr, 0); const UINT level = s.Unsigned("level", 0);
        if (o.volume) {
          // Level 0 was locked above; the drawn level is unlocked, then level 0, as in the texture
          // UnlockRect entry.
          o.volume->UnlockBox(level);
          o.volume->UnlockBox(0);
        }),
    METHOD(
        IDirect3DVertexBuffer9, Lock, Direct3DObjects o(w); const UINT offset = s.Unsigned("offset", 40);
        const UINT size = s.Unsigned("size", 200); void* data = nullptr; void** out = s.Nullable("data", &data);
        const DWORD flags = DrawLockFlags(s); if (o.vertices && SUCCEEDED(o.vertices->Lock(offset, size, out, flags))) {
          // The ordinary lock takes 200 bytes from offset 40, vertices 2 to 11 of the 960-byte
          // buffer; the pointer handed back is the start of the locked range, so the byte written
          // is the first byte of vertex 2.
          if (data && !(flags & D3DLOCK_READONLY)) static_cast<BYTE*>(data)[0] = 0x5A;
          o.vertices->Unlock();
        }),
    METHOD(
        IDirect3DVertexBuffer9, Unlock, Direct3DObjects o(w); const bool locked = s.Choice("this locked", 2) == 0;
        void* data = nullptr; if (o.vertices) {
          // Choice 0 locks the whole vertex buffer before the Unlock under test; choice 1 unlocks
          // a buffer that is not locked.
          if (locked) o.vertices->Lock(0, 0, &data, 0);
          o.vertices->Unlock();
        }),
    METHOD(IDirect3DVertexBuffer9, GetDesc, Direct3DObjects o(w); D3DVERTEXBUFFER_DESC description;
           D3DVERTEXBUFFER_DESC* pointer = s.Nullable("description", &description);
           if (o.vertices) o.vertices->GetDesc(pointer);),
    METHOD(
        IDirect3DIndexBuffer9, Lock, Direct3DObjects o(w); const UINT offset = s.Unsigned("offset", 40);
        const UINT size = s.Unsigned("size", 100); void* data = nullptr; void** out = s.Nullable("data", &data);
        const DWORD flags = DrawLockFlags(s); if (o.indices && SUCCEEDED(o.indices->Lock(offset, size, out, flags))) {
          // 100 bytes from offset 40 cover indices 20 to 69 of the 96; the write sets the low byte
          // of index 20.
          if (data && !(flags & D3DLOCK_READONLY)) static_cast<BYTE*>(data)[0] = 0x01;
          o.indices->Unlock();
        }),
    METHOD(
        IDirect3DIndexBuffer9, Unlock, Direct3DObjects o(w); const bool locked = s.Choice("this locked", 2) == 0;
        void* data = nullptr; if (o.indices) {
          // Choice 0 locks the whole index buffer first; choice 1 unlocks a buffer that is not
          // locked.
          if (locked) o.indices->Lock(0, 0, &data, 0);
          o.indices->Unlock();
        }),
    METHOD(IDirect3DIndexBuffer9, GetDesc, Direct3DObjects o(w); D3DINDEXBUFFER_DESC description;
           D3DINDEXBUFFER_DESC* pointer = s.Nullable("description", &description);
           if (o.indices) o.indices->GetDesc(pointer);),
    METHOD(IDirect3DVertexDeclaration9, GetDevice, Direct3DObjects o(w); Held<IDirect3DDevice9> device;
           IDirect3DDevice9** out = s.Nullable("device", &device.object);
           if (o.declaration) o.declaration->GetDevice(out);),
    METHOD(IDirect3DVertexShader9, GetDevice, Direct3DObjects o(w); Held<IDirect3DDevice9> device;
           IDirect3DDevice9** out = s.Nullable("device", &device.object);
           if (o.vertexShader) o.vertexShader->GetDevice(out);),
    METHOD(IDirect3DPixelShader9, GetDevice, Direct3DObjects o(w); Held<IDirect3DDevice9> device;
           IDirect3DDevice9** out = s.Nullable("device", &device.object);
           if (o.pixelShader) o.pixelShader->GetDevice(out);),

    // ---- IDirect3DSwapChain9 ----
    METHOD(IDirect3DSwapChain9, Present, Direct3DObjects o(w); Held<IDirect3DSwapChain9> chain;
           if (o.device) o.device->GetSwapChain(0, &chain.object); RECT source, destination;
           const RECT* sourcePointer = DrawRect(s, "source", source, {0, 0, 64, 48});
           const RECT* destinationPointer = DrawRect(s, "destination", destination, {0, 0, 64, 48});
           HWND window = DrawWindow(s, "window", w); static const RECT region{0, 0, 8, 8};
           const void* dirtyRegion = s.Choice("dirtyRegion", 2) == 1 ? &region : nullptr;
           const DWORD flags = s.Unsigned("flags", 0);
           if (chain) chain->Present(sourcePointer, destinationPointer, window, dirtyRegion, flags);),
    METHOD(IDirect3DSwapChain9, GetBackBuffer, Direct3DObjects o(w); Held<IDirect3DSwapChain9> chain;
           if (o.device) o.device->GetSwapChain(0, &chain.object); const UINT index = s.Unsigned("index", 0);
           const D3DBACKBUFFER_TYPE type = static_cast<DWORD>(s.Value("type", {D3DBACKBUFFER_TYPE_MONO, 1, 2}));
           Held<IDirect3DSurface9> surface; IDirect3DSurface9** out = s.Nullable("surface", &surface.object);
           if (chain) chain->GetBackBuffer(index, type, out);),
    METHOD(IDirect3DSwapChain9, GetPresentParameters, Direct3DObjects o(w); Held<IDirect3DSwapChain9> chain;
           if (o.device) o.device->GetSwapChain(0, &chain.object); D3DPRESENT_PARAMETERS parameters;
           D3DPRESENT_PARAMETERS* pointer = s.Nullable("parameters", &parameters);
           if (chain) chain->GetPresentParameters(pointer);),
    METHOD(IDirect3DSwapChain9, GetDevice, Direct3DObjects o(w); Held<IDirect3DSwapChain9> chain;
           if (o.device) o.device->GetSwapChain(0, &chain.object); Held<IDirect3DDevice9> device;
           IDirect3DDevice9** out = s.Nullable("device", &device.object); if (chain) chain->GetDevice(out);),
  };
  // A function-local static, so the returned reference stays valid for the rest of the program.
  return table;
}

}  // namespace platform_calls
