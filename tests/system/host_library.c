/*
 * Turns the library's message call into a yes-or-no fetch, and supplies delegate callbacks that
 * ignore their arguments and leave frames untouched.
 */
#include "host_library.h"

int HostNextMessage(HostMessage* message) {
  /* The library's 0 means a message was taken, so the comparison turns it into 1. sizeof gives
     1024 because both members are arrays, not pointers. */
  return VAVEZUR_GetMessage(&message->time, &message->type, &message->code, message->text,
                            sizeof message->text, message->extra, sizeof message->extra) == 0;
}

void HostDelegateReserved(IVyraAudioDelegate* self) { (void)self; }

int HostKeepFrame(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                  unsigned int rate, unsigned int channels, unsigned int bits) {
  (void)self, (void)data, (void)bytes, (void)rate, (void)channels, (void)bits;
  return 0;
}

int HostKeepReceivedFrame(IVyraAudioDelegate* self, const char* sender, unsigned char* data,
                          unsigned int bytes, unsigned int rate, unsigned int channels,
                          unsigned int bits) {
  (void)sender;
  return HostKeepFrame(self, data, bytes, rate, channels, bits);
}

/* Writes through none of the pointers, so the caller's values stay. */
int HostMixNothing(IVyraAudioDelegate* self, unsigned char* data, unsigned int* bytes,
                   unsigned int* rate, unsigned int* channels, unsigned int* bits) {
  (void)self, (void)data, (void)bytes, (void)rate, (void)channels, (void)bits;
  return 0;
}
