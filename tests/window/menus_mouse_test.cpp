// Menus, tool bar and mouse: the item list's order and names, the cursor against the menu, the
// scaled mouse position, the cursor's limits, the click log and the command routing.
#include "window_fixture.h"

namespace {

using windowtest::LibraryTest;

// File(Open, ---, Save), Help: the parent, its sub-items, then the sibling.
HMENU MakeMenu() {
  // The popup is filled before it goes on the bar, since the bar item takes the popup's handle;
  // the separator between Open and Save has id 0 and no text.
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 101, "Open");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, 102, "Save");
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
  AppendMenuA(bar, MF_STRING, 200, "\x95\x5C\x8E\xA6");  // 表示 in CP932: its trail byte is '\'.
  return bar;
}

// ShowCursor returns the display counter after its change, so raising it and subtracting one gives
// the counter as it was, and the second call puts it back; zero or more means the cursor shows.
int CursorCount() {
  int count = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  return count;
}

// Client point (0, 0) in screen coordinates, so tests can place the cursor with SetCursorPos and
// read offsets relative to the client area.
POINT ClientOrigin() {
  POINT origin{0, 0};
  ClientToScreen(GetMainWindow(), &origin);
  return origin;
}

TEST_F(LibraryTest, MenuListIsDepthFirstAndNamesReadCurrentText) {
  HMENU menu = MakeMenu();
  ASSERT_EQ(BuildMenuItemList(menu), 0);
  const MenuRunState& menus = g_windowSystem.run.menus;
  // Four items: the separator gets no entry, the popup comes before its two children, and the
  // bar's second item comes last.
  ASSERT_EQ(menus.itemCount, 4);
  const char* names[] = {"File", "Open", "Save", "\x95\x5C\x8E\xA6"};
  // The popup parent is listed with id 0.
  const int ids[] = {0, 101, 102, 200};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(menus.items[i].name, names[i]) << i;
    EXPECT_EQ(menus.items[i].id, ids[i]) << i;
  }
  EXPECT_EQ(menus.items[2].position, 2);  // The separator keeps its position.

  // Name lookup reads the live menu, so the menu is installed before its text is changed through
  // SetMenuItemInfoA.
  g_windowSystem.menu = menu;
  g_windowSystem.menuInUse = 1;
  char name[kMenuNameSize];
  MENUITEMINFOA change{};
  change.cbSize = sizeof(change);
  change.fMask = MIIM_TYPE;
  change.dwTypeData = const_cast<char*>("Save As");
  ASSERT_TRUE(SetMenuItemInfoA(menu, 102, FALSE, &change));
  // The id with bit 0x10000 set still finds item 102, and the name is its current text, not the
  // one the list was built with.
  EXPECT_EQ(LookupMenuItemName(102 | 0x10000, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "Save As");
  // Three bytes hold one double-byte character and the zero, never half of the second.
  EXPECT_EQ(LookupMenuItemName(200, name, 4), 0);
  EXPECT_STREQ(name, "\x95\x5C");
  // An unknown id fails with -1 and still leaves an empty string in the buffer.
  EXPECT_EQ(LookupMenuItemName(999, name, sizeof(name)), -1);
  EXPECT_STREQ(name, "");

  // An address that is not a menu handle makes the build fail with -1.
  EXPECT_EQ(BuildMenuItemList(reinterpret_cast<HMENU>(&change)), -1);
  DestroyMenu(menu);
  g_windowSystem.menu = nullptr;
}

TEST_F(LibraryTest, CursorStaysWhileTheMenuIsOnScreen) {
  g_windowSystem.menu = MakeMenu();
  g_windowSystem.menuInUse = 1;
  ASSERT_EQ(InitializeLibrary(), 0);
  ShowMenuBar(1);
  ASSERT_EQ(IsMenuOnScreen(), 1);
  EXPECT_EQ(GetMenu(GetMainWindow()), g_windowSystem.menu);
  // Hiding is asked for while the bar is on screen; the checks below expect the cursor to stay
  // shown anyway.
  SetCursorVisible(0);
  for (int i = 0; i < 5; ++i) ProcessWindowMessages();  // The posted WM_SETCURSOR too.
  EXPECT_EQ(g_windowSystem.run.cursorShown, 1);
  EXPECT_GE(CursorCount(), 0);

  ShowMenuBar(0);
  EXPECT_EQ(GetMenu(GetMainWindow()), nullptr);
  // With the bar taken off the window, the request leaves the cursor hidden and the display
  // counter below zero.
  SetCursorVisible(-1);
  for (int i = 0; i < 5; ++i) ProcessWindowMessages();
  EXPECT_EQ(g_windowSystem.run.cursorShown, 0);
  EXPECT_LT(CursorCount(), 0);
}

