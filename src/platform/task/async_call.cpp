/*
 * Packs a call record into a task item and later runs it, checking through the proxy that the
 * target still exists.
 */
#include "platform/task/async_call.h"

uint32_t RunAsynCallRecord(CRefCount* proxy, CRefCount* argument) {
  auto* arg = static_cast<CAsynCallArg*>(argument);
  if (!arg) return 0;
  // Taken out first: whatever the call does, the record is destroyed once, here.
  std::unique_ptr<tag_ac_base> record = std::move(arg->record_);
  if (record && proxy && static_cast<CAsynCallProxy*>(proxy)->target()) record->Call();
  return 0;
}

CKYBTaskItem MakeAsynCallTask(CAsynCallProxy* proxy, AVScopePtr<CAsynCallArg> argument) {
  CKYBTaskItem item;
  // Without a proxy the item stays default-constructed, and this function's reference on the
  // argument is released on return.
  if (!proxy) return item;
  item.validity = AVScopePtr<CRefCount>::Retain(proxy->GetRefObject());
  item.owner = proxy;
  item.function = &RunAsynCallRecord;
  item.argument = std::move(argument);
  return item;
}
