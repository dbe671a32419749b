/*
 * Captures microphone audio through WASAPI in shared, event-driven mode and hands it out in fixed
 * frames. Selecting a device publishes its format, capped to what is supported here. InitCapture
 * then opens the client, fits the format and opens the stream, StartCapture runs it, and
 * FillBuffer passes device packets through reframer_ into the caller's buffer. InitCapture,
 * FillBuffer and UninitCapture hold deviceLock_ while they work on the stream's interfaces. Device
 * change reports do not touch the stream; they set a flag at most.
 */
#include "audio/device/win/wasapi_capture.h"

#include <algorithm>
#include <cstring>

#include "audio/device/win/device_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/graph/time_consumption.h"
#include "audio/monitor/engine_stat.h"

namespace {

// These two caps are applied both by DeviceFormat, for the published type, and by FitDeviceFormat,
// for the opened stream. The two must stay in step, or the published type would not describe the
// bytes delivered.
constexpr uint32_t kMaxDeviceRate = 48000;
constexpr uint32_t kMaxDeviceChannels = 2;
// REFERENCE_TIME counts units of 100 ns, so this asks for one second of device buffer.
constexpr REFERENCE_TIME kBufferUnits = 10000000;
// Lets the audio engine convert to the capped format. Without the conversion flag, shared mode can
// refuse a rate or channel count that differs from its own mix format.
constexpr DWORD kConvertFlags =
    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
constexpr uint32_t kBusyRetryWaitMs = 500;

// Indexed by the connection type number from GetJackDescription, so the order is fixed. The jack
// checks below test the same numbers, for example 1 for the 3.5 mm jack and 3 for the internal
// ATAPI one.
const char* const kConnectionTypes[] = {"eKeldConnTypeUnknown",
                                        "eKeldConnType3Point5mm",
                                        "eKeldConnTypeQuarter",
                                        "eKeldConnTypeAtapiInternal",
                                        "eKeldConnTypeRCA",
                                        "eKeldConnTypeOptical",
                                        "eKeldConnTypeOtherDigital",
                                        "eKeldConnTypeOtherAnalog",
                                        "eKeldConnTypeMultichannelAnalogDIN",
                                        "eKeldConnTypeXlrProfessional",
                                        "eKeldConnTypeRJ11Modem",
                                        "eKeldConnTypeCombination"};
// Indexed by the location number from GetJackDescription, 0 to 15; the order must stay as it is.
const char* const kLocations[] = {"eKeldGeoLocUnknown",
                                  "eKeldGeoLocRear",
                                  "eKeldGeoLocFront",
                                  "eKeldGeoLocLeft",
                                  "eKeldGeoLocRight",
                                  "eKeldGeoLocTop",
                                  "eKeldGeoLocBottom",
                                  "eKeldGeoLocRearPanel",
                                  "eKeldGeoLocRiser",
                                  "eKeldGeoLocInsideMobileLid",
                                  "eKeldGeoLocDrivebay",
                                  "eKeldGeoLocHDMI",
                                  "eKeldGeoLocOutsideMobileLid",
                                  "eKeldGeoLocATAPI",
                                  "eKeldGeoLocReserved5",
                                  "eKeldGeoLocReserved6"};

}  // namespace

// Null means that this Windows version has no WASAPI. The result of the selection is not looked
// at, so a device object is returned even when no endpoint could be selected.
std::unique_ptr<CAudCapBase> CWinWasapiCapture::Create() {
  if (!WasapiAvailable(CoreAudioSystem().Version())) return nullptr;
  auto device = std::make_unique<CWinWasapiCapture>();
  int32_t index = -1;
  device->SelDevInternal(&index);
  return device;
}

CWinWasapiCapture::CWinWasapiCapture()
    : CWinInCap("WinWasapiCapture"), CWindwosCoreAudioBase("Capture", eCapture) {
  SelectDevice(eCapture, -1);
  AddTrace(kTraceWasapi);
  // From here on change reports can reach this object, until the destructor ends the registration.
  CWin32DeviceNotification::Create(&notification_, this);
  KELD_LOG(kKeldInfo, "[Info] force close win10 bypass system effect\n");
  KELD_LOG(kKeldInfo, "DeviceManager Is CoreAudioCap\n");
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->facts.captureManager = 0;
}

