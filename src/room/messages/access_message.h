// What the access messages share: the message base with type name and New(), and the helpers
// that compute rows for runs of same-typed fields and assign a field with its has-bit. The
// access messages use the report messages' helpers unchanged.
//
// Like every message, an access message is used by one thread at a time.
#pragma once

#include "platform/message/field_table.h"
#include "platform/message/message_lite.h"
#include "platform/message/repeated_field.h"
#include "services/reports/report_message.h"

namespace nsvyra::im::groupvideo {

template <class Derived>
using AccessMessage = ::nsvyra::av::ReportMessage<Derived>;
using ::nsvyra::av::ElementRows;
using ::nsvyra::av::JoinRows;
using ::nsvyra::av::SetField;

}  // namespace nsvyra::im::groupvideo
