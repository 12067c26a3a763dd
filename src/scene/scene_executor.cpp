// SPDX-License-Identifier: MIT
#include "scene/scene_executor.h"

namespace orielux {
namespace {

class WorkerPools final : public SceneExecutor {
public:
    bool runsAtOnce() const override { return false; }
    void paint(Task task) override { preparationQueue().post(std::move(task)); }
    void sampleAir(Task task) override { airLightQueue().post(std::move(task)); }
    void toMain(Task task) override { mainQueue().post(std::move(task)); }
};

class AtOnce final : public SceneExecutor {
public:
    bool runsAtOnce() const override { return true; }
    void paint(Task task) override { task(); }
    void sampleAir(Task task) override { task(); }
    void toMain(Task task) override { task(); }
};

}  // namespace

// Never destroyed: a painting that ends as the process exits still hands
// its result on.
SceneExecutor& SceneExecutor::workerPools() {
    static auto* executor = new WorkerPools();
    return *executor;
}

SceneExecutor& SceneExecutor::atOnce() {
    static auto* executor = new AtOnce();
    return *executor;
}

}  // namespace orielux
