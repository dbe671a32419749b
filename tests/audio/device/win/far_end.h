// The far end of the private PulseAudio server for the device tests under Wine: programs of
// the host (parec, pacat, pactl) started through Wine's support for Unix programs, files that
// both sides reach (a Unix path and its Z: form), and the test chirp with its gap check.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace farend {

inline std::string UnixTempPath(const char* name);
inline std::string WindowsPath(const std::string& unixPath);

// A host program run by /bin/sh. Wine hands out no handle for a Unix process, so the shell
// writes the program's exit code into a file when it ends, and Wait polls for that file.
class UnixProcess {
 public:
  explicit UnixProcess(const std::string& command)
      : done_(UnixTempPath(("done" + std::to_string(++Counter())).c_str())) {
    const std::string script = "(" + command + "); echo $? > " + done_;
    std::wstring line = L"/bin/sh -c \"";
    for (char c : script) line += static_cast<wchar_t>(c);
    line += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    started_ = CreateProcessW(L"/bin/sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi) != FALSE;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
  }
  ~UnixProcess() { DeleteFileA(WindowsPath(done_).c_str()); }
  bool started() const { return started_; }
  // The exit code, or -1 when it did not end within the time.
  int Wait(DWORD ms) {
    const DWORD deadline = GetTickCount() + ms;
    do {
      if (FILE* f = std::fopen(WindowsPath(done_).c_str(), "rb")) {
        int code = -1;
        const int read = std::fscanf(f, "%d", &code);
        std::fclose(f);
        if (read == 1) return code;
      }
      Sleep(5);
    } while (static_cast<int32_t>(deadline - GetTickCount()) > 0);
    return -1;
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  std::string done_;
  bool started_ = false;
};

// In the run's own temporary folder (the TMPDIR that the test runner gives each preset, else
// /tmp), under a name that no other program shares. The process id alone is not enough: Wine
// numbers the processes of each Wine server afresh, so a later run, or one in another prefix,
// has the same ids, and a file left behind by one (a program's exit code written after its
// object was gone) would be read by the other as its own.
inline std::string UnixTempPath(const char* name) {
  static const std::string prefix = [] {
    std::string folder = "/tmp";
    char tmp[MAX_PATH] = "";
    const DWORD n = GetEnvironmentVariableA("TMPDIR", tmp, sizeof(tmp));
    if (n > 1 && n < sizeof(tmp) && tmp[0] == '/') folder = tmp;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    LARGE_INTEGER start{};
    QueryPerformanceCounter(&start);
    return folder + "/vz_device_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(start.QuadPart) + "_";
  }();
  return prefix + name;
}

inline std::string WindowsPath(const std::string& unixPath) {
  std::string p = "Z:" + unixPath;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}

inline std::vector<int16_t> ReadSamples(const std::string& unixPath) {
  std::vector<int16_t> samples;
  if (FILE* f = std::fopen(WindowsPath(unixPath).c_str(), "rb")) {
    int16_t block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 2, 4096, f)) > 0) samples.insert(samples.end(), block, block + n);
    std::fclose(f);
  }
  return samples;
}

inline long FileBytes(const std::string& unixPath) {
  FILE* f = std::fopen(WindowsPath(unixPath).c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// The lines of a pulse client's verbose log that report an underrun (the server played silence
// because the client had not written in time), or "" when there were none.
inline std::string UnderrunLines(const std::string& unixPath) {
  std::string lines;
  if (FILE* f = std::fopen(WindowsPath(unixPath).c_str(), "rb")) {
    char line[512];
    while (std::fgets(line, sizeof(line), f)) {
      if (std::strstr(line, "nderrun")) lines += line;
    }
    std::fclose(f);
  }
  return lines;
}

// A sweep from 400 to 2000 Hz over `seconds`, amplitude 12000; sample i of a stream at `rate`.
class Chirp {
 public:
  Chirp(double seconds) : seconds_(seconds) {}
  int16_t Next(uint32_t rate) {
    const double t = static_cast<double>(produced_) / rate;
    ++produced_;
    if (t >= seconds_) return 0;
    const double f = 400.0 + (2000.0 - 400.0) * t / seconds_;
    phase_ += 2.0 * 3.14159265358979 * f / rate;
    return static_cast<int16_t>(12000.0 * std::sin(phase_));
  }
  uint64_t produced() const { return produced_; }
  // Samples of the sweep, at the rate it is produced.
  void Reset() { produced_ = 0, phase_ = 0.0; }

 private:
  double seconds_;
  uint64_t produced_ = 0;
  double phase_ = 0.0;
};

struct SweepCheck {
  bool found = false;
  double seconds = 0.0;  // from the first to the last loud sample
  uint32_t gaps = 0;     // 2.5 ms windows inside the sweep without a loud sample
};

// Finds the sweep in mono samples at `rate` and counts the windows where it broke off.
inline SweepCheck CheckSweep(const std::vector<int16_t>& s, uint32_t rate) {
  SweepCheck c;
  constexpr int kLoud = 3000;
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) > kLoud) {
      if (first == s.size()) first = i;
      last = i;
    }
  }
  if (first == s.size()) return c;
  c.found = true;
  c.seconds = static_cast<double>(last - first) / rate;
  const size_t window = rate / 400;
  for (size_t w = first; w + window <= last; w += window) {
    int peak = 0;
    for (size_t i = w; i < w + window; ++i) peak = std::max(peak, std::abs(int{s[i]}));
    if (peak < kLoud) ++c.gaps;
  }
  return c;
}

// The dominant frequency of a stretch, from its zero crossings.
inline double CrossingFrequency(const std::vector<int16_t>& s, size_t from, size_t to,
                                uint32_t rate) {
  uint32_t crossings = 0;
  for (size_t i = from + 1; i < to && i < s.size(); ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  }
  return to > from ? crossings / 2.0 * rate / static_cast<double>(to - from) : 0.0;
}

}  // namespace farend
