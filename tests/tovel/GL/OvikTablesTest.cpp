/*
 * Checks Ovik's table lookups and arithmetic as plain function calls, without opening a window.
 * Key symbols are translated to key codes, a list of video modes is scored against a request, and
 * missing depths and window sizes are filled in. The cases are independent and share no state.
 */
#include <tovel/GL/Ovik/KeyTable.h>
#include <tovel/GL/Ovik/ModeChoice.h>
#include <tovel/GL/Ovik/Ovik.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

namespace Ovik = tovel::GL::Ovik;

namespace {

TEST(OvikKeyTable, translatesKeySyms) {
  struct Case { unsigned long keySym; int code; };
  // Letters come out in upper case, Latin-1 ones included: eacute 0xE9 gives 0xC9. ydiaeresis
  // stays 0xFF because Latin-1 has no capital for it, and division is no letter.
  const Case cases[] = {
      {XK_a, 'A'}, {XK_Z, 'Z'}, {XK_0, '0'}, {XK_space, 32}, {XK_asciitilde, '~'},
      {XK_nobreakspace, 160}, {XK_eacute, 0xC9}, {XK_ydiaeresis, 0xFF}, {XK_division, 0xF7},
      {XK_Escape, Ovik::KEY_ESC}, {XK_F1, 258}, {XK_F24, 281}, {XK_F25, 282},
      {XK_Shift_L, 287}, {XK_Shift_R, 288}, {XK_Control_L, 289}, {XK_Control_R, 290},
      {XK_Alt_L, 291}, {XK_Alt_R, 292}, {XK_ISO_Level3_Shift, 292}, {XK_Mode_switch, 292},
      {XK_ISO_Left_Tab, 293}, {XK_Return, 294}, {XK_KP_Enter, 318}, {XK_Prior, 298},
      {XK_Next, 299}, {XK_Home, 300}, {XK_End, 301}, {XK_KP_0, 302}, {XK_KP_9, 311},
      {XK_KP_Divide, 312}, {XK_KP_Multiply, 313}, {XK_KP_Subtract, 314}, {XK_KP_Add, 315},
      {XK_KP_Decimal, 316}, {XK_KP_Equal, 317},
      // Not reported: control characters, Latin-1 gaps, keys beyond Latin-1.
      {XK_F26, -1}, {XK_Super_L, -1}, {XK_EuroSign, -1}, {0x7F, -1}, {0x9F, -1},
      {XK_Caps_Lock, -1}, {XK_KP_Home, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ovik::translateKeySym(c.keySym), c.code) << std::hex << c.keySym;
}

TEST(OvikModeChoice, depthDecidesBeforeSize) {
  std::vector<Ovik::VideoMode> modes = {
      {640, 480, 16, 60}, {800, 600, 24, 60}, {1024, 768, 24, 60}, {640, 480, 24, 60},
      {640, 480, 24, 75}};
  EXPECT_EQ(Ovik::chooseMode(modes, 640, 480, 24, 0), 3);
  EXPECT_EQ(Ovik::chooseMode(modes, 640, 480, 24, 72), 4);
  EXPECT_EQ(Ovik::chooseMode(modes, 640, 480, 16, 0), 0);
  // A tie: 800x600 is 100² + 100² = 20000 away and 1024x768 is 124² + 68² = 20000 away, so the
  // earlier entry has to win.
  EXPECT_EQ(Ovik::chooseMode(modes, 900, 700, 24, 0), 1);
  EXPECT_EQ(Ovik::chooseMode({}, 640, 480, 24, 0), -1);
  // Depth distance 8 outweighs any size distance below 2^25.
  EXPECT_EQ(Ovik::modeScore({640, 480, 16, 0}, 640, 480, 24), 8u << 25);
  EXPECT_EQ(Ovik::modeScore({800, 600, 24, 0}, 640, 480, 24), 160u * 160u + 120u * 120u);
}

TEST(OvikModeChoice, wantedDepthAndChannelSplit) {
  EXPECT_EQ(Ovik::wantedDepth(8, 8, 8), 32);
  EXPECT_EQ(Ovik::wantedDepth(5, 6, 5), 16);
  EXPECT_EQ(Ovik::wantedDepth(4, 4, 4), 32);
  EXPECT_EQ(Ovik::wantedDepth(5, 5, 5), 15);
  struct Case { int bits, r, g, b; };
  // 32 bits split like 24. Bits left over after dividing by three go to green first, then red: 16
  // gives 5, 6, 5 and 17 gives 6, 6, 5.
  for (Case c : {Case{32, 8, 8, 8}, Case{24, 8, 8, 8}, Case{16, 5, 6, 5}, Case{15, 5, 5, 5},
                 Case{17, 6, 6, 5}}) {
    int r, g, b;
    Ovik::splitDepth(c.bits, r, g, b);
    EXPECT_EQ(r, c.r) << c.bits;
    EXPECT_EQ(g, c.g) << c.bits;
    EXPECT_EQ(b, c.b) << c.bits;
  }
}

TEST(OvikModeChoice, windowSizeDefaults) {
  struct Case { int w, h, wantW, wantH; };
  // A side of zero or less counts as missing and follows from the other at 4:3, so height 300
  // gives width 400. With both missing the result is 640x480.
  for (Case c : {Case{0, 600, 800, 600}, Case{0, 0, 640, 480}, Case{1024, 0, 1024, 768},
                 Case{-1, 300, 400, 300}, Case{320, 200, 320, 200}}) {
    int w = c.w, h = c.h;
    Ovik::defaultWindowSize(w, h);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
  }
}

}  // namespace