CWinWasapiCapture::~CWinWasapiCapture() {
  // Unregistered first: no change report may reach a half-destroyed device.
  CWin32DeviceNotification::Destroy(&notification_);
  BeforeStopParser();
  ReleaseStream();
}

int32_t CWinWasapiCapture::GetDevCnt(uint32_t* count) {
  const int32_t r = GetDeviceCount(eCapture, count);
  if (r != 0) AddTrace(kTraceDevCount);
  return r;
}

int32_t CWinWasapiCapture::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                                      uint32_t idSize) {
  const int32_t r = GetDeviceName(eCapture, index, name, nameSize, id, idSize);
  if (r != 0) AddTrace(kTraceDevName);
  return r;
}

// The index is converted to unsigned, so a selected index of -1 reads as 4294967295.
int32_t CWinWasapiCapture::GetSelDev(uint32_t* index) {
  if (!index) return -1;
  *index = static_cast<uint32_t>(SelectedIndex());
  return 0;
}

// Both texts must be copied for a result of 0. The name is copied first and may already be written
// when the id fails, so neither buffer should be used after -1.
int32_t CWinWasapiCapture::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id,
                                                uint32_t idSize) {
  if (!name || !id || nameSize == 0 || idSize == 0) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorCore -- GetCurrentRecordingDeviceName, Generic Error.\n");
    return -1;
  }
  if (!CopyDeviceText(SelectedName(), name, nameSize) ||
      !CopyDeviceText(SelectedId(), id, idSize)) {
    KELD_LOG(kKeldError,
             "[Error] WinDeviceEnumeratorCore -- GetCurrentRecordingDeviceName, Name or Guid is "
             "Unusable.\n");
    AddTrace(kTraceDeviceInfo);
    return -1;
  }
  return 0;
}

// Sets the mute of the endpoint itself, which is system-wide and so affects other programs that
// record from the same device.
int32_t CWinWasapiCapture::SetMute(bool mute) {
  KELD_LOG(kKeldInfo, "[Info][CWinWasapiCapture]SetAudioEndPointMute %s\n",
           mute ? "true" : "false");
  AVScopePtr<IAudioEndpointVolume> endpoint;
  if (GetEndpointVolume(eCapture, &endpoint) != 0 ||
      FAILED(endpoint->SetMute(mute ? TRUE : FALSE, nullptr))) {
    KELD_LOG(kKeldInfo, "[Info][Warning][CoreCapture] SetMute Failed\n");
    return -1;
  }
  return 0;
}

// On failure the caller's value is left as it was.
int32_t CWinWasapiCapture::GetMuteState(bool* muted) {
  AVScopePtr<IAudioEndpointVolume> endpoint;
  BOOL value = FALSE;
  if (!muted || GetEndpointVolume(eCapture, &endpoint) != 0 || FAILED(endpoint->GetMute(&value))) {
    KELD_LOG(kKeldInfo, "[Info][Error][CWinWasapiCapture] SetMute Failed\n");
    return -1;
  }
  *muted = value != FALSE;
  return 0;
}

int32_t CWinWasapiCapture::GetCurrentDeviceId(std::wstring* id) {
  const int32_t r = GetSelectedDeviceId(eCapture, id);
  if (r != 0) AddTrace(kTraceDeviceId);
  return r;
}

int32_t CWinWasapiCapture::GetAllDeviceIds(std::vector<std::wstring>* ids) {
  const int32_t r = EnumDeviceIds(eCapture, ids);
  if (r != 0) AddTrace(kTraceDeviceId);
  return r;
}

