#include "audio/graph/topology.h"

#include <algorithm>

#include "audio/graph/log.h"
#include "audio/graph/render_parser.h"
#include "audio/graph/result.h"

CTopo::~CTopo() = default;

CTopoNode* CTopo::AddNode(CParserBase* node) {
  if (!node) return nullptr;
  auto graphNode = std::unique_ptr<CTopoNode>(new (std::nothrow) CTopoNode(&context_));
  if (!graphNode) return nullptr;
  graphNode->SetParser(node);
  CTopoNode* added = graphNode.get();
  nodes_.push_back(std::move(graphNode));
  if (added->IsSource()) sources_.push_back(added);
  if (added->IsRenderer()) renderers_.push_back(added);
  return added;
}

int32_t CTopo::Link(CTopoNode* source, uint32_t outPin, CTopoNode* destination, uint32_t inPin,
                    CParStrmType* type, uint32_t mode) {
  if (!source) return keld::kInvalidArgument;
  return source->LinkTo(outPin, destination, inPin, type, mode);
}

int32_t CTopo::LinkDefault(CTopoNode* source, CTopoNode* destination, CParStrmType* type,
                           uint32_t mode) {
  return Link(source, 0, destination, 0, type, mode);
}

int32_t CTopo::Init() {
  Uninit();
  const int32_t r = context_.Init();
  started_ = false;
  return r;
}

int32_t CTopo::Uninit() {
  sources_.clear();
  renderers_.clear();
  for (auto& node : nodes_) node->UnlinkOutputs();
  {
    ScopedLock hold(lock_);
    nodes_.clear();
  }
  context_.DropBufAlloc();
  return keld::kOk;
}

int32_t CTopo::SetNotify(IParEventSink* sink) {
  context_.SetEngineSink(sink);
  return keld::kOk;
}

void CTopo::ResolvePath(CTopoNode* node, std::vector<CTopoNode*>* list, bool atEnd) const {
  const auto listed = [list](CTopoNode* n) {
    return std::find(list->begin(), list->end(), n) != list->end();
  };
  for (uint32_t pin = 0; pin < node->GetOutPinCount(); ++pin) {
    CTopoNode* peer = nullptr;
    node->GetOutPeer(pin, &peer);
    if (peer && !listed(peer)) ResolvePath(peer, list, atEnd);
  }
  if (listed(node)) return;
  if (atEnd) {
    list->push_back(node);
  } else {
    list->insert(list->begin(), node);
  }
}

std::vector<CTopoNode*> CTopo::ResolveOrder(bool atEnd) const {
  std::vector<CTopoNode*> list;
  list.reserve(nodes_.size());
  for (CTopoNode* source : sources_) ResolvePath(source, &list, atEnd);
  return list;
}

int32_t CTopo::Start() {
  ScopedLock hold(lock_);
  Stop();
  const std::vector<CTopoNode*> order = ResolveOrder(true);
  context_.ClearNotify();

  CRndBase* clock = nullptr;
  for (CTopoNode* r : renderers_) {
    if (r->IsClockRenderer()) {
      clock = dynamic_cast<CRndBase*>(r->parser());
      break;
    }
  }
  context_.SetClockRenderer(clock);

  for (size_t i = 0; i < order.size(); ++i) {
    const int32_t r = order[i]->Prepare();
    if (r != keld::kOk) {
      for (size_t j = 0; j < i; ++j) order[j]->Unprepare();
      context_.ClearNotify();
      return r;
    }
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const int32_t r = order[i]->Start();
    if (r != keld::kOk) {
      for (size_t j = 0; j < i; ++j) order[j]->Stop();
      for (CTopoNode* n : order) n->Unprepare();
      context_.ClearNotify();
      return r;
    }
  }
  for (CTopoNode* n : order) n->SetRunning(true);
  for (size_t i = 0; i < order.size(); ++i) {
    const int32_t r = order[i]->AfterStart();
    if (r != keld::kOk) {
      for (size_t j = 0; j < i; ++j) order[j]->BeforeStop();
      for (CTopoNode* n : order) n->SetRunning(false);
      for (CTopoNode* n : order) n->Stop();
      for (CTopoNode* n : order) n->Unprepare();
      context_.ClearNotify();
      return r;
    }
  }
  started_ = true;
  return keld::kOk;
}

int32_t CTopo::Stop() {
  KELD_LOG(kKeldInfo, "Begin CTopo::Stop\n");
  if (!started_) return keld::kOk;
  const std::vector<CTopoNode*> order = ResolveOrder(false);
  KELD_LOG(kKeldInfo, "After ResolvePath\n");
  int32_t failed = keld::kOk;
  for (CTopoNode* n : order) failed |= n->BeforeStop();
  for (CTopoNode* n : order) failed |= n->SetRunning(false);
  for (CTopoNode* n : order) failed |= n->Stop();
  for (CTopoNode* n : order) failed |= n->Unprepare();
  started_ = false;
  context_.ClearNotify();
  return failed != keld::kOk ? keld::kEngineStopError : keld::kOk;
}
