/* The library's C API as the system-test hosts use it: the message queue read one message at a
 * time, and the slots of an audio delegate that a host leaves alone. Plain C over the public
 * header, so the same on Windows and natively. */
#ifndef VAVEZUR_TESTS_SYSTEM_HOST_LIBRARY_H_
#define VAVEZUR_TESTS_SYSTEM_HOST_LIBRARY_H_

#include "vavezur/vavezur.h"

typedef struct HostMessage {
  unsigned int time;
  unsigned int type;
  unsigned int code;
  char text[1024];
  char extra[1024];
} HostMessage;

/* Takes the oldest waiting message into *message; answers 0 when none was waiting. */
int HostNextMessage(HostMessage* message);

/* Delegate slots for the callbacks a host does not need: each leaves the frame as it is. */
void HostDelegateReserved(IVyraAudioDelegate* self);
int HostKeepFrame(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                  unsigned int rate, unsigned int channels, unsigned int bits);
int HostKeepReceivedFrame(IVyraAudioDelegate* self, const char* sender, unsigned char* data,
                          unsigned int bytes, unsigned int rate, unsigned int channels,
                          unsigned int bits);
/* A mix-in slot that adds nothing. */
int HostMixNothing(IVyraAudioDelegate* self, unsigned char* data, unsigned int* bytes,
                   unsigned int* rate, unsigned int* channels, unsigned int* bits);

#endif