// Writes 48000 Hz mono before anything can fail, because the callers here ignore the result and
// use the values regardless. A device of 96000 Hz with 6 channels is reported as 48000 Hz with 2.
// Neither pointer may be null.
int32_t CWinWasapiCapture::DeviceFormat(uint32_t* rate, uint32_t* channels) {
  *rate = 48000;
  *channels = 1;
  AVScopePtr<IMMDevice> device;
  CoTaskPtr<WAVEFORMATEX> format;
  if (GetSelectedMMDevice(eCapture, &device) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR] CWinWasapiCapture::WWCGetFormat: Cannot get device\n");
    AddTrace(kTraceFormat);
    return -1;
  }
  if (LoadFormat(device.get(), &format) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR] CWinWasapiCapture::WWCGetFormat: Cannot get device format\n");
    AddTrace(kTraceFormat);
    return -1;
  }
  *rate = format->nSamplesPerSec;
  *channels = format->nChannels;
  if (*rate > kMaxDeviceRate) {
    KELD_LOG(kKeldInfo, "[WARNING] CWinWasapiCapture::GetOutputType: Change SR %u->%u\n", *rate,
             kMaxDeviceRate);
    *rate = kMaxDeviceRate;
  }
  if (*channels > kMaxDeviceChannels) {
    KELD_LOG(kKeldInfo, "[WARNING] CWinWasapiCapture::GetOutputType: Change CH %u->%u\n", *channels,
             kMaxDeviceChannels);
    *channels = kMaxDeviceChannels;
  }
  return 0;
}

// There is one pin with one type, so index 1 already ends the enumeration with kNoMoreItems. When
// the device cannot be read, the type is still made, from DeviceFormat's fallback of 48000 Hz
// mono.
int32_t CWinWasapiCapture::GetOutputType(uint32_t pin, uint32_t index,
                                         AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  if (!out) return keld::kNullPointer;
  uint32_t rate = 0, channels = 0;
  DeviceFormat(&rate, &channels);
  KELD_LOG(kKeldInfo,
           "[WARNING] CWinWasapiCapture::GetOutputType: Device support multiple channels [%u]\n",
           channels);
  KELD_LOG(kKeldInfo, "[!!!!!]KELD CWinWasapiCapture::GetOutputType output type sr= %u,ch = %u\n",
           rate, channels);
  AVScopePtr<CPCMStrmType> type;
  // Samples are 16-bit, the one size that FitDeviceFormat accepts. At 48000 Hz stereo, 20 ms is
  // 960 sample frames of 4 bytes, or 3840 bytes.
  if (CPCMStrmType::CreatePCM(&type, rate, channels, 16, kFrame20msUnits) != 0) {
    KELD_LOG(kKeldInfo,
             "[WARNING] CWinWasapiCapture::GetOutputType: Out of memory allocating stream type\n");
    AddTrace(kTraceType);
    return keld::kOutOfMemory;
  }
  *out = std::move(type);
  return 0;
}

// A null type is accepted. Only rate and channel count are compared, against the device's format
// as read at this moment.
int32_t CWinWasapiCapture::CheckType(CParStrmType* type) {
  if (!type) return 0;
  uint32_t rate = 0, channels = 0;
  DeviceFormat(&rate, &channels);
  const AudioFormat* f = type->GetAudioFormatPtr();
  return f->sampleRate == rate && f->channels == channels ? 0 : -1;
}

// A request for anything but the device's own format returns 1 and changes nothing: with a 44100
// Hz stereo device, asking for 48000 Hz stereo leaves reframer_ and the base class as they were.
int32_t CWinWasapiCapture::SetOutputFormat(uint32_t rate, uint32_t channels) {
  uint32_t deviceRate = 0, deviceChannels = 0;
  DeviceFormat(&deviceRate, &deviceChannels);
  if (rate == deviceRate && channels == deviceChannels) {
    reframer_.SetFormat(rate, channels);
    return CAudCapBase::SetOutputFormat(rate, channels);
  }
  KELD_LOG(kKeldInfo,
           "[Info][WinWasapiCapture][SetOutputFormat]: Request Format [SR=%u, CH=%u], Actual "
           "Format [SR=%u, CH=%u]\n",
           rate, channels, deviceRate, deviceChannels);
  return 1;  // only the device's own format is produced
}

