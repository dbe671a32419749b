// The codec between the room records and their access messages: the ability option into an
// AbilityOption (for the enter and change-ability commands), the skip tables out of an
// AbilityOptionRes (their replies), and the hello's audio report block into an
// AudioReportState. Every group of the ability option is logged as it is written, at level 2
// (general, CPU, audio, special audio and UDT) or 3 (the video groups).
// Free functions; thread-safe as long as their records are not changed meanwhile.
#pragma once

#include "platform/object/object.h"
#include "room/messages/ability_messages.h"
#include "room/messages/hello_messages.h"
#include "room/records/ability_option.h"
#include "room/records/room_records.h"

// Fills `out` (all four groups present). False when a group cannot be written; the command is
// then not sent.
bool EncodeAbilityOption(const tagZUNAbilityOption& option,
                         nsvyra::im::groupvideo::access::AbilityOption* out);

// A new record with the reply's value and its two skip tables.
AVScopePtr<tagAbilityOptionRes> DecodeAbilityOptionRes(
    const nsvyra::im::groupvideo::access::AbilityOptionRes& reply);

// Fills `out` from the report block. False only when an entry cannot be created.
bool EncodeAudioReportState(const tagAudioReportState& state,
                            nsvyra::im::groupvideo::access::AudioReportState* out);
