// Table entries of the second half of zyvel/graphics.h: screens, the screen mode, graphs, drawing,
// draw colours, fonts and text.
#include <cstring>

#include "public_call_table.h"

namespace public_calls {

namespace {

// The screen the sweep runs on (SetScreenMode's calls put it back).
constexpr int kScreenWidth = 64;
constexpr int kScreenHeight = 48;

int DrawGraph(ArgumentSource& s, SweepWorld& w, const char* name = "graph") {
  // The cast narrows what Handle returns to the int the graph calls take; entries that need
  // another label, such as "target" in SelectDrawTarget or "graph" on an OwnGraph, write the same
  // cast inline.
  return static_cast<int>(s.Handle(name, HandleClass::Graph, w.graph));
}
// Does the same as DrawGraph for fonts: the argument is labelled "font" and its ordinary value is
// the world's font, so font entries query or change w.font unless the source picks another handle.
int DrawFont(ArgumentSource& s, SweepWorld& w) { return static_cast<int>(s.Handle("font", HandleClass::Font, w.font)); }

// A graph made for the entry, deleted at the end of the scope.
struct OwnGraph {
  // The handle as the create call returned it. Entries pass it as the ordinary value of their
  // graph argument, so the source may swap in another handle while this one is still deleted by
  // the destructor.
  int handle;
  // Explicit so that a bare int cannot become an owner by accident. Each entry builds the owner
  // straight from a create result, before any argument is taken from the source.
  explicit OwnGraph(int made) : handle(made) {}
  // Runs at the end of the entry's lambda, after the call under test, so the graph stays alive
  // through that call. ReloadGraphFromMemoryImage, DeleteGraphHandle and the two Refill entries
  // depend on this to have a real graph as their ordinary target.
  ~OwnGraph() { DeleteGraphHandle(handle); }
};

// Deletes a graph that a create call under test returned, so entries such as MakeBlankGraph,
// LoadGraphFile, CutSubGraph and CreateGraphFromImages leave no graph behind. A result of -1 is
// passed over with no delete.
int MadeGraph(int handle) {
  if (handle != -1) DeleteGraphHandle(handle);
  // The handle comes back unchanged, so a caller can still compare it with -1. It has already been
  // deleted by then and is no longer a live graph; the entries discard it.
  return handle;
}

// Wraps an entry body into a PublicCall with the stringified call name, the header label
// "graphics.h" and a lambda over the argument source and the sweep world. The body is taken as
// __VA_ARGS__ because it holds commas. Both parameters are [[maybe_unused]] since bodies such as
// FlipScreen use neither.
#define ENTRY(name, ...)                                                                                          \
  PublicCall {                                                                                                    \
#name, "graphics.h", []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }
// Works like ENTRY but fills the next two PublicCall fields with nullptr and true. In LEFT_OUT the
// fourth field holds a reason string, so here the reason is null and the true marks the entry as
// disturbing. The comments above these entries give what each one disturbs.
#define DISTURBING_ENTRY(name, ...)                                                                             \
  PublicCall {                                                                                                  \
#name, "graphics.h",                                                                                        \
        []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ }, nullptr, true \
  }

}  // namespace

// Gives code outside this table the sweep screen width, which matches the mode the SetScreenMode
// entry puts back.
int SweepScreenWidth() { return kScreenWidth; }
// Height counterpart of SweepScreenWidth. Together they give 64 by 48 pixels, so ordinary
// coordinates such as the box corner (40, 30) or the quad corner (28, 30) lie on screen.
int SweepScreenHeight() { return kScreenHeight; }

// Returns the graphics table, built once on the first call as a function-local static and shared
// by every later call. Each entry takes its arguments from the source by label, each with an
// ordinary value, then makes the call. Entries that change draw state (target, blend mode,
// brightness, char spacing, default font size) call the setter again with an ordinary value
// afterwards, so the entries after them start from the same state.
const std::vector<PublicCall>& GraphicsScreenCalls() {
  // Entries free what they make: create results go through MadeGraph, graphs needed as targets
  // live in an OwnGraph, fixture images are released after the call, and fonts made inside an
  // entry are deleted inside it. Pointer arguments pass through s.Nullable, which may give null.
  // The memory-image entry then sends a size of 0; for example, a null image turns the size
  // argument into 0 whatever Length returned.
  static const std::vector<PublicCall> table = {
    ENTRY(SelectDrawTarget, const int target = static_cast<int>(s.Handle("target", HandleClass::Graph, SCREEN_BACK));
          SelectDrawTarget(target); DrawFilledBox(0, 0, 4, 4, 0xFFFFFF); SelectDrawTarget(SCREEN_BACK);),
    ENTRY(ClearDrawScreen, RECT area; area.left = s.Int("area.left", 1); area.top = s.Int("area.top", 1);
          area.right = s.Int("area.right", 20); area.bottom = s.Int("area.bottom", 20);
          const RECT* chosen = s.Nullable("area", &area); ClearDrawScreen(chosen);),
    ENTRY(ClearDrawScreenAll, ClearDrawScreenAll();),
    ENTRY(FlipScreen, FlipScreen();),
    ENTRY(CaptureDrawScreenToGraph, const int x1 = s.Int("x1", 0); const int y1 = s.Int("y1", 0);
          const int x2 = s.Int("x2", 16); const int y2 = s.Int("y2", 16); const int graph = DrawGraph(s, w);
          CaptureDrawScreenToGraph(x1, y1, x2, y2, graph);),
    ENTRY(MakeColorCode, const int red = s.Int("red", 10); const int green = s.Int("green", 20);
          const int blue = s.Int("blue", 30); MakeColorCode(red, green, blue);),
    ENTRY(GetColorComponents, const int code = s.Int("code", 0x123456); int r, g, b; int* red = s.Nullable("red", &r);
          int* green = s.Nullable("green", &g); int* blue = s.Nullable("blue", &b);
          GetColorComponents(code, red, green, blue);),
    // After start-up a new mode remakes the screens; the sweep's own mode is put back.
    DISTURBING_ENTRY(SetScreenMode, const int width = s.Int("width", kScreenWidth);
                     const int height = s.Int("height", kScreenHeight); const int bits = s.Int("colorBits", 32);
                     const int refresh = s.Int("refresh", 60); SetScreenMode(width, height, bits, refresh);
                     SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);),
    ENTRY(SetHardwareAccelFlag, const int flag = s.Int("flag", w.software ? 0 : 1); SetHardwareAccelFlag(flag);),
    ENTRY(MakeBlankGraph, const int width = s.Int("width", 12); const int height = s.Int("height", 9);
          MadeGraph(MakeBlankGraph(width, height));),
    ENTRY(LoadGraphFile, const char* path = s.Text("path", kBmpFileName); const int flag = s.Int("flag", 0);
          MadeGraph(LoadGraphFile(s.Nullable("path", path), flag));),
    ENTRY(LoadGraphOrMovie, const char* path = s.Text("path", kBmpFileName); const int mirror = s.Int("mirror", 0);
          const int option = s.Int("movieOption", 0);
          MadeGraph(LoadGraphOrMovie(s.Nullable("path", path), mirror, option));),
    ENTRY(CreateGraphFromImages, BaseImage color = MakeFixtureImage(s.Kind("color", kBaseImageKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8); BaseImage* alphaImage = s.Nullable("alpha", &alpha);
          const int mirrorA = s.Int("mirrorA", 0); const int mirrorB = s.Int("mirrorB", 0);
          MadeGraph(CreateGraphFromImages(s.Nullable("color", &color), alphaImage, mirrorA, mirrorB));
          ReleaseBaseImage(&color); ReleaseBaseImage(&alpha);),
    ENTRY(CreateGraphForImage, BaseImage color = MakeFixtureImage(s.Kind("color", kBaseImageKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8); BaseImage* alphaImage = s.Nullable("alpha", &alpha);
          MadeGraph(CreateGraphForImage(s.Nullable("color", &color), alphaImage)); ReleaseBaseImage(&color);
          ReleaseBaseImage(&alpha);),
    ENTRY(RefillGraphFromImages, BaseImage color = MakeFixtureImage(s.Kind("color", kBaseImageKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8); BaseImage* alphaImage = s.Nullable("alpha", &alpha);
          OwnGraph own(CreateGraphForImage(&color, nullptr));
          const int graph = static_cast<int>(s.Handle("graph", HandleClass::Graph, own.handle));
          const int mirrorA = s.Int("mirrorA", 0); const int mirrorB = s.Int("mirrorB", 0);
          RefillGraphFromImages(s.Nullable("color", &color), alphaImage, graph, mirrorA, mirrorB);
          ReleaseBaseImage(&color); ReleaseBaseImage(&alpha);),
    ENTRY(RefillGraphFromBaseImage, BaseImage image = MakeFixtureImage(s.Kind("image", kBaseImageKinds));
          OwnGraph own(CreateGraphForImage(&image, nullptr));
          const int graph = static_cast<int>(s.Handle("graph", HandleClass::Graph, own.handle));
          RefillGraphFromBaseImage(s.Nullable("image", &image), graph); ReleaseBaseImage(&image);),
    ENTRY(ReloadGraphFromMemoryImage, OwnGraph own(LoadGraphFile(kBmpFileName, 0));
          const void* image = s.Nullable("image", w.bmpFile.data());
          const int size = s.Length("size", static_cast<int>(w.bmpFile.size()), static_cast<int>(w.bmpFile.size()));
          const int graph = static_cast<int>(s.Handle("graph", HandleClass::Graph, own.handle));
          const void* alpha = s.Nullable("alphaImage", w.bmpFile.data());
          const int alphaSize = s.Length("alphaSize", static_cast<int>(w.bmpFile.size()),
                                         static_cast<int>(w.bmpFile.size()));
          const int mirror = s.Int("mirror", 0);
          ReloadGraphFromMemoryImage(image, image ? size : 0, graph, alpha, alpha ? alphaSize : 0, mirror);),
    ENTRY(FillGraphColor, const int graph = DrawGraph(s, w); const int red = s.Int("red", 10);
          const int green = s.Int("green", 20); const int blue = s.Int("blue", 30);
          const int alpha = s.Int("alpha", 255); FillGraphColor(graph, red, green, blue, alpha);),
    ENTRY(CutSubGraph, const int x = s.Int("x", 2); const int y = s.Int("y", 2); const int width = s.Int("width", 8);
          const int height = s.Int("height", 8); const int source = DrawGraph(s, w, "source");
          MadeGraph(CutSubGraph(x, y, width, height, source));),
    // The edges include the world's live graphs of other kinds, so the world is made again.
    DISTURBING_ENTRY(DeleteGraphHandle, OwnGraph own(MakeBlankGraph(4, 4));
                     const int graph = static_cast<int>(s.Handle("graph", HandleClass::Graph, own.handle));
                     DeleteGraphHandle(graph);),
    DISTURBING_ENTRY(DeleteAllGraphs, DeleteAllGraphs();),
    ENTRY(DrawGraphAt, const int x = s.Int("x", 3); const int y = s.Int("y", 4); const int graph = DrawGraph(s, w);
          const int transparent = s.Int("transparent", 1); DrawGraphAt(x, y, graph, transparent);),
    ENTRY(DrawGraphStretched, const int x1 = s.Int("x1", 3); const int y1 = s.Int("y1", 4);
          const int x2 = s.Int("x2", 40); const int y2 = s.Int("y2", 30); const int graph = DrawGraph(s, w);
          const int transparent = s.Int("transparent", 1); DrawGraphStretched(x1, y1, x2, y2, graph, transparent);),
    ENTRY(DrawGraphStretchedF, const float x1 = s.Float("x1", 3.5f); const float y1 = s.Float("y1", 4.0f);
          const float x2 = s.Float("x2", 40.25f); const float y2 = s.Float("y2", 30.0f);
          const int graph = DrawGraph(s, w); const int transparent = s.Int("transparent", 1);
          DrawGraphStretchedF(x1, y1, x2, y2, graph, transparent);),
    ENTRY(DrawGraphMirrored, const int x = s.Int("x", 3); const int y = s.Int("y", 4);
          const int graph = DrawGraph(s, w); const int transparent = s.Int("transparent", 1);
          DrawGraphMirrored(x, y, graph, transparent);),
    ENTRY(DrawGraphRect, const int x = s.Int("x", 3); const int y = s.Int("y", 4); const int sx = s.Int("sourceX", 2);
          const int sy = s.Int("sourceY", 1); const int width = s.Int("width", 9);
          const int height = s.Int("height", 7); const int graph = DrawGraph(s, w);
          const int transparent = s.Int("transparent", 1); const int mirror = s.Int("mirror", 0);
          DrawGraphRect(x, y, sx, sy, width, height, graph, transparent, mirror);),
    ENTRY(DrawGraphQuad, float corners[8]; const float ordinary[8] = {2, 2, 30, 4, 28, 30, 3, 26};
          static const char* const kCornerNames[8] = {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"};
          for (int i = 0; i < 8; ++i) corners[i] = s.Float(kCornerNames[i], ordinary[i]);
          const int graph = DrawGraph(s, w); const int transparent = s.Int("transparent", 1);
          DrawGraphQuad(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6], corners[7],
                        graph, transparent);),
    ENTRY(DrawGraphPartStretchedF, const float x1 = s.Float("x1", 3.5f); const float y1 = s.Float("y1", 4.0f);
          const float x2 = s.Float("x2", 40.25f); const float y2 = s.Float("y2", 30.0f);
          const int sx = s.Int("sourceX", 2); const int sy = s.Int("sourceY", 1); const int width = s.Int("width", 9);
          const int height = s.Int("height", 7); const int graph = DrawGraph(s, w);
          const int transparent = s.Int("transparent", 1);
          DrawGraphPartStretchedF(x1, y1, x2, y2, sx, sy, width, height, graph, transparent);),
    ENTRY(DrawFilledBox, const int x1 = s.Int("x1", 3); const int y1 = s.Int("y1", 4); const int x2 = s.Int("x2", 40);
          const int y2 = s.Int("y2", 30); const unsigned color = s.Unsigned("color", 0x00FF80);
          DrawFilledBox(x1, y1, x2, y2, color);),
    ENTRY(DrawOutlineBox, const int x1 = s.Int("x1", 3); const int y1 = s.Int("y1", 4); const int x2 = s.Int("x2", 40);
          const int y2 = s.Int("y2", 30); const unsigned color = s.Unsigned("color", 0x00FF80);
          DrawOutlineBox(x1, y1, x2, y2, color);),
    ENTRY(DrawBoxShape, const int x1 = s.Int("x1", 3); const int y1 = s.Int("y1", 4); const int x2 = s.Int("x2", 40);
          const int y2 = s.Int("y2", 30); const unsigned color = s.Unsigned("color", 0x00FF80);
          const int fill = s.Int("fill", 1); DrawBoxShape(x1, y1, x2, y2, color, fill);),
    // Each draw call then runs in the mode; the ordinary mode is put back.
    ENTRY(SetDrawBlendMode, const int mode = s.Value("mode", HeaderValues("BLEND_MODE_"), BLEND_MODE_ALPHA);
          const int param = s.Int("param", 128); SetDrawBlendMode(mode, param); DrawGraphAt(1, 1, w.graph, 1);
          DrawFilledBox(0, 0, 9, 9, 0x808080); DrawTextWithFont(0, 0, "Ab", 0xFFFFFF, w.font, 0, 0);
          SetDrawBlendMode(BLEND_MODE_COPY, 255);),
    ENTRY(SetDrawBright, const int red = s.Int("red", 200); const int green = s.Int("green", 100);
          const int blue = s.Int("blue", 50); SetDrawBright(red, green, blue); DrawGraphAt(1, 1, w.graph, 1);
          DrawFilledBox(0, 0, 9, 9, 0x808080); SetDrawBright(255, 255, 255);),
    ENTRY(MakeColorF, ColorF out; const float red = s.Float("red", 0.5f); const float green = s.Float("green", 0.25f);
          const float blue = s.Float("blue", 1.0f); const float alpha = s.Float("alpha", 1.0f);
          MakeColorF(&out, red, green, blue, alpha);),
    // A slot or check value may name a live font (the world's among them), so the world is made again.
    DISTURBING_ENTRY(
        CreateFontToHandle, const char* face = s.Text("faceName (text)", "");
        const char* faceOrNull = s.Nullable("faceName", face); const int size = s.Int("size", 16);
        const int thickness = s.Int("thickness", -1);
        const int type = s.Value("fontType", HeaderValues("FontTypeValue"), FONT_TYPE_ANTIALIAS_EDGE);
        const int charSet = s.Value("charSet", HeaderValues("CharSetId"), -1); const int edge = s.Int("edgeSize", -1);
        const int italic = s.Int("italic", 0); const int slot = s.Int("slot", -1);
        const int check = s.Int("checkValue", -1);
        const int font = CreateFontToHandle(faceOrNull, size, thickness, type, charSet, edge, italic, slot, check);
        if (font != -1) {
          // Uses the new font with the same text the DrawTextWithFont entry takes by default. This
          // runs only when creation did not give -1, so an argument set that was refused draws
          // nothing.
          DrawTextWithFont(0, 0, "Ab\x82\xA0", 0xFFFFFF, font, 0, 0);
          // Deletes the made font before the lambda returns, so a run of this entry adds no font
          // of its own to the world.
          DeleteFontHandle(font);
        }),
    DISTURBING_ENTRY(DeleteFontHandle, const int own = CreateFontToHandle(nullptr, 8, -1, 0, -1, -1, 0, -1, -1);
                     const int font = static_cast<int>(s.Handle("font", HandleClass::Font, own));
                     DeleteFontHandle(font); if (font != own) DeleteFontHandle(own);),
    ENTRY(SetFontLostFlag, static int lost = 0;
          const int own = CreateFontToHandle(nullptr, 8, -1, 0, -1, -1, 0, -1, -1);
          const int font = static_cast<int>(s.Handle("font", HandleClass::Font, own));
          int* flag = s.Nullable("flag", &lost);
          // The flag outlives every font, so a lost flag set on the world's font stays valid.
          SetFontLostFlag(font, flag); DeleteFontHandle(own);),
    ENTRY(SetFontCharSpacing, const int spacing = s.Int("spacing", 2); const int font = DrawFont(s, w);
          SetFontCharSpacing(spacing, font); DrawTextWithFont(0, 0, "Abc", 0xFFFFFF, w.font, 0, 0);
          MeasureTextWidth("Abc", -1, w.font, 0); SetFontCharSpacing(0, font);),
    ENTRY(QueryFontInfo, char face[256]; int size; int thickness; char* faceOut = s.Nullable("faceName", face);
          int* sizeOut = s.Nullable("size", &size); int* thicknessOut = s.Nullable("thickness", &thickness);
          const int font = DrawFont(s, w); QueryFontInfo(faceOut, sizeOut, thicknessOut, font);),
    ENTRY(QueryFontSize, QueryFontSize(DrawFont(s, w));),
    ENTRY(CheckFontHandle, CheckFontHandle(DrawFont(s, w));),
    ENTRY(QueryDefaultFontHandle, QueryDefaultFontHandle();),
    ENTRY(SetDefaultFontSize, const char* face = s.Text("faceName (text)", "");
          const char* faceOrNull = s.Nullable("faceName", face); const int size = s.Int("size", 16);
          const int thickness = s.Int("thickness", 6); SetDefaultFontSize(faceOrNull, size, thickness);
          MeasureTextWidth("Ab", -1, QueryDefaultFontHandle(), 0); SetDefaultFontSize(nullptr, 16, 6);),
    ENTRY(DrawTextWithFont, const int x = s.Int("x", 2); const int y = s.Int("y", 3);
          const char* text = s.Text("text", "Ab\x82\xA0"); const unsigned color = s.Unsigned("color", 0xFFFFFF);
          const int font = DrawFont(s, w); const unsigned edgeColor = s.Unsigned("edgeColor", 0xFF0000);
          const int vertical = s.Int("vertical", 0);
          DrawTextWithFont(x, y, s.Nullable("text", text), color, font, edgeColor, vertical);),
    ENTRY(MeasureTextWidth, const char* text = s.Text("text", "Ab\x82\xA0");
          const int length = s.Length("length", -1, static_cast<int>(std::strlen(text)));
          const int font = static_cast<int>(s.Handle("font", HandleClass::Font, QueryDefaultFontHandle()));
          const int vertical = s.Int("vertical", 0);
          MeasureTextWidth(s.Nullable("text", text), length, font, vertical);),
  };
  // Hands out a reference to the static table. It stays valid for the rest of the program, so
  // callers may keep it.
  return table;
}

}  // namespace public_calls
