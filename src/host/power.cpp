// SPDX-License-Identifier: MIT
#include "host/power.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace orielux {

namespace {

// The first line of a supply's file, empty when it cannot be read.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace

bool onBatteryNow(const std::string& folder) {
    std::error_code error;
    bool battery = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string type = firstLine(entry.path() / "type");
        if (type == "Battery") {
            // A battery of a device (a mouse, a phone), not of the machine.
            if (firstLine(entry.path() / "scope") != "Device") battery = true;
        } else if (type == "Mains" || type.starts_with("USB")) {
            if (firstLine(entry.path() / "online") == "1") return false;
        }
    }
    return battery;
}

PowerWatch::PowerWatch(std::string folder, double period)
    : folder_(std::move(folder)), period_(period), onBattery_(onBatteryNow(folder_)), thread_([this] { watch(); }) {}

PowerWatch::~PowerWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PowerWatch::watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::duration<double>(period_), [this] { return stopping_; })) {
        lock.unlock();
        onBattery_.store(onBatteryNow(folder_), std::memory_order_relaxed);
        lock.lock();
    }
}

}  // namespace orielux
