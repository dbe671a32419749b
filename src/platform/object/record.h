// The record bases of the binary command records: every request, reply and option record of
// the signalling and service codecs derives from tag_pt_obj, a tag_st_obj (created with one
// reference, deleted by its last Release).
#pragma once

#include "platform/object/object.h"

class tag_pt_obj : public tag_st_obj {
 protected:
  ~tag_pt_obj() override = default;
};

namespace nsvyra::av {
using ::tag_pt_obj;
using ::tag_st_obj;
}  // namespace nsvyra::av
