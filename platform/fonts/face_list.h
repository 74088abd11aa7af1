// The installed font faces that cover Japanese, in a stable order, for the
// font menu.
#pragma once

#include <string>
#include <vector>

namespace zumret {

struct FaceInfo {
  std::string name;    // family name, UTF-8
  bool fixedPitch;     // monospace, or "dual" (half-width Latin, full-width Japanese)
  bool outline;        // a scalable TrueType/OpenType face
};

std::vector<FaceInfo> InstalledJapaneseFaces();

}  // namespace zumret
