// The base of the library's typed records, bundles and arrays: a reference-counted object that
// answers a kind test by type name, so that a holder of plain bi_object references (an array of
// member records, say) can tell what it holds before it casts.
// AddRef and Release may be called from any thread; the kind test is constant.
#pragma once

#include "platform/object/object.h"

class bi_object : public CRefCountSafe {
 public:
  // True for "bi_object" and for the names of the kinds a subclass adds. A subclass answers
  // its own names and then asks its base.
  virtual bool IsKindOf(const char* type_name) const;

 protected:
  ~bi_object() override = default;
};

namespace nsvyra::av {
using ::bi_object;
}  // namespace nsvyra::av