TEST_F(LibraryTest, MousePositionIsInScreenPixels) {
  // With a scale of 2 each client offset is halved: 100 gives 50 and 61 gives 30.
  g_windowSystem.windowScaleX = g_windowSystem.windowScaleY = 2.0;
  ASSERT_EQ(InitializeLibrary(), 0);
  POINT origin = ClientOrigin();
  SetCursorPos(origin.x + 100, origin.y + 61);
  int x = -1, y = -1;
  QueryMousePosition(&x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 30);  // 30.5, truncated.
  // Null outputs are accepted; nothing is written.
  QueryMousePosition(nullptr, nullptr);

  // A moved cursor reads back where it was put.
  MoveMouseCursor(40, 70);
  QueryMousePosition(&x, &y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 70);
}

TEST_F(LibraryTest, MovedCursorStaysWithinTheScreen) {
  ASSERT_EQ(InitializeLibrary(), 0);
  POINT origin = ClientOrigin();
  struct Case {
    int x, y, wantX, wantY;
  } cases[] = {{-5, 10000, 0, 504}, {408, 504, 408, 504}, {10000, -1, 408, 0}, {7, 9, 7, 9}};
  for (const Case& c : cases) {
    MoveMouseCursor(c.x, c.y);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x - origin.x, c.wantX) << c.x;
    EXPECT_EQ(cursor.y - origin.y, c.wantY) << c.y;
  }
}