// A null index counts as -1. The index actually selected is logged but not written back to the
// caller.
int32_t CWinWasapiCapture::SelDevInternal(int32_t* index) {
  const int32_t asked = index ? *index : -1;
  KELD_LOG(kKeldInfo, "[INFO] WinWasapiCapture -- SelDev index %d.\n", asked);
  const int32_t result = SelectDevice(eCapture, asked);
  KELD_LOG(kKeldInfo, "[INFO] WinWasapiCapture -- Real index %d.\n", SelectedIndex());
  AVScopePtr<CParStrmType> type;
  // Runs even after a failed selection, so that reframer_ and the published type agree with each
  // other in either case.
  if (GetOutputType(0, 0, &type) == 0 && type) {
    const AudioFormat* f = type->GetAudioFormatPtr();
    reframer_.SetFormat(f->sampleRate, f->channels);
    CAudCapBase::SetOutputType(0, type.get());
  }
  if (result == 0) {
    const bool is35 = CurrentDeviceIsIs3Point5MM_Mic();
    if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
      stat->facts.captureIs35mmMic = is35;
    }
    KELD_LOG(kKeldInfo, "%s_%s\n", "CKELDEngineStat::ReportCurrentCapDevIs3Point5MM_Mic",
             is35 ? "true" : "fasle");
  } else {
    AddTrace(kTraceSelect);
  }
  uint32_t count = 0;
  // Clears the flag that DeviceChanged sets, but only when at least one capture device exists.
  // With none, the flag keeps its value.
  if (Enumerator() && GetDeviceCount(eCapture, &count) == 0 && count > 0) SetDeviceFlag(0);
  return result;
}

// Jacks that cannot be read are skipped, so the lists may end up shorter than the jack count;
// callers compare the sizes to notice this. Types and places are added together, and equal
// positions belong to the same jack.
void CWinWasapiCapture::LogJacks(IMMDevice* endpoint, int32_t jacks, std::vector<uint32_t>* types,
                                 std::vector<uint32_t>* places) {
  for (int32_t i = 0; i < jacks; ++i) {
    uint32_t type = 0, place = 0;
    if (GetJackDescription(endpoint, static_cast<uint32_t>(i), &type, &place) != 0) continue;
    KELD_LOG(kKeldInfo, "[Info][CWinWasapiCapture]Jack Info,JackConnType = %s,JackGeoLoc = %s\n",
             kConnectionTypes[type], kLocations[place]);
    types->push_back(type);
    places->push_back(place);
  }
}

// True only on a laptop, and only when every jack passes both tests below. An endpoint without
// jacks gives false.
bool CWinWasapiCapture::CurrentDeviceIsInternalMic() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (!stat || !stat->facts.laptop) {
    KELD_LOG(kKeldInfo, "[Info][CWinWasapiCapture] This Computer is NOT laptop\n");
    return false;
  }
  AVScopePtr<IMMDevice> endpoint;
  if (GetSelectedMMDevice(eCapture, &endpoint) != 0) return false;
  const int32_t jacks = GetJackCount(endpoint.get());
  if (jacks < 1) return false;
  std::vector<uint32_t> types, places;
  LogJacks(endpoint.get(), jacks, &types, &places);
  // One unreadable jack is enough to answer false.
  if (types.size() != static_cast<size_t>(jacks)) return false;
  for (size_t i = 0; i < types.size(); ++i) {
    // A jack of type 3 at place 0 (unknown) counts as internal, while the same type at place 2
    // (front) does not. Places outside the second list, such as 5 (top), do not rule a jack out.
    const bool internalType = types[i] == 3 || types[i] == 6 || types[i] == 7;
    const uint32_t p = places[i];
    const bool outsidePlace = p == 1 || p == 2 || p == 3 || p == 4 || p == 6 || p == 7;
    if (!internalType || outsidePlace) return false;
  }
  return true;
}

