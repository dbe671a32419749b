// Reads the report bodies as the gateway does: with the protocol buffer library itself, through
// tests/support/services/report_bodies.py and the system's Python and protoc. Where they cannot
// be started (a Windows test program under Wine) a test skips this reading and compares the
// bytes with the fixture that protoc encoded instead.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace reporttest {

inline std::filesystem::path TestData() {
  const char* dir = std::getenv("VZ_TEST_DATA");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ReportBodyReader {
 public:
  // The system's Python, whose protobuf module belongs to it.
  static constexpr char kPython[] = "/usr/bin/python3";

  // True when Python with the protobuf module and protoc run here.
  bool Available() {
    const std::string out = folder_.Child("probe.txt");
    std::system((std::string(kPython) + " -c \"import google.protobuf; print('protobuf ok')\" > " +
                 Quoted(out) + " 2>&1 && protoc --version >> " + Quoted(out) + " 2>&1")
                    .c_str());
    const std::string probe = testsupport::ReadWholeFile(out);
    return probe.rfind("protobuf ok", 0) == 0 && probe.find("libprotoc") != std::string::npos;
  }

  // The body's text format as the library reads it; false with the reason in `text`.
  bool Decode(const std::string& proto, const std::string& type, const std::string& body,
              std::string* text) {
    const std::string in = folder_.Child("body.bin"), out = folder_.Child("text.txt"),
                      err = folder_.Child("error.txt");
    testsupport::WriteWholeFile(in, body);
    const std::filesystem::path script =
        TestData().parent_path() / "support" / "services" / "report_bodies.py";
    const std::string command = std::string(kPython) + " " + Quoted(script.string()) + " " +
                                Quoted((TestData() / "services" / proto).string()) + " " + type +
                                " " + Quoted(in) + " " + Quoted(folder_.Child("generated")) +
                                " > " + Quoted(out) + " 2> " + Quoted(err);
    const int status = std::system(command.c_str());
    *text = testsupport::ReadWholeFile(status == 0 ? out : err);
    return status == 0;
  }

 private:
  static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

  testsupport::TempFolder folder_;
};

}  // namespace reporttest
