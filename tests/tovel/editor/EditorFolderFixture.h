#pragma once

#include "EditorFixture.h"
#include "TempDir.h"

#include <tovel/UI/Label.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace test::editor {

// An editor whose current folder is a fresh temporary one, so that the
// shows a test writes there are found by their bare names and everything
// the editor writes lands there; the old folder comes back afterwards.
class EditorFolderFixture : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(cwd), 0);
    EditorFixture::TearDown();
  }

  // Types a path into the show path entry and presses "Load Show".
  void load(const std::string& path) {
    retype(*editor().getPathEntry(), path);
    clickOn(*findButton("Load Show"));
  }
  // The status line after one more frame.
  std::string status() {
    frame();
    return editor().getStatusLine()->getText();
  }

  char cwd[4096] = {};
  test::TempDir dir;
};

}  // namespace test::editor
