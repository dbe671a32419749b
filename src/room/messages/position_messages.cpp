#include "room/messages/position_messages.h"

namespace nsvyra::im::groupvideo {
namespace {

constexpr auto kSceneCoordinateFields = FieldTable({
    Field<&SceneCoordinate::x>(1, kInt32),
    Field<&SceneCoordinate::y>(2, kInt32),
    Field<&SceneCoordinate::z>(3, kInt32),
});
constexpr auto kGameAudioSettingFields = FieldTable({
    Field<&GameAudioSetting::kind>(1, kEnum),
    Field<&GameAudioSetting::team_id>(2, kUInt32),
});
constexpr auto kDataControlExtentFields = FieldTable({
    Field<&DataControlExtent::position>(1, kMessage),
    Field<&DataControlExtent::setting>(2, kMessage),
});

}  // namespace

std::span<const FieldTableRow> SceneCoordinate::GetFieldTable() const {
  return kSceneCoordinateFields;
}
std::span<const FieldTableRow> GameAudioSetting::GetFieldTable() const {
  return kGameAudioSettingFields;
}
std::span<const FieldTableRow> DataControlExtent::GetFieldTable() const {
  return kDataControlExtentFields;
}

}  // namespace nsvyra::im::groupvideo
