// The scene service as a loaded module of the simulated process (Linux in-process builds): a
// small PE image named "default_emulator.dll" whose exports are jump stubs into the in-process
// service (or into stand-ins, or missing), entered in the process's module list while it lives.
// On Windows the loader loads the real default_emulator.dll instead.
#pragma once

#include <cstdint>

namespace sim {

struct SceneModuleSpec {
  bool register_glb = true;
  bool submit = true;
  bool clear = true;
  const void* register_target = nullptr;  // null: the service's own function
};

class SceneModule {
 public:
  explicit SceneModule(const SceneModuleSpec& spec = {});
  ~SceneModule();
  SceneModule(const SceneModule&) = delete;
  SceneModule& operator=(const SceneModule&) = delete;
  bool listed() const { return listed_; }

 private:
  std::uint8_t* base_ = nullptr;
  bool listed_ = false;
};

}  // namespace sim
