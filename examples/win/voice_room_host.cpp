// A small game host on the C++ interface: enters a voice room with the microphone and the
// speakers on, prints the room's events and the levels as they come, and leaves after a while.
//
//   voice_room_host APPID AUTHKEY OPENID ROOMID [SECONDS]
//
// The context turns the library's messages into events for the host's delegate when the game
// loop calls Poll, on the game's own thread. The objects belong to the library: never delete
// them.
#include <stdio.h>
#include <stdlib.h>

#include <winsock2.h>  // before windows.h, which would bring the older winsock.h

#include <windows.h>

#include "vavezur/vavezur_interface.h"

namespace {

// Called on the thread that calls IWUBContext::Poll.
class RoomEvents final : public IWUBDelegate {
 public:
  void OnEvent(int type, const char* text) override {
    printf("event %d: %s\n", type, text);
    if (type == WUB_EVENT_ENTERED_OR_ERROR) {
      // One event for both: the library's text tells an entry from an error.
      IWUBContext* context = IWUBContextGetInstance();
      if (context->IsRoomEntered()) entered = true;
    }
    if (type == WUB_EVENT_EXITED) exited = true;
  }
  bool entered = false;
  bool exited = false;
};

}  // namespace

int main(int argc, char** argv) {
  IWUBContext* context = IWUBContextGetInstance();
  printf("library %s\n", context->GetSDKVersion());
  fflush(stdout);
  if (argc < 5) {
    fprintf(stderr, "usage: %s APPID AUTHKEY OPENID ROOMID [SECONDS]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 5 ? atoi(argv[5]) : 20;

  // The host owns Winsock: the library opens its sockets on it and never starts it itself.
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    fprintf(stderr, "cannot start Winsock\n");
    return 2;
  }
  RoomEvents events;
  context->Init();
  context->SetWUBDelegate(&events);
  IWUBAudioCtrl* audio = context->GetAudioCtrl();
  audio->EnableMic(true);                                     // the microphone and the send stream
  audio->EnableSpeaker(true);                                 // the speakers and the receive stream
  context->EnterRoom(argv[1], argv[2], argv[3], argv[4], 1);  // room type 1: everyone talks

  for (int tick = 0; tick < seconds * 50; ++tick) {  // the game loop, 20 ms a frame
    context->Poll();
    if (tick % 50 == 0) {
      printf("levels mic=%d speaker=%d entered=%d\n", audio->GetMicLevel(),
             audio->GetSpeakerLevel(), context->IsRoomEntered() ? 1 : 0);
      fflush(stdout);
    }
    Sleep(20);
  }

  context->ExitRoom();
  context->Poll();
  context->SetWUBDelegate(nullptr);
  context->Uninit();  // blocks until the teardown is done
  WSACleanup();
  return events.entered ? 0 : 1;
}
