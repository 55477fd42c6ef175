// The user stand-in at the edges of its arguments: clipboard blocks while the clipboard is open,
// menus that would hold themselves, and the cursor at the ends of the int range.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/user.h"

namespace {

// ---- Clipboard ----

HGLOBAL TextBlock(const char* text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
  std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
  GlobalUnlock(block);
  return block;
}

// Each block the clipboard hands out, and the one it was given, stays readable until the clipboard
// is emptied or closed; then the blocks it made are released.
TEST(UserClipboard, BlocksStayValidUntilEmptiedOrClosed) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL given = TextBlock("first");
  ASSERT_EQ(SetClipboardData(CF_TEXT, given), given);
  HANDLE first = GetClipboardData(CF_TEXT);
  HANDLE second = GetClipboardData(CF_TEXT);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (HANDLE block : {HANDLE{given}, first, second}) {
    const auto* text = static_cast<const char*>(GlobalLock(block));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "first");
    GlobalUnlock(block);
  }
  // Emptying ends the blocks of the old contents; new ones are handed out for the new text.
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GlobalSize(first), 0u);
  EXPECT_EQ(GlobalSize(second), 0u);
  ASSERT_TRUE(SetClipboardData(CF_TEXT, TextBlock("second")));
  HANDLE third = GetClipboardData(CF_TEXT);
  ASSERT_NE(third, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(third)), "second");
  GlobalUnlock(third);
  // Closing releases what was handed out, so nothing piles up from one opening of the clipboard to the next.
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalSize(third), 0u);
}

// ---- Menus ----

HMENU WithItem(HMENU menu, UINT id) {
  AppendMenuA(menu, MF_STRING, id, "item");
  return menu;
}

BOOL HangUnder(HMENU menu, HMENU subMenu) {
  return AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(subMenu), "sub");
}

BOOL SetSubMenu(HMENU menu, UINT id, HMENU subMenu) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_SUBMENU;
  info.hSubMenu = subMenu;
  return SetMenuItemInfoA(menu, id, FALSE, &info);
}

// A menu that would hold itself, directly or through its sub-menus, is refused, so that a look-up
// by id and DestroyMenu still end. Menus a, b and c each hold an item 1, 2 and 3.
TEST(UserMenus, AMenuNeverHoldsItself) {
  const struct {
    const char* name;
    std::function<BOOL(HMENU a, HMENU b, HMENU c)> makeLoop;
  } cases[] = {
      {"popup of itself", [](HMENU a, HMENU, HMENU) { return HangUnder(a, a); }},
      {"popup of its parent", [](HMENU a, HMENU b, HMENU) { return HangUnder(a, b) && HangUnder(b, a); }},
      {"a -> b -> c -> a",
       [](HMENU a, HMENU b, HMENU c) { return HangUnder(a, b) && HangUnder(b, c) && HangUnder(c, a); }},
      {"item's sub-menu set to its own menu", [](HMENU a, HMENU, HMENU) { return SetSubMenu(a, 1, a); }},
      {"sub-menu's item, found from the top, set to that sub-menu",
       [](HMENU a, HMENU b, HMENU) { return HangUnder(a, b) && SetSubMenu(a, 2, b); }},
      {"sub-menu's item set to the top menu",
       [](HMENU a, HMENU b, HMENU c) { return HangUnder(a, b) && HangUnder(b, c) && SetSubMenu(c, 3, a); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HMENU a = WithItem(CreateMenu(), 1), b = WithItem(CreatePopupMenu(), 2), menuC = WithItem(CreatePopupMenu(), 3);
    if (c.makeLoop(a, b, menuC)) {
      ADD_FAILURE() << "the loop was accepted";  // A look-up by id would not end: none is tried.
    } else {
      MENUITEMINFOA info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_ID;
      EXPECT_FALSE(GetMenuItemInfoA(a, 99, FALSE, &info));
      EXPECT_TRUE(GetMenuItemInfoA(a, 1, FALSE, &info));
    }
    for (HMENU menu : {a, b, menuC}) {
      if (IsMenu(menu)) {
        EXPECT_TRUE(DestroyMenu(menu));
      }
    }
  }
}

// Sharing a popup between menus is no loop; and the walks over a deep chain of sub-menus (look-up
// by id, DestroyMenu) keep their own stack rather than the thread's.
TEST(UserMenus, SharedAndDeeplyNestedSubMenusStayUsable) {
  HMENU left = CreateMenu(), right = CreateMenu(), shared = WithItem(CreatePopupMenu(), 7);
  EXPECT_TRUE(HangUnder(left, shared));
  EXPECT_TRUE(HangUnder(right, shared));
  EXPECT_TRUE(HangUnder(left, right));
  MENUITEMINFOA info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_ID;
  EXPECT_TRUE(GetMenuItemInfoA(left, 7, FALSE, &info));
  EXPECT_TRUE(DestroyMenu(left));
  EXPECT_FALSE(IsMenu(shared));

  // Linked from the top down, so that each link is made to a menu that holds nothing yet.
  constexpr int kDepth = 50000;
  std::vector<HMENU> chain(kDepth);
  for (HMENU& menu : chain) menu = CreatePopupMenu();
  for (int i = 0; i + 1 < kDepth; ++i) ASSERT_TRUE(HangUnder(chain[i], chain[i + 1]));
  WithItem(chain.back(), 5);
  EXPECT_TRUE(GetMenuItemInfoA(chain.front(), 5, FALSE, &info));
  EXPECT_FALSE(GetMenuItemInfoA(chain.front(), 6, FALSE, &info));
  EXPECT_FALSE(HangUnder(chain.back(), chain.front()));
  EXPECT_TRUE(DestroyMenu(chain.front()));
  EXPECT_FALSE(IsMenu(chain.back()));
}

// ---- Cursor ----

LRESULT PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class UserCursor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::testing::UseDummyVideoDriver();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PlainProcedure;
    windowClass.lpszClassName = "User Edges Test";
    ASSERT_TRUE(RegisterClassExA(&windowClass));
  }
  static void TearDownTestSuite() { UnregisterClassA("User Edges Test", nullptr); }
  void TearDown() override {
    ClipCursor(nullptr);
    for (HWND window : made_) DestroyWindow(window);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  // A shown, foreground popup window without a frame.
  HWND Make(int x, int y) {
    HWND window = CreateWindowExA(0, "User Edges Test", "Test", WS_POPUP, x, y, 300, 200, nullptr, nullptr, nullptr,
                                  nullptr);
    made_.push_back(window);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return window;
  }

  std::vector<HWND> made_;
};

// An inverted clip rectangle is refused and the old clip stays; a clip at the ends of the int range
// holds the cursor without wrapping.
TEST_F(UserCursor, ClipRectanglesAtTheEndsOfTheRange) {
  POINT at{};
  ASSERT_TRUE(ClipCursor(nullptr));
  const RECT inverted{0, 0, INT_MIN, INT_MIN};
  EXPECT_FALSE(ClipCursor(&inverted));
  ASSERT_TRUE(SetCursorPos(5, 5));
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, 5);
  EXPECT_EQ(at.y, 5);

  const struct {
    RECT clip;
    POINT asked, held;
  } cases[] = {
      {{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {5, 5}, {INT_MIN, INT_MIN}},  // Empty: held at its corner.
      {{INT_MIN, INT_MIN, INT_MIN + 2, INT_MIN + 2}, {INT_MAX, 5}, {INT_MIN + 1, INT_MIN + 1}},
      {{INT_MAX - 1, 0, INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}, {INT_MAX - 1, INT_MAX - 1}},
      {{0, 0, 10, 10}, {3, 4}, {3, 4}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ClipCursor(&c.clip));
    ASSERT_TRUE(SetCursorPos(c.asked.x, c.asked.y));
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, c.held.x) << c.clip.left << "," << c.clip.top;
    EXPECT_EQ(at.y, c.held.y) << c.clip.left << "," << c.clip.top;
  }
}