TEST_F(LibraryTest, ClickLogKeepsTheFirst32Clicks) {
  ASSERT_EQ(InitializeLibrary(), 0);
  HWND window = GetMainWindow();
  const UINT presses[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  // Presses cycle left, right, middle, logged as bits 1, 2 and 4; the 33rd is dropped, and entry
  // 31, the 32nd press, is 31 % 3 = 1, the right button.
  for (int i = 0; i < 33; ++i) SendMessageA(window, presses[i % 3], 0, 0);
  SendMessageA(window, WM_LBUTTONUP, 0, 0);
  const MenuRunState& menus = g_windowSystem.run.menus;
  EXPECT_EQ(menus.clickCount, 32);
  EXPECT_EQ(menus.clicks[0].buttons, 1);
  EXPECT_EQ(menus.clicks[1].buttons, 2);
  EXPECT_EQ(menus.clicks[2].buttons, 4);
  EXPECT_EQ(menus.clicks[31].buttons, 2);
}

// Capture-less lambdas become plain function pointers, so the callbacks report through these
// globals.
int g_lastCommand = 0;
std::string g_lastName;

TEST_F(LibraryTest, CommandsReachToolBarButtonsAndTheMenu) {
  g_windowSystem.menu = MakeMenu();
  g_windowSystem.menuInUse = 1;
  g_windowSystem.menuCallback = [](WPARAM command) { g_lastCommand = static_cast<int>(command); };
  g_windowSystem.menuNameCallback = [](const char* name, int) { g_lastName = name; };
  ASSERT_EQ(InitializeLibrary(), 0);
  MenuRunState& menus = g_windowSystem.run.menus;
  menus.toolBarPresent = 1;
  // Both buttons carry id 7; the search passes over the separator and returns index 1.
  menus.buttons[0] = ToolBarButton{7, TOOL_BAR_BUTTON_SEPARATOR, 0};
  menus.buttons[1] = ToolBarButton{7, TOOL_BAR_BUTTON_PLAIN, 0};
  menus.buttonCount = 2;
  EXPECT_EQ(FindToolBarButton(7), 1);
  EXPECT_EQ(FindToolBarButton(8), -1);

  HWND window = GetMainWindow();
  // The tool-bar base plus a button id marks that button clicked and adds nothing to the chosen
  // list.
  SendMessageA(window, WM_COMMAND, kToolBarCommandBase + 7, 0);
  EXPECT_EQ(menus.buttons[1].clicked, 1);
  EXPECT_EQ(menus.chosenCount, 0);

  // Choosing 101 twice records it once, so the chosen list ends as 101, 102.
  SendMessageA(window, WM_COMMAND, 101, 0);
  SendMessageA(window, WM_COMMAND, 101, 0);
  SendMessageA(window, WM_COMMAND, 102, 0);
  EXPECT_EQ(g_lastCommand, 102);
  EXPECT_EQ(g_lastName, "Save");
  ASSERT_EQ(menus.chosenCount, 2);
  EXPECT_EQ(menus.chosen[0], 101);
  EXPECT_EQ(menus.chosen[1], 102);

  EXPECT_EQ(RemoveAllToolBarButtons(), 0);
  EXPECT_EQ(menus.buttonCount, 0);
  menus.toolBarPresent = 0;
  // With no tool bar present, removal fails with -1.
  EXPECT_EQ(RemoveAllToolBarButtons(), -1);
}

// The menu bar belongs to the windowed frame: storing full screen takes it off the window and
// storing windowed puts it back, unless the program hid it.
TEST_F(LibraryTest, StoredWindowModeAttachesAndDetachesTheMenu) {
  g_windowSystem.menu = MakeMenu();
  g_windowSystem.menuInUse = 1;
  ASSERT_EQ(InitializeLibrary(), 0);
  HWND window = GetMainWindow();
  HMENU menu = g_windowSystem.menu;
  ASSERT_EQ(GetMenu(window), menu);
  EXPECT_EQ(StoreWindowModeFlag(0), 0);
  EXPECT_EQ(GetMenu(window), nullptr);
  EXPECT_EQ(StoreWindowModeFlag(1), 0);
  EXPECT_EQ(GetMenu(window), menu);

  // A bar hidden by the program stays off through a full-screen and windowed round trip.
  ShowMenuBar(0);
  ASSERT_EQ(GetMenu(window), nullptr);
  StoreWindowModeFlag(0);
  StoreWindowModeFlag(1);
  EXPECT_EQ(GetMenu(window), nullptr) << "a hidden menu came back";
}

TEST_F(LibraryTest, FullScreenMenuFollowsTheHitTestsNearTheTop) {
  g_windowSystem.menu = MakeMenu();
  g_windowSystem.menuInUse = 1;
  SetScreenMode(640, 480, 32, 60);  // A mode the display offers.
  ChangeWindowMode(0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_FALSE(IsWindowedMode());
  HWND window = GetMainWindow();
  SetCursorPos(100, 200);
  // With the cursor far below the top edge, the menu stays attached but off screen and the cursor
  // hidden.
  UpdateAutoMenu();
  EXPECT_EQ(GetMenu(window), g_windowSystem.menu);  // Attached once; shown by the hit tests.
  EXPECT_EQ(IsMenuOnScreen(), 0);
  EXPECT_EQ(g_windowSystem.run.cursorShown, 0);

  // The pointer at the top edge opens the menu, and the cursor comes with it.
  EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELONG(100, 3)), HTMENU);
  // A WM_SETCURSOR carrying HTMENU shows the menu and the cursor; one carrying HTCLIENT hides the
  // menu, and the next UpdateAutoMenu hides the cursor.
  SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELONG(HTMENU, WM_MOUSEMOVE));
  EXPECT_EQ(IsMenuOnScreen(), 1);
  EXPECT_EQ(g_windowSystem.run.cursorShown, 1);
  EXPECT_GE(CursorCount(), 0);

  SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELONG(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(IsMenuOnScreen(), 0);
  UpdateAutoMenu();
  EXPECT_EQ(g_windowSystem.run.cursorShown, 0);
  EXPECT_LT(CursorCount(), 0);
}

}  // namespace
