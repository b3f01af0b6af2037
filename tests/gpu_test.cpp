// Telling a machine whose GL draws with a GPU from one where it runs on the CPU.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell/gpu.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// A DRM character device no driver answers (render minors end at 191), as a container's copy of
// a host node or a node made with mknod looks; false where this process may not make one.
bool make_dead_drm_node(const fs::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(226, 250)) == 0;
}

TEST(Gpu, PaintsInSoftwareWhereNoRenderNodeOpens) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool dead_node;
  };
  const Case cases[] = {
      {"an empty folder", {}, false},
      {"a display card without a render node", {"card0", "by-path"}, false},
      {"files named like render nodes", {"card0", "renderD128", "renderD129"}, false},
      {"a render node no driver answers", {"card0"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const auto& file : c.files) std::ofstream(dir / file).put('\n');
    if (c.dead_node && !make_dead_drm_node(dir / "renderD128")) continue;
    EXPECT_TRUE(shell::gpu::openable_render_nodes(dir.path()).empty());
    EXPECT_TRUE(shell::gpu::renders_in_software(dir.path()));
  }
}

TEST(Gpu, PaintsInSoftwareWhereTheFolderIsMissing) {
  testing::TempDir dir;
  EXPECT_TRUE(shell::gpu::renders_in_software(dir / "dri"));
  std::ofstream(dir / "file").put('\n');
  EXPECT_TRUE(shell::gpu::renders_in_software(dir / "file"));
}

TEST(Gpu, TellsSoftwareRenderersFromHardwareOnes) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.7, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.7, 256 bits) (MESA_LLVMPIPE))", true},
      {"Microsoft Basic Render Driver", true},
      {"", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.7, DRM 3.49, 6.1.0)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"virgl (AMD Radeon RX 6600)", false},
      {"NVIDIA GeForce GTX 1660/PCIe/SSE2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(shell::gpu::is_software_renderer(c.renderer), c.software);
  }
}

}  // namespace
}  // namespace tavrix