// With a foreground window the point is also warped into the window's SDL window; points and
// windows at the ends of the int range must not wrap on the way. (INT_MIN itself would ask for the
// default position.)
TEST_F(UserCursor, FarPointsWithAForegroundWindow) {
  for (POINT origin : {POINT{10, 20}, POINT{INT_MAX - 50, INT_MAX - 50}, POINT{INT_MIN + 1, INT_MIN + 1}}) {
    HWND window = Make(origin.x, origin.y);
    ASSERT_NE(window, nullptr);
    for (POINT asked : {POINT{INT_MIN, INT_MIN}, POINT{INT_MAX, INT_MAX}, POINT{INT_MIN, INT_MAX}}) {
      EXPECT_TRUE(SetCursorPos(asked.x, asked.y));
      POINT at{};
      EXPECT_TRUE(GetCursorPos(&at));
      EXPECT_EQ(at.x, asked.x);
      EXPECT_EQ(at.y, asked.y);
    }
  }
}

// The pointer over a window at the far end of the range reads back held at the end, not wrapped.
TEST_F(UserCursor, PointerOverAWindowAtTheEndOfTheRange) {
  HWND window = Make(INT_MAX - 50, INT_MAX - 50);
  ASSERT_NE(window, nullptr);
  const struct {
    POINT inWindow, screen;
  } cases[] = {
      {{20, 30}, {INT_MAX - 30, INT_MAX - 20}},
      {{100, 150}, {INT_MAX, INT_MAX}},
  };
  for (const auto& c : cases) {
    for (bool button : {false, true}) {
      if (button) {
        platform::testing::PostMouseButton(window, 1, true, c.inWindow.x, c.inWindow.y);
        platform::testing::PostMouseButton(window, 1, false, c.inWindow.x, c.inWindow.y);
      } else {
        platform::testing::PostMouseMove(window, c.inWindow.x, c.inWindow.y);
      }
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      POINT at{};
      ASSERT_TRUE(GetCursorPos(&at));
      EXPECT_EQ(at.x, c.screen.x) << c.inWindow.x << (button ? " button" : " move");
      EXPECT_EQ(at.y, c.screen.y) << c.inWindow.x << (button ? " button" : " move");
    }
  }
}

}  // namespace
