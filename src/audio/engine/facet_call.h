// How an interface object of an engine slot reaches its engine: it holds the engine for the
// length of one call and answers a fixed value when there is none (or no topology).
#pragma once

#include "audio/engine/engine.h"

namespace facet {

// Runs `call` on the slot's engine, held for the call; `none` when there is no engine.
template <class R, class F>
R WithEngine(EngineSlot& slot, R none, F&& call) {
  EngineCall engine(slot);
  if (!engine) return none;
  return call(*engine);
}

// The same with a topology: `noTopology` when the engine has none.
template <class R, class F>
R WithTopology(EngineSlot& slot, R noTopology, F&& call) {
  EngineCall engine(slot);
  if (!engine || !engine->topology()) return noTopology;
  return call(*engine->topology());
}

}  // namespace facet