// Unlike the internal microphone check, a computer that is not a laptop is only logged here and
// the jacks are still examined. The endpoint is looked up by the id of the current selection.
bool CWinWasapiCapture::CurrentDeviceIsIs3Point5MM_Mic() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (!stat || !stat->facts.laptop) {
    KELD_LOG(kKeldInfo, "[Info][CWinWasapiCapture] This Computer is NOT laptop\n");
  }
  std::wstring id;
  AVScopePtr<IMMDevice> endpoint;
  if (!Enumerator() || !Utf8ToWide(SelectedId().c_str(), &id) || id.empty() ||
      FAILED(Enumerator()->GetDevice(id.c_str(), ComOut(&endpoint))) || !endpoint) {
    return false;
  }
  const int32_t jacks = GetJackCount(endpoint.get());
  if (jacks < 1) return false;
  std::vector<uint32_t> types, places;
  LogJacks(endpoint.get(), jacks, &types, &places);
  if (types.size() != static_cast<size_t>(jacks)) return false;
  // all_of is true for an empty list; the earlier return for fewer than one jack keeps that case
  // from counting as a 3.5 mm microphone.
  return std::all_of(types.begin(), types.end(), [](uint32_t t) { return t == 1; });
}

// Lets go of the clock and capture services before the client that handed them out. Afterwards
// StartCapture and FillBuffer find no stream and return 0.
void CWinWasapiCapture::ReleaseStream() {
  clock_.reset();
  capture_.reset();
  client_.reset();
  format_.reset();
}

// Each stage runs only when the one before returned 0, and a failing stage leaves no stream
// behind. The caller must go by the return value: a failure that is not a COM error, such as an
// unsupported sample size, can leave a success code in lastInitResult_.
int32_t CWinWasapiCapture::InitCapture() {
  CSysCalcTimeConsumption timer(__FILE__, __LINE__, __PRETTY_FUNCTION__, "");
  ScopedLock hold(deviceLock_);
  HRESULT hr = S_OK;
  DWORD flags = 0;
  int32_t result = OpenClientAndFormat(&hr);
  if (result == 0) result = FitDeviceFormat(hr, &flags);
  if (result == 0) result = OpenStream(flags, &hr);
  // Not tied to the result, so the volume is read and the microphone un-muted even when opening
  // failed.
  TakeHardwareVolume();
  lastInitResult_ = hr;
  return result;
}

// The common way out of a failed opening stage: it drops whatever has been opened so far. The code
// passed in is used for the log only.
int32_t CWinWasapiCapture::FailInit(const char* text, HRESULT hr) {
  KELD_LOG(kKeldInfo, "%s %lX.\n", text, static_cast<unsigned long>(hr));
  ReleaseStream();
  return -1;
}

int32_t CWinWasapiCapture::OpenClientAndFormat(HRESULT* hr) {
  AVScopePtr<IMMDevice> device;
  if (GetSelectedMMDevice(eCapture, &device) != 0) {
    KELD_LOG(kKeldInfo, "[ERROR] CWinWasapiCapture::InitCapture: Get MMDevice Failed\n");
    return -1;
  }
  *hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, ComOut(&client_));
  if (FAILED(*hr) || !client_) {
    return FailInit("[Error][CWinWasapiCapture][InitCapture]: Get IAudioClient interface Failed,",
                    *hr);
  }
  // FitDeviceFormat edits this format in place and OpenStream passes it to the client, so it is
  // kept in a member.
  if (LoadFormat(device.get(), &format_) != 0) {
    return FailInit("[ERROR] CWinWasapiCapture::InitCapture: Load Format Failed", *hr);
  }
  return 0;
}

