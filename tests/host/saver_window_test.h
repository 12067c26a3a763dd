// SPDX-License-Identifier: MIT
#pragma once
// The fixture of the tests that run the live saver under a private X server:
// the server, a client to look at its windows, and the saver as a child
// process with its errors kept in a file.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/x_client.h"
#include "support/xvfb.h"

namespace orielux {

using namespace testing_support;

class SaverWindowTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320, kHeight = 200;
    void SetUp() override { startServer("1280x800x24"); }

    void startServer(const std::string& screen) {
        std::string reason;
        server_ = Xvfb::start(screen, reason);
        if (!server_) GTEST_SKIP() << reason;
        x_ = XClient::open(server_->display());
        ASSERT_TRUE(x_) << "cannot connect to " << server_->display();
    }

    void TearDown() override {
        saver_.reset();
        x_.reset();
    }

    void startSaver(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> environment = {}) {
        args.insert(args.begin(), orieluxPath());
        ChildOptions options;
        options.setEnvironment = std::move(environment);
        options.setEnvironment.emplace_back("DISPLAY", server_->display());
        options.setEnvironment.emplace_back("ORIELUX_PHASE", "150");  // noon
        options.unsetEnvironment = {"ORIELUX_AIR_ONLY", "ORIELUX_PALETTE", "XSCREENSAVER_WINDOW", "GDK_SCALE"};
        options.stderrPath = directory_.file("stderr");
        saver_ = std::make_unique<ChildProcess>(args, options);
    }

    std::string saverErrors() const { return readFile(directory_.file("stderr")); }

    // What a window shows at noon once the curtain has opened: the middle
    // lancet's glass and the wall at the left edge.
    struct Noon {
        double glass = 0, stone = 0;
        bool shown() const { return glass > 40 && glass > 1.5 * stone; }
    };
    static Noon noonOf(const Capture& shot) {
        return {shot.brightness(0.44, 0.3, 0.56, 0.7), shot.brightness(0.0, 0.3, 0.02, 0.7)};
    }

    // Polls the window while the saver runs until it shows the glass lit
    // brighter than the stone; the last reading either way.
    Noon waitForNoon(unsigned long window) {
        const double deadline = monotonicNow() + kHangSeconds;
        Noon last;
        while (monotonicNow() < deadline && saver_->running()) {
            if (auto shot = x_->capture(window)) last = noonOf(*shot);
            if (last.shown()) break;
            usleep(100000);
        }
        return last;
    }

    // The saver's windows titled Orielux, once there are `count` of them
    // (fewer when the time ran out or the saver ended).
    std::vector<WindowArea> waitForWindows(std::size_t count) {
        std::vector<WindowArea> windows;
        const double deadline = monotonicNow() + kHangSeconds;
        while (windows.size() < count && monotonicNow() < deadline && saver_->running()) {
            windows = x_->windowsNamed("Orielux");
            if (windows.size() < count) usleep(50000);
        }
        return windows;
    }

    // The saver's processor time so far (user and system), in seconds;
    // -1 when it cannot be read.
    double saverCpuSeconds() const {
        const std::string stat = readFile("/proc/" + std::to_string(saver_->pid()) + "/stat");
        // The fields after the command's name, which is in parentheses and
        // may hold spaces: state is the 3rd field, utime the 14th, stime the 15th.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        unsigned long user = 0, system = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                        &system) != 2)
            return -1;
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }

    // The share of one core the saver uses over `seconds` from now.
    double saverCpuShare(double seconds) {
        const double cpu0 = saverCpuSeconds(), wall0 = monotonicNow();
        usleep(useconds_t(seconds * 1e6));
        return (saverCpuSeconds() - cpu0) / (monotonicNow() - wall0);
    }

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<XClient> x_;
    TemporaryDirectory directory_;
    std::unique_ptr<ChildProcess> saver_;
};

inline std::string windowIdText(const char* format, unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, format, window);
    return text;
}

}  // namespace orielux
