// The event-driven socket base: ties one socket handle to the event registry of the
// input/output task thread that created it, and turns the handle's readiness into calls on a
// sink.
//
// Readable persists once asked for; writable fires once per request, so that a writable
// socket does not wake the select loop on every pass. A one-shot registration (SelectOnce)
// also carries a deadline. On a stream socket, a readable event with no bytes pending means
// the peer has closed: the socket closes itself and the sink hears OnClose, never OnRead.
//
// Belongs to the input/output thread on which it was constructed: construct, use and destroy
// it there. A sink call may destroy the socket; the registry reaches the socket only through
// its liveness proxy, so events already queued for a destroyed socket are dropped.
#pragma once

#include <cstdint>

#include "net/socket/socket_api.h"
#include "platform/object/object.h"
#include "platform/task/fevent_proxy.h"
#include "platform/task/io_task.h"

// What the owning socket class hears. A sink may destroy the socket inside any call.
class CKYBFESocketSink {
 public:
  virtual void OnRead() = 0;
  virtual void OnWrite() = 0;
  virtual void OnClose() = 0;
  virtual void OnTimeOut() {}

 protected:
  ~CKYBFESocketSink() = default;
};

class CKYBFESocket final : public IFEventTarget {
 public:
  // Takes the registry and a reference on the task of the calling thread (none on a thread
  // that is no input/output task: then every registration fails).
  explicit CKYBFESocket(bool stream = true);
  ~CKYBFESocket();
  CKYBFESocket(const CKYBFESocket&) = delete;
  CKYBFESocket& operator=(const CKYBFESocket&) = delete;

  void SetSink(CKYBFESocketSink* sink) { sink_ = sink; }
  SocketHandle handle() const { return handle_; }
  // Takes a handle; any earlier one must have been closed or detached.
  void SetHandle(SocketHandle handle) { handle_ = handle; }
  FEventRegistry* registry() const { return registry_; }
  CKYBTaskIO* task() const { return task_.get(); }

  // Adds or removes event bits (kFEventRead, kFEventWrite). False without a handle or registry.
  bool Select(uint32_t events, bool remove);
  // Registers every bit one-shot, with a deadline timeout_ms from now (0 = none), replacing
  // any registration. False without a handle or registry.
  bool SelectOnce(uint32_t events, uint32_t timeout_ms);
  // Ends the registration and closes the handle. False without a handle or registry.
  bool Close();
  // Ends the registration and gives the handle away unclosed.
  SocketHandle Detach();
  bool registered() const;

 private:
  void OnFEventError() override;
  void OnFEventReadable() override;
  void OnFEventWritable() override;
  void OnFEventTimeout() override;
  void EndRegistration();
  // The peer closed or the socket failed: close, then tell the sink.
  void CloseAndNotify();

  const bool stream_;
  SocketHandle handle_ = kNoSocket;
  AVScopePtr<CKYBTaskIO> task_;
  FEventRegistry* registry_ = nullptr;
  CKYBFESocketSink* sink_ = nullptr;
  AVScopePtr<CFEventProxy> proxy_;
};