// Caps the loaded format where needed and rejects what cannot be delivered. The conversion flags
// are set only when something was capped; otherwise the caller's flags stay as they are.
int32_t CWinWasapiCapture::FitDeviceFormat(HRESULT hr, DWORD* flags) {
  WAVEFORMATEX* f = format_.get();
  if (f->nSamplesPerSec > kMaxDeviceRate || f->nChannels > kMaxDeviceChannels) {
    if (f->nSamplesPerSec > kMaxDeviceRate) {
      KELD_LOG(kKeldInfo,
               "[WARNING] CWinWasapiCapture::InitCapture Device SampleRate > 48000 [%lu]\n",
               static_cast<unsigned long>(f->nSamplesPerSec));
      f->nSamplesPerSec = kMaxDeviceRate;
    }
    if (f->nChannels > kMaxDeviceChannels) {
      KELD_LOG(kKeldInfo, "[WARNING] CWinWasapiCapture::InitCapture Device Channel > 2 [%u]\n",
               f->nChannels);
      f->nChannels = kMaxDeviceChannels;
    }
    // Both derived sizes must follow the new values. Six channels of 16 bits cut to two give 2 *
    // 16 / 8 = 4 bytes a frame, and at 48000 Hz 192000 bytes a second.
    f->nBlockAlign = static_cast<WORD>(f->nChannels * f->wBitsPerSample / 8);
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
    // Turns an extensible format into plain PCM. With a cbSize of 0 the extension is ignored, so a
    // channel mask for the old channel count no longer matters.
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->cbSize = 0;
    *flags = kConvertFlags;
  }
  // Larger counts were cut to 2 above, so only a count of 0 can fail here.
  if (f->nChannels != 1 && f->nChannels != 2) {
    KELD_LOG(kKeldInfo,
             "[ERROR] CWinWasapiCapture::InitCapture: Weird!! Device Channel [%u] not supported\n",
             f->nChannels);
    return FailInit("[ERROR] CWinWasapiCapture::InitCapture: channels", hr);
  }
  if (f->nChannels == 2) AddStatus(kDevStatusCaptureStereo);
  reframer_.SetFormat(f->nSamplesPerSec, f->nChannels);
  // FillBuffer multiplies by this to turn a packet's frame count into bytes.
  blockAlign_ = f->wBitsPerSample * f->nChannels / 8;
  // The sample size is checked, not converted: a 32-bit format fails even when its rate and
  // channels were capped.
  if (f->wBitsPerSample != 16) {
    KELD_LOG(kKeldInfo,
             "[ERROR] CWinWasapiCapture::InitCapture: Weird!! Device BitPerSample [%u] not "
             "supported\n",
             f->wBitsPerSample);
    return FailInit("[ERROR] CWinWasapiCapture::InitCapture: bits", hr);
  }
  return 0;
}

int32_t CWinWasapiCapture::OpenStream(DWORD flags, HRESULT* hr) {
  AVScopePtr<CParStrmType> type;
  // Published again at opening, because FillBuffer works out the buffered amount from the output
  // type.
  if (GetOutputType(0, 0, &type) == 0) CAudCapBase::SetOutputType(0, type.get());
  const WAVEFORMATEX* f = format_.get();
  KELD_LOG(kKeldInfo,
           "[WinWasapiCapture][InitCapture]: Initialize with format: #channels=%u, "
           "samples/sec=%lu, bits/sample=%u \n",
           f->nChannels, static_cast<unsigned long>(f->nSamplesPerSec), f->wBitsPerSample);
  // With the event flag a handle must be set before Start, which would otherwise fail; this is why
  // SetEventHandle follows Initialize. NOPERSIST keeps the session's volume and mute from being
  // remembered across restarts.
  const DWORD streamFlags =
      flags | AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
  *hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, streamFlags, kBufferUnits, 0, f, nullptr);
  // A device in use gets one more try, after a wait of up to 500 ms on the device event. Any other
  // failure ends the opening at once.
  if (*hr == AUDCLNT_E_DEVICE_IN_USE) {
    KELD_LOG(kKeldInfo,
             "[Error][WinWasapiCapture][InitCapture]: IAudioClient::Initialize continue %lX.\n",
             static_cast<unsigned long>(*hr));
    GetDeviceEvent()->Wait(kBusyRetryWaitMs);
    *hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, streamFlags, kBufferUnits, 0, f, nullptr);
  }
  if (FAILED(*hr)) {
    return FailInit("[Error][WinWasapiCapture][InitCapture]: IAudioClient::Initialize Failed,",
                    *hr);
  }
  *hr = client_->SetEventHandle(static_cast<HANDLE>(GetWakeEvent()->NativeHandle()));
  if (FAILED(*hr)) {
    return FailInit("[Error][WinWasapiCapture][InitCapture]: IAudioClient::SetEventHandle Failed,",
                    *hr);
  }
  *hr = client_->GetService(__uuidof(IAudioCaptureClient), ComOut(&capture_));
  if (FAILED(*hr) || !capture_) {
    return FailInit(
        "[Error][WinWasapiCapture][InitCapture]: Get Service of IAudioCaptureClient Failed,", *hr);
  }
  *hr = client_->GetService(__uuidof(IAudioClock), ComOut(&clock_));
  // The clock is required, not optional: FillBuffer takes the current time from it to tell how old
  // a frame is.
  if (FAILED(*hr) || !clock_) {
    return FailInit("[Error][WinWasapiCapture][InitCapture]: Get Service of IAudioClock Failed,",
                    *hr);
  }
  return 0;
}

