// The graph container: CTopo creates a CTopoNode for each processing node it is given, links
// their pins, and starts and stops the whole graph in an order derived from the links
// (downstream before upstream when starting, upstream first when stopping). It embeds the
// parser context that all its nodes share. A derived topology creates, owns and destroys the
// processing nodes themselves; CTopo owns only their graph nodes.
//
// Building, starting and stopping run on the thread that drives the engine; Start and Uninit
// hold the topology's lock, so a second caller waits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/graph/parser_context.h"
#include "audio/graph/topo_node.h"
#include "platform/os/lock.h"

class CTopo {
 public:
  CTopo() = default;
  // The graph nodes must already be gone (Uninit).
  virtual ~CTopo();
  CTopo(const CTopo&) = delete;
  CTopo& operator=(const CTopo&) = delete;

  // The new graph node, or null (null node, out of memory).
  virtual CTopoNode* AddNode(CParserBase* node);
  virtual int32_t Link(CTopoNode* source, uint32_t outPin, CTopoNode* destination, uint32_t inPin,
                       CParStrmType* type, uint32_t mode);
  // Link with pins 0 and 0.
  int32_t LinkDefault(CTopoNode* source, CTopoNode* destination, CParStrmType* type, uint32_t mode);
  // Uninit, then a fresh context pool; not started.
  virtual int32_t Init();
  // Drops every graph node and link and the shared pool; the processing nodes survive.
  virtual int32_t Uninit();
  // Prepare, Start, running, AfterStart over the graph; a failing phase is undone for the
  // nodes concerned and its result returned.
  virtual int32_t Start();
  // BeforeStop, not running, Stop, Unprepare, each over every node; keld::kEngineStopError when
  // any call failed. Does not take the topology's lock.
  virtual int32_t Stop();
  virtual int32_t SetNotify(IParEventSink* sink);

  bool started() const { return started_; }
  CParCtx& context() { return context_; }

 protected:
  // Every node of the graph ordered from its sources: with atEnd each node stands after all
  // nodes downstream of it, else before them.
  std::vector<CTopoNode*> ResolveOrder(bool atEnd) const;

  CKYBLock& graphLock() { return lock_; }

 private:
  void ResolvePath(CTopoNode* node, std::vector<CTopoNode*>* list, bool atEnd) const;

  std::vector<std::unique_ptr<CTopoNode>> nodes_;
  std::vector<CTopoNode*> sources_;
  std::vector<CTopoNode*> renderers_;
  CParCtx context_;
  bool started_ = false;
  CKYBLock lock_;
};
