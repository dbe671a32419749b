// A statistics trace line: a header naming the object and the element, then named fields, each
// written as its address, "V", its name and its value, logged at information level by print().
// For example
//   LogElement line(__LINE__, this, "NetSrc");
//   line.AppendU32(&received_, "countofReceive");
//   line.print();
// One object per line, used by the thread that fills it.
#pragma once

#include <cstddef>
#include <cstdint>

class LogElement {
 public:
  static constexpr size_t kTextBytes = 512;

  // "<line> PM <object>|M|<element name>" ("null" for a missing name).
  LogElement(int line, const void* object, const char* elementName);

  // Each adds " <field address>|V|<name>" and then the value; a null field adds no value.
  // Nothing is added once the text is full (511 characters).
  void AppendBool(const bool* field, const char* name);
  void AppendText(const char* const* field, const char* name);  // "|'<text>'" or "|'null'"
  void AppendInt(const int32_t* field, const char* name);
  void AppendU32(const uint32_t* field, const char* name);
  // The source volume, named "m_nSrcVolume".
  void AppendVolume(const float* field);

  void print();
  bool printed() const { return printed_; }
  const char* text() const { return text_; }

 private:
  bool AppendHead(const void* field, const char* name);
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));

  char text_[kTextBytes];
  size_t length_ = 0;
  int line_;
  bool printed_ = false;
};
