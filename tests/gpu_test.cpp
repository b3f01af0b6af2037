// Telling a machine with a GPU from one where GL runs on the CPU, by its DRM nodes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell/gpu.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

TEST(Gpu, FindsARenderNodeAmongTheDrmNodes) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool has_node;
  };
  const Case cases[] = {
      {"a card and its render node", {"card0", "renderD128", "by-path"}, true},
      {"a second GPU's render node only", {"renderD129"}, true},
      {"a display card without a render node", {"card0", "by-path"}, false},
      {"an empty folder", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const auto& entry : c.entries) std::ofstream(dir / entry).put('\n');
    EXPECT_EQ(shell::gpu::has_render_node(dir.path()), c.has_node);
  }
}

TEST(Gpu, HasNoRenderNodeWhereTheFolderIsMissing) {
  testing::TempDir dir;
  EXPECT_FALSE(shell::gpu::has_render_node(dir / "dri"));
  std::ofstream(dir / "file").put('\n');
  EXPECT_FALSE(shell::gpu::has_render_node(dir / "file"));
}

}  // namespace
}  // namespace tavrix
