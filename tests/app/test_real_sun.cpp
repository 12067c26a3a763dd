// SPDX-License-Identifier: MIT
// The real sun's options, the place found from the time zone on fixture
// files, and local dates across daylight-saving changes.

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/options.h"
#include "app/real_sun.h"

namespace orielux {
namespace {

TEST(RealSunOptions, ClockPlaceAndDate) {
    auto ok = [](std::vector<std::string> args) {
        auto result = parseCommandLine(args);
        if (auto* error = std::get_if<UsageError>(&result)) {
            ADD_FAILURE() << error->message;
            return Config{};
        }
        return std::get<Config>(result);
    };
    EXPECT_FALSE(ok({}).realClock);
    EXPECT_FALSE(ok({"-clock", "cycle"}).realClock);
    const Config real = ok({"-clock", "real", "-latitude", "-33.9", "-longitude", "151.2", "-verbose"});
    EXPECT_TRUE(real.realClock);
    EXPECT_EQ(real.latitude, -33.9);
    EXPECT_EQ(real.longitude, 151.2);
    EXPECT_TRUE(real.verbose);
    // A still under the real sun needs no --at; --date gives its moment.
    const Config still =
        ok({"still", "-clock", "real", "--date", "2024-02-29T18:05:09", "--size", "8x8", "--out", "a.png"});
    EXPECT_EQ(still.date, (LocalDateTime{2024, 2, 29, 18, 5, 9}));
    EXPECT_EQ(ok({"record", "-clock", "real", "--date", "2025-10-26T02:30", "--seconds", "1", "--size", "8x8", "--out",
                  "a.y4m"})
                  .date,
              (LocalDateTime{2025, 10, 26, 2, 30, 0}));

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case kCases[] = {
        {{"-clock", "sun"}, "-clock: \"sun\" is not real or cycle"},
        {{"-clock", "real", "-latitude", "91", "-longitude", "0"}, "-latitude: \"91\" is not a latitude"},
        {{"-clock", "real", "-latitude", "0", "-longitude", "-180.5"}, "-longitude: \"-180.5\" is not a longitude"},
        {{"-latitude", "10", "-longitude", "10"}, "-latitude needs -clock real"},
        {{"-clock", "real", "-latitude", "10"}, "-latitude needs its partner"},
        {{"still", "--date", "2025-01-01T00:00", "--size", "8x8", "--out", "a.png"}, "--date needs -clock real"},
        {{"still", "-clock", "real", "--date", "2025-02-29T12:00", "--size", "8x8", "--out", "a.png"},
         "--date: \"2025-02-29T12:00\" is not a local date"},
        {{"still", "-clock", "real", "--date", "2025-01-01T24:00", "--size", "8x8", "--out", "a.png"},
         "is not a local date"},
        {{"still", "-clock", "real", "--date", "2025-1-1T12:00", "--size", "8x8", "--out", "a.png"},
         "is not a local date"},
        {{"still", "-clock", "real", "--date", "1850-01-01T12:00", "--size", "8x8", "--out", "a.png"},
         "is not a local date"},
        {{"glass", "-clock", "real", "--size", "8x8", "--out", "a.png"}, "-clock is not an option of glass"},
    };
    for (const Case& c : kCases) {
        auto result = parseCommandLine(c.args);
        auto* error = std::get_if<UsageError>(&result);
        ASSERT_TRUE(error) << c.message;
        EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    }
}

// A scratch tzdata: a zoneinfo folder with both tables, and the two files
// of /etc, each made only when a case asks for it.
class ZoneFixture : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/orielux-zones-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        root_ = name;
        files_.zoneinfo = root_ + "/usr/share/zoneinfo";
        files_.localtime = root_ + "/etc/localtime";
        files_.timezone = root_ + "/etc/timezone";
        std::filesystem::create_directories(files_.zoneinfo + "/Europe");
        std::filesystem::create_directories(root_ + "/etc");
        write(files_.zoneinfo + "/zone1970.tab",
              "# comment\n"
              "FR,MC\t+4852+00220\tEurope/Paris\n"
              "AU\t-3352+15113\tAustralia/Sydney\tNew South Wales (most areas)\n"
              "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n");
        // Only the older table lists this one.
        write(files_.zoneinfo + "/zone.tab", "MC\t+4342+00723\tEurope/Monaco\n");
        write(files_.zoneinfo + "/Europe/Paris", "TZif");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string root_;
    ZoneFiles files_;
};

TEST_F(ZoneFixture, TheZoneFromTzThenTheLocaltimeLinkThenTheTimezoneFile) {
    EXPECT_FALSE(systemZone(std::nullopt, files_));
    write(files_.timezone, "Australia/Sydney\n");
    EXPECT_EQ(systemZone(std::nullopt, files_)->name, "Australia/Sydney");
    EXPECT_EQ(systemZone(std::nullopt, files_)->source, files_.timezone);
    std::filesystem::create_symlink(files_.zoneinfo + "/Europe/Paris", files_.localtime);
    EXPECT_EQ(systemZone(std::nullopt, files_)->name, "Europe/Paris");
    EXPECT_EQ(systemZone(std::nullopt, files_)->source, files_.localtime);
    EXPECT_EQ(systemZone("America/New_York", files_)->name, "America/New_York");
    EXPECT_EQ(systemZone(":America/New_York", files_)->name, "America/New_York");
    EXPECT_EQ(systemZone("/usr/share/zoneinfo/posix/Europe/Monaco", files_)->name, "Europe/Monaco");
    EXPECT_EQ(systemZone("", files_)->name, "UTC");
    // TZ decides even when it names no zone file: then there is no name.
    EXPECT_FALSE(systemZone("/home/someone/myzone", files_));
}

// Old names that tzdata keeps as links take the place of the zone they
// name, through a chain of links too; a loop of links names no place.
TEST_F(ZoneFixture, AnOldNameIsFollowedThroughTzdatasLinks) {
    write(files_.zoneinfo + "/tzdata.zi",
          "# version\n"
          "Z Europe/Paris 0:9:21 - LMT 1891\n"
          "L Europe/Paris Europe/Lutetia\n"
          "L Europe/Lutetia Europe/Older\n"
          "L Asia/Loop Asia/Round\n"
          "L Asia/Round Asia/Loop\n");
    const auto paris = zoneCoordinates("Europe/Paris", files_);
    ASSERT_TRUE(paris);
    EXPECT_EQ(zoneCoordinates("Europe/Lutetia", files_), paris);
    EXPECT_EQ(zoneCoordinates("Europe/Older", files_), paris);
    EXPECT_FALSE(zoneCoordinates("Asia/Loop", files_));
    EXPECT_FALSE(zoneCoordinates("Europe/Nowhere", files_));
    // Only an "L" line is a link; a zone's own name on a "Z" line is not.
    EXPECT_FALSE(zoneCoordinates("0:9:21", files_));
}

// The system's own tzdata: the old names users still have in TZ or
// /etc/timezone reach the places of the zones they became.
TEST(ZoneLinks, TheSystemsOldNamesReachTheirZonesPlaces) {
    const ZoneFiles files;
    if (!std::filesystem::exists(files.zoneinfo + "/tzdata.zi")) GTEST_SKIP() << "no tzdata.zi";
    struct Case {
        const char* old;
        const char* zone;
        double latitude;  // of the zone's place, to a degree
    };
    constexpr Case kCases[] = {
        {"America/Buenos_Aires", "America/Argentina/Buenos_Aires", -34.6},
        {"Asia/Calcutta", "Asia/Kolkata", 22.5},
        {"Asia/Saigon", "Asia/Ho_Chi_Minh", 10.8},
        {"US/Pacific", "America/Los_Angeles", 34.1},
        {"Europe/Kiev", "Europe/Kyiv", 50.4},
        {"GB", "Europe/London", 51.5},
        {"Japan", "Asia/Tokyo", 35.7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.old);
        const auto place = zoneCoordinates(c.old, files);
        ASSERT_TRUE(place);
        EXPECT_EQ(place, zoneCoordinates(c.zone, files));
        EXPECT_NEAR(place->latitudeDeg, c.latitude, 1);
    }
}

TEST_F(ZoneFixture, ThePlaceFromTheZoneTablesOrTheOffsetsMeridian) {
    const auto paris = zoneCoordinates("Europe/Paris", files_);
    ASSERT_TRUE(paris);
    EXPECT_NEAR(paris->latitudeDeg, 48 + 52 / 60.0, 1e-9);
    EXPECT_NEAR(paris->longitudeDeg, 2 + 20 / 60.0, 1e-9);
    const auto york = zoneCoordinates("America/New_York", files_);
    ASSERT_TRUE(york);
    EXPECT_NEAR(york->latitudeDeg, 40 + 42 / 60.0 + 51 / 3600.0, 1e-9);
    EXPECT_NEAR(york->longitudeDeg, -(74 + 0 / 60.0 + 23 / 3600.0), 1e-9);
    EXPECT_NEAR(zoneCoordinates("Australia/Sydney", files_)->latitudeDeg, -(33 + 52 / 60.0), 1e-9);
    EXPECT_NEAR(zoneCoordinates("Europe/Monaco", files_)->longitudeDeg, 7 + 23 / 60.0, 1e-9);
    EXPECT_FALSE(zoneCoordinates("Europe/Atlantis", files_));
    EXPECT_FALSE(zoneCoordinates("", files_));

    Config options;
    options.realClock = true;
    const SunLocation sydney = locateSun(options, "Australia/Sydney", 36000, files_);
    EXPECT_EQ(sydney.place, *zoneCoordinates("Australia/Sydney", files_));
    EXPECT_NE(sydney.description.find("Australia/Sydney (from TZ)"), std::string::npos) << sydney.description;
    // Not in the tables: latitude 45 on the meridian of the offset.
    const SunLocation unknown = locateSun(options, "Etc/GMT+5", -5 * 3600, files_);
    EXPECT_EQ(unknown.place, (SunPlace{45, -75}));
    EXPECT_NE(unknown.description.find("not in the zone table"), std::string::npos);
    EXPECT_EQ(locateSun(options, std::nullopt, 0, files_).place, (SunPlace{45, 0}));
    // Given, the place wins.
    options.latitude = 64.1;
    options.longitude = -21.9;
    EXPECT_EQ(locateSun(options, "Europe/Paris", 3600, files_).place, (SunPlace{64.1, -21.9}));
}

// The C library's zone, set for the length of one test.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(LocalDates, AcrossDaylightSavingChanges) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Paris")) GTEST_SKIP() << "no tzdata";
    LocalZone paris("Europe/Paris");
    struct Case {
        LocalDateTime local;
        double utc;  // Unix seconds
    };
    const double march30 = 1743292800, october26 = 1761436800;  // 2025-03-30 and 2025-10-26, 00:00 UTC
    const Case kCases[] = {
        {{2025, 3, 30, 1, 30, 0}, march30 + 0.5 * 3600},     // winter time, UTC+1
        {{2025, 3, 30, 3, 30, 0}, march30 + 1.5 * 3600},     // summer time, UTC+2
        {{2025, 3, 30, 2, 30, 0}, march30 + 1.5 * 3600},     // skipped: read on the winter clock
        {{2025, 10, 26, 1, 30, 0}, october26 - 0.5 * 3600},  // summer time
        {{2025, 10, 26, 4, 0, 0}, october26 + 3 * 3600},     // winter time
        {{2025, 7, 14, 12, 0, 0}, 1752487200},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.local.hour);
        EXPECT_EQ(unixTimeOfLocal(c.local), c.utc);
    }
    // Twice on the night the clocks go back: one of the two, an hour apart.
    const auto twice = unixTimeOfLocal({2025, 10, 26, 2, 30, 0});
    ASSERT_TRUE(twice);
    EXPECT_TRUE(*twice == october26 + 0.5 * 3600 || *twice == october26 + 1.5 * 3600) << *twice;
}

}  // namespace
}  // namespace orielux
