// SPDX-License-Identifier: MIT
#include "app/environment.h"

#include <cstdlib>
#include <mutex>

namespace orielux {
namespace {

std::mutex gOverrideMutex;
const std::map<std::string, std::string>* gOverride = nullptr;

}  // namespace

std::optional<std::string> environmentValue(const char* name) {
    {
        std::lock_guard lock(gOverrideMutex);
        if (gOverride) {
            auto it = gOverride->find(name);
            if (it == gOverride->end()) return std::nullopt;
            return it->second;
        }
    }
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

ScopedEnvironment::ScopedEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values)
    : values_(values) {
    std::lock_guard lock(gOverrideMutex);
    gOverride = &values_;
}

ScopedEnvironment::~ScopedEnvironment() {
    std::lock_guard lock(gOverrideMutex);
    gOverride = nullptr;
}

}  // namespace orielux
