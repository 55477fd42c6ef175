// Table entries of the second half of zyvel/graphics.h: screens, the screen mode, graphs, drawing,
// draw colours, fonts and text.
#include <cstring>

#include "public_call_table.h"

namespace public_calls {

namespace {

// The screen the sweep runs on (SetScreenMode's calls put it back).
constexpr int kScreenWidth = 64;
constexpr int kScreenHeight = 48;

int DrawGraph(ArgumentSource& s, SweepWorld& w) { return static_cast<int>(s.Handle(HandleClass::Graph, w.graph)); }
int DrawFont(ArgumentSource& s, SweepWorld& w) { return static_cast<int>(s.Handle(HandleClass::Font, w.font)); }

// A graph made for the entry, deleted at the end of the scope.
struct OwnGraph {
  int handle;
  explicit OwnGraph(int made) : handle(made) {}
  ~OwnGraph() { DeleteGraphHandle(handle); }
};

int MadeGraph(int handle) {
  if (handle != -1) DeleteGraphHandle(handle);
  return handle;
}

#define ENTRY(name, ...)                                                                                          \
  PublicCall {                                                                                                    \
#name, "graphics.h", []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }
#define DISTURBING_ENTRY(name, ...)                                                                             \
  PublicCall {                                                                                                  \
#name, "graphics.h",                                                                                        \
        []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ }, nullptr, true \
  }

}  // namespace

int SweepScreenWidth() { return kScreenWidth; }
int SweepScreenHeight() { return kScreenHeight; }

const std::vector<PublicCall>& GraphicsScreenCalls() {
  static const std::vector<PublicCall> table = {
    ENTRY(SelectDrawTarget, const int target = static_cast<int>(s.Handle(HandleClass::Graph, SCREEN_BACK));
          SelectDrawTarget(target); DrawFilledBox(0, 0, 4, 4, 0xFFFFFF); SelectDrawTarget(SCREEN_BACK);),
    ENTRY(ClearDrawScreen, RECT area; area.left = s.Int(1); area.top = s.Int(1); area.right = s.Int(20);
          area.bottom = s.Int(20); const RECT* chosen = s.Nullable(&area); ClearDrawScreen(chosen);),
    ENTRY(ClearDrawScreenAll, ClearDrawScreenAll();),
    ENTRY(FlipScreen, FlipScreen();),
    ENTRY(CaptureDrawScreenToGraph, const int x1 = s.Int(0); const int y1 = s.Int(0); const int x2 = s.Int(16);
          const int y2 = s.Int(16); const int graph = DrawGraph(s, w);
          CaptureDrawScreenToGraph(x1, y1, x2, y2, graph);),
    ENTRY(MakeColorCode, const int red = s.Int(10); const int green = s.Int(20); const int blue = s.Int(30);
          MakeColorCode(red, green, blue);),
    ENTRY(GetColorComponents, const int code = s.Int(0x123456); int r, g, b; int* red = s.Nullable(&r);
          int* green = s.Nullable(&g); int* blue = s.Nullable(&b); GetColorComponents(code, red, green, blue);),
    // After start-up a new mode remakes the screens; the sweep's own mode is put back.
    DISTURBING_ENTRY(SetScreenMode, const int width = s.Int(kScreenWidth); const int height = s.Int(kScreenHeight);
                     const int bits = s.Int(32); const int refresh = s.Int(60);
                     SetScreenMode(width, height, bits, refresh); SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);),
    ENTRY(SetHardwareAccelFlag, const int flag = s.Int(w.software ? 0 : 1); SetHardwareAccelFlag(flag);),
    ENTRY(MakeBlankGraph, const int width = s.Int(12); const int height = s.Int(9);
          MadeGraph(MakeBlankGraph(width, height));),
    ENTRY(LoadGraphFile, const char* path = s.Text(kBmpFileName); const int flag = s.Int(0);
          MadeGraph(LoadGraphFile(path, flag));),
    ENTRY(LoadGraphOrMovie, const char* path = s.Text(kBmpFileName); const int mirror = s.Int(0);
          const int option = s.Int(0); MadeGraph(LoadGraphOrMovie(path, mirror, option));),
    ENTRY(CreateGraphFromImages, BaseImage color = MakeFixtureImage(s.Kind(kBaseImageKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8); BaseImage* alphaImage = s.Nullable(&alpha);
          const int mirrorA = s.Int(0); const int mirrorB = s.Int(0);
          MadeGraph(CreateGraphFromImages(&color, alphaImage, mirrorA, mirrorB)); ReleaseBaseImage(&color);
          ReleaseBaseImage(&alpha);),
    ENTRY(CreateGraphForImage, BaseImage color = MakeFixtureImage(s.Kind(kBaseImageKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8); BaseImage* alphaImage = s.Nullable(&alpha);
          MadeGraph(CreateGraphForImage(&color, alphaImage)); ReleaseBaseImage(&color); ReleaseBaseImage(&alpha);),
    ENTRY(RefillGraphFromImages, BaseImage color = MakeFixtureImage(s.Kind(kBaseImageKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8); BaseImage* alphaImage = s.Nullable(&alpha);
          OwnGraph own(CreateGraphForImage(&color, nullptr));
          const int graph = static_cast<int>(s.Handle(HandleClass::Graph, own.handle)); const int mirrorA = s.Int(0);
          const int mirrorB = s.Int(0); RefillGraphFromImages(&color, alphaImage, graph, mirrorA, mirrorB);
          ReleaseBaseImage(&color); ReleaseBaseImage(&alpha);),
    ENTRY(RefillGraphFromBaseImage, BaseImage image = MakeFixtureImage(s.Kind(kBaseImageKinds));
          OwnGraph own(CreateGraphForImage(&image, nullptr));
          const int graph = static_cast<int>(s.Handle(HandleClass::Graph, own.handle));
          RefillGraphFromBaseImage(&image, graph); ReleaseBaseImage(&image);),
    ENTRY(ReloadGraphFromMemoryImage, OwnGraph own(LoadGraphFile(kBmpFileName, 0));
          const int size = s.Length(static_cast<int>(w.bmpFile.size()), static_cast<int>(w.bmpFile.size()));
          const int graph = static_cast<int>(s.Handle(HandleClass::Graph, own.handle));
          const void* alpha = s.Nullable(w.bmpFile.data());
          const int alphaSize = s.Length(static_cast<int>(w.bmpFile.size()), static_cast<int>(w.bmpFile.size()));
          const int mirror = s.Int(0);
          ReloadGraphFromMemoryImage(w.bmpFile.data(), size, graph, alpha, alpha ? alphaSize : 0, mirror);),
    ENTRY(FillGraphColor, const int graph = DrawGraph(s, w); const int red = s.Int(10); const int green = s.Int(20);
          const int blue = s.Int(30); const int alpha = s.Int(255); FillGraphColor(graph, red, green, blue, alpha);),
    ENTRY(CutSubGraph, const int x = s.Int(2); const int y = s.Int(2); const int width = s.Int(8);
          const int height = s.Int(8); const int source = DrawGraph(s, w);
          MadeGraph(CutSubGraph(x, y, width, height, source));),
    ENTRY(DeleteGraphHandle, OwnGraph own(MakeBlankGraph(4, 4));
          const int graph = static_cast<int>(s.Handle(HandleClass::Graph, own.handle)); DeleteGraphHandle(graph);),
    DISTURBING_ENTRY(DeleteAllGraphs, DeleteAllGraphs();),
    ENTRY(DrawGraphAt, const int x = s.Int(3); const int y = s.Int(4); const int graph = DrawGraph(s, w);
          const int transparent = s.Int(1); DrawGraphAt(x, y, graph, transparent);),
    ENTRY(DrawGraphStretched, const int x1 = s.Int(3); const int y1 = s.Int(4); const int x2 = s.Int(40);
          const int y2 = s.Int(30); const int graph = DrawGraph(s, w); const int transparent = s.Int(1);
          DrawGraphStretched(x1, y1, x2, y2, graph, transparent);),
    ENTRY(DrawGraphStretchedF, const float x1 = s.Float(3.5f); const float y1 = s.Float(4.0f);
          const float x2 = s.Float(40.25f); const float y2 = s.Float(30.0f); const int graph = DrawGraph(s, w);
          const int transparent = s.Int(1); DrawGraphStretchedF(x1, y1, x2, y2, graph, transparent);),
    ENTRY(DrawGraphMirrored, const int x = s.Int(3); const int y = s.Int(4); const int graph = DrawGraph(s, w);
          const int transparent = s.Int(1); DrawGraphMirrored(x, y, graph, transparent);),
    ENTRY(DrawGraphRect, const int x = s.Int(3); const int y = s.Int(4); const int sx = s.Int(2);
          const int sy = s.Int(1); const int width = s.Int(9); const int height = s.Int(7);
          const int graph = DrawGraph(s, w); const int transparent = s.Int(1); const int mirror = s.Int(0);
          DrawGraphRect(x, y, sx, sy, width, height, graph, transparent, mirror);),
    ENTRY(DrawGraphQuad, float corners[8]; const float ordinary[8] = {2, 2, 30, 4, 28, 30, 3, 26};
          for (int i = 0; i < 8; ++i) corners[i] = s.Float(ordinary[i]); const int graph = DrawGraph(s, w);
          const int transparent = s.Int(1); DrawGraphQuad(corners[0], corners[1], corners[2], corners[3], corners[4],
                                                          corners[5], corners[6], corners[7], graph, transparent);),
    ENTRY(DrawGraphPartStretchedF, const float x1 = s.Float(3.5f); const float y1 = s.Float(4.0f);
          const float x2 = s.Float(40.25f); const float y2 = s.Float(30.0f); const int sx = s.Int(2);
          const int sy = s.Int(1); const int width = s.Int(9); const int height = s.Int(7);
          const int graph = DrawGraph(s, w); const int transparent = s.Int(1);
          DrawGraphPartStretchedF(x1, y1, x2, y2, sx, sy, width, height, graph, transparent);),
    ENTRY(DrawFilledBox, const int x1 = s.Int(3); const int y1 = s.Int(4); const int x2 = s.Int(40);
          const int y2 = s.Int(30); const unsigned color = s.Unsigned(0x00FF80); DrawFilledBox(x1, y1, x2, y2, color);),
    ENTRY(DrawOutlineBox, const int x1 = s.Int(3); const int y1 = s.Int(4); const int x2 = s.Int(40);
          const int y2 = s.Int(30); const unsigned color = s.Unsigned(0x00FF80);
          DrawOutlineBox(x1, y1, x2, y2, color);),
    ENTRY(DrawBoxShape, const int x1 = s.Int(3); const int y1 = s.Int(4); const int x2 = s.Int(40);
          const int y2 = s.Int(30); const unsigned color = s.Unsigned(0x00FF80); const int fill = s.Int(1);
          DrawBoxShape(x1, y1, x2, y2, color, fill);),
    // Each draw call then runs in the mode; the ordinary mode is put back.
    ENTRY(SetDrawBlendMode, const int mode = s.Int(BLEND_MODE_ALPHA); const int param = s.Int(128);
          SetDrawBlendMode(mode, param); DrawGraphAt(1, 1, w.graph, 1); DrawFilledBox(0, 0, 9, 9, 0x808080);
          DrawTextWithFont(0, 0, "Ab", 0xFFFFFF, w.font, 0, 0); SetDrawBlendMode(BLEND_MODE_COPY, 255);),
    ENTRY(SetDrawBright, const int red = s.Int(200); const int green = s.Int(100); const int blue = s.Int(50);
          SetDrawBright(red, green, blue); DrawGraphAt(1, 1, w.graph, 1); DrawFilledBox(0, 0, 9, 9, 0x808080);
          SetDrawBright(255, 255, 255);),
    ENTRY(MakeColorF, ColorF out; const float red = s.Float(0.5f); const float green = s.Float(0.25f);
          const float blue = s.Float(1.0f); const float alpha = s.Float(1.0f);
          MakeColorF(&out, red, green, blue, alpha);),
    // A slot or check value may name a live font (the world's among them), so the world is made again.
    DISTURBING_ENTRY(
        CreateFontToHandle, const char* face = s.Text(""); const char* faceOrNull = s.Nullable(face);
        const int size = s.Int(16); const int thickness = s.Int(-1); const int type = s.Int(FONT_TYPE_ANTIALIAS_EDGE);
        const int charSet = s.Int(-1); const int edge = s.Int(-1); const int italic = s.Int(0);
        const int slot = s.Int(-1); const int check = s.Int(-1);
        const int font = CreateFontToHandle(faceOrNull, size, thickness, type, charSet, edge, italic, slot, check);
        if (font != -1) {
          DrawTextWithFont(0, 0, "Ab\x82\xA0", 0xFFFFFF, font, 0, 0);
          DeleteFontHandle(font);
        }),
    ENTRY(DeleteFontHandle, const int own = CreateFontToHandle(nullptr, 8, -1, 0, -1, -1, 0, -1, -1);
          const int font = static_cast<int>(s.Handle(HandleClass::Font, own)); DeleteFontHandle(font);
          if (font != own) DeleteFontHandle(own);),
    ENTRY(SetFontLostFlag, static int lost = 0;
          const int own = CreateFontToHandle(nullptr, 8, -1, 0, -1, -1, 0, -1, -1);
          const int font = static_cast<int>(s.Handle(HandleClass::Font, own)); int* flag = s.Nullable(&lost);
          // The flag outlives every font, so a lost flag set on the world's font stays valid.
          SetFontLostFlag(font, flag); DeleteFontHandle(own);),
    ENTRY(SetFontCharSpacing, const int spacing = s.Int(2); const int font = DrawFont(s, w);
          SetFontCharSpacing(spacing, font); DrawTextWithFont(0, 0, "Abc", 0xFFFFFF, w.font, 0, 0);
          MeasureTextWidth("Abc", -1, w.font, 0); SetFontCharSpacing(0, font);),
    ENTRY(QueryFontInfo, char face[256]; int size; int thickness; char* faceOut = s.Nullable(face);
          int* sizeOut = s.Nullable(&size); int* thicknessOut = s.Nullable(&thickness); const int font = DrawFont(s, w);
          QueryFontInfo(faceOut, sizeOut, thicknessOut, font);),
    ENTRY(QueryFontSize, QueryFontSize(DrawFont(s, w));),
    ENTRY(CheckFontHandle, CheckFontHandle(DrawFont(s, w));),
    ENTRY(QueryDefaultFontHandle, QueryDefaultFontHandle();),
    ENTRY(SetDefaultFontSize, const char* face = s.Text(""); const char* faceOrNull = s.Nullable(face);
          const int size = s.Int(16); const int thickness = s.Int(6); SetDefaultFontSize(faceOrNull, size, thickness);
          MeasureTextWidth("Ab", -1, QueryDefaultFontHandle(), 0); SetDefaultFontSize(nullptr, 16, 6);),
    ENTRY(DrawTextWithFont, const int x = s.Int(2); const int y = s.Int(3); const char* text = s.Text("Ab\x82\xA0");
          const unsigned color = s.Unsigned(0xFFFFFF); const int font = DrawFont(s, w);
          const unsigned edgeColor = s.Unsigned(0xFF0000); const int vertical = s.Int(0);
          DrawTextWithFont(x, y, text, color, font, edgeColor, vertical);),
    ENTRY(MeasureTextWidth, const char* text = s.Text("Ab\x82\xA0");
          const int length = s.Length(-1, static_cast<int>(std::strlen(text)));
          const int font = static_cast<int>(s.Handle(HandleClass::Font, QueryDefaultFontHandle()));
          const int vertical = s.Int(0); MeasureTextWidth(text, length, font, vertical);),
  };
  return table;
}

}  // namespace public_calls
