/*
 * Parses the first argument of a data command into a Target and writes numbers back through it.
 * The sigil picks the kind, the kind picks the parser, and StoreNumber later uses the same kind to
 * choose between the numeric table and an array element.
 */
#include "lang/targets.h"

#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"

namespace zumret {

Target ReadTarget(EngineState& e, unsigned allowed, const char* title, const char* message, bool expression) {
  Target t;
  unsigned char c = SkipBlanks(e);
  unsigned kind = c == '%' ? unsigned{kTargetNum} : c == '$' ? unsigned{kTargetStr} : c == '?' ? unsigned{kTargetArray} : 0u;
  // A character that is none of the three sigils gives kind 0, which fails this test whatever is
  // allowed.
  if (!(kind & allowed)) ErrorReport(e, title, message);
  ++e.script.pos;
  t.kind = kind;
  if (kind == kTargetArray) {
    ReadArrayRef(e, ArrayRefMode::Element, t.element);
    t.number = t.element.number;
  } else {
    t.number = CheckVarNumber(e, expression ? ReadInteger(e) : ReadNumber(e));
  }
  return t;
}

int32_t ReadNumTarget(EngineState& e, const char* message, const char* title) {
  return ReadTarget(e, kTargetNum, title, message).number;
}

int32_t ReadStrTarget(EngineState& e, const char* message, const char* title) {
  return ReadTarget(e, kTargetStr, title, message).number;
}

void StoreNumber(EngineState& e, const Target& t, int32_t value) {
  if (t.kind == kTargetArray) SetElement(e, t.element, value);
  else e.vars.numeric[t.number] = value;
}

}  // namespace zumret
