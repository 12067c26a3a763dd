// SPDX-License-Identifier: MIT
#pragma once
// Whether the machine runs on battery, as the kernel's power-supply class
// tells it (/sys/class/power_supply: one folder per supply, with its `type`
// and, for adapters, whether it is `online`), and a watch that keeps the
// answer fresh off the frame path.
//
// On battery means: there is a supply of type Battery, and no adapter (type
// Mains or USB…) is online. A machine without a battery is on mains, and so
// is one whose supplies cannot be read.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace orielux {

// The kernel's folder of power supplies.
inline constexpr const char* kPowerSupplyFolder = "/sys/class/power_supply";

// Reads the folder's supplies now (a few small files).
bool onBatteryNow(const std::string& folder = kPowerSupplyFolder);

// Reads the folder once at construction, then again every `period` seconds
// on a thread of its own, so that a frame only loads an atomic.
//
// Threads: onBattery() from any thread; the rest from the thread that owns it.
class PowerWatch {
public:
    explicit PowerWatch(std::string folder = kPowerSupplyFolder, double period = 1);
    ~PowerWatch();
    PowerWatch(const PowerWatch&) = delete;
    PowerWatch& operator=(const PowerWatch&) = delete;

    bool onBattery() const { return onBattery_.load(std::memory_order_relaxed); }

private:
    void watch();

    const std::string folder_;
    const double period_;
    std::atomic<bool> onBattery_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orielux