void CWinWasapiCapture::TakeHardwareVolume() {
  uint32_t volume = 0;
  if (GetVolLinear(&volume) != 0) return;
  // Maps 0 to 65535 onto 0 to 100, rounding down: 65535 gives 100 and 32768 gives 50. The product
  // stays far below the 32-bit limit.
  const uint32_t percent = volume * 100 / 65535;
  KELD_LOG(kKeldInfo, "Current Hardware Vol = %u \n", percent);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.captureHardwareVolume = percent;
  }
  KELD_LOG(kKeldInfo, "capture vol = %u\n", volume);
  // Opening the microphone un-mutes it in the system.
  SetMute(false);
}

int32_t CWinWasapiCapture::StartCapture() {
  CSysCalcTimeConsumption timer(__FILE__, __LINE__, __PRETTY_FUNCTION__, "");
  // Without an open stream this returns 0, so 0 alone does not prove that capture is running.
  if (!client_ || !capture_) return 0;
  const HRESULT hr = client_->Start();
  if (SUCCEEDED(hr)) {
    // Wakes the reader for a first pass without waiting for the device's own event.
    GetWakeEvent()->Signal();
  } else {
    AddTrace(kTraceStart);
  }
  return hr;
}

// Reset discards the data still pending and works only on a stopped stream, hence the order. The
// interfaces are kept, so StartCapture can run the same stream again.
int32_t CWinWasapiCapture::StopCapture() {
  CSysCalcTimeConsumption timer(__FILE__, __LINE__, __PRETTY_FUNCTION__, "");
  if (client_) {
    client_->Stop();
    client_->Reset();
  }
  return 0;
}

int32_t CWinWasapiCapture::UninitCapture() {
  CSysCalcTimeConsumption timer(__FILE__, __LINE__, __PRETTY_FUNCTION__, "");
  // FillBuffer holds the same lock for its whole call, so the interfaces cannot go away while it
  // is using a packet.
  ScopedLock hold(deviceLock_);
  ReleaseStream();
  return 0;
}

