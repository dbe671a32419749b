// The position data that the media stream carries: the sender's coordinate and its game
// audio setting (team id).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo {

// The position of the sender.
struct SceneCoordinate final : AccessMessage<SceneCoordinate> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.SceneCoordinate";
  std::span<const FieldTableRow> GetFieldTable() const override;

  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
};

// The sender's game audio setting.
struct GameAudioSetting final : AccessMessage<GameAudioSetting> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.GameAudioSetting";
  std::span<const FieldTableRow> GetFieldTable() const override;

  int32_t kind = 0;
  uint32_t team_id = 0;
};

// The position data carried in the media stream.
struct DataControlExtent final : AccessMessage<DataControlExtent> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.DataControlExtent";
  std::span<const FieldTableRow> GetFieldTable() const override;

  SceneCoordinate position;
  GameAudioSetting setting;
};

}  // namespace nsvyra::im::groupvideo
