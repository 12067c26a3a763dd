// SPDX-License-Identifier: MIT
#pragma once
// The process environment, read through one seam so that tests can drive the
// settings without touching the real environment. Only readSettings
// (app/settings.h) reads it; nothing below app/ does.

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace orielux {

// The value of an environment variable, or nullopt when it is not set. An
// empty value is a value. Safe to call from any thread.
std::optional<std::string> environmentValue(const char* name);

// For tests: while an instance lives, environmentValue() answers from the
// given table instead of the process environment (a name missing from the
// table reads as unset). Instances do not nest.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace orielux
