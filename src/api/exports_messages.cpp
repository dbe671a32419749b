// The message queue, the audio delegates and the authentication buffer: exports that need no
// initialised library and write no log line.
#include "api/api_state.h"
#include "app/app_device.h"
#include "app/auth_buffer.h"
#include "app/host_message_queue.h"
#include "vavezur/vavezur.h"

using nsvyra::av::api::Guarded;

extern "C" {

VAVEZUR_API int VAVEZUR_GetMessage(unsigned int* time, unsigned int* type, unsigned int* code,
                                   char* text1, int size1, char* text2, int size2) {
  return Guarded("GetMessage", static_cast<int>(VYRA_NO_MESSAGE), [&] {
    return nsvyra::av::HostMessageQueue::Instance().Poll(time, type, code, text1, size1, text2,
                                                         size2);
  });
}

VAVEZUR_API int VAVEZUR_RegisterAudioDelegate(IVyraAudioDelegate* delegate) {
  return Guarded("RegisterAudioDelegate", 0,
                 [&] { return nsvyra::av::ProcessAudioDelegates().Register(delegate); });
}

VAVEZUR_API int VAVEZUR_UnregisterAudioDelegate(IVyraAudioDelegate* delegate) {
  return Guarded("UnregisterAudioDelegate", 0,
                 [&] { return nsvyra::av::ProcessAudioDelegates().Unregister(delegate); });
}

VAVEZUR_API int VAVEZUR_GenAuthBuffer(unsigned int appId, const char* roomId, const char* openId,
                                      const char* key, char* out, unsigned int outSize) {
  return Guarded("GenAuthBuffer", 0, [&] {
    return nsvyra::av::GenAuthBufferHex(appId, roomId, openId, key, out, outSize);
  });
}

}  // extern "C"
