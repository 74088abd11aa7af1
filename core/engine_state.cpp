/*
 * Creates the process's single engine record on first use; a reset replaces it and ends earlier
 * references to it.
 */
#include "core/engine_state.h"

#include <memory>

namespace zumret {

namespace {
std::unique_ptr<EngineState> g_engine;
}

EngineState& Engine() {
  if (!g_engine) g_engine = std::make_unique<EngineState>();
  return *g_engine;
}

void ResetProcessState(Host* host) {
  g_engine = std::make_unique<EngineState>();
  g_engine->host = host;
}

}  // namespace zumret
