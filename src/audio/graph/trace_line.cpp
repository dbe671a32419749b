#include "audio/graph/trace_line.h"

#include <cstdarg>
#include <cstdio>

#include "audio/graph/log.h"

LogElement::LogElement(int line, const void* object, const char* elementName) : line_(line) {
  text_[0] = '\0';
  Append("%d PM %p|M|%s", line, object, elementName ? elementName : "null");
}

void LogElement::Append(const char* format, ...) {
  if (length_ >= kTextBytes - 1) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text_ + length_, kTextBytes - length_, format, args);
  va_end(args);
  if (n > 0) {
    length_ += static_cast<size_t>(n);
    if (length_ > kTextBytes - 1) length_ = kTextBytes - 1;
  }
}

bool LogElement::AppendHead(const void* field, const char* name) {
  if (length_ >= kTextBytes - 1) return false;
  Append(" %p|V|%s", field, name ? name : "null");
  return field != nullptr;
}

void LogElement::AppendBool(const bool* field, const char* name) {
  if (AppendHead(field, name)) Append("|%s", *field ? "true" : "false");
}

void LogElement::AppendText(const char* const* field, const char* name) {
  if (AppendHead(field, name)) Append("|'%s'", *field ? *field : "null");
}

void LogElement::AppendInt(const int32_t* field, const char* name) {
  if (AppendHead(field, name)) Append("|%d", *field);
}

void LogElement::AppendU32(const uint32_t* field, const char* name) {
  if (AppendHead(field, name)) Append("|%u", *field);
}

void LogElement::AppendVolume(const float* field) {
  if (AppendHead(field, "m_nSrcVolume")) Append("|%f", static_cast<double>(*field));
}

void LogElement::print() {
  printed_ = true;
  KeldLogPrint(kKeldInfo, __FILE__, line_, "LogElement::print", "%s", text_);
}