// Delivers at most one frame and returns its size in bytes, or 0 when there is no stream, no full
// frame yet, a read error or a stop request. The word argument is not written.
int32_t CWinWasapiCapture::FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word,
                                      uint32_t* buffered, uint64_t* position) {
  ScopedLock hold(deviceLock_);
  if (!capture_) return 0;
  if (buffered) *buffered = 0;
  while (!StopRequested()) {
    BYTE* packet = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 devicePosition = 0, qpcPosition = 0;
    // An empty device is not a failure: GetBuffer then returns a success code with 0 frames, and
    // the loop goes on to the checks below.
    if (FAILED(capture_->GetBuffer(&packet, &frames, &flags, &devicePosition, &qpcPosition))) {
      return 0;
    }
    if (frames > 0) {
      // With 16-bit stereo, a packet of 480 frames is 480 * 4 = 1920 bytes.
      const uint32_t packetBytes = blockAlign_ * frames;
      // With this flag the packet's contents must be ignored, so only its length and time are
      // passed on.
      if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
        reframer_.ReceiveSilence(packetBytes, qpcPosition);
      } else {
        reframer_.MarkPacket(qpcPosition);
        reframer_.ReceivePacket({packet, packetBytes});
      }
    }
    // Comes after the bytes are handed to reframer_, because the packet pointer is no longer valid
    // once released. It must also come before the next GetBuffer, which fails while a packet is
    // held.
    if (const HRESULT released = capture_->ReleaseBuffer(frames); FAILED(released)) {
      KELD_LOG(kKeldInfo, "Unable to release capture buffer: %lx!\n",
               static_cast<unsigned long>(released));
    }
    // Packets and frames differ in size: two 10 ms packets are needed for one 20 ms frame. The
    // test is also made after an empty read, so a frame completed by earlier packets can still go
    // out.
    if (reframer_.HasFrame()) {
      uint64_t frameTime = 0;
      reframer_.TakeFrame({data, bytes}, &frameTime);
      UINT64 clockPosition = 0, now = 0;
      // The second value is the performance counter time in 100 ns units, the same scale as the
      // packet times. This time, not the stream position, is what the caller's position receives.
      if (clock_) clock_->GetPosition(&clockPosition, &now);
      if (position) *position = now;
      const CPCMStrmType* type = OutputType();
      if (buffered && type && now > 0) {
        // The values are unsigned, so a frame time ahead of the clock would wrap to a huge age; it
        // counts as 0 instead.
        const uint64_t age = now > frameTime ? now - frameTime : 0;
        // Turns the age into bytes, then takes off the frame being returned. At 48000 frames per
        // 10000000 units, an age of 300000 (30 ms) is 1440 frames, or 5760 bytes in 16-bit stereo;
        // less a frame of 3840 bytes, 1920 are reported. A negative result becomes 0.
        const int64_t agedBytes =
            static_cast<int64_t>(type->RateNumerator() * age / type->RateDenominator()) *
            type->BlockAlign();
        *buffered = static_cast<uint32_t>(std::max<int64_t>(0, agedBytes - bytes));
      }
      UINT32 padding = 0;
      // More data is already waiting, and this call returns only one frame. Signalling the wake
      // event brings the reader back without waiting for the device's next event.
      if (client_ && SUCCEEDED(client_->GetCurrentPadding(&padding)) && padding > 0) {
        GetWakeEvent()->Signal();
      }
      return static_cast<int32_t>(std::min(bytes, reframer_.frameSize()));
    }
    // The device has been drained without completing a frame; the caller gets 0 and tries again
    // later.
    if (frames == 0) break;
  }
  return 0;
}

// Only marks the device as changed; choosing a device again is left to SelDevInternal, which can
// clear the mark. Every flow other than render counts as capture, including a value that stands
// for both.
int32_t CWinWasapiCapture::DeviceChanged(const char* what, int32_t dataFlow) {
  KELD_LOG(kKeldInfo, "%s,%s\n", what, dataFlow != kDataFlowRender ? "Capture" : "Render");
  if (dataFlow != kDataFlowRender) SetDeviceFlag(1);
  return 0;
}

int32_t CWinWasapiCapture::OnNewDeviceAdded(int32_t dataFlow, const wchar_t*, const wchar_t*) {
  return DeviceChanged("OnNewDeviceAdded", dataFlow);
}
int32_t CWinWasapiCapture::OnCurrentDeviceUnuseable(int32_t dataFlow, const wchar_t*,
                                                    const wchar_t*) {
  return DeviceChanged("OnCurrentDeviceUnuseable", dataFlow);
}
// A new default device is only logged. It does not set the device flag as the other reports do.
int32_t CWinWasapiCapture::OnDefaultDeviceChanged(int32_t dataFlow, const wchar_t*,
                                                  const wchar_t*) {
  KELD_LOG(kKeldInfo, "OnDefaultDeviceChanged,%s\n",
           dataFlow != kDataFlowRender ? "Capture" : "Render");
  return 0;
}
int32_t CWinWasapiCapture::OnPropertyValueChanged(int32_t dataFlow, const wchar_t*, const wchar_t*,
                                                  int32_t) {
  return DeviceChanged("OnPropertyValueChanged", dataFlow);
}
