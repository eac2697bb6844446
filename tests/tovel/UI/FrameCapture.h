#pragma once

// Draws every root widget into the window's back buffer and keeps the
// pixels for looking at (origin bottom left, as widgets count). With
// TOVEL_UI_SCREENSHOT_DIR set, save() also writes the frame there as a
// binary PPM for a person to look at.

#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Widget.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace test::ui {

struct RGB {
  int r, g, b;
  bool operator==(const RGB&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RGB& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// OpenGL may round a colour's half step either way.
inline bool near(const RGB& a, const RGB& b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

inline int grey(float level) {
  return int(level * 255.f + 0.5f);
}

inline const RGB kBackground{0, 0, 255};
inline const RGB kBlack{0, 0, 0};
inline const RGB kWhite{255, 255, 255};

class FrameCapture {
public:
  FrameCapture(unsigned width, unsigned height) : width(width), height(height) {}

  void draw() {
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 1, 1));
    tovel::UI::Widget::drawRoots();
    read();
    canvas.end();
  }
  // Reads the back buffer of the current canvas.
  void read() {
    pixels.assign(std::size_t(width) * height * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  RGB at(int x, int y) const {
    const unsigned char* p = &pixels[(std::size_t(y) * width + std::size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
  // Pixels of one colour in the box from (x0, y0) to (x1, y1), inclusive.
  int count(const RGB& color, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        n += at(x, y) == color;
    return n;
  }

  void save(const std::string& name) const {
    const char* dir = std::getenv("TOVEL_UI_SCREENSHOT_DIR");
    if (!dir)
      return;
    if (FILE* file = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb")) {
      std::fprintf(file, "P6\n%u %u\n255\n", width, height);
      for (int y = int(height) - 1; y >= 0; --y)
        std::fwrite(&pixels[std::size_t(y) * width * 3], 1, std::size_t(width) * 3, file);
      std::fclose(file);
    }
  }

private:
  unsigned width, height;
  std::vector<unsigned char> pixels;
};

}  // namespace test::ui
