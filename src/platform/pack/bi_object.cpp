/*
 * Ends the kind test: only the exact name "bi_object" matches, never null.
 */
#include "platform/pack/bi_object.h"

#include <cstring>

bool bi_object::IsKindOf(const char* type_name) const {
  return type_name != nullptr && std::strcmp(type_name, "bi_object") == 0;
}
