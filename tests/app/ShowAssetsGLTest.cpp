// `brindel --render` of a show given by path, run from another folder: the
// show finds what it names beside it (its folder, the data folder there),
// names may carry their suffix or a folder, and what cannot be found is
// summed up on standard error at the end.
#include "Program.h"
#include "TempDir.h"

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <string>

using test::gl::Program;

namespace {

// The RGB of a frame's first pixel; "unreadable" when it cannot be read.
std::string firstPixel(const std::string& file) {
  kesh::ImageCodecPNG codec;
  kesh::Ptr<kesh::Image> image(codec.read(kesh::Path(file), "frame"));
  if (!image)
    return "unreadable";
  const std::uint8_t* p = image->getPixels();
  return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

const char* const kRed = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

}  // namespace

TEST(ShowAssets, aShowGivenByPathFindsWhatItNamesFromAnotherFolder) {
  test::TempDir root;
  test::gl::makeRunFolder(root.file("elsewhere"));
  root.write("demo/data/red.frag", kRed);
  root.write("demo/green.frag", "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
  // Each name finds its file: with a suffix, with the folder, or bare.
  for (const char* program : {"red.frag", "data/red.frag", "red", "data/red"}) {
    SCOPED_TRACE(program);
    root.write("demo/demo.show", std::string(R"(<show title="Away">
 <effect name="under" type="Shader" duration="2"><property name="Program"><key moment="0" value="green"/></property></effect>
 <effect name="over" type="Shader" duration="2"><property name="Program"><key moment="0" value=")") +
                                     program + R"("/></property></effect>
</show>)");
    Program brindel(BRINDEL_EXECUTABLE, root.file("elsewhere"),
                    {"--render", "frames", "--size", "32x24", "--fps", "1", "--to", "1", root.file("demo/demo.show")});
    ASSERT_TRUE(brindel.waitForExit(60));
    EXPECT_EQ(brindel.exitCode(), 0) << brindel.errorOutput();
    EXPECT_EQ(brindel.errorOutput().find("rror"), std::string::npos) << brindel.errorOutput();
    EXPECT_EQ(firstPixel(root.file("elsewhere/frames/frame_000000.png")), "255 0 0");
  }
}

TEST(ShowAssets, aRenderSaysWhatItCouldNotFindAtItsEnd) {
  test::TempDir root;
  test::gl::makeRunFolder(root.path());
  root.write("lost.show", R"(<show title="Lost">
 <effect name="pic" type="Image" duration="1"><property name="Image"><key moment="0" value="nowhere"/></property></effect>
 <effect name="fx" type="Shader" duration="1"><property name="Program"><key moment="0" value="gone.frag"/></property></effect>
</show>)");
  Program brindel(BRINDEL_EXECUTABLE, root.path(), {"--render", "frames", "--size", "32x24", "--fps", "1", "lost.show"});
  ASSERT_TRUE(brindel.waitForExit(60));
  EXPECT_EQ(brindel.exitCode(), 0) << brindel.errorOutput();
  const std::string errors = brindel.errorOutput();
  const std::string summary = "brindel: 2 errors while rendering, the first: Cannot find image nowhere for texture\n";
  ASSERT_GE(errors.size(), summary.size()) << errors;
  EXPECT_EQ(errors.substr(errors.size() - summary.size()), summary) << errors;
  EXPECT_NE(errors.find("Cannot find fragment shader gone.frag for effect fx\n"), std::string::npos) << errors;
}
