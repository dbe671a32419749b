#include "audio/device/device_factory.h"

#include <algorithm>
#include <vector>

#include "audio/device/capture_base.h"
#include "audio/device/render_base.h"

namespace {

struct FactoryLists {
  std::vector<CaptureDeviceFactory> capture;
  std::vector<RenderDeviceFactory> render;
  bool captureRegistered = false;
  bool renderRegistered = false;
};

FactoryLists& Lists() {
  static FactoryLists lists;
  return lists;
}

template <class Node, class Factory>
std::unique_ptr<Node> CreateFrom(const std::vector<Factory>& factories) {
  // By index: a factory may append to the list it is called from.
  for (size_t i = 0; i < factories.size(); ++i) {
    if (std::unique_ptr<Node> node = factories[i]()) return node;
  }
  return nullptr;
}

}  // namespace

void AppendCaptureDeviceFactory(CaptureDeviceFactory factory) {
  if (factory) Lists().capture.push_back(factory);
}

void AppendRenderDeviceFactory(RenderDeviceFactory factory) {
  if (factory) Lists().render.push_back(factory);
}

void AppendCaptureDeviceFactoryOnce(CaptureDeviceFactory factory) {
  std::vector<CaptureDeviceFactory>& list = Lists().capture;
  if (std::find(list.begin(), list.end(), factory) == list.end())
    AppendCaptureDeviceFactory(factory);
}

void AppendRenderDeviceFactoryOnce(RenderDeviceFactory factory) {
  std::vector<RenderDeviceFactory>& list = Lists().render;
  if (std::find(list.begin(), list.end(), factory) == list.end())
    AppendRenderDeviceFactory(factory);
}

std::unique_ptr<CAudCapBase> CreateCaptureDevice() {
  FactoryLists& lists = Lists();
  if (!lists.captureRegistered) {
    lists.captureRegistered = true;
    RegisterSystemCaptureFactories();
  }
  return CreateFrom<CAudCapBase>(lists.capture);
}

std::unique_ptr<CAudRndBase> CreateRenderDevice() {
  FactoryLists& lists = Lists();
  if (!lists.renderRegistered) {
    lists.renderRegistered = true;
    RegisterSystemRenderFactories();
  }
  return CreateFrom<CAudRndBase>(lists.render);
}

void ResetDeviceFactoriesForTest() { Lists() = FactoryLists{}; }
