/* VAVEZUR: the audio delegate, an object of the host that sees, silences and adds to the raw
 * audio frames of the library. Register it with VAVEZUR_RegisterAudioDelegate (vavezur.h).
 *
 * Frames are interleaved 16-bit signed little-endian PCM in the format set with
 * VAVEZUR_SetAudioFormat (48000 Hz, 2 channels, 16 bits unless changed). The library calls the
 * operations on its audio threads, one call at a time for all delegates together: return
 * quickly, allocate nothing, and never register, unregister or wait for a thread that does.
 *
 * The observing operations (OnRecording, OnSend, OnReceiving, OnMixReceiving, OnPlay) get a
 * copy of the frame. Answering non-zero asks for the frame to be silenced: for OnReceiving the
 * first non-zero answer silences that member's frame; for the others the answers of all
 * delegates are added and a sum other than 0 silences the frame. The mixing operations
 * (OnMixIntoPlayout, OnMixIntoCapture) get a zeroed area of *bytes bytes: write the audio to add
 * and answer non-zero, and it is added, saturating, into the played or captured frame.
 *
 * Layout: slot 0 is a placeholder that the library never calls, so that the table is the same
 * whichever compiler built the host. C++ hosts derive from the class; C hosts fill the table.
 * The destructor is protected and not virtual, as a virtual one takes a different number of
 * slots under each compiler: declare the host's class final (class Mine final : public
 * IVyraAudioDelegate), so that -Wnon-virtual-dtor has nothing to flag. */
#ifndef VAVEZUR_VAVEZUR_AUDIO_DELEGATE_H_
#define VAVEZUR_VAVEZUR_AUDIO_DELEGATE_H_

#ifdef __cplusplus

class IVyraAudioDelegate {
 public:
  /* Never called by the library. */
  virtual void Reserved0() {}
  /* The processed microphone frame. */
  virtual int OnRecording(unsigned char* data, unsigned int bytes, unsigned int sampleRate,
                          unsigned int channels, unsigned int bitsPerSample) = 0;
  /* The frame about to be encoded and sent; silencing it sends silence. */
  virtual int OnSend(unsigned char* data, unsigned int bytes, unsigned int sampleRate,
                     unsigned int channels, unsigned int bitsPerSample) = 0;
  /* One member's received frame; senderId is the member's user number as decimal text. */
  virtual int OnReceiving(const char* senderId, unsigned char* data, unsigned int bytes,
                          unsigned int sampleRate, unsigned int channels,
                          unsigned int bitsPerSample) = 0;
  /* All members' frames mixed, before they are played. */
  virtual int OnMixReceiving(unsigned char* data, unsigned int bytes, unsigned int sampleRate,
                             unsigned int channels, unsigned int bitsPerSample) = 0;
  /* The frame handed to the speakers. */
  virtual int OnPlay(unsigned char* data, unsigned int bytes, unsigned int sampleRate,
                     unsigned int channels, unsigned int bitsPerSample) = 0;
  /* Audio to add into what is played. */
  virtual int OnMixIntoPlayout(unsigned char* data, unsigned int* bytes, unsigned int* sampleRate,
                               unsigned int* channels, unsigned int* bitsPerSample) = 0;
  /* Audio to add into what is captured, before it is sent. */
  virtual int OnMixIntoCapture(unsigned char* data, unsigned int* bytes, unsigned int* sampleRate,
                               unsigned int* channels, unsigned int* bitsPerSample) = 0;

 protected:
  /* The library never destroys a delegate. */
  ~IVyraAudioDelegate() {}
};

#else /* C */

typedef struct IVyraAudioDelegate IVyraAudioDelegate;
typedef struct IVyraAudioDelegateVtbl {
  void (*Reserved0)(IVyraAudioDelegate* self);
  int (*OnRecording)(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                     unsigned int sampleRate, unsigned int channels, unsigned int bitsPerSample);
  int (*OnSend)(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                unsigned int sampleRate, unsigned int channels, unsigned int bitsPerSample);
  int (*OnReceiving)(IVyraAudioDelegate* self, const char* senderId, unsigned char* data,
                     unsigned int bytes, unsigned int sampleRate, unsigned int channels,
                     unsigned int bitsPerSample);
  int (*OnMixReceiving)(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                        unsigned int sampleRate, unsigned int channels, unsigned int bitsPerSample);
  int (*OnPlay)(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                unsigned int sampleRate, unsigned int channels, unsigned int bitsPerSample);
  int (*OnMixIntoPlayout)(IVyraAudioDelegate* self, unsigned char* data, unsigned int* bytes,
                          unsigned int* sampleRate, unsigned int* channels,
                          unsigned int* bitsPerSample);
  int (*OnMixIntoCapture)(IVyraAudioDelegate* self, unsigned char* data, unsigned int* bytes,
                          unsigned int* sampleRate, unsigned int* channels,
                          unsigned int* bitsPerSample);
} IVyraAudioDelegateVtbl;
/* A C delegate: the table first; the host may put its own data after it. */
struct IVyraAudioDelegate {
  const IVyraAudioDelegateVtbl* vtbl;
};

#endif /* __cplusplus */

#endif /* VAVEZUR_VAVEZUR_AUDIO_DELEGATE_H_ */
